"""End-to-end tests of --fit, --fit-range and the scale suggested when values
clamp, held to an exact model: the printed scale and offset are parsed back
and every sample is recomputed here with decimal arithmetic, never with the
converter's own."""
import decimal
import math
import os
import random
import re
import struct
import subprocess
import unittest
from decimal import Decimal
from fractions import Fraction

import exact_decimal
import harness
from harness import USAGE, console, header, pixels, ScratchTest

# The line after a refused value: what the option takes.
RANGE_TAKES = "--fit-range takes LOW:HIGH, two decimals with LOW below HIGH\n"

decimal.getcontext().prec = 200
FITTED = re.compile(rb"^--scale (\S+) --offset (\S+)\r?$", re.M)
SUGGESTED = re.compile(rb"--scale (\S+) --offset (\S+) would fit every value")
VOID = "-9999"


def exact_sample(value, scale, offset):
    """value x scale + offset, rounded half away from zero, not clamped."""
    v = Decimal(value) * scale + offset
    r = int(v.copy_abs().quantize(Decimal(1), rounding=decimal.ROUND_HALF_UP))
    return -r if v < 0 else r


def significant_digits(text):
    return len(Decimal(text).normalize().as_tuple().digits)


def float32_text(x):
    """x as a 32-bit float, written as GDAL writes a Float32 band: the
    shortest text that reads back as the same double."""
    return repr(struct.unpack("<f", struct.pack("<f", x))[0])


def esri(rows, columns, cells, nodata=VOID):
    lines = ["ncols %d" % columns, "nrows %d" % rows, "xllcorner 0", "yllcorner 0", "cellsize 1"]
    if nodata is not None:
        lines.append("NODATA_value %s" % nodata)
    body = [" ".join(cells[r * columns:(r + 1) * columns]) for r in range(rows)]
    return "\n".join(lines + body) + "\n"


def samples_of(image):
    data = image[18:]
    return [data[k + 1] | data[k + 2] << 8 for k in range(0, len(data), 3)]


class FitCase(ScratchTest):
    def fitted_run(self, args, name="g.asc"):
        code, out, err = self.run_quarnel(*(args + [name, "out.tga"]))
        self.assertEqual(code, 0, out + err)
        found = FITTED.search(out)
        self.assertIsNotNone(found, out)
        return found.group(1).decode(), found.group(2).decode(), out

    def check_samples(self, cells, scale, offset, least, clamps=False, void=0):
        """Every sample is the model's, from exactly the printed decimals;
        voids are the void sample."""
        s, o = Decimal(scale), Decimal(offset)
        got = samples_of(self.read("out.tga"))
        self.assertEqual(len(got), len(cells))
        heights = []
        for k, cell in enumerate(cells):
            if cell == VOID:
                self.assertEqual(got[k], void, "void at cell %d" % k)
                continue
            if cell == "inf":
                self.assertEqual(got[k], 65535, "inf at cell %d" % k)
                continue
            want = exact_sample(cell, s, o)
            if not clamps:
                self.assertTrue(least <= want <= 65535, "cell %d: %s gives %d" % (k, cell, want))
            self.assertEqual(got[k], min(max(want, 0), 65535), "cell %d: %s" % (k, cell))
            heights.append(want)
        return heights


class Fit(FitCase):
    """--fit: the grid's own range onto the samples."""

    def grids(self, rng):
        """(name, text of the grid, its cells, void sample given): Float32
        text with negative heights, whole metres with voids, a mixture of
        whole and decimal cells (read on two routes), a narrow range high
        up, and a plain text with its two dimensions."""
        rows, columns = 300, 500  # 0.8 MB of whole cells and more: several chunks for the workers
        n = rows * columns
        floats = [float32_text(rng.uniform(-111.04, 4414.23)) for _ in range(n)]
        whole = [VOID if rng.random() < 0.05 else str(rng.randrange(-400, 4001)) for _ in range(n)]
        mixed = [str(rng.randrange(-20, 900)) if rng.random() < 0.5 else "%.3f" % rng.uniform(-20.4, 899.4)
                 for _ in range(n)]
        # The ends where the other route reads them: the lowest a decimal
        # that rounds as the lowest whole cell does, the highest a whole cell.
        mixed[n // 3], mixed[2 * n // 3] = "-20.45", "901"
        # Ends at which the shortest scale leaves the offset too little room
        # for 7 digits.
        narrow = [float32_text(rng.uniform(4000.01, 4003.69)) for _ in range(n)]
        narrow[5], narrow[-5] = "4000.003173828125", "4003.693115234375"
        plain = ["%.1f" % rng.uniform(-3, 3) for _ in range(60)]
        return [
            ("float32", esri(rows, columns, floats, nodata=None), floats, []),
            ("voids", esri(rows, columns, whole), whole, []),
            ("voids kept at 7", esri(rows, columns, whole), whole, ["--void", "7"]),
            ("whole and decimal", esri(rows, columns, mixed), mixed, []),
            ("narrow and high", esri(rows, columns, narrow), narrow, []),
            ("plain text", "6 10\n" + " ".join(plain) + "\n", plain, []),
        ]

    def test_fitted_samples_against_the_model(self):
        rng = random.Random(20)
        for name, text, cells, extra in self.grids(rng):
            self.write("g.asc", text)
            has_voids = VOID in cells and not extra
            runs = []
            for threads in ("1", "3", "8"):
                with self.subTest(grid=name, threads=threads):
                    scale, offset, said = self.fitted_run(["--threads", threads, "--fit"] + extra)
                    runs.append((said, self.read("out.tga")))
                    if len(runs) > 1:
                        # Images compared whole: a diff of megabytes would take minutes.
                        self.assertEqual(runs[-1][0], runs[0][0])
                        self.assertTrue(runs[-1][1] == runs[0][1], "the image differs from one thread's")
                        continue
                    for text_ in (scale, offset):
                        self.assertLessEqual(significant_digits(text_), 7, text_)
                    self.assertGreater(Decimal(scale), 0)
                    least = 1 if has_voids else 0
                    heights = self.check_samples(cells, scale, offset, least, void=7 if extra else 0)
                    self.assertGreaterEqual(max(heights) - min(heights) + 1, 65519, "steps used")
            # Pasted into another run, the line gives the same image, and
            # that run clamps nothing.
            with self.subTest(grid=name, pasted=True):
                code, out, _ = self.run_quarnel(*(extra + ["--scale", scale, "--offset", offset, "g.asc", "p.tga"]))
                self.assertEqual(code, 0, out)
                self.assertTrue(self.read("p.tga") == runs[0][1], "the pasted run's image differs")

    def test_the_worked_dem(self):
        cells = ["-111.04", "0", "12.5", VOID, "4414.23", "-2.5e1"]
        self.write("dem.asc", esri(2, 3, cells))
        self.assertRun(["--fit", "dem.asc", "out.tga"], 0,
                       "Writing 2 x 3 samples\n--scale 14.48 --offset 1610\n1 void written as the void sample\n"
                       "Wrote 36 bytes to out.tga\n")
        self.check_samples(cells, "14.48", "1610", 1)

    def test_a_quiet_run_still_gives_the_mapping(self):
        # The line is the only record of how to read the heights back.
        self.write("dem.asc", esri(2, 3, ["-111.04", "0", "12.5", VOID, "4414.23", "-2.5e1"]))
        for option in (["--fit"], ["--fit-range", "-200:5000"]):
            with self.subTest(option=option):
                code, out, _ = self.run_quarnel(*(["-q"] + option + ["dem.asc", "out.tga"]))
                self.assertEqual(code, 0, out)
                self.assertEqual(len(FITTED.findall(out)), 1, out)
                self.assertEqual(len(out.splitlines()), 1, out)

    @unittest.skipIf(harness.UNDER_WINE, "reads a Linux process's memory file")
    def test_the_output_is_tried_before_the_first_pass(self):
        # /proc/self/mem is a regular file whose reading fails at once: a
        # first pass run before the output is opened would say so, where
        # the output that cannot be made is what the user must fix.
        self.assertRun(["--fit", "/proc/self/mem", "no/such/folder/out.tga"], 1, "Could not open output file\n")

    def test_seven_digits_far_from_zero_when_they_exist(self):
        # Ranges a thousand times and more their spread from zero, with a
        # void: the lowest 7-digit scale needs an offset of 9 digits, while
        # one a few steps up takes 7 (504012.4 and -2016100000 for the
        # first, found by an exhaustive search).
        for low, high in (("4000.1", "4000.23"), ("100.5", "100.51")):
            with self.subTest(low=low, high=high):
                cells = [VOID, low, high]
                self.write("g.asc", esri(1, 3, cells))
                scale, offset, _ = self.fitted_run(["--fit"])
                for text_ in (scale, offset):
                    self.assertLessEqual(significant_digits(text_), 7, (scale, offset))
                heights = self.check_samples(cells, scale, offset, 1)
                self.assertGreaterEqual(max(heights) - min(heights) + 1, 65519, "steps used")

    def test_grids_with_one_value_or_none(self):
        for cells, line, samples in ((["12.25"] * 4, "--scale 1 --offset -12", [0] * 4),
                                     (["7", "7", "7", "7"], "--scale 1 --offset -7", [0] * 4),
                                     ([VOID] * 4, "--scale 1 --offset 0", [0] * 4)):
            with self.subTest(cells=cells):
                nodata = VOID if cells[0] != "7" else None
                self.write("g.asc", esri(2, 2, cells, nodata))
                code, out, _ = self.run_quarnel("--fit", "g.asc", "out.tga")
                self.assertIn(console("\n" + line + "\n"), out)
                self.assertEqual(code, 0, out)
                self.assertBytes("out.tga", header(2, 2) + pixels(samples))

    def test_an_infinite_cell_clamps_and_the_rest_fit(self):
        cells = ["inf", "5", "-3", "7"]
        self.write("g.asc", esri(1, 4, cells, nodata=None))
        code, out, _ = self.run_quarnel("--fit", "g.asc", "out.tga")
        self.assertEqual(code, 1, out)
        self.assertIn(b"the value inf is outside 0 to 65535", out)
        found = FITTED.search(out)
        heights = self.check_samples(cells, found.group(1).decode(), found.group(2).decode(), 0)
        self.assertGreaterEqual(max(heights) - min(heights) + 1, 65519)

    def test_a_pipe_is_refused_before_the_output_is_touched(self):
        self.write("g.asc", esri(1, 2, ["1", "2"]))
        said = ("--fit reads the input twice, which a pipe cannot be; give a file, or --fit-range LOW:HIGH; "
                "nothing was written\n")
        self.write("kept.tga", "keep")
        for output in ("kept.tga", "new.tga"):
            with self.subTest(output=output):
                with open(self.path("g.asc"), "rb") as f:
                    cat = subprocess.Popen(["cat"], stdin=f, stdout=subprocess.PIPE)
                    self.assertRun(["--fit", "-", output], 1, said, stdin=cat.stdout)
                    cat.stdout.close()
                    cat.wait()
        self.assertEqual(self.read("kept.tga"), b"keep")
        self.assertFalse(os.path.exists(self.path("new.tga")))
        # Standard input that is a file can be read twice.
        with open(self.path("g.asc"), "rb") as f:
            self.assertRun(["--fit", "-", "out.tga"], 0,
                           "Writing 1 x 2 samples\n--scale 65520 --offset -65520\nWrote 24 bytes to out.tga\n",
                           stdin=f)
        self.assertBytes("out.tga", header(1, 2) + pixels([0, 65520]))

    def test_standard_input_handed_over_part_read(self):
        # As `{ read title; quarnel --fit - out.tga; } < file` hands it on:
        # both passes read from where the file stood, not from its start.
        title = "a title the caller read\n"
        self.write("g.asc", title + esri(1, 2, ["1", "2"]))
        for threads in ("1", "8"):
            with self.subTest(threads=threads):
                with open(self.path("g.asc"), "rb") as f:
                    f.seek(len(title))
                    self.assertRun(["--threads", threads, "--fit", "-", "out.tga"], 0,
                                   "Writing 1 x 2 samples\n--scale 65520 --offset -65520\n"
                                   "Wrote 24 bytes to out.tga\n", stdin=f)
                self.assertBytes("out.tga", header(1, 2) + pixels([0, 65520]))

    def test_faults_are_those_of_the_second_pass(self):
        # The first pass says nothing: a header or a cell it cannot read is
        # reported once, by the conversion, as without --fit.
        self.write("g.asc", "ncols 2\nnrows 1\nxllcorner 0\n1 2\n")
        self.assertRun(["--fit", "g.asc", "out.tga"], 1,
                       "Line 4: the grid header needs yllcorner or yllcenter; nothing was written\n")
        self.write("g.asc", esri(1, 4, ["1", "2", "x", "4"]))
        self.assertRun(["--fit", "g.asc", "out.tga"], 1,
                       "Writing 1 x 4 samples\n--scale 65520 --offset -65520\n"
                       "Line 7: 'x' is not a number; samples 3 to 4 repeat the last value\n")


class FitRange(FitCase):
    """--fit-range LOW:HIGH: one mapping for many grids."""

    def test_tiles_share_one_mapping_and_clamp_outside_it(self):
        rng = random.Random(7)
        lines = set()
        for tile in range(2):
            with self.subTest(tile=tile):
                cells = [VOID if rng.random() < 0.02 else "%.2f" % rng.uniform(-150, 3100) for _ in range(600)]
                self.write("g.asc", esri(20, 30, cells))
                code, out, _ = self.run_quarnel("--fit-range", "-100:3000", "g.asc", "out.tga")
                found = FITTED.search(out)
                lines.add(found.group(0))
                scale, offset = found.group(1).decode(), found.group(2).decode()
                # The marker keeps voids apart: 1 is the lowest height.
                self.assertEqual(exact_sample("-100", Decimal(scale), Decimal(offset)) >= 1, True)
                self.assertGreaterEqual(exact_sample("3000", Decimal(scale), Decimal(offset))
                                        - exact_sample("-100", Decimal(scale), Decimal(offset)) + 1, 65519)
                self.check_samples(cells, scale, offset, 1, clamps=True)
                outside = [c for c in cells if c != VOID and not -100 <= Decimal(c) <= 3000]
                self.assertEqual(code, 1 if outside else 0)
                if outside:
                    self.assertIn(b"is outside 0 to 65535 as a sample", out)
                    self.assertNotIn(b"--offset 0 would", out)
        self.assertEqual(len(lines), 1, lines)

    def test_a_pipe_is_fine(self):
        with open(self.write("g.txt", "1 3 0 .5 1"), "rb") as f:
            cat = subprocess.Popen(["cat"], stdin=f, stdout=subprocess.PIPE)
            self.assertRun(["--fit-range", "0:1", "-", "out.tga"], 0,
                           "Writing 1 x 3 samples\n--scale 65520 --offset 10\nWrote 27 bytes to out.tga\n",
                           stdin=cat.stdout)
            cat.stdout.close()
            cat.wait()
        # Heights from 1 up, though this grid has no void: the next may.
        self.assertBytes("out.tga", header(1, 3) + pixels([10, 32770, 65530]))

    def test_option_faults(self):
        for args, said in ((["--fit-range", "5:1"], "Option --fit-range does not take '5:1'\n" + RANGE_TAKES),
                           (["--fit-range", "2:2"], "Option --fit-range does not take '2:2'\n" + RANGE_TAKES),
                           (["--fit-range", "1"], "Option --fit-range does not take '1'\n" + RANGE_TAKES),
                           (["--fit-range", ":3"], "Option --fit-range does not take ':3'\n" + RANGE_TAKES),
                           (["--fit-range", "a:b"], "Option --fit-range does not take 'a:b'\n" + RANGE_TAKES),
                           (["--fit-range"], "Option --fit-range needs a value; 'quarnel --help' lists the options\n" + USAGE),
                           (["--fit", "--scale", "2"], "Options --fit and --scale cannot be given together\n"),
                           (["--offset", "2", "--fit"], "Options --fit and --offset cannot be given together\n"),
                           (["--fit", "--fit-range", "0:1"], "Options --fit and --fit-range cannot be given together\n"),
                           (["--fit-range", "0:1", "--scale", "2"],
                            "Options --fit-range and --scale cannot be given together\n")):
            with self.subTest(args=args):
                self.assertRun(args + ["in.txt", "out.tga"] if len(args) > 1 else args, 1, said)
        self.assertFalse(os.path.exists(self.path("out.tga")))

    def test_ranges_beyond_a_double(self):
        # Decimals fit them as they fit 0 to 1: only the scale's exponent
        # differs.
        for low, high, cells in (("0", "1e400", ["0", "5e399", "1e400"]),
                                 ("-1e-400", "1e-400", ["-1e-400", "0", "1e-400"]),
                                 ("-2e350", "-1e350", ["-2e350", "-1.5e350", "-1e350"])):
            with self.subTest(low=low, high=high):
                self.write("g.txt", "1 3\n" + " ".join(cells) + "\n")
                code, out, _ = self.run_quarnel("--fit-range", low + ":" + high, "g.txt", "out.tga")
                self.assertEqual(code, 0, out)
                found = FITTED.search(out)
                self.assertIsNotNone(found, out)
                scale, offset = found.group(1).decode(), found.group(2).decode()
                heights = self.check_samples(cells, scale, offset, 1)
                self.assertGreaterEqual(heights[-1] - heights[0] + 1, 65519)

    def test_ranges_of_long_exponents(self):
        # Exponents of any length fit as short ones do, the ends of orders
        # far apart too; the samples are those of the printed decimals.
        long = "1" + "0" * 74  # the longest whose scale still fits 80 bytes
        for args, cells in ((["--fit-range", "1e999999999999:2e999999999999"],
                             ["1e999999999999", "1.5e999999999999", "2e999999999999"]),
                            (["--fit-range", "-1e-99999999999999999999:1e-99999999999999999999"],
                             ["-1e-99999999999999999999", "0", "1e-99999999999999999999"]),
                            (["--fit"], ["1e-999999999999", "2.5", "5"]),
                            (["--fit"], ["-3e100000000000000000000", "-1e100000000000000000000"]),
                            (["--fit"], ["1e" + long, "2e" + long])):
            with self.subTest(args=args, cells=cells):
                self.write("g.txt", "1 %d\n%s\n" % (len(cells), " ".join(cells)))
                scale, offset, _ = self.fitted_run(args, "g.txt")
                got = samples_of(self.read("out.tga"))
                want = [exact_decimal.exact_sample(c, scale, offset) for c in cells]
                self.assertEqual(got, [sample for sample, _ in want])
                self.assertEqual([side for _, side in want], [None] * len(cells))
                least = 1 if args[0] == "--fit-range" else 0
                self.assertGreaterEqual(min(got), least)
                self.assertGreaterEqual(max(got) - min(got) + 1, 65519)

    def test_a_range_no_decimals_can_fit(self):
        # A span of 1 at 1.2 x 10^18: the offset would be near -8 x 10^22,
        # placed to within 16, which 18 digits cannot do. The same on every
        # platform, whatever its long double.
        self.write("g.txt", "1 1 5")
        self.assertRun(["--fit-range", "1234567890123456789:1234567890123456790", "g.txt", "out.tga"], 1,
                       "No scale and offset of up to 18 digits fit the values 1234567890123456789 to "
                       "1234567890123456790 into the samples; nothing was written\n")
        self.assertFalse(os.path.exists(self.path("out.tga")))
        # A scale that could not be given back as an option, in 80 bytes.
        far = "1" + "0" * 75
        self.write("g.txt", "1 2\n1e%s 2e%s\n" % (far, far))
        self.assertRun(["--fit", "g.txt", "out.tga"], 1,
                       "Writing 1 x 2 samples\nNo scale and offset of up to 18 digits fit the values 1e%s to 2e%s into the samples; "
                       "nothing was written\n" % (far, far))


def rounded(x):
    """x rounded half away from zero, for a fraction."""
    r = math.floor(abs(x) + Fraction(1, 2))
    return -r if x < 0 else r


def digits_of(x):
    """The significant digits of a fraction that is a decimal; 0 for 0."""
    return 0 if x == 0 else len((Decimal(x.numerator) / Decimal(x.denominator)).normalize().as_tuple().digits)


def decimals_in(lo, hi, n):
    """The decimals of exactly n significant digits from lo to hi, both
    ends included, both above 0."""
    for order in sorted({math.floor(math.log10(lo)), math.floor(math.log10(hi))}, reverse=True):
        step = Fraction(10) ** (order - n + 1)
        for k in range(max(math.ceil(lo / step), 10 ** (n - 1)), min(math.floor(hi / step), 10 ** n - 1) + 1):
            if k % 10 != 0:
                yield k * step


def signed_decimals_in(p, q, n):
    """The same from p to q of any signs; near 0, on a side that holds 0,
    only those above a thousandth of the side's far end."""
    if q > 0:
        yield from decimals_in(max(p, q / 1000), q, n)
    if p < 0:
        yield from (-x for x in decimals_in(max(-q, -p / 1000), -p, n))


def by_the_rule(low, high, least, scale, offset):
    """Whether the pair maps the ends without clamping, at least 65519
    samples apart counting both."""
    a, b = rounded(low * scale + offset), rounded(high * scale + offset)
    return least <= a and b <= 65535 and b - a + 1 >= 65519


def shortest_offset(low, high, least, scale, most):
    """The fewest digits of an offset, at most `most`, that meets the rule
    with this scale; None when there is none. Each sample the lowest value
    can take, a0, leaves a window of offsets, found exactly."""
    best = None
    for a0 in range(least, 65535 - 65518 + 1):
        p = max(a0 - Fraction(1, 2) - low * scale, a0 + 65518 - Fraction(1, 2) - high * scale)
        q = min(a0 + Fraction(1, 2) - low * scale, 65535 + Fraction(1, 2) - high * scale)
        if p > q:
            continue
        if p <= 0 <= q and by_the_rule(low, high, least, scale, 0):
            return 0
        for n in range(1, (most if best is None else best - 1) + 1):
            if any(by_the_rule(low, high, least, scale, x) for x in signed_decimals_in(p, q, n)):
                best = n
                break
    return best


def shortest_pair(low, high, least, most=7):
    """The key (longer, both, scale) of the shortest pair by the rule, over
    every scale and offset of at most `most` digits each."""
    width = high - low
    best = None
    for n in range(1, most + 1):
        if best is not None and n > best[0]:
            break
        for scale in decimals_in(Fraction(65517) / width, Fraction(65536 - least) / width, n):
            limit = most if best is None else min(most, best[0] if n < best[0] else best[1] - n - 1)
            o = shortest_offset(low, high, least, scale, limit) if limit >= 0 else None
            if o is not None:
                key = (max(n, o), n + o, n)
                best = key if best is None or key < best else best
    return best


class FitIsTheShortest(FitCase):
    """--fit-range against an exhaustive search done here: the pair printed
    meets the rule as written (both ends unclamped, at least 65519 samples
    apart counting both, as rounded) and no pair of fewer digits does."""

    def test_small_ranges(self):
        rng = random.Random(5)
        # The first as reported; the second's pair has a scale under which
        # only some offsets reach the count (16 and -7156.7).
        ranges = [("-129.620386", "661676", 1), ("447.35806523524366", "4542.2082058276765", 1)]
        while len(ranges) < 300:
            low = Decimal(rng.randrange(-5000, 5000)).scaleb(-rng.randrange(0, 3))
            width = Decimal(rng.randrange(1, 200000)).scaleb(-rng.randrange(0, 4))
            ranges.append((str(low), str(low + width), rng.randrange(0, 2)))
        wrong = []
        for low, high, least in ranges:
            self.write("g.txt", "1 1\n%s\n" % low)
            code, out, _ = self.run_quarnel("--fit-range", low + ":" + high, *(["--void", "0"] if least == 0 else []),
                                            "g.txt", "out.tga")
            found = FITTED.search(out)
            self.assertIsNotNone(found, out)
            scale, offset = (Fraction(Decimal(x.decode())) for x in found.groups())
            l, h = Fraction(Decimal(low)), Fraction(Decimal(high))
            self.assertTrue(by_the_rule(l, h, least, scale, offset), (low, high, least, found.groups()))
            s, o = digits_of(scale), digits_of(offset)
            want = shortest_pair(l, h, least)
            if (max(s, o), s + o, s) != want:
                wrong.append((low, high, least, found.group(0).decode(), want))
        self.assertEqual(wrong[:5], [], "%d of %d ranges" % (len(wrong), len(ranges)))


class SuggestedScale(FitCase):
    """When values clamp, the closing line names a scale and an offset that
    would have fitted every one of them; pasted, they do."""

    def test_the_suggestion_fits(self):
        rng = random.Random(3)
        cases = [
            ("below only", ["%.2f" % rng.uniform(-111.04, 4414.23) for _ in range(300)], [], True),
            ("both ends", ["%.1f" % rng.uniform(-70000, 70000) for _ in range(300)], [], False),
            ("a scale given", [str(rng.randrange(0, 9000)) for _ in range(300)], ["--scale", "10"], False),
            # Under a negative scale the samples run against the values.
            ("a negative scale", ["%.2f" % rng.uniform(-50, 9000) for _ in range(300)], ["--scale", "-10"], False),
            ("voids", [VOID if k % 7 == 0 else str(rng.randrange(-50, 100000)) for k in range(300)], [], False),
        ]
        for name, cells, extra, offset_too in cases:
            with self.subTest(case=name):
                self.write("g.asc", esri(10, 30, cells))
                code, out, _ = self.run_quarnel(*(extra + ["g.asc", "out.tga"]))
                self.assertEqual(code, 1)
                found = SUGGESTED.search(out)
                self.assertIsNotNone(found, out)
                self.assertEqual(re.search(rb"; --offset -?\d+ or --scale", out) is not None, offset_too, out)
                scale, offset = found.group(1).decode(), found.group(2).decode()
                code, out, _ = self.run_quarnel("--scale", scale, "--offset", offset, "g.asc", "out.tga")
                self.assertEqual(code, 0, out)
                least = 1 if VOID in cells else 0
                heights = self.check_samples(cells, scale, offset, least)
                self.assertGreaterEqual(max(heights) - min(heights) + 1, 65519)


if __name__ == "__main__":
    harness.main()
