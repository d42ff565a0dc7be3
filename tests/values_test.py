"""End-to-end tests of value mode: ESRI ASCII grid headers, decimal cells,
--offset, --scale, --nodata and --void, clamping reports, header faults that
leave the output as it was, and every sample checked against GDAL's own
reading of the same grid."""
import os
import random
import shutil
import struct
import subprocess
import unittest
from decimal import Context, Decimal, ROUND_HALF_UP
from fractions import Fraction
import re

import harness
from exact_decimal import exact_sample
from harness import USAGE, console, header, pixels, ScratchTest, UNDER_WINE

# The line after a refused value: what the option takes.
OFFSET_TAKES = "--offset takes a finite decimal of at most 80 bytes, such as -12.5 or 3e2\n"
SCALE_TAKES = "--scale takes a finite decimal of at most 80 bytes, such as 0.5 or 1e-2\n"
VOID_TAKES = "--void takes a sample from 0 to 65535, in digits\n"

IN_CI = bool(os.environ.get("CI"))
HEADER = "ncols 4\nnrows 3\nxllcorner 100.5\nyllcorner -20\ncellsize 30\nNODATA_value -9999\n"
CELLS = "-400 0 12.5 4000\n-9999 -9999.0 1e3 -2.5E-1\n0.05 65135 -0 7\n"


def sample_of(value, scale=Decimal(1), offset=Decimal(0)):
    """value x scale + offset, rounded half away from zero, clamped."""
    v = (Decimal(value) * scale + offset)
    r = int(v.copy_abs().quantize(Decimal(1), rounding=ROUND_HALF_UP)) * (-1 if v < 0 else 1)
    return min(max(r, 0), 65535)


class GridHeaders(ScratchTest):
    def test_the_worked_grid(self):
        self.write("dem.asc", HEADER + CELLS)
        self.assertRun(["--offset", "400", "dem.asc", "dem.tga"], 0,
                       "Writing 3 x 4 samples\n2 voids written as the void sample\nWrote 54 bytes to dem.tga\n")
        self.assertBytes("dem.tga", header(3, 4) + pixels([0, 400, 413, 4400, 0, 0, 1400, 400, 400, 65535, 400, 407]))

    def test_header_variants_read_alike(self):
        variants = [
            "NCOLS 2\nNROWS 1\nXLLCENTER 0\nYLLCENTER 0\nCELLSIZE 1\n",
            "nrows 1\r\nncols 2\r\nyllcorner 5\r\nxllcorner -5.5\r\ndx 2\r\ndy 3\r\n",
            # Lone carriage returns end its lines as they end a plain text's.
            "ncols 2\rnrows 1\rxllcorner 0\ryllcorner 0 \rcellsize 1\r",
            "ncols\t2\nnrows   1\nxllcorner 1e3\nyllcorner 0\ncellsize .5\nnodata_value -1\n",
            # Any key may come first, as GDAL writes and reads them.
            "xllcorner 0\nyllcorner 0\ncellsize 1\nncols 2\nnrows 1\n",
            "NODATA_value -9999\nncols 2\nnrows 1\nxllcenter 0\nyllcenter 0\ncellsize 1\n",
            "  Yllcorner 0\nXLLCORNER 0\nnrows 1\nncols 2\ndy 1\ndx 1\n",
            "dx 1\ndy 1\nxllcorner 0\nyllcorner 0\nnrows 1\nncols 2\n",
            "cellsize 30\nxllcenter 0\nyllcenter 0\nncols 2\nnrows 1\n",
        ]
        for text in variants:
            with self.subTest(text=text):
                self.write("g.asc", text + "7 8.5\n")
                self.assertRun(["g.asc", "g.tga"], 0, "Writing 1 x 2 samples\nWrote 24 bytes to g.tga\n")
                self.assertBytes("g.tga", header(1, 2) + pixels([7, 9]))

    def test_a_word_that_only_begins_like_a_key_is_plain_text(self):
        for text in ("dxx 1\n", "cellsizes 1\n", "nodata 1\n"):
            with self.subTest(text=text):
                self.write("p.txt", text)
                self.assertRun(["p.txt", "p.tga"], 1,
                               "Line 1: '%s' is not a number; no row count, so nothing was written\n" % text[0])

    faults = [
        ("ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\n", "Line 5: the grid header needs cellsize, or dx and dy"),
        ("ncols 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n", "Line 5: the grid header has no nrows"),
        ("nrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n", "Line 5: the grid header has no ncols"),
        ("ncols 0\n", "Line 1: ncols is '0'; it must be a whole number from 1 to 65535, in digits alone"),
        ("ncols 65536\n", "Line 1: ncols is '65536'; it must be a whole number from 1 to 65535, in digits alone"),
        ("ncols 2\nnrows 2.5\n", "Line 2: nrows is '2.5'; it must be a whole number from 1 to 65535, in digits alone"),
        ("ncols 2\nnrows 1\nncols 3\n", "Line 3: ncols is given twice in the grid header"),
        ("ncols 2\nnrows 1\nxllcorner\n0\n", "Line 3: xllcorner needs a number after it on the same line"),
        ("ncols 2\nnrows 1\nxllcorner west\n", "Line 3: xllcorner needs a number after it on the same line"),
        ("ncols 2\nnrows 1\nxllcorner 0\nxllcenter 0\nyllcorner 0\ncellsize 1\n",
         "Line 7: the grid header needs xllcorner or xllcenter, not both"),
        ("ncols 2\nnrows 1\nxllcorner 0\ncellsize 1\n", "Line 5: the grid header needs yllcorner or yllcenter"),
        ("ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\ndx 1\ndy 1\n",
         "Line 8: the grid header needs cellsize or dx and dy, not both"),
        ("ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ndx 1\n", "Line 6: the grid header needs cellsize, or dx and dy"),
        ("ncols 2\nnrows 1\ncolour blue\n",
         "Line 3: 'colour' is not a key of a grid header (ncols, nrows, xllcorner, ...)"),
        # Whole numbers in the header are digits alone, one value per line,
        # every word whole, and the end of the text named for what it is.
        ("ncols 1e3\n", "Line 1: ncols is '1e3'; it must be a whole number from 1 to 65535, in digits alone"),
        ("ncols 3.0\n", "Line 1: ncols is '3.0'; it must be a whole number from 1 to 65535, in digits alone"),
        ("ncols 2\x00999\n", "Line 1: ncols needs a number after it on the same line"),
        ("ncols 2 3\nnrows 1\n", "Line 1: ncols takes one value, but '3' follows it on the same line"),
        ("ncols 2\nnrows 1\nxllcorner 0." + "0" * 79 + "\n",
         "Line 3: the value of xllcorner runs on for more than 80 bytes"),
        ("ncols 2\nnrows 1\n" + "k" * 81 + " 1\n",
         "Line 3: a word of more than 80 bytes is not a key of a grid header"),
        ("ncols 2\nnrows 1\nxllcorner 0\n\x1ayllcorner 0\ncellsize 1\n",
         "Line 4: byte 0x1A ends the text inside the grid header"),
    ]

    def test_faults_leave_the_output_as_it_was(self):
        for text, message in self.faults:
            with self.subTest(text=text):
                self.write("bad.asc", text + "1 2\n")
                self.write("kept.tga", "keep")
                self.assertRun(["bad.asc", "kept.tga"], 1, message + "; nothing was written\n")
                self.assertEqual(self.read("kept.tga"), b"keep")
                self.assertRun(["bad.asc", "new.tga"], 1, message + "; nothing was written\n")
                self.assertFalse(os.path.exists(self.path("new.tga")), "a file it made")


class Values(ScratchTest):
    def convert(self, args, text, status, said, samples, rows=1):
        self.write("in.txt", text)
        self.assertRun(args + ["in.txt", "out.tga"], status, said)
        self.assertBytes("out.tga", header(rows, len(samples) // rows) + pixels(samples))

    def test_a_plain_text_with_an_offset(self):
        # The dimensions are read as ever; the cells as decimals.
        self.convert(["--offset", "1"], "1 4 -1 2.5 3 1e1", 0, "Writing 1 x 4 samples\nWrote 30 bytes to out.tga\n",
                     [0, 4, 4, 11])

    def test_scale_and_offset_from_the_digits(self):
        self.convert(["--scale", "10", "--offset=0.5"], "1 3 0.05 -0.04 1.25", 0,
                     "Writing 1 x 3 samples\nWrote 27 bytes to out.tga\n", [1, 0, 13])

    def test_voids(self):
        said = "Writing 1 x 4 samples\n2 voids written as the void sample\nWrote 30 bytes to out.tga\n"
        self.convert(["--nodata", "-9999", "--void", "65535"], "1 4 -9999.00 5 -9.999e3 6", 0, said,
                     [65535, 5, 65535, 6])
        # --nodata names the marker instead of the header's.
        self.write("g.asc", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value -9999\n-1 -9999\n")
        self.assertRun(["--nodata", "-1", "--void", "7", "g.asc", "g.tga"], 1,
                       "Writing 1 x 2 samples\nLine 7: the value -9999 is outside 0 to 65535 as a sample; "
                       "1 clamped to 0, 0 to 65535; --offset 9999 would fit every value\n")
        self.assertBytes("g.tga", header(1, 2) + pixels([7, 0]))

    def test_clamping_is_reported_with_the_offset_that_fits(self):
        self.convert(["--void", "0"], "1 4 5 -400 -2 4000", 1,
                     "Writing 1 x 4 samples\nLine 1: the value -400 is outside 0 to 65535 as a sample; "
                     "2 clamped to 0, 0 to 65535; --offset 400 or --scale 14.891 --offset 5960 would fit every value\n",
                     [5, 0, 0, 4000])
        self.convert(["--void", "0"], "1 3 65600 4470 70000.5", 1,
                     "Writing 1 x 3 samples\nLine 1: the value 65600 is outside 0 to 65535 as a sample; "
                     "0 clamped to 0, 2 to 65535; --offset -4466 would fit every value\n", [65535, 4470, 65535])
        # No offset alone fits both ends, and none is suggested to a user who
        # set one; a scale with an offset does.
        self.convert(["--offset", "10"], "1 2 -100 70000", 1,
                     "Writing 1 x 2 samples\nLine 1: the value -100 is outside 0 to 65535 as a sample; "
                     "1 clamped to 0, 1 to 65535; --scale 0.9347 --offset 100 would fit every value\n", [0, 65535])

    def test_faults_in_the_cells_as_in_plain_mode(self):
        self.convert(["--offset", "0"], "1 4\n1.5 2,5 3 4", 1,
                     "Writing 1 x 4 samples\nLine 2: ',' is not a number; samples 3 to 4 repeat the last value\n",
                     [2, 2, 2, 2])
        # A cell ends where the grammar cannot go on, and the next starts
        # there: a second point begins the next cell, a dangling exponent
        # is a stray byte.
        self.convert(["--offset", "0"], "1 3 2..5 3", 0, "Writing 1 x 3 samples\nWrote 27 bytes to out.tga\n",
                     [2, 1, 3])
        self.convert(["--offset", "0"], "1 3 4 7e+ 9", 1,
                     "Writing 1 x 3 samples\nLine 1: 'e' is not a number; sample 3 repeats the last value\n",
                     [4, 7, 7])
        self.convert(["--offset", "0"], "1 3 4 -.x 9", 1,
                     "Writing 1 x 3 samples\nLine 1: a sign has no digits after it; sample 2 repeats the last value; "
                     "2 samples in all repeat an earlier value\n", [4, 4, 4])
        self.convert(["--offset", "0"], "1 3 7 - 8", 1,
                     "Writing 1 x 3 samples\nLine 1: a sign has no digits after it; sample 2 repeats the last value\n",
                     [7, 7, 8])
        # A cell too long for any number is turned down whole, wherever the
        # reading's buffers happen to stand.
        self.convert(["--offset", "0"], "1 3 5 " + "1" * 100 + " 7", 1,
                     "Writing 1 x 3 samples\nLine 1: a cell runs on for more than 80 bytes; "
                     "samples 2 to 3 repeat the last value\n", [5, 5, 5])
        self.convert(["--offset", "0"], "1 3 7", 1,
                     "Writing 1 x 3 samples\nInput ends at sample 2 of 3; samples 2 to 3 repeat the last value\n",
                     [7, 7, 7])

    def test_whole_numbers_read_as_in_plain_mode(self):
        # Each text of whole numbers in range gives, with --offset 0, the
        # plain run's image, messages and status, on one thread and on many.
        texts = ["1 3\n5+1 9", "1 3\n-+5 9 1", "1 3\n7 -x 9", "1 3\n1,2 3", "1 2\n5 7x", "1 3 5 -", "1 2 7\x1a8",
                 "1 3 +4 +\n9", "2 2\n1\t2\r\n3 4\n", "1 4 3 x9 1 2", "1 2 0065535 0"]
        for text in texts:
            for threads in ("1", "3"):
                with self.subTest(text=text, threads=threads):
                    self.write("in.txt", text)
                    plain = self.run_quarnel("--threads", threads, "in.txt", "plain.tga")
                    valued = self.run_quarnel("--threads", threads, "--offset", "0", "in.txt", "value.tga")
                    self.assertEqual(valued[0], plain[0])
                    self.assertEqual(valued[1].replace(b"value.tga", b"plain.tga"), plain[1])
                    self.assertEqual(self.read("value.tga"), self.read("plain.tga"))

    def test_bad_option_values(self):
        for args, said in ((["--offset", "ten"], "Option --offset does not take 'ten'\n" + OFFSET_TAKES),
                           (["--scale", "1,5"], "Option --scale does not take '1,5'\n" + SCALE_TAKES),
                           (["--void", "65536"], "Option --void does not take '65536'\n" + VOID_TAKES),
                           (["--nodata"], "Option --nodata needs a value; 'quarnel --help' lists the options\n" + USAGE)):
            with self.subTest(args=args):
                self.assertRun(args + ["in.txt", "out.tga"] if len(args) > 1 else args, 1, said)


class ExactToTheLastDigit(ScratchTest):
    """Every digit of a cell and of an option counts, far exponents are
    decided from the digits, nan is a void and inf a value out of range: the
    same sample, status and message on one thread and on several."""

    cases = [
        # (options, cells, samples, status, what is said between the first and last lines)
        (["--scale", "3"], "1000.1666666666666667", [3001], 0, ""),
        (["--scale", "3"], "1000.1666666666666666", [3000], 0, ""),
        (["--offset", "-10000000000000000000"], "10000000000000000000.9", [1], 0, ""),
        (["--offset", "-10000000000000000000000"], "10000000000000000000005.5", [6], 0, ""),
        (["--offset", "0"], "10000000000000000065535", [65535], 1,
         "Line 2: the value 10000000000000000065535 is outside 0 to 65535 as a sample; 0 clamped to 0, 1 to 65535\n"),
        (["--offset", "1.5"], "-1e-39", [1], 0, ""),
        (["--offset", "-0.5"], "1e-400", [0], 0, ""),
        (["--offset", "18446745"], "0.000000000001", [65535], 1,
         "Line 2: the value 0.000000000001 is outside 0 to 65535 as a sample; 0 clamped to 0, 1 to 65535; "
         "--scale 1 --offset 0 would fit every value\n"),
        (["--scale", "1e5000"], "0", [0], 0, ""),
        (["--scale", "1e-5000"], "1e5000", [1], 0, ""),
        (["--offset", "0"], "nan NaN NAN -nan nan(ind) 5", [0, 0, 0, 0, 0, 5], 0,
         "5 voids written as the void sample\n"),
        (["--nodata", "-9999", "--void", "9"], "nan -9999 -9999.00000000000000000001 7", [9, 9, 9, 7], 0,
         "3 voids written as the void sample\n"),
        (["--nodata", "nan", "--void", "9"], "nan 1 -9999", [9, 1, 0], 1,
         "Line 2: the value -9999 is outside 0 to 65535 as a sample; 1 clamped to 0, 0 to 65535; "
         "--offset 9999 or --scale 6.552 --offset 65520 would fit every value\n"),
        (["--offset", "0"], "inf -inf 5", [65535, 0, 5], 1,
         "Line 2: the value inf is outside 0 to 65535 as a sample; 1 clamped to 0, 1 to 65535\n"),
        (["--nodata", "2.2250738585072014e-308", "--void", "7"], "0 2.3e-308 2.2250738585072014e-308", [0, 0, 7], 0,
         "1 void written as the void sample\n"),
        (["--nodata", "-3.40282346638529e+38", "--void", "7"], "-3.4028234663852886e+38 12", [7, 12], 0,
         "1 void written as the void sample\n"),
        (["--nodata", "1e7", "--void", "7", "--offset", "-9999990"], "10000000 10000001", [7, 11], 0,
         "1 void written as the void sample\n"),
        (["--void", "00", "--nodata", "5"], "5 6", [0, 6], 0, "1 void written as the void sample\n"),
        (["--void", "007", "--nodata", "5"], "5 6", [7, 6], 0, "1 void written as the void sample\n"),
        # An option given twice takes its last value.
        (["--offset", "100", "--offset", "1"], "5", [6], 0, ""),
    ]

    def test_cases_on_one_thread_and_several(self):
        for args, cells, samples, status, said in self.cases:
            self.write("in.txt", "1 %d\n%s\n" % (len(samples), cells))
            for threads in ("1", "8"):
                with self.subTest(args=args, cells=cells, threads=threads):
                    self.assertRun(["--threads", threads] + args + ["in.txt", "out.tga"], status,
                                   "Writing 1 x %d samples\n%s%s" % (len(samples), said,
                                   "" if status else "Wrote %d bytes to out.tga\n" % (18 + 3 * len(samples))))
                    self.assertBytes("out.tga", header(1, len(samples)) + pixels(samples))

    def test_nan_in_the_grid_header_and_its_cells(self):
        for marker, cells, samples, voids in (("NODATA_value nan\n", "nan 3\n-nan 4", [0, 3, 0, 4], 2),
                                               ("NODATA_value -9999\n", "nan -9999\nNaN 4", [0, 0, 0, 4], 3),
                                               ("", "nan 3\n4 NAN", [0, 3, 4, 0], 2)):
            self.write("g.asc", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n" + marker + cells + "\n")
            for threads in ("1", "8"):
                with self.subTest(marker=marker, threads=threads):
                    self.assertRun(["--threads", threads, "g.asc", "g.tga"], 0,
                                   "Writing 2 x 2 samples\n%d voids written as the void sample\n"
                                   "Wrote 30 bytes to g.tga\n" % voids)
                    self.assertBytes("g.tga", header(2, 2) + pixels(samples))

    def test_option_values_it_refuses(self):
        for args, said in ((["--offset", "inf"], "Option --offset does not take 'inf'\n" + OFFSET_TAKES),
                           (["--scale", "nan"], "Option --scale does not take 'nan'\n" + SCALE_TAKES),
                           (["--offset", "1" * 81], "Option --offset does not take '%s'\n" % ("1" * 81) + OFFSET_TAKES)):
            with self.subTest(args=args):
                self.assertRun(args + ["in.txt", "out.tga"], 1, said)


class LongExponents(ScratchTest):
    """Exponents of any length, in the cells, the grid header and the
    options, held to exact arithmetic done here (exact_decimal): the
    samples, the clamping counts, and a suggested mapping that runs with
    no clamp."""

    SUGGESTED = re.compile(r"--scale (\S+) --offset (\S+) would fit every value")

    def held_to_the_model(self, cells, scale, offset):
        """Converts the cells under the scale and offset, on one thread and
        on several; then, where values clamped, under the mapping the
        message suggests."""
        self.write("in.txt", "1 %d\n%s\n" % (len(cells), " ".join(cells)))
        want = [exact_sample(c, scale, offset) for c in cells]
        below = sum(side == "below" for _, side in want)
        above = sum(side == "above" for _, side in want)
        for threads in ("1", "8"):
            with self.subTest(scale=scale, offset=offset, threads=threads):
                code, out, _ = self.run_quarnel("--threads", threads, "--format", "raw", "--scale", scale,
                                                "--offset", offset, "in.txt", "out.r16")
                got = struct.unpack("<%dH" % len(cells), self.read("out.r16"))
                wrong = [(k, cells[k], got[k], want[k][0]) for k in range(len(cells)) if got[k] != want[k][0]]
                self.assertEqual(wrong[:5], [], "%d samples differ" % len(wrong))
                self.assertEqual(code, 1 if below + above else 0, out)
                if below + above:
                    self.assertIn("%d clamped to 0, %d to 65535" % (below, above), out.decode())
        found = self.SUGGESTED.search(out.decode())
        if found:
            with self.subTest(suggested=found.groups()):
                code, out, _ = self.run_quarnel("--format", "raw", "--scale", found.group(1),
                                                "--offset", found.group(2), "in.txt", "out.r16")
                self.assertEqual(code, 0, out)
                got = struct.unpack("<%dH" % len(cells), self.read("out.r16"))
                self.assertEqual(list(got), [exact_sample(c, *found.groups())[0] for c in cells])

    def test_a_far_cell_under_a_far_scale(self):
        self.write("in.txt", "1 1\n1e100000003\n")
        with open(self.path("in.txt"), "rb") as text:
            code, out, err = self.run_quarnel("-q", "--format", "raw", "--scale", "1e-100000000", "-", "-",
                                              stdin=text)
        self.assertEqual((code, out, err), (0, struct.pack("<H", 1000), b""))

    def test_a_clamped_far_cell_is_named_as_it_is(self):
        self.write("in.txt", "1 1\n1e999999999999\n")
        self.assertRun(["--offset", "0", "in.txt", "out.tga"], 1,
                       "Writing 1 x 1 samples\nLine 2: the value 1e999999999999 is outside 0 to 65535 as a sample; "
                       "0 clamped to 0, 1 to 65535; --scale 1e-999999999999 --offset -1 would fit every value\n")
        self.held_to_the_model(["1e999999999999"], "1", "0")

    def far_exponent(self, rng):
        digits = rng.choice((9, 12, 19, 20, 21, 40, 70))
        return rng.randrange(10 ** (digits - 1), 10 ** digits)

    def written(self, mantissa, exponent, rng):
        """mantissa x 10^exponent, the exponent written in one of the ways
        a text may have it."""
        sign = "-" if exponent < 0 else rng.choice(("", "+"))
        return "%s%s%s%s%d" % (mantissa, rng.choice("eE"), sign, rng.choice(("", "0", "000")), abs(exponent))

    def other_cells(self, rng, n):
        """Cells far above or far below anything the scale brings near, and
        plain ones."""
        cells = []
        for _ in range(n):
            r = rng.random()
            m = rng.choice(("1", "-2.5", "7.000000000000000000000000000001", "-0.125", "33"))
            cells.append(self.written(m, self.far_exponent(rng), rng) if r < 0.35
                         else self.written(m, -self.far_exponent(rng), rng) if r < 0.7
                         else "%.3f" % rng.uniform(-100, 70000) if r < 0.9 else self.written("0", self.far_exponent(rng), rng))
        return cells

    def test_far_terms_that_meet_against_the_model(self):
        rng = random.Random(28)
        for _ in range(6):
            # A far scale brings far cells near a plain offset, ties included.
            e = self.far_exponent(rng)
            b = rng.choice(("1", "2.5", "-4", "0.3"))
            cells = [self.written(rng.choice(("1", "-2.5", "12.75", "0.5", "-0.125", "99", "65.5355",
                                              "3.00000000000000000000000000001")), e + rng.randrange(-8, 5), rng)
                     for _ in range(60)] + self.other_cells(rng, 40)
            self.held_to_the_model([c for c in cells if len(c) <= 80], self.written(b, -e, rng),
                                   rng.choice(("0", "0.5", "-0.5", "300.5", "-7", "65535.5")))
        for _ in range(6):
            # A far offset against far cells: those that cancel it exactly,
            # nearly (out of range by their sign), and the rest; under a
            # plain scale or a far one.
            e = self.far_exponent(rng)
            c, b = Decimal(rng.choice(("1.2", "3", "-0.75"))), Decimal(rng.choice(("1", "2", "-0.5", "4e-3")))
            far_scale = rng.random() < 0.5
            f = self.far_exponent(rng) if far_scale else 0
            cancelling = c / b
            cells = []
            for _ in range(60):
                m = cancelling + rng.choice((0, 0, Decimal("1e-25"), Decimal("-1e-25"), Decimal("1e-60")))
                cells.append(self.written(format(m, "f"), e + f, rng))
            cells += self.other_cells(rng, 40)
            self.held_to_the_model([x for x in cells if len(x) <= 80], self.written(format(b, "f"), -f, rng),
                                   self.written(format(-c, "f"), e, rng))

    def test_far_markers_in_the_header_and_the_options(self):
        self.write("g.asc", "ncols 4\nnrows 1\nxllcorner 1e999999999999\nyllcorner -2.5e-99999999999999999999\n"
                   "cellsize 1\nNODATA_value 1e999999999999\n"
                   "1e999999999999 10e999999999998 1.000000000000001e999999999999 1e999999999998\n")
        self.assertRun(["--scale", "1e-999999999998", "g.asc", "g.tga"], 0,
                       "Writing 1 x 4 samples\n3 voids written as the void sample\nWrote 30 bytes to g.tga\n")
        self.assertBytes("g.tga", header(1, 4) + pixels([0, 0, 0, 1]))
        self.write("in.txt", "1 3\n-5e-99999999999999999999 -5.0e-99999999999999999999 -5e-99999999999999999998\n")
        self.assertRun(["--nodata", "-5e-99999999999999999999", "--void", "9", "--offset", "3", "in.txt", "out.tga"],
                       0, "Writing 1 x 3 samples\n2 voids written as the void sample\nWrote 27 bytes to out.tga\n")
        self.assertBytes("out.tga", header(1, 3) + pixels([9, 9, 3]))


def fifteen_digits(text):
    return Context(prec=15, rounding=ROUND_HALF_UP, Emax=999999, Emin=-999999).plus(Decimal(text))


def held_to_the_model(test, cells, columns, scale, offset, marker, threads, void=None):
    """Converts the cells as a grid with `marker` in its header at each
    thread count, and holds every sample, the clamp counts and the voids to
    exact_sample and the void rule done here."""
    text = ("ncols %d\nnrows %d\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value %s\n"
            % (columns, len(cells) // columns, marker)
            + "\n".join(" ".join(cells[k:k + columns]) for k in range(0, len(cells), columns)) + "\n")
    test.write("g.asc", text)
    marker15 = None if marker == "nan" else fifteen_digits(marker)
    want, voids, below, above = [], 0, 0, 0
    for cell in cells:
        if "nan" in cell.lower() or (marker15 is not None and fifteen_digits(cell) == marker15):
            want.append(int(void or 0))
            voids += 1
            continue
        sample, clamped = exact_sample(cell, scale, offset)
        want.append(sample)
        below += clamped == "below"
        above += clamped == "above"
    for count in threads:
        with test.subTest(scale=scale, offset=offset, threads=count):
            code, out, _ = test.run_quarnel("--threads", count, "--scale", scale, "--offset", offset,
                                            *(["--void", void] if void else []), "g.asc", "g.tga")
            got = test.read("g.tga")[18:]
            samples = [got[k + 1] + 256 * got[k + 2] for k in range(0, len(got), 3)]
            test.assertEqual(len(samples), len(want))
            wrong = [(k, cells[k], samples[k], want[k]) for k in range(len(want)) if samples[k] != want[k]]
            test.assertEqual(wrong[:5], [], "%d samples differ" % len(wrong))
            said = out.decode()
            if below + above:
                test.assertEqual(code, 1)
                test.assertIn("%d clamped to 0, %d to 65535" % (below, above), said)
            else:
                test.assertEqual(code, 0, said)
                test.assertIn("%d void%s written" % (voids, "" if voids == 1 else "s"), said)


class AgainstAnExactModel(ScratchTest):
    """Random grids of long, tiny and cancelling terms, held to exact
    rational arithmetic done here, on one thread and on several."""

    def random_digits(self, rng, n):
        return str(rng.randrange(1, 10)) + "".join(rng.choice("0123456789") for _ in range(n - 1))

    def random_cell(self, rng, base, marker):
        r = rng.random()
        sign = rng.choice(("", "-")) if r < 0.5 else ""
        if r < 0.03:
            return rng.choice(("nan", "NaN", "-nan"))
        if r < 0.08:
            return marker  # the marker as written
        if r < 0.12 and marker != "nan":
            # The marker with digits added past its 19th.
            mantissa, e, power = marker.partition("e")
            return (mantissa + ("" if "." in mantissa else ".") + "0" * rng.randrange(19, 30)
                    + str(rng.randrange(1, 10)) + e + power)
        if r < 0.2:
            return sign + rng.choice(("1e-39", "1e-400", "5e-40", "0.5", "1.5", "2.5"))
        if r < 0.4:
            n = rng.randrange(20, 41)  # up to 40 significant digits
            digits = self.random_digits(rng, n)
            point = rng.randrange(1, n)
            return sign + digits[:point] + "." + digits[point:]
        if r < 0.55:
            return "%s%se%d" % (sign, self.random_digits(rng, rng.randrange(1, 25)), rng.randrange(-60, 8))
        if r < 0.7:
            # A big base plus a little: what the offset cancels.
            return str(Decimal(base) + Decimal(rng.randrange(-200000, 200000)) / Decimal(rng.choice((1, 10, 1000))))
        return str(rng.randrange(-1000, 70000))

    @staticmethod
    def float32_text(x):
        """A height as a float32 band's text gives it: the float32 value in
        the shortest digits that read back as the same double."""
        return repr(struct.unpack("<f", struct.pack("<f", x))[0])

    def point_cell(self, rng, marker):
        """Cells of digits and a point, as float rasters write them: long
        float32 decimals, ties and near-ties after a power-of-ten scale, and
        values whose integer part is at or next to the marker's."""
        r = rng.random()
        sign = rng.choice(("", "-"))
        whole = rng.randrange(0, 5000)
        if r < 0.4:
            return self.float32_text(rng.uniform(-500, 4500))
        if r < 0.6:
            return "%s%d.%s%s" % (sign, whole, "0" * rng.randrange(0, 4),
                                  rng.choice(("5", "50", "49", "51", "4999999999999999999", "5000000000000000001",
                                              "05", "0500000000000000000001", "045")))
        if r < 0.75 and marker not in ("nan", "0"):
            # Beside the marker: its own digits with more or fewer of them,
            # or its integer part a unit either way with any fraction.
            m = Decimal(marker)
            if rng.random() < 0.5:
                return str(m.quantize(Decimal(10) ** -rng.randrange(0, 12))) if abs(m) < 10 ** 12 else marker
            if rng.random() < 0.5:
                # Just off it, across an integer when it is one.
                step = Decimal(rng.choice((-1, 1))).scaleb(-rng.randrange(12, 25))
                return str(Context(prec=80).add(m, step))
            near = int(m) + rng.choice((-2, -1, 0, 1, 2))
            return "%d.%d" % (near, rng.randrange(0, 10 ** 9))
        if r < 0.8:
            return rng.choice(("0.0", "-0.0", ".0", "0.", "-.5", "+.5", "5.", "999999999999.5", "1000000000000.5",
                               "-999999999999.5", "0.00000000000000000000000000000000000001"))
        return "%s%d.%d" % (sign, whole, rng.randrange(0, 10 ** rng.randrange(1, 18)))

    def test_random_grids(self):
        rng = random.Random(23)
        settings = [
            # (scale, offset, marker, base of the cancelling cells)
            ("1", "0", "-9999", "0"),
            ("1", "-100000000000000000000", "-9999.0000000000000000001", "100000000000000000000"),
            ("3", "0.5000000000000000000000000000001", "-3.4028234663852886e+38", "0"),
            ("0.0333333333333333333333333333333333333333", "-33333333333333333333333.3333333333333333",
             "1e-400", "1000000000000000000000000"),
            ("-1", "65535", "2.2250738585072014e-308", "0"),
            ("1e-1", "-0.05", "nan", "0"),
            # Mostly point cells, under the scales and offsets that sum them
            # from their first digits below the unit.
            ("1", "500", "-9999", None),
            ("1", "-20", "265.47503662109375", None),
            ("10", "5000", "-100.25", None),
            ("1e2", "-3", "-3.40282346638529e+38", None),
            ("-1000", "60000", "0", None),
            ("1.0", "0", "1.5", None),
            ("1", "200", "-100", None),
            ("1e1", "0", "3.0000000000000001", None),
        ]
        rows, columns = 120, 250
        for scale, offset, marker, base in settings:
            cells = [self.point_cell(rng, marker) if base is None and rng.random() < 0.85
                     else self.random_cell(rng, base or "0", marker) for _ in range(rows * columns)]
            held_to_the_model(self, cells, columns, scale, offset, marker, ("1", "2", "8"))


def fixed_point(value, places):
    """A rational with a finite decimal expansion as text with `places`
    digits after the point (none when 0)."""
    units = value * 10 ** places
    assert units.denominator == 1
    digits = str(abs(units.numerator)).rjust(places + 1, "0")
    text = digits[:len(digits) - places] + ("." + digits[len(digits) - places:] if places else "")
    return ("-" if units < 0 else "") + text


class LongDecimalsUnderAnyScale(ScratchTest):
    """Cells of digits and a point as float rasters write them, of up to 19
    digits and just past, under scales and offsets of few and many digits:
    every sample, the clamp counts and the voids held to exact rational
    arithmetic done here, with ties and near-ties after scaling at 0, at
    65535 and between, on one thread and on several."""

    # (scale, offset, marker): general scales of 7 digits as --fit chooses
    # them, ones whose inverse is a short decimal (so that exact ties can be
    # written), negative ones, very large and very small ones, terms too
    # long for 64 bits, and the scales of 1 and powers of ten.
    SETTINGS = [
        ("13.107", "6554", "-9999"),
        ("13.1072", "6553.6", "-9999"),
        ("-2.5", "60000", "-3.40282346638529e+38"),
        ("0.0001234567", "0.5", "0"),
        ("1234567", "-1234567", "265.47503662109375"),
        ("7.654321", "-123.4567", "-100.25"),
        ("0.15625", "0", "nan"),
        ("3", "0.5000000000000000000000000000001", "-9999"),
        ("9.999999999999999999", "1", "-9999"),
        ("0.12345678901234567890123", "100", "-9999"),
        ("1", "500", "-9999"),
        ("1", "-0.5", "-9999"),
        ("10", "5000", "-9999"),
        ("-1000", "60000", "0"),
        ("1e-1", "0.05", "-9999"),
    ]

    @staticmethod
    def near(rng, target, scale, offset, power=0):
        """A cell whose sample before rounding is `target` (a tie when it is
        a half and the cell can hold it) or one unit of the cell's last
        digit beside it; written with an exponent of -power, when not 0."""
        exact = (Fraction(target) - Fraction(offset)) / Fraction(scale) * Fraction(10) ** power
        places = rng.randrange(0, 17)
        unit = Fraction(1, 10 ** places)
        cell = round(exact / unit) * unit + rng.choice((-1, 0, 0, 1)) * unit
        return fixed_point(cell, places) + ("e%d" % -power if power else "")

    def random_cell(self, rng, scale, offset, marker):
        r = rng.random()
        if r < 0.3:
            # A float32 height in the shortest form that reads back as the
            # same double, placed anywhere from below 0 to above 65535.
            height = (Fraction(rng.uniform(-200, 65735)) - Fraction(offset)) / Fraction(scale)
            return AgainstAnExactModel.float32_text(float(height))
        if r < 0.6:
            n = rng.choice((-1, 0, 1, 65534, 65535, 65536) if rng.random() < 0.3 else (rng.randrange(-2, 65537),))
            return self.near(rng, Fraction(2 * n + rng.choice((1, 1, 0)), 2), scale, offset)
        if r < 0.72:
            # 17 to 21 digits, the point anywhere among them.
            n = rng.randrange(17, 22)
            digits = str(rng.randrange(1, 10)) + "".join(rng.choice("0123456789") for _ in range(n - 1))
            point = rng.randrange(0, n)
            return rng.choice(("", "-")) + digits[:point] + "." + digits[point:]
        if r < 0.78:
            # Integer parts of 12 and 13 digits, zeros before the first digit.
            return rng.choice(("999999999999.5", "-999999999999.5", "1000000000000.25", "0.000000000000000012345",
                               "00000000000000000001.5", "0000000000000000001.5", ".5", "5.", "-0.0", "+1.25",
                               "-.75", "123456789012.3456789"))
        if r < 0.84:
            return self.near(rng, Fraction(rng.randrange(0, 131072), 2), scale, offset, rng.choice((-2, -1, 1, 2)))
        if r < 0.88:
            return rng.choice(("nan", "-nan", marker))
        if r < 0.94 and marker not in ("nan", "0"):
            # The marker with more or fewer digits, or just off it.
            m = Decimal(marker)
            if abs(m) < 10 ** 12 and rng.random() < 0.5:
                return str(m.quantize(Decimal(10) ** -rng.randrange(0, 8)))
            return str(Context(prec=80).add(m, Decimal(rng.choice((-1, 1))).scaleb(-rng.randrange(8, 20))))
        return str(rng.randrange(-100, 70000))

    def test_random_grids(self):
        rng = random.Random(20)
        rows, columns = 100, 200
        for scale, offset, marker in self.SETTINGS:
            cells = [self.random_cell(rng, scale, offset, marker) for _ in range(rows * columns)]
            held_to_the_model(self, cells, columns, scale, offset, marker, ("1", "3", "8"), void="7")


class ValuesOnThreads(ScratchTest):
    """Value mode on worker threads gives what it gives on one: the same
    bytes, the same clamping report (its first line too), the same voids,
    and the same faults."""

    def grid(self, rng, odd=None):
        rows, columns = 400, 500
        cells = []
        for k in range(rows * columns):
            r = rng.random()
            cells.append("-9999" if r < 0.03 else "%.3f" % rng.uniform(-500, 66000) if r < 0.5
                         else str(rng.randrange(-50, 4000)))
        if odd is not None:
            cells.insert(len(cells) * 2 // 3, odd)
        lines = [" ".join(cells[k:k + columns]) for k in range(0, len(cells), columns)]
        return ("ncols %d\nnrows %d\nxllcenter 0\nyllcenter 0\ncellsize 1\nnodata_value -9999\n" % (columns, rows)
                + "\n".join(lines) + "\n")

    def test_every_count_gives_the_same_run(self):
        rng = random.Random(5)
        for odd in (None, "x", "-", "1e"):
            self.write("g.asc", self.grid(rng, odd))
            runs = []
            for threads in ("1", "2", "8"):
                with self.subTest(odd=odd, threads=threads):
                    code, out, _ = self.run_quarnel("--threads", threads, "--offset", "100", "g.asc", "g.tga")
                    runs.append((code, out.replace(b"\r", b""), self.read("g.tga")))
                    self.assertEqual(runs[-1], runs[0])
            self.assertEqual(runs[0][0], 1)  # some values clamp
            said = {None: b"clamped to 0", "x": b"is not a number", "1e": b"is not a number",
                    "-": b"a sign has no digits"}[odd]
            self.assertIn(said, runs[0][1])


class ExactModelOnThreads(ScratchTest):
    """Every sample, the clamping counts and the voids held to exact
    rational arithmetic done here, on random grids under scales of 1, 1.0,
    powers of ten and others, with ties, on one thread and on several."""

    @staticmethod
    def exact_sample(cell, scale, offset):
        v = Fraction(cell) * Fraction(scale) + Fraction(offset)
        r = (abs(v) + Fraction(1, 2)).__floor__()
        r = -r if v < 0 else r
        return min(max(r, 0), 65535), (-1 if r < 0 else 1 if r > 65535 else 0)

    @staticmethod
    def random_cell(rng):
        kind = rng.random()
        if kind < 0.3:
            return str(rng.randrange(-2000, 70000))
        if kind < 0.5:  # ties for scale 1 and for scales of 2, 0.2, 20
            return "%d.5" % rng.randrange(-100, 66000) if rng.random() < 0.5 else "%d.25" % rng.randrange(0, 30000)
        if kind < 0.7:
            return "%s%d.%0*d" % (rng.choice(["", "-", "+"]), rng.randrange(0, 70000), rng.randrange(1, 7),
                                  rng.randrange(0, 10 ** 6) % 10 ** 6)[:22]
        if kind < 0.8:
            return "%de%d" % (rng.randrange(1, 700), rng.randrange(-3, 3))
        if kind < 0.9:
            return ".%d" % rng.randrange(0, 1000)
        return "%d.%dE%+d" % (rng.randrange(0, 99), rng.randrange(0, 99), rng.randrange(-2, 4))

    def test_random_grids(self):
        rng = random.Random(23)
        for scale, offset in (("1", "0"), ("1", "400"), ("1.0", "-20"), ("10", "0.5"), ("0.01", "0"),
                              ("1e3", "-2.5"), ("2", "0"), ("0.2", "0.1"), ("-1", "60000"), ("3.7", "-0.35")):
            rows, columns = 23, 31
            cells = [self.random_cell(rng) for _ in range(rows * columns)]
            marker = "-9999"
            for k in rng.sample(range(len(cells)), 5):
                cells[k] = rng.choice(["-9999", "-9999.000", "-9.999e3"])
            text = "%d %d\n" % (rows, columns) + "\n".join(
                " ".join(cells[r * columns:(r + 1) * columns]) for r in range(rows)) + "\n"
            self.write("in.txt", text)
            want, below, above, voids = [], 0, 0, 0
            for c in cells:
                if Fraction(c) == Fraction(marker):
                    want.append(9)
                    voids += 1
                    continue
                sample, side = self.exact_sample(c, scale, offset)
                want.append(sample)
                below += side < 0
                above += side > 0
            for threads in ("1", "4"):
                with self.subTest(scale=scale, offset=offset, threads=threads):
                    code, out, _ = self.run_quarnel("--threads", threads, "--scale", scale, "--offset", offset,
                                                    "--nodata", marker, "--void", "9", "in.txt", "out.tga")
                    got = self.read("out.tga")[18:]
                    samples = [got[3 * k + 1] + 256 * got[3 * k + 2] for k in range(len(got) // 3)]
                    for k, (g, w) in enumerate(zip(samples, want)):
                        self.assertEqual(g, w, "cell %d: %s" % (k, cells[k]))
                    self.assertEqual(len(samples), len(want))
                    said = out.decode()
                    counts = re.search(r"(\d+) clamped to 0, (\d+) to 65535", said)
                    self.assertEqual((int(counts.group(1)), int(counts.group(2))) if counts else (0, 0),
                                     (below, above), said)
                    self.assertEqual(code, 1 if below + above else 0, said)
                    if not below + above:
                        self.assertIn("%d voids written" % voids, said)


class DecimalCommas(ScratchTest):
    """In a grid with a header a comma may be a value's decimal point, in the
    header and in the cells, as some locales write them; a number holds one
    point at most, so the cell ends before a second one of the same kind.
    A cell that goes on from a point into a comma, or from a comma into a
    point, is a fault with its line. A plain text reads a comma as a stray
    byte, options or not."""

    GRID = "ncols %d\nnrows 1\nxllcorner 0,100000E+06\nyllcorner -0,5\ncellsize 0,25\n%s%s\n"

    cases = [
        # (NODATA_value line, cells, samples, what is said between the first and last lines)
        ("", "2,5 ,5 -0,4 1.25 3,49", [3, 1, 0, 1, 3], ""),
        # Fortran's way, one cell a line, with a point or a comma; the
        # header ends at a cell that begins with a comma too.
        ("", ",270E+01\n.270E+01\n0,15E+02\n-,1E+01", [3, 3, 15, 0], "Line 9: the value -1 is outside 0 to 65535 "
         "as a sample; 1 clamped to 0, 0 to 65535; --offset 1 or --scale 4095 --offset 4100 would fit every value\n"),
        # A second mark of the same kind starts the next cell: 1,2 then ,3.
        ("", "1,2,3 1.5 4,", [1, 0, 2, 4], ""),
        ("NODATA_value -9999,0\n", "-9999 -9999,00 -9,999E3 7,5", [0, 0, 0, 8], "3 voids written as the void sample\n"),
        # A message echoes the value with a point.
        ("", "65535,5 1", [65535, 1], "Line 6: the value 65535.5 is outside 0 to 65535 as a sample; 0 clamped to 0, "
         "1 to 65535; --offset -1 would fit every value\n"),
    ]

    def test_cases_on_one_thread_and_several(self):
        for nodata, cells, samples, said in self.cases:
            self.write("g.asc", self.GRID % (len(samples), nodata, cells))
            status = 1 if "clamped" in said else 0
            for threads in ("1", "8"):
                with self.subTest(cells=cells, threads=threads):
                    self.assertRun(["--threads", threads, "g.asc", "g.tga"], status,
                                   "Writing 1 x %d samples\n%s%s" % (len(samples), said,
                                   "" if status else "Wrote %d bytes to g.tga\n" % (18 + 3 * len(samples))))
                    self.assertBytes("g.tga", header(1, len(samples)) + pixels(samples))

    def test_a_point_and_a_comma_in_one_cell_are_a_fault(self):
        # Once read as decimal commas, 261.61 then .298 then .49, status 0.
        cases = [
            ("7 261.61,298.49,1.5 8", [7, 7, 7], 2),
            ("7 8 2,5.0", [7, 8, 8], 3),
            ("1.5, 8 9", [0, 0, 0], 1),
            ("-,5. 8 9", [0, 0, 0], 1),
        ]
        for cells, samples, first in cases:
            self.write("g.asc", self.GRID % (len(samples), "", cells))
            rest = ("samples %d to 3 %s" % (first, "are 0" if first == 1 else "repeat the last value")
                    if first < 3 else "sample 3 repeats the last value")
            for threads in ("1", "8"):
                with self.subTest(cells=cells, threads=threads):
                    self.assertRun(["--threads", threads, "g.asc", "g.tga"], 1,
                                   "Writing 1 x 3 samples\nLine 6: a cell holds both '.' and ','; %s\n" % rest)
                    self.assertBytes("g.tga", header(1, 3) + pixels(samples))

    def test_a_plain_text_reads_a_comma_as_a_stray_byte(self):
        self.write("p.txt", "1 3\n4 2,5 6\n")
        for args in ([], ["--offset", "0"], ["--scale", "1", "--threads", "8"]):
            with self.subTest(args=args):
                self.assertRun(args + ["p.txt", "p.tga"], 1, "Writing 1 x 3 samples\n"
                               "Line 2: ',' is not a number; sample 3 repeats the last value\n")
                self.assertBytes("p.tga", header(1, 3) + pixels([4, 2, 2]))

    def test_a_large_grid_reads_as_its_points(self):
        # Big enough for several chunks and several refills of the input, so
        # that cells are read at the edge of the bytes at hand and by workers;
        # the same grid written with points is the reference.
        rng = random.Random(31)
        rows, columns = 300, 700
        cells = []
        for _ in range(rows * columns):
            r = rng.random()
            cells.append("-9999" if r < 0.02 else "%.3f" % rng.uniform(-50, 66000) if r < 0.7
                         else ".%02dE+%02d" % (rng.randrange(100), rng.randrange(5)) if r < 0.9
                         else str(rng.randrange(-50, 4000)))
        body = "\n".join(" ".join(cells[k:k + columns]) for k in range(0, len(cells), columns)) + "\n"
        head = "ncols %d\nnrows %d\nxllcorner 0.5\nyllcorner 0\ncellsize 1\nNODATA_value -9999.0\n" % (columns, rows)
        self.write("points.asc", head + body)
        self.write("commas.asc", head.replace(".", ",") + body.replace(".", ","))
        want = None
        for threads in ("1", "2", "8"):
            for name in ("points.asc", "commas.asc", "-"):
                with self.subTest(name=name, threads=threads):
                    if name == "-":
                        with open(self.path("commas.asc"), "rb") as f:
                            code, out, _ = self.run_quarnel("--threads", threads, "-", "g.tga", stdin=f)
                    else:
                        code, out, _ = self.run_quarnel("--threads", threads, name, "g.tga")
                    run = (code, out.replace(b"\r", b""), self.read("g.tga"))
                    want = want or run
                    self.assertEqual(run[:2], want[:2])
                    # Not assertEqual: its diff of two images takes minutes.
                    if run[2] != want[2]:
                        k = next(k for k in range(len(want[2])) if run[2][k:k + 1] != want[2][k:k + 1])
                        self.fail("the image differs first at byte %d, pixel %d" % (k, (k - 18) // 3))
        self.assertIn(b"clamped to 0", want[1])
        # One cell with both marks, far into the grid: the same line, the
        # same image, on every path.
        at = body.index(" ", len(body) * 3 // 5)
        mixed = head.replace(".", ",") + body[:at].replace(".", ",") + " 12,5.0" + body[at:].replace(".", ",")
        line = 6 + body[:at].count("\n") + 1
        self.write("mixed.asc", mixed)
        want = None
        for threads in ("1", "2", "8"):
            with self.subTest(mixed=True, threads=threads):
                code, out, _ = self.run_quarnel("--threads", threads, "mixed.asc", "g.tga")
                self.assertEqual(code, 1)
                self.assertIn(("Line %d: a cell holds both '.' and ','; " % line).encode(), out)
                run = (out, self.read("g.tga"))
                want = want or run
                self.assertTrue(run == want, "the run differs from the one on one thread")


@unittest.skipIf(UNDER_WINE, "GDAL runs on the host")
class AgainstGdal(ScratchTest):
    """GDAL's reading of the same ESRI grid, with the same offset, scale,
    rounding and clamping computed here, gives every sample. Cells are
    values a 32-bit float holds exactly: GDAL reads decimal grids as Float32,
    so 0.05 reaches it as 0.0500000007, where quarnel takes the digits
    exactly."""

    def setUp(self):
        super().setUp()
        if shutil.which("gdal_translate") is None:
            if IN_CI:
                raise AssertionError("gdal_translate (gdal-bin) is not installed")
            self.skipTest("gdal_translate (gdal-bin) is not installed")

    def gdal_values(self, name):
        subprocess.run(["gdal_translate", "-q", "-ot", "Float64", "-of", "ENVI", self.path(name),
                        self.path("gdal.raw")], check=True)
        data = self.read("gdal.raw")
        return list(struct.unpack("<%dd" % (len(data) // 8), data))

    def test_generated_grids(self):
        rng = random.Random(11)
        for decimals, center, crlf, offset, scale in ((False, False, False, 400, 1), (True, True, False, 400, 1),
                                                       (True, False, True, 1000, 4), (False, True, True, 0, 1)):
            with self.subTest(decimals=decimals, center=center, crlf=crlf):
                rows, columns = 37, 53
                cells = []
                for _ in range(rows * columns):
                    if rng.random() < 0.05:
                        cells.append("-9999")
                    elif decimals:
                        cells.append("%.2f" % (rng.randrange(-1600, 16000) / 4))
                    else:
                        cells.append(str(rng.randrange(-400, 4001)))
                end = "\r\n" if crlf else "\n"
                where = "center" if center else "corner"
                text = end.join(["ncols %d" % columns, "nrows %d" % rows, "xll%s 500000" % where,
                                 "yll%s 4000000.5" % where, "cellsize 30", "NODATA_value -9999"]) + end
                text += end.join(" ".join(cells[r * columns:(r + 1) * columns]) for r in range(rows)) + end
                self.write("grid.asc", text)
                code, _, _ = self.run_quarnel("--offset", str(offset), "--scale", str(scale), "grid.asc", "out.tga")
                self.assertIn(code, (0, 1))
                got = self.read("out.tga")[18:]
                gdal = self.gdal_values("grid.asc")
                self.assertEqual(len(gdal), rows * columns)
                for k, v in enumerate(gdal):
                    want = 0 if v == -9999 else sample_of(repr(v), Decimal(scale), Decimal(offset))
                    self.assertEqual(got[3 * k + 1] + 256 * got[3 * k + 2], want, "cell %d: %r" % (k, v))


if __name__ == "__main__":
    harness.main()
