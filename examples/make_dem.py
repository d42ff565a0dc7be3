#!/usr/bin/env python3
"""Writes examples/dem.asc: the terrain of make_heightmap.py as an elevation
grid in the ESRI ASCII layout, the way GIS tools export one. Every other row
and column of that terrain, 120 rows by 160 columns, as heights in metres
with two decimals, from a lake a little below sea level in the valley to
about 1480 m, and a few cells of NODATA_value -9999 where the survey had a
gap, so that value mode's voids show too.

The same numbers come out on every run and every machine."""
import os

from make_heightmap import COLUMNS, ROWS, height

STEP = 2
LOWEST, HIGHEST = -12.5, 1480.0  # metres
NODATA = -9999
GAP = {(r, c) for r in range(8, 10) for c in range(141, 144)}  # 6 cells near the top right


def main():
    rows, columns = ROWS // STEP, COLUMNS // STEP
    raw = [[height(r * STEP, c * STEP) for c in range(columns)] for r in range(rows)]
    low = min(min(row) for row in raw)
    high = max(max(row) for row in raw)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dem.asc")
    with open(path, "w", newline="\n") as f:
        f.write("ncols %d\nnrows %d\nxllcorner 500000\nyllcorner 4000000\ncellsize 30\nNODATA_value %d\n"
                % (columns, rows, NODATA))
        for r, row in enumerate(raw):
            cells = []
            for c, h in enumerate(row):
                if (r, c) in GAP:
                    cells.append(str(NODATA))
                else:
                    cells.append("%.2f" % (LOWEST + (h - low) / (high - low) * (HIGHEST - LOWEST)))
            f.write(" ".join(cells) + "\n")


if __name__ == "__main__":
    main()
