"""End-to-end tests of the grids GIS tools write besides ESRI's: each is
opened by GDAL with the driver named, exported by gdal_translate -of AAIGrid,
and quarnel's image of it held to quarnel's image of that export, sample for
sample, in every format and under each value option."""
import os
import shutil
import struct
import subprocess
import unittest

import harness
from harness import ScratchTest

IN_CI = bool(os.environ.get("CI"))
PNG_BUILT = os.environ.get("QUARNEL_PNG") == "1"
FORMATS = ["tga", "raw"] + (["png"] if PNG_BUILT else [])
OPTIONS = [["--offset", "10"], ["--fit"], ["--fit-range", "-20:800"], ["--offset", "100", "--void", "7"]]


def tool_missing(what):
    if IN_CI:
        raise AssertionError(what + " is not installed")
    raise unittest.SkipTest(what + " is not installed")


def gdal_module():
    try:
        from osgeo import gdal
    except ImportError:
        tool_missing("GDAL's Python bindings (python3-gdal)")
    gdal.UseExceptions()
    return gdal


def decoded(fmt, data, rows, columns):
    """The samples of an image, top row first."""
    if fmt == "tga":
        assert data[:17] == bytes([0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, columns & 0xFF, columns >> 8,
                                   rows & 0xFF, rows >> 8, 24]), data[:18].hex(" ")
        assert data[17] in (0x20, 0x00), data[17]
        body = data[18:18 + 3 * rows * columns]
        samples = [body[k + 1] | body[k + 2] << 8 for k in range(0, len(body), 3)]
        if data[17] == 0x00:  # the bottom row first
            samples = [s for r in reversed(range(rows)) for s in samples[r * columns:(r + 1) * columns]]
        return samples
    if fmt == "raw":
        return list(struct.unpack("<%dH" % (len(data) // 2), data))
    import io
    from PIL import Image
    with Image.open(io.BytesIO(data)) as image:
        assert image.size == (columns, rows), image.size
        return list(image.getdata())


class LikeTheEsriExport(ScratchTest):
    """The image of a grid, and what the run says, are those of GDAL's
    AAIGrid export of it."""

    def export(self, name, driver):
        """gdal_translate's AAIGrid of `name`, which GDAL must open with
        `driver`; returns (its name, rows, columns)."""
        gdal = gdal_module()
        if shutil.which("gdal_translate") is None:
            tool_missing("gdal_translate (gdal-bin)")
        data = gdal.Open(self.path(name))
        self.assertEqual(data.GetDriver().ShortName, driver, name)
        exported = name + ".export.asc"
        subprocess.run(["gdal_translate", "-q", "-of", "AAIGrid", self.path(name), self.path(exported)],
                       stderr=subprocess.PIPE,
                       check=True)
        return exported, data.RasterYSize, data.RasterXSize

    def image(self, options, name, fmt, output):
        code, out, err = self.run_quarnel(*(options + ["--format", fmt, name, output]))
        data = self.read(output) if os.path.exists(self.path(output)) else b""
        return code, out.replace(output.encode(), b"OUT"), err, data

    def assertLikeEsri(self, title, text, driver, gdal_text=None, suffix=".txt"):
        """`text` reads as GDAL reads `gdal_text` (by default the same
        text) with `driver`, in every format and under every option."""
        name = "grid" + suffix
        self.write(name, text)
        self.write("gdal" + suffix, gdal_text if gdal_text is not None else text)
        exported, rows, columns = self.export("gdal" + suffix, driver)
        for fmt in FORMATS:
            for options in OPTIONS:
                with self.subTest(title, fmt=fmt, options=options):
                    got = self.image(options, name, fmt, "got." + fmt)
                    want = self.image(options, exported, fmt, "want." + fmt)
                    self.assertEqual(got[:3], want[:3], "status and messages")
                    self.assertEqual(want[0], 0, want[1])
                    self.assertEqual(decoded(fmt, got[3], rows, columns), decoded(fmt, want[3], rows, columns))


GRASS_EDGES = "north: 4928010\nsouth: 4913700\neast: 609000\nwest: 590010\n"


class Grass(LikeTheEsriExport):
    # Each case: the text, and the text GDAL is given for it where GDAL
    # reads it otherwise: GDAL takes a * cell for 0, GRASS and quarnel for a
    # void, so GDAL gets the same grid with the marker in its place.
    CASES = [
        ("as r.out.ascii writes it",
         GRASS_EDGES + "rows: 3\ncols: 4\n1.5 2.25 -3 4\n5 6.125 7 8\n9 10 11 712.75\n", None),
        ("keys in any order and case, with null, type and multiplier",
         "COLS: 4\nRows: 3\ntype: float\nnull: -9999\nWest: 0\nEAST: 40\nsouth: 0\nNorth: 30\nmultiplier: 1\n"
         "1.5 -9999 -3 4\n5 6.125 7 8\n9 -9999.0 11 712.75\n", None),
        ("* voids without null",
         GRASS_EDGES + "rows: 2\ncols: 3\n* 2.5 3\n4 * 6.75\n",
         GRASS_EDGES + "rows: 2\ncols: 3\nnull: -9999\n-9999 2.5 3\n4 -9999 6.75\n"),
        ("* voids beside null's",
         GRASS_EDGES + "rows: 2\ncols: 3\nnull: -1\n* 2.5 -1\n4 * 6.75\n",
         GRASS_EDGES + "rows: 2\ncols: 3\nnull: -1\n-1 2.5 -1\n4 -1 6.75\n"),
        ("latitude and longitude as degrees, CR LF, decimal commas",
         "north: 45:30:15N\r\nsouth: 45:00S\r\neast: 120E\r\nwest: 120:30:00.5W\r\nrows: 2\r\ncols: 2\r\n"
         "1,5 2\r\n3 4,25\r\n",
         "north: 45\nsouth: 44\neast: 120\nwest: 119\nrows: 2\ncols: 2\n1,5 2\n3 4,25\n"),
        # GDAL reads the multiplier and does not apply it; nor does quarnel.
        ("a multiplier", GRASS_EDGES + "rows: 1\ncols: 3\nmultiplier: 0.01\n150 275 300\n", None),
        ("type int, cells of whole numbers", GRASS_EDGES + "rows: 2\ncols: 2\ntype: int\n1 2\n3 400\n", None),
    ]

    def test_cases(self):
        for title, text, gdal_text in self.CASES:
            self.assertLikeEsri(title, text, "GRASSASCIIGrid", gdal_text)

    def test_header_faults_write_nothing(self):
        cases = [
            (GRASS_EDGES + "rows: 2\n1 2\n", "Line 6: the grid header has no cols:"),
            (GRASS_EDGES + "rows: 2\ncols: 2\nnodata: -1\n1 2 3 4\n",
             "Line 7: 'nodata:' is not a key of a GRASS grid header (north:, south:, east:, west:, rows:, cols:, ...)"),
            (GRASS_EDGES + "rows: 2\ncols: 2\ntype: real\n1 2 3 4\n",
             "Line 7: type: is 'real'; it must be int, float or double"),
            (GRASS_EDGES + "rows: 2\ncols: 2.5\n1 2 3 4\n",
             "Line 6: cols: is '2.5'; it must be a whole number from 1 to 65535, in digits alone"),
        ]
        for text, message in cases:
            with self.subTest(message):
                self.write("g.txt", text)
                self.write("out.tga", "old")
                self.assertRun(["g.txt", "out.tga"], 1, message + "; nothing was written\n")
                self.assertEqual(self.read("out.tga"), b"old")

    def test_a_short_grid_is_a_fault_as_in_esri(self):
        self.write("g.txt", GRASS_EDGES + "rows: 2\ncols: 2\n1 *\n3\n")
        self.assertRun(["g.txt", "out.raw"], 1, "Writing 2 x 2 samples\n"
                       "Input ends at sample 4 of 4; sample 4 repeats the last value\n")
        self.assertEqual(self.read("out.raw"), struct.pack("<4H", 1, 0, 3, 3))


if __name__ == "__main__":
    harness.main()
