"""End-to-end tests of the grids GIS tools write besides ESRI's: each is
opened by GDAL with the driver named, exported by gdal_translate -of AAIGrid,
and quarnel's image of it held to quarnel's image of that export, sample for
sample, in every format and under each value option."""
import os
import re
import shutil
import struct
import subprocess
import unittest

import harness
from harness import ScratchTest, UNDER_WINE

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

    def through_pipe(self, name, *args):
        """Runs the program with the file `name` on standard input through a
        pipe."""
        with open(self.path(name), "rb") as f:
            cat = subprocess.Popen(["cat"], stdin=f, stdout=subprocess.PIPE)
            try:
                return self.run_quarnel(*args, stdin=cat.stdout)
            finally:
                cat.stdout.close()
                cat.wait()

    def assertRefused(self, name, text, message):
        """`text` in the file `name` is refused with `message`, and an output
        there before keeps its bytes."""
        with self.subTest(message):
            self.write(name, text)
            self.write("out.tga", "old")
            self.assertRun([name, "out.tga"], 1, message + "\n")
            self.assertEqual(self.read("out.tga"), b"old")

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
        """The status, what the run says (the output's name, and where a
        clamped value stands and how it is written, told apart from the
        rest: the two texts differ there), and the image."""
        code, out, err = self.run_quarnel(*(options + ["--format", fmt, name, output]))
        data = self.read(output) if os.path.exists(self.path(output)) else b""
        said = re.sub(rb"Line \d+: the value \S+", b"Line L: the value V", out.replace(output.encode(), b"OUT"))
        return code, said, err, data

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
                    self.assertIn(b"Wrote", got[1] if got[0] == 0 else b"Wrote")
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
            self.assertRefused("g.txt", text, message + "; nothing was written")

    def test_a_short_grid_is_a_fault_as_in_esri(self):
        self.write("g.txt", GRASS_EDGES + "rows: 2\ncols: 2\n1 *\n3\n")
        self.assertRun(["g.txt", "out.raw"], 1, "Writing 2 x 2 samples\n"
                       "Input ends at sample 4 of 4; sample 4 repeats the last value\n")
        self.assertEqual(self.read("out.raw"), struct.pack("<4H", 1, 0, 3, 3))



def esri_text(rows, columns, cells, nodata="-9999"):
    lines = ["ncols %d" % columns, "nrows %d" % rows, "xllcorner 0", "yllcorner 0", "cellsize 1",
             "NODATA_value %s" % nodata]
    return "\n".join(lines + [" ".join(cells[r * columns:(r + 1) * columns]) for r in range(rows)]) + "\n"


def generated_cells(rows, columns, seed):
    """Heights of a few decimals each, exact in binary, with some voids."""
    state = seed
    cells = []
    for k in range(rows * columns):
        state = (state * 1103515245 + 12345) % 2 ** 31
        cells.append("-9999" if state % 97 == 0 else "%.3f" % ((state % 600000) / 1000 * 1.0 - 8))
    return cells


class Surfer(LikeTheEsriExport):
    def surfer_of(self, rows, columns, cells):
        """GDAL's Surfer 6 text grid of an ESRI grid."""
        gdal_module()
        self.write("source.asc", esri_text(rows, columns, cells))
        subprocess.run(["gdal_translate", "-q", "-of", "GSAG", self.path("source.asc"), self.path("made.grd")],
                       check=True, stderr=subprocess.PIPE)
        return self.read("made.grd").decode()

    def test_grids_gdal_writes(self):
        # No grid of one column: GDAL 3.6 writes one with its header twice,
        # and exports a grid without an x extent south up.
        cases = [
            ("three rows with a void", 3, 4, ["1.5", "2.25", "-9999", "4", "5", "6.125", "7", "8", "9", "10",
                                              "11", "712.75"]),
            ("one row", 1, 5, ["1", "2", "3", "4.5", "-9999"]),
            ("rows across lines", 9, 23, generated_cells(9, 23, 7)),
        ]
        for title, rows, columns, cells in cases:
            self.assertLikeEsri(title, self.surfer_of(rows, columns, cells), "GSAG", suffix=".grd")

    def test_grids_written_by_hand(self):
        blanks = "1.70141e38 1.70141E+38 1.701410000000000071e+38"
        cases = [
            ("the header on one line, dsaa in small letters", "dsaa\n3 2 0 2 0 1 1 6\n1 2 3\n4 5.5 6\n"),
            ("CR LF", "DSAA\r\n3 2\r\n0 2\r\n0 1\r\n1 6\r\n1 2 3\r\n4 5.5 6\r\n"),
            ("lone CR", "DSAA\r3 2\r0 2\r0 1\r1 6\r1 2 3\r4 5.5 6\r"),
            ("the blank however written, and just above it", "DSAA\n4 2\n0 3\n0 1\n1 6\n" + blanks +
             " 1.70142e38\n4 5.5 6 7\n"),
            ("more after the grid", "DSAA\n2 2\n0 1\n0 1\n1 6\n1 2\n3 4\n5 6\n"),

        ]
        for title, text in cases:
            self.assertLikeEsri(title, text, "GSAG", suffix=".grd")

    def test_a_tga_says_its_rows_run_bottom_up(self):
        self.write("g.grd", "DSAA\n3 2\n0 2\n0 1\n1 6\n1 2 3\n4 5 258\n")
        self.assertRun(["--offset", "0", "g.grd", "g.tga"], 0, "Writing 2 x 3 samples\nWrote 36 bytes to g.tga\n")
        self.assertBytes("g.tga", bytes([0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 24, 0]) +
                         harness.pixels([1, 2, 3, 4, 5, 258]))

    def test_from_a_pipe_and_to_one(self):
        text = "DSAA\n3 2\n0 2\n0 1\n1 6\n1 2 3\n4 5 258\n"
        self.write("g.grd", text)
        top_down = struct.pack("<6H", 4, 5, 258, 1, 2, 3)
        refused_png = ("The grid gives its bottom row first, and a PNG begins with its top row: from a pipe, the rows "
                       "cannot be read from the last up; give the grid as a file, or write a TGA; nothing was written\n")
        refused_raw = ("The grid gives its bottom row first, and raw words to a stream begin with its top row: from a "
                       "pipe, the rows cannot be read from the last up; give the grid as a file, write the words to "
                       "a file, or write a TGA; nothing was written\n")
        with self.subTest("a TGA and raw words into a file stream from a pipe"):
            # Windows writes no file at offsets: raw words there need the
            # grid as a file, as a stream does.
            for name in ("p.tga",) if UNDER_WINE else ("p.tga", "p.raw"):
                code, out, err = self.through_pipe("g.grd", "-q", "-", name)
                self.assertEqual((code, out), (0, b""), err)
            self.assertEqual(decoded("tga", self.read("p.tga"), 2, 3), [4, 5, 258, 1, 2, 3])
            if not UNDER_WINE:
                self.assertEqual(self.read("p.raw"), top_down)
        with self.subTest("raw words to standard output from a file, read from the last row up"):
            with open(self.path("g.grd"), "rb") as f:
                code, out, err = self.run_quarnel("-q", "--format", "raw", "-", "-", stdin=f)
            self.assertEqual((code, out, err), (0, top_down, b""))
        with self.subTest("through gzip, a TGA streams and a PNG is refused"):
            if not PNG_BUILT:
                self.skipTest("this build has no zlib to inflate with")
            import gzip
            self.write("g.grd.gz", gzip.compress(text.encode()))
            self.assertRun(["-q", "g.grd.gz", "z.tga"], 0, "")
            self.assertEqual(decoded("tga", self.read("z.tga"), 2, 3), [4, 5, 258, 1, 2, 3])
            if PNG_BUILT:
                self.assertRun(["g.grd.gz", "z.png"], 1, refused_png.replace(
                    "from a pipe, the rows cannot be read from the last up; give the grid as a file",
                    "compressed, the rows cannot be read from the last up; give the grid uncompressed"))
                self.assertFalse(os.path.exists(self.path("z.png")))
        cases = [("p.png", refused_png)] if PNG_BUILT else []
        cases.append(("-", refused_raw))
        for name, message in cases:
            with self.subTest("refused from a pipe", output=name):
                self.write("p.png", "old")
                code, out, err = self.through_pipe("g.grd", "--format", "png" if name == "p.png" else "raw", "-",
                                                   name)
                self.assertEqual(code, 1)
                if name == "-":
                    self.assertEqual(err, harness.on_standard_error(message).replace(b"\n", harness.NEWLINE))
                else:
                    self.assertEqual(out, harness.console(message))
                self.assertEqual(self.read("p.png"), b"old")

    def test_every_thread_count(self):
        rows, columns = 120, 700
        self.write("g.grd", self.surfer_of(rows, columns, generated_cells(rows, columns, 11)))
        exported, _, _ = self.export("g.grd", "GSAG")
        for fmt in FORMATS:
            for threads in ("1", "3", "8"):
                with self.subTest(fmt=fmt, threads=threads):
                    options = ["--threads", threads, "--offset", "10"]
                    got = self.image(options, "g.grd", fmt, "got." + fmt)
                    want = self.image(options, exported, fmt, "want." + fmt)
                    self.assertEqual(got[:3], want[:3])
                    self.assertEqual(decoded(fmt, got[3], rows, columns), decoded(fmt, want[3], rows, columns))

    def test_faults(self):
        self.write("short.grd", "DSAA\n2 3\n0 1\n0 2\n1 6\n1 2\n3 4\n5\n")
        with self.subTest("read in order, as a TGA: the top row is the text's last, filled"):
            self.assertRun(["--offset", "0", "short.grd", "short.tga"], 1, "Writing 3 x 2 samples\n"
                           "Input ends at sample 6 of 6; sample 6 repeats the last value\n")
            self.assertEqual(decoded("tga", self.read("short.tga"), 3, 2), [5, 5, 3, 4, 1, 2])
        if PNG_BUILT:
            with self.subTest("read from the last row up, as a PNG: a row's fault fills that row"):
                self.assertRun(["--offset", "0", "short.grd", "short.png"], 1, "Writing 3 x 2 samples\n"
                               "Input ends at sample 2 of 6; sample 2 repeats the last value\n")
                self.assertEqual(decoded("png", self.read("short.png"), 3, 2), [5, 5, 3, 4, 1, 2])
        for text, message in [
            ("DSAA\n2 2\n0 1\n0 x\n1 6\n1 2 3 4\n", "Line 4: the Surfer grid header needs a number for yhi, not 'x'"),
            ("DSAA\n2 2\n0 1\n", "Line 4: the Surfer grid header ends before ylo"),
            ("DSAA\n2.5 2\n0 1\n0 1\n1 6\n1 2 3 4\n",
             "Line 2: nx is '2.5'; it must be a whole number from 1 to 65535, in digits alone"),
        ]:
            with self.subTest(message):
                self.write("bad.grd", text)
                self.assertRun(["bad.grd", "bad.tga"], 1, message + "; nothing was written\n")
                self.assertFalse(os.path.exists(self.path("bad.tga")))



class Xyz(LikeTheEsriExport):
    def xyz_of(self, rows, columns, cells, *creation):
        """GDAL's XYZ points of an ESRI grid, top row first, with its creation
        options."""
        gdal_module()
        self.write("source.asc", esri_text(rows, columns, cells))
        options = [a for c in creation for a in ("-co", c)]
        subprocess.run(["gdal_translate", "-q", "-of", "XYZ"] + options + [self.path("source.asc"),
                       self.path("made.xyz")], check=True, stderr=subprocess.PIPE)
        return self.read("made.xyz").decode()

    def test_points_gdal_writes(self):
        cells = ["1.5", "2.25", "-9999", "4", "5", "6.125", "7", "8", "9", "10", "11", "712.75"]
        cases = [
            ("spaces, whole x and y", ()),
            ("commas and a header line", ("COLUMN_SEPARATOR=,", "ADD_HEADER_LINE=YES")),
            ("semicolons", ("COLUMN_SEPARATOR=;",)),
            ("decimal x and y", ("DECIMAL_PRECISION=4",)),
        ]
        for title, creation in cases:
            self.assertLikeEsri(title, self.xyz_of(3, 4, cells, *creation), "XYZ", suffix=".xyz")
        self.assertLikeEsri("rows across many points", self.xyz_of(9, 23, generated_cells(9, 23, 5)), "XYZ",
                            suffix=".xyz")

    def test_points_written_by_hand(self):
        cases = [
            ("y growing: the first row is the bottom one", "0.5 0.5 1\n1.5 0.5 2\n2.5 0.5 3\n"
             "0.5 1.5 4\n1.5 1.5 5\n2.5 1.5 6.5\n"),
            ("tabs, CR LF, blank lines", "X\tY\tZ\r\n0\t9\t1\r\n1\t9\t2\r\n\r\n0\t8\t3\r\n1\t8\t4.5\r\n"),
            ("the columns named in another order", "lat,lon,height\n5,10,1\n5,11,2\n4,10,3\n4,11,4.5\n"),
            ("more numbers after z", "x y z w\n0 1 1.5 7\n1 1 2 7\n0 0 3 7\n1 0 4 7\n"),
            ("steps a thousandth apart", "0 2.001 1.5\n1 2.001 2\n2.001 2.001 3\n0 1 4\n1 1 5\n2.001 1 6\n"
             "0 0 7\n1 0 8\n2.001 0 9\n"),
            ("a void", "0 1 nan\n1 1 2.5\n0 0 3\n1 0 4\n"),
        ]
        for title, text in cases:
            self.assertLikeEsri(title, text, "XYZ", suffix=".xyz")

    def test_points_off_a_regular_grid_are_refused_where_they_depart(self):
        off = "; the points are not on a regular grid, so nothing was written"
        cases = [
            ("0.5 0 1\n1.5 0 2\n1 0 3\n", "Line 3: x does not grow along the first row" + off),
            ("0.5 0 1\n1.5 0 2\n2.6 0 3\n", "Line 3: x steps unevenly along the first row" + off),
            ("0.5 1 1\n1.5 1 2\n0.5 0 3\n1.6 0 4\n", "Line 4: x is not the first row's x at this place" + off),
            ("0.5 1 1\n1.5 1 2\n0.5 0 3\n1.5 0 4\n2.5 0 5\n",
             "Line 5: a row holds more points than the first row's 2" + off),
            ("0.5 2 1\n1.5 2 2\n0.5 1 3\n0.5 0 4\n1.5 0 5\n",
             "Line 4: the row before this line holds 1 points, fewer than the first row" + off),
            ("0.5 2 1\n0.5 1 2\n0.5 3 3\n", "Line 3: y turns back" + off),
            ("0.5 2 1\n0.5 1 2\n0.5 -1 3\n", "Line 3: y steps unevenly from row to row" + off),
            ("0.5 0 1\n1.5 0\n", "Line 2: XYZ points need 3 numbers a line here; nothing was written"),
            ("0.5 0 1\n1.5 x 2\n", "Line 2: 'x' is not a number; nothing was written"),
            ("x y z\n", "Input holds no XYZ points; nothing was written"),
            ("x y depth\n0 0 1\n", "Line 1: the header line names some of the columns x, y and z, not all; "
             "nothing was written"),
        ]
        for text, message in cases:
            self.assertRefused("p.xyz", text, message)

    def test_a_z_that_is_no_number_is_a_cell_fault(self):
        self.write("p.xyz", "0.5 1 1\n1.5 1 x\n0.5 0 3\n1.5 0 4\n")
        self.assertRun(["--format", "raw", "p.xyz", "out.raw"], 1, "Writing 2 x 2 samples\n"
                       "Line 2: 'x' is not a number; samples 2 to 4 repeat the last value\n")
        self.assertEqual(self.read("out.raw"), struct.pack("<4H", 1, 1, 1, 1))

    def test_from_a_pipe_or_through_gzip_refused(self):
        import gzip
        text = "x,y,z\n0,1,1.5\n1,1,2\n"
        self.write("p.xyz", text)
        self.write("p.xyz.gz", gzip.compress(text.encode()))
        message = ("XYZ points are read twice, first to find the grid's rows and columns, which a pipe or gzip "
                   "cannot be; give them as a text file; nothing was written\n")
        if PNG_BUILT:  # without zlib a gzip text is refused as one
            self.assertRun(["p.xyz.gz", "out.tga"], 1, message)
        self.assertEqual(self.through_pipe("p.xyz", "-", "out.tga"), (1, harness.console(message), b""))
        self.assertFalse(os.path.exists(self.path("out.tga")))

    def test_whole_numbers_between_spaces_are_points_in_a_file_only(self):
        # Only the lines at hand of a file show two points of a row; from a
        # pipe the text is a plain one, of 0 rows and 3 columns.
        self.write("p.xyz", "0 3 1\n1 3 2\n")
        self.assertRun(["--format", "raw", "p.xyz", "out.raw"], 0, "Writing 1 x 2 samples\nWrote 4 bytes to out.raw\n")
        self.assertEqual(self.read("out.raw"), struct.pack("<2H", 1, 2))
        self.assertEqual(self.through_pipe("p.xyz", "-", "out.tga"),
                         (0, harness.console("Writing 0 x 3 samples\nWrote 18 bytes to out.tga\n"), b""))


if __name__ == "__main__":
    harness.main()
