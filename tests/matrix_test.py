"""End-to-end tests of --matrix: the texts numpy's savetxt writes (made here
with numpy, its defaults and the formats users give it) and spreadsheets'
CSV, TSV and semicolon exports, each converted as a matrix into all three
formats on one thread and on eight, and held byte for byte to the same
grid given with its dimensions; then the rows a pipe cannot count, the
faults that name their line, and the line that names --matrix after a run
without it. numpy missing is a skip on a developer's machine and a
failure in CI."""
import os
import random
import subprocess
import unittest

import harness
from harness import MATRIX_HINT, ScratchTest, UNDER_WINE, console, header, pixels, on_standard_error

IN_CI = bool(os.environ.get("CI"))
PNG_BUILT = os.environ.get("QUARNEL_PNG", "1") == "1"
FORMATS = ("tga", "png", "raw") if PNG_BUILT else ("tga", "raw")
posix_only = unittest.skipIf(UNDER_WINE, "needs a POSIX system")


def numpy():
    try:
        import numpy as np
    except ImportError:
        if IN_CI:
            raise AssertionError("numpy (python3-numpy, for the interpreter in /usr/bin) is not installed")
        raise unittest.SkipTest("numpy is not installed")
    return np


def samples(rows, columns, seed):
    """Whole samples with the extremes and 0x0A0A among them."""
    rng = random.Random(seed)
    values = [rng.randrange(65536) for _ in range(rows * columns)]
    for k, special in enumerate((0, 65535, 258, 0x0A0A)):
        values[(k * 7919) % len(values)] = special
    return values


def saved(np, values, rows, columns, **savetxt):
    """What numpy.savetxt writes for the array, as bytes."""
    import io
    out = io.BytesIO()
    np.savetxt(out, np.array(values, dtype=float if "fmt" not in savetxt else None).reshape(rows, columns), **savetxt)
    return out.getvalue()


def rows_text(values, columns, between, row_end):
    """A spreadsheet's export of the cells, written as `between` and
    `row_end` say."""
    cells = [str(v) for v in values]
    return "".join(between.join(cells[k:k + columns]) + row_end for k in range(0, len(cells), columns)).encode()


def with_dimensions(values, rows, columns):
    return ("%d %d\n" % (rows, columns) + " ".join(map(str, values)) + "\n").encode()


class Fixtures(ScratchTest):
    """Each matrix gives, in every format and on 1 and 8 threads, the bytes
    its cells give after their dimensions, and says what it did."""
    rows, columns = 23, 17

    def fixtures(self):
        np = numpy()
        r, c = self.rows, self.columns
        v = samples(r, c, 5)
        # Decimals that round down and halves that round up, for the
        # matrices read in value mode.
        d = [x + (0.25 if k % 10 == 0 else 0.5 if k % 10 == 5 else 0) if x < 65535 else x for k, x in enumerate(v)]
        rounded = [int(x + 0.5) for x in d]
        return [
            ("numpy_default", saved(np, d, r, c), rounded, True),
            ("numpy_integers", saved(np, v, r, c, fmt="%d"), v, False),
            ("numpy_commas", saved(np, d, r, c, delimiter=","), rounded, True),
            ("numpy_integers_commas", saved(np, v, r, c, fmt="%d", delimiter=","), v, False),
            ("csv_crlf", rows_text(v, c, ",", "\r\n"), v, False),
            ("csv_trailing_separators", rows_text(v, c, ",", ",\n"), v, False),
            ("tsv", rows_text(v, c, "\t", "\r\n"), v, False),
            ("semicolons_decimal_commas", rows_text(d, c, ";", ";\r\n").replace(b".", b","), rounded, True),
            ("spaces_and_empty_lines_at_the_end", rows_text(v, c, "  ", " \n") + b"\n \r\n\n", v, False),
        ]

    def test_each_matrix_gives_the_grid_of_its_cells(self):
        for name, text, values, decimal in self.fixtures():
            self.write(name + ".txt", text)
            self.write("grid.txt", with_dimensions(values, self.rows, self.columns))
            for fmt in FORMATS:
                for threads in ("1", "8"):
                    with self.subTest(fixture=name, format=fmt, threads=threads):
                        # The dimensioned text of the same samples through the
                        # route that has always read it.
                        code, out, _ = self.run_quarnel("--threads", threads, "grid.txt", "grid." + fmt)
                        self.assertEqual(code, 0, out)
                        size = len(self.read("grid." + fmt))
                        counted_first = fmt == "png"
                        said = ("Writing %d x %d samples\n" % (self.rows, self.columns) if counted_first else
                                "Writing rows of %d samples\nThe matrix has %d rows of %d samples\n"
                                % (self.columns, self.rows, self.columns))
                        self.assertRun(["--matrix", "--threads", threads, name + ".txt", "out." + fmt], 0,
                                       said + "Wrote %d bytes to out.%s\n" % (size, fmt))
                        self.assertEqual(self.read("out." + fmt), self.read("grid." + fmt))

    def test_whole_numbers_keep_the_plain_rules(self):
        # Signs, zeros and numbers past 65535 read as they do after
        # dimensions, modulo 65536, where value mode would clamp.
        self.write("m.txt", "-1 +7 00012\n65536 70000 -65535\n")
        self.assertRun(["--matrix", "m.txt", "out.tga"], 0,
                       "Writing rows of 3 samples\nThe matrix has 2 rows of 3 samples\nWrote 36 bytes to out.tga\n")
        self.assertBytes("out.tga", header(2, 3) + pixels([65535, 7, 12, 0, 4464, 1]))

    def test_a_value_option_reads_a_whole_matrix_in_value_mode(self):
        self.write("m.txt", "-1 2\n3 4\n")
        self.assertRun(["--matrix", "--offset", "1", "m.txt", "out.tga"], 0,
                       "Writing rows of 2 samples\nThe matrix has 2 rows of 2 samples\nWrote 30 bytes to out.tga\n")
        self.assertBytes("out.tga", header(2, 2) + pixels([0, 3, 4, 5]))

    def test_a_large_matrix_on_threads_as_on_one(self):
        # Several chunks of the workers' at every thread count, the rows
        # of the text longer than the pieces the ring reads.
        np = numpy()
        rows, columns = 700, 600
        v = samples(rows, columns, 9)
        self.write("grid.txt", with_dimensions(v, rows, columns))
        self.write("m.csv", saved(np, v, rows, columns, delimiter=","))
        for fmt in FORMATS:
            self.run_quarnel("grid.txt", "grid." + fmt)
            for threads in ("1", "3", "8"):
                with self.subTest(format=fmt, threads=threads):
                    code, _, _ = self.run_quarnel("--matrix", "--threads", threads, "m.csv", "out." + fmt)
                    self.assertEqual(code, 0)
                    self.assertEqual(self.read("out." + fmt), self.read("grid." + fmt))


class Pipes(ScratchTest):
    """A pipe is read once: what needs the rows first is refused before the
    output is touched, and the rest is converted as from a file."""
    text = "1,2,3\n4,5,258\n"
    image = header(2, 3) + pixels([1, 2, 3, 4, 5, 258])
    refused = ("--matrix counts the rows before writing a PNG, tiles or a TGA to a pipe, and this input can be read "
               "only once; give the text as a file; nothing was written\n")

    def piped(self, *args):
        p = subprocess.run(harness.RUNNER + harness.PROGRAM + list(args), cwd=self.dir, input=self.text.encode(),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        return p.returncode, p.stdout, p.stderr

    def test_what_needs_the_rows_first_is_refused(self):
        self.write("out.png", b"old")
        cases = [(["--matrix", "-", "-"], b"", on_standard_error(self.refused))]
        if PNG_BUILT:
            cases += [(["--matrix", "-", "out.png"], console(self.refused), b""),
                      (["--matrix", "-", "new.png"], console(self.refused), b"")]
        for args, out, err in cases:
            with self.subTest(args=args):
                self.assertEqual(self.piped(*args), (1, out, err))
        self.assertBytes("out.png", b"old")
        self.assertFalse(os.path.exists(self.path("new.png")))

    def test_a_tga_into_a_file_gets_its_height_at_the_end(self):
        self.write("out.tga", b"old")
        code, out, _ = self.piped("--matrix", "-", "out.tga")
        self.assertEqual((code, out), (0, console("Writing rows of 3 samples\nThe matrix has 2 rows of 3 samples\n"
                                                  "Wrote 36 bytes to out.tga\n")))
        self.assertBytes("out.tga", self.image)

    def test_raw_samples_need_no_height(self):
        code, out, err = self.piped("--matrix", "--format", "raw", "-", "-")
        self.assertEqual((code, out), (0, bytes([1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 2, 1])))
        self.assertEqual(err, on_standard_error("Writing rows of 3 samples\nThe matrix has 2 rows of 3 samples\n"
                                                "Wrote 12 bytes to standard output\n"))

    def test_a_file_into_a_pipe_is_counted_first(self):
        # Raw samples have no height to count first.
        self.write("m.csv", self.text)
        for fmt in FORMATS:
            with self.subTest(format=fmt):
                code, out, err = self.run_quarnel("--matrix", "--format", fmt, "m.csv", "-")
                self.run_quarnel("--format", fmt, self.write("g.txt", "2 3\n1 2 3 4 5 258\n"), "g." + fmt)
                self.assertEqual((code, out), (0, self.read("g." + fmt)))
                said = "Writing rows of 3 samples\n" if fmt == "raw" else "Writing 2 x 3 samples\n"
                self.assertTrue(err.startswith(on_standard_error(said)), err)

    @unittest.skipUnless(PNG_BUILT, "this build has no zlib to inflate with")
    def test_a_gzip_stream_is_read_as_a_pipe_is(self):
        import gzip
        self.write("m.csv.gz", gzip.compress(self.text.encode()))
        self.assertRun(["--matrix", "m.csv.gz", "out.tga"], 0, "Writing rows of 3 samples\nThe matrix has 2 rows of 3 "
                       "samples\nWrote 36 bytes to out.tga\n")
        self.assertBytes("out.tga", self.image)
        if PNG_BUILT:
            self.assertRun(["--matrix", "m.csv.gz", "out.png"], 1, self.refused)
            self.assertFalse(os.path.exists(self.path("out.png")))

    def test_tiles_count_the_rows_first(self):
        self.write("m.csv", "1,2,3\n4,5,6\n7,8,9\n")
        self.write("g.txt", "3 3\n1 2 3 4 5 6 7 8 9\n")
        _, said, _ = self.run_quarnel("--tiles", "2x2", "g.txt", "g.tga")
        self.assertRun(["--matrix", "--tiles", "2x2", "m.csv", "m.tga"], 0,
                       said.decode().replace("g_x", "m_x"))
        for tile in ("x0_y0", "x1_y0", "x0_y1", "x1_y1"):
            self.assertEqual(self.read("m_%s.tga" % tile), self.read("g_%s.tga" % tile), tile)

    def test_a_first_row_longer_than_the_buffer_needs_a_file(self):
        row = ("12345678 " * 60000).encode() + b"\n"
        p = subprocess.run(harness.RUNNER + harness.PROGRAM + ["--matrix", "-", "out.tga"], cwd=self.dir,
                           input=row, stdout=subprocess.PIPE)
        self.assertEqual((p.returncode, p.stdout), (1, console(
            "Line 1: the first row is longer than the 512 KiB --matrix reads at once from an input that can be read "
            "only once; give the text as a file; nothing was written\n")))
        self.assertFalse(os.path.exists(self.path("out.tga")))
        self.write("wide.txt", row)
        code, out, _ = self.run_quarnel("--matrix", "wide.txt", "out.tga")
        self.assertEqual(code, 0, out)


class Faults(ScratchTest):
    """A row of another length and a misplaced separator name their line;
    every later sample repeats the last, the rows after it are counted, and
    the run exits 1 with the image written, as after a stray byte."""

    def test_faults_name_their_line(self):
        cases = [
            ("1 2 3\n4 5\n6 7 8\n", 3, [1, 2, 3, 4, 5, 5, 5, 5, 5],
             "Line 2: the row holds 2 numbers, and the first row 3; samples 6 to 9 repeat the last value"),
            ("1 2 3\n4 5 6 7\n8 9 10\n", 3, [1, 2, 3, 4, 5, 6, 6, 6, 6],
             "Line 2: the row holds more numbers than the first row's 3; samples 7 to 9 repeat the last value"),
            ("1,2,3\n4,,6\n", 2, [1, 2, 3, 4, 4, 4],
             "Line 2: ',' with no number before it; samples 5 to 6 repeat the last value"),
            ("1;2\n;3;4\n", 2, [1, 2, 2, 2],
             "Line 2: ';' with no number before it; samples 3 to 4 repeat the last value"),
            ("1,2\n3 4\n", 2, [1, 2, 3, 3],
             "Line 2: two numbers with no ',' between them; sample 4 repeats the last value"),
            ("1 2\n3-4\n\n5 6\n", 3, [1, 2, 3, 3, 3, 3],
             "Line 2: '-' is not a number; samples 4 to 6 repeat the last value"),
            ("1 2 3\n4 5", 2, [1, 2, 3, 4, 5, 5],
             "Line 2: the row holds 2 numbers, and the first row 3; sample 6 repeats the last value"),
        ]
        for text, rows, values, message in cases:
            columns = len(values) // rows
            for fmt, counted_first in (("tga", False), ("png", True)) if PNG_BUILT else (("tga", False),):
                with self.subTest(text=text, format=fmt):
                    self.write("m.txt", text)
                    said = ("Writing %d x %d samples\n" % (rows, columns) if counted_first else
                            "Writing rows of %d samples\nThe matrix has %d row%s of %d samples\n"
                            % (columns, rows, "" if rows == 1 else "s", columns))
                    self.assertRun(["--matrix", "m.txt", "out." + fmt], 1, said + message + "\n")
                    if fmt == "tga":
                        self.assertBytes("out.tga", header(rows, columns) + pixels(values))

    def test_a_matrix_an_image_cannot_hold_writes_nothing(self):
        self.write("out.tga", b"old")
        for text, message in (("", "The text holds no numbers; nothing was written"),
                              (" \r\n\n\t\n", "The text holds no numbers; nothing was written"),
                              ("\n" + "1 " * 65536 + "\n",
                               "Line 2: the first row holds more than 65535 numbers; nothing was written"),
                              ("1\n" * 65536, "The matrix has more than 65535 rows; nothing was written"),
                              ("1\n" * 65535 + "x\n", "The matrix has more than 65535 rows; nothing was written")):
            for fmt in FORMATS:
                with self.subTest(text=text[:12], format=fmt):
                    self.write("m.txt", text)
                    said = "Writing rows of 1 samples\n" if "rows;" in message and fmt != "png" else ""
                    self.assertRun(["--matrix", "m.txt", "out." + fmt if fmt != "tga" else "out.tga"], 1,
                                   said + message + "\n")
                    self.assertBytes("out.tga", b"old")

    def test_the_most_rows_fill_the_image(self):
        self.write("m.txt", "1\n" * 65535 + "\n\n")
        self.assertRun(["--matrix", "-q", "m.txt", "out.tga"], 0, "")
        self.assertEqual(self.read("out.tga")[:18], header(65535, 1))


class Hint(ScratchTest):
    """A run without --matrix that fails on a text whose first line looks
    like a matrix's row says so after its own message; other runs say what
    they said before."""

    def test_a_matrix_read_as_another_text_names_matrix(self):
        numpy_default = "2.000000000000000000e+00 3.000000000000000000e+00 4.000000000000000000e+00\n"
        cases = [
            # The first number a decimal, and more on the line.
            (numpy_default, "out.png",
             "A PNG image needs at least one row and one column, and the grid is 2 x 0; nothing was written\n"),
            (numpy_default, "out.tga",
             "Writing 2 x 0 samples\nLine 1: '.' is not a number; no column count, so the image is empty\n"),
            # Commas between the numbers.
            ("261,298\n1,2\n", "out.tga",
             "Writing 261 x 0 samples\nLine 1: ',' is not a number; no column count, so the image is empty\n"),
            # More numbers after the dimensions of more than one row.
            ("3 4 5\n6 7 8\n", "out.tga",
             "Writing 3 x 4 samples\nInput ends at sample 5 of 12; samples 5 to 12 repeat the last value\n"),
            # Points with more numbers than x, y and z that are no grid.
            ("5,6,7,8\n9,10,11,12\n", "out.tga",
             "Line 2: x is not the first row's x at this place; the points are not on a regular grid, so nothing "
             "was written\n"),
        ]
        for text, output, said in cases:
            if output.endswith(".png") and not PNG_BUILT:
                continue
            with self.subTest(text=text, output=output):
                self.write("m.txt", text)
                self.assertRun(["m.txt", output], 1, said + MATRIX_HINT)

    def test_other_runs_say_nothing_of_it(self):
        for text, said in (
                # The dimensions alone on the first line, and a grid of one
                # row on one line, are the plain text's own way.
                ("2 2\n1 2 x\n", "Writing 2 x 2 samples\nLine 2: 'x' is not a number; samples 3 to 4 repeat the last value\n"),
                ("1 4 7 8", "Writing 1 x 4 samples\nInput ends at sample 3 of 4; samples 3 to 4 repeat the last value\n"),
                ("2 2 x", "Writing 2 x 2 samples\nLine 1: 'x' is not a number; samples 1 to 4 are 0\n"),
                ("3 ,\n", "Writing 3 x 0 samples\nLine 1: ',' is not a number; no column count, so the image is empty\n"),
                # A decimal and one other number; points of three numbers.
                ("2.5 3\n1 2 3\n", "Writing 2 x 0 samples\nLine 1: '.' is not a number; no column count, so the image "
                 "is empty\n"),
                ("1,2,3\n4,5,258\n", "Line 2: x is not the first row's x at this place; the points are not on a regular "
                 "grid, so nothing was written\n"),
                # A text that looks like one but converts.
                ("2 2 1 2\n3 4\n", "Writing 2 x 2 samples\nWrote 30 bytes to out.tga\n")):
            with self.subTest(text=text):
                self.write("m.txt", text)
                self.assertRun(["m.txt", "out.tga"], 0 if "Wrote" in said else 1, said)


if __name__ == "__main__":
    harness.main()
