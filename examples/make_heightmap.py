#!/usr/bin/env python3
"""Writes examples/heightmap.txt: a terrain of hills and a winding valley,
240 rows by 320 columns, scaled to use the whole range 0 to 65535.

The same numbers come out on every run and every machine."""
import math
import os

ROWS, COLUMNS = 240, 320
HILLS = [  # (row, column, radius, height)
    (60, 70, 55, 1.0), (170, 250, 70, 0.9), (40, 260, 40, 0.6),
    (190, 60, 45, 0.7), (120, 160, 30, 0.35), (215, 170, 25, 0.3),
]


def height(r, c):
    h = 0.08 * math.sin(c / 23.0) * math.cos(r / 31.0)
    for hr, hc, radius, peak in HILLS:
        h += peak * math.exp(-((r - hr) ** 2 + (c - hc) ** 2) / (2.0 * radius * radius))
    # The valley winds from left to right and cuts through everything.
    centre = ROWS / 2 + 45 * math.sin(c / 50.0)
    h -= 0.9 * math.exp(-((r - centre) ** 2) / (2.0 * 14.0 ** 2))
    return h


def main():
    raw = [[height(r, c) for c in range(COLUMNS)] for r in range(ROWS)]
    low = min(min(row) for row in raw)
    high = max(max(row) for row in raw)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "heightmap.txt")
    with open(path, "w", newline="\n") as f:
        f.write("%d %d\n" % (ROWS, COLUMNS))
        for row in raw:
            f.write(" ".join(str(round((h - low) / (high - low) * 65535)) for h in row) + "\n")


if __name__ == "__main__":
    main()
