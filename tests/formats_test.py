"""End-to-end tests of --format png and --format raw. Every sample of a PNG
is decoded by independent readers (Pillow, GDAL's PNG driver, and pngcheck
for the letter of the format) and compared with the text, top row first, on
odd sizes, on grids that cross every boundary of the row groups compressed
apart, and on one, two and many threads; a raw file is compared word for
word. Then pipes, a write that fails in the middle, the runs that must
write the same samples in every format, and the options that belong to one
format only. A reader that is missing is a skip on a developer's machine and
a failure in CI."""
import os
import random
import shutil
import struct
import subprocess
import unittest
import zlib

import harness
from harness import console, header, pixels, ScratchTest, UNDER_WINE

# The line after a refused value: what the option takes.
FORMAT_TAKES = "--format takes tga, png or raw\n"
LEVEL_TAKES = "--png-level takes 0 to 9\n"

IN_CI = bool(os.environ.get("CI"))
PNG_BUILT = os.environ.get("QUARNEL_PNG", "1") == "1"
needs_png = unittest.skipUnless(PNG_BUILT, "this build writes no PNG")
posix_only = unittest.skipIf(UNDER_WINE, "needs a POSIX system")

# Rows are compressed in groups of this many bytes of samples, or of one
# row when a row is longer.
GROUP_BYTES = 128 * 1024


def rows_per_group(columns):
    return max(1, GROUP_BYTES // (2 * columns))


def samples_for(rows, columns, seed=1):
    """Random samples, with the extremes and the bytes a text-mode stream
    would turn (0x0A0A) among them, and every third row a smooth ramp, so
    that a filter given the wrong row above cannot decode right."""
    rng = random.Random(seed)
    out = []
    for r in range(rows):
        if r % 3 == 2:
            out.extend((r * 7 + c * 3) % 65536 for c in range(columns))
        else:
            out.extend(rng.randrange(65536) for _ in range(columns))
    for k, special in enumerate((0, 65535, 258, 0x0A0A)):
        if k < len(out):
            out[(k * 7919) % len(out)] = special
    return out


def grid_text(rows, columns, samples):
    lines = ["%d %d" % (rows, columns)]
    for r in range(rows):
        lines.append(" ".join(map(str, samples[r * columns:(r + 1) * columns])))
    return "\n".join(lines) + "\n"


def reader_missing(what):
    if IN_CI:
        raise AssertionError(what + " is not installed")
    raise unittest.SkipTest(what + " is not installed")


def decoded_by_pillow(path):
    try:
        from PIL import Image
    except ImportError:
        reader_missing("Pillow (python3-pil, for the interpreter in /usr/bin)")
    with Image.open(path) as image:
        image.load()
        assert image.format == "PNG" and image.mode in ("I", "I;16"), (image.format, image.mode)
        return image.width, image.height, list(image.getdata())


def decoded_by_gdal(path):
    try:
        from osgeo import gdal
    except ImportError:
        reader_missing("GDAL's Python bindings (python3-gdal)")
    gdal.UseExceptions()
    data = gdal.Open(path)
    band = data.GetRasterBand(1)
    assert (data.GetDriver().ShortName, gdal.GetDataTypeName(band.DataType)) == ("PNG", "UInt16")
    raw = band.ReadRaster(buf_type=gdal.GDT_UInt16)
    return data.RasterXSize, data.RasterYSize, list(struct.unpack("<%dH" % (len(raw) // 2), raw))


def checked_by_pngcheck(path):
    if shutil.which("pngcheck") is None:
        reader_missing("pngcheck")
    p = subprocess.run(["pngcheck", "-v", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return p.returncode, p.stdout.decode(errors="replace")


def raw_words(samples):
    return struct.pack("<%dH" % len(samples), *samples)


def first_difference(got, expected):
    """Where two long sequences first differ, for a failure that a diff of
    megabytes would hide; None when they are equal."""
    if got == expected:
        return None
    k = next((k for k in range(min(len(got), len(expected))) if got[k] != expected[k]), min(len(got), len(expected)))
    return "lengths %d and %d, first difference at %d" % (len(got), len(expected), k)


def png_structure(path):
    """Checks the file to the letter with Python's own zlib: the signature,
    every chunk's CRC, IHDR, and the IDAT chunks joined as one zlib stream
    whose Adler-32 holds and which ends with the last of them. Returns
    (width, height, the filtered rows)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "signature"
    at, chunks = 8, []
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc, = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        assert crc == zlib.crc32(kind + body), "CRC of chunk %d (%s)" % (len(chunks), kind)
        chunks.append((kind, body))
        at += 12 + length
    kinds = [k for k, _ in chunks]
    assert kinds[0] == b"IHDR" and kinds[-1] == b"IEND" and set(kinds[1:-1]) == {b"IDAT"}, kinds
    width, height, depth, colour, method, filters, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    assert (depth, colour, method, filters, interlace) == (16, 0, 0, 0, 0)
    stream = zlib.decompressobj()
    rows = stream.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    assert stream.eof and stream.unused_data == b"", "the zlib stream ends with the last IDAT"
    assert len(rows) == height * (1 + 2 * width)
    return width, height, rows


class Converts(ScratchTest):
    def convert(self, rows, columns, samples, fmt, *options, status=0):
        self.write("in.txt", grid_text(rows, columns, samples))
        name = "out." + fmt
        code, out, err = self.run_quarnel("--format", fmt, *options, "in.txt", name)
        self.assertEqual((code, err), (status, b""), out)
        return self.path(name)


@needs_png
class PngDecoded(Converts):
    def assertDecodes(self, path, rows, columns, samples, every_reader=True):
        readers = [decoded_by_pillow] + ([decoded_by_gdal] if every_reader else [])
        for reader in readers:
            width, height, got = reader(path)
            self.assertEqual((width, height), (columns, rows), reader.__name__)
            self.assertIsNone(first_difference(got, samples), reader.__name__)
        self.assertEqual(png_structure(path)[:2], (columns, rows))
        code, report = checked_by_pngcheck(path)
        self.assertEqual(code, 0, report)
        self.assertIn("16-bit grayscale", report)

    def test_sizes_groups_and_threads(self):
        g7 = rows_per_group(7)
        cases = [
            (1, 1, (1,)),
            (3, 7, (1, 2)),
            (1, 65535, (1, 8)),
            # Every boundary of many rows a group: whole groups and one row over.
            (3 * g7 + 1, 7, (1, 2, 8)),
            # Two rows a group, and an odd number of rows.
            (2 * 3 + 1, GROUP_BYTES // 4, (2, 8)),
            # One row a group: every row begins one.
            (5, 40000, (1, 2, 8)),
        ]
        for rows, columns, thread_counts in cases:
            samples = samples_for(rows, columns)
            for threads in thread_counts:
                with self.subTest(rows=rows, columns=columns, threads=threads):
                    path = self.convert(rows, columns, samples, "png", "--threads", str(threads))
                    self.assertDecodes(path, rows, columns, samples, every_reader=rows * columns < 200000)

    def test_the_same_bytes_on_any_number_of_threads(self):
        rows, columns = 2 * rows_per_group(300) + 5, 300
        samples = samples_for(rows, columns, seed=2)
        images = set()
        for threads in (1, 2, 3, 8, 64):
            with open(self.convert(rows, columns, samples, "png", "--threads", str(threads)), "rb") as f:
                images.add(f.read())
        self.assertEqual(len(images), 1)

    def test_every_level(self):
        # Repeats for the levels that look for them, and noise.
        rows, columns = 40, 500
        samples = [(c // 16) * 100 if r % 2 else (r * c) % 997 for r in range(rows) for c in range(columns)]
        sizes = {}
        for level in range(10):
            with self.subTest(level=level):
                path = self.convert(rows, columns, samples, "png", "--png-level", str(level), "--threads", "2")
                self.assertDecodes(path, rows, columns, samples, every_reader=level in (0, 1, 9))
                sizes[level] = os.path.getsize(path)
        self.assertGreater(sizes[0], 2 * rows * columns, "level 0 stores")
        self.assertLess(sizes[9], sizes[1])

    def test_the_bytes_said_and_the_file_named_png_or_not(self):
        samples = samples_for(3, 7)
        self.write("in.txt", grid_text(3, 7, samples))
        for name, note in (("out.png", ""), ("out.tga", "out.tga ends in .tga, but --format png writes a PNG image\n"),
                           ("out", "")):
            with self.subTest(name=name):
                code, out, _ = self.run_quarnel("--format", "png", "in.txt", name)
                size = os.path.getsize(self.path(name))
                self.assertEqual((code, out), (0, console(note + "Writing 3 x 7 samples\nWrote %d bytes to %s\n"
                                                          % (size, name))))
                self.assertDecodes(self.path(name), 3, 7, samples, every_reader=False)

    def test_a_grid_without_samples_is_refused(self):
        for dims in ("0 5", "5 0", "0 0"):
            with self.subTest(dims=dims):
                self.write("in.txt", dims + "\n")
                rows, columns = dims.split()
                self.assertRun(["--format", "png", "in.txt", "new.png"], 1,
                               "A PNG image needs at least one row and one column, and the grid is %s x %s; "
                               "nothing was written\n" % (rows, columns))
                self.assertFalse(os.path.exists(self.path("new.png")))


class RawWords(Converts):
    def test_word_for_word(self):
        for rows, columns, threads in ((1, 1, 1), (3, 7, 1), (3, 7, 2), (1, 65535, 8), (301, 211, 8)):
            samples = samples_for(rows, columns)
            with self.subTest(rows=rows, columns=columns, threads=threads):
                path = self.convert(rows, columns, samples, "raw", "--threads", str(threads))
                with open(path, "rb") as f:
                    self.assertIsNone(first_difference(f.read(), raw_words(samples)))

    def test_an_empty_grid_is_an_empty_file(self):
        self.write("in.txt", "0 5\n")
        self.assertRun(["--format", "raw", "in.txt", "out.r16"], 0, "Writing 0 x 5 samples\nWrote 0 bytes to out.r16\n")
        self.assertBytes("out.r16", b"")


class SameSamplesInEveryFormat(ScratchTest):
    """Whatever the run reads, and whatever it says about it, is the same in
    every format: only the bytes it wrote differ."""

    CASES = [
        ("value mode", ["--offset", "400"], "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 30\n"
         "NODATA_value -9999\n-400 0 12.5 4000\n-9999 -9999.0 1e3 -2.5E-1\n0.05 65135 -0 7\n"),
        ("short text", [], "2 3\n1 2 3 4\n"),
        ("stray byte", [], "2 3\n1 2 x 4 5 6\n"),
        ("clamped", ["--scale", "100"], "2 2\n1 2 700 -3\n"),
    ]

    def run_format(self, fmt, options, out_name):
        code, out, err = self.run_quarnel(*(options + ["--format", fmt, "in.txt", out_name]))
        size = os.path.getsize(self.path(out_name))
        said = b"Wrote %d bytes to %s" % (size, out_name.encode())
        return code, out.replace(said, b"Wrote N bytes to OUT"), err

    def test_cases(self):
        formats = ["raw"] + (["png"] if PNG_BUILT else [])
        for name, options, text in self.CASES:
            with self.subTest(case=name):
                self.write("in.txt", text)
                tga = self.run_format("tga", options, "out.tga")
                image = self.read("out.tga")
                rows, columns = image[14] | image[15] << 8, image[12] | image[13] << 8
                samples = [image[k + 2] << 8 | image[k + 1] for k in range(18, len(image), 3)]
                self.assertEqual(len(samples), rows * columns)
                for fmt in formats:
                    self.assertEqual(self.run_format(fmt, options, "out." + fmt), tga, fmt)
                self.assertEqual(self.read("out.raw"), raw_words(samples))
                if PNG_BUILT:
                    self.assertEqual(decoded_by_pillow(self.path("out.png")), (columns, rows, samples))
                    self.assertEqual(png_structure(self.path("out.png"))[:2], (columns, rows))


class Pipes(Converts):
    def test_standard_output(self):
        samples = samples_for(30, 3000)
        self.write("in.txt", grid_text(30, 3000, samples))
        for fmt in ["raw"] + (["png"] if PNG_BUILT else []):
            with self.subTest(format=fmt):
                with open(self.path("piped"), "wb") as f:
                    p = subprocess.run(harness.RUNNER + harness.PROGRAM + ["--format", fmt, "--threads", "4",
                                                                           "in.txt", "-"],
                                       cwd=self.dir, stdout=f, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
                self.assertEqual(p.returncode, 0, p.stderr)
                size = os.path.getsize(self.path("piped"))
                self.assertEqual(p.stderr, console("quarnel: Writing 30 x 3000 samples\n"
                                                   "quarnel: Wrote %d bytes to standard output\n" % size))
                if fmt == "raw":
                    self.assertIsNone(first_difference(self.read("piped"), raw_words(samples)))
                else:
                    width, height, got = decoded_by_pillow(self.path("piped"))
                    self.assertEqual((width, height), (3000, 30))
                    self.assertIsNone(first_difference(got, samples))

    @posix_only
    def test_standard_input_through_a_pipe(self):
        samples = samples_for(40, 2000)
        text = grid_text(40, 2000, samples).encode()
        p = subprocess.run(harness.RUNNER + harness.PROGRAM + ["--format", "raw", "-", "-"], input=text,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(p.returncode, 0)
        self.assertIsNone(first_difference(p.stdout, raw_words(samples)))


@needs_png
@posix_only
class WriteFailsInTheMiddle(Converts):
    """The output refuses more bytes partway through the PNG: the run says
    so, ends with status 1 and stops its threads. An old file keeps its
    bytes, and no part of the new one is left; a pipe has had the start of
    the whole image, in order."""

    def test_file_size_limit(self):
        rows, columns = 400, 1000
        samples = samples_for(rows, columns)
        whole = self.read_whole(rows, columns, samples)
        for threads in ("1", "8"):
            with self.subTest(threads=threads):
                self.write("old.png", "keep")
                code, out, err = self.run_quarnel("--format", "png", "--threads", threads, "in.txt", "old.png",
                                                  prefix=("prlimit", "--fsize=%d" % (len(whole) // 3)))
                self.assertEqual((code, out, err),
                                 (1, b"Writing 400 x 1000 samples\nCould not write to old.png: File too large\n", b""))
                self.assertEqual(self.read("old.png"), b"keep")
                self.assertEqual(sorted(os.listdir(self.dir)), ["in.txt", "old.png", "out.png"])

    def test_pipe_closed_early(self):
        # More image than a widened pipe holds, so that the run is still
        # writing when the reader goes away, however slow the machine.
        rows, columns = 2400, 1000
        whole = self.read_whole(rows, columns, samples_for(rows, columns))
        script = '("$0" --format png --threads 8 in.txt - 2>err; echo $? > status) | head -c 5000 > head.out'
        subprocess.run(["sh", "-c", script, harness.PROGRAM[0]], cwd=self.dir, timeout=120, check=True)
        self.assertEqual(self.read("status"), b"1\n")
        self.assertEqual(self.read("err"), b"quarnel: Writing 2400 x 1000 samples\n"
                                           b"quarnel: Could not write to standard output: Broken pipe\n")
        self.assertIsNone(first_difference(self.read("head.out"), whole[:5000]))

    def read_whole(self, rows, columns, samples):
        with open(self.convert(rows, columns, samples, "png"), "rb") as f:
            return f.read()


class OptionsOfOneFormat(ScratchTest):
    def test_refused_before_any_file_is_touched(self):
        cases = [
            (["--format", "png", "--footer"], "Option --footer belongs to --format tga only\n"),
            (["--footer", "--format", "raw"], "Option --footer belongs to --format tga only\n"),
            (["--png-level", "3"], "Option --png-level belongs to --format png only\n"),
            (["--png-level", "3", "--format", "raw"], "Option --png-level belongs to --format png only\n"),
            (["--format", "gif"], "Option --format does not take 'gif'\n" + FORMAT_TAKES),
            (["--format="], "Option --format does not take ''\n" + FORMAT_TAKES),
            (["--format", "r8"], "Option --format does not take 'r8'\n" + FORMAT_TAKES),
            (["--format=png", "--png-level", "10"], "Option --png-level does not take '10'\n" + LEVEL_TAKES),
            (["--format=png", "--png-level=-1"], "Option --png-level does not take '-1'\n" + LEVEL_TAKES),
            (["--format=png", "--png-level="], "Option --png-level does not take ''\n" + LEVEL_TAKES),
        ]
        self.write("in.txt", "1 1\n5\n")
        self.write("old.img", "keep")
        for options, said in cases:
            with self.subTest(options=options):
                self.assertRun(options + ["in.txt", "old.img"], 1, said)
                self.assertEqual(self.read("old.img"), b"keep")

    def test_format_tga_is_the_plain_run(self):
        self.write("in.txt", "2 3\n1 2 3\n4 5 258\n")
        said = ("out.png ends in .png, but --format tga writes a TGA image\n"
                "Writing 2 x 3 samples\nWrote 36 bytes to out.png\n")
        self.assertRun(["--format", "tga", "in.txt", "out.png"], 0, said)
        self.assertBytes("out.png", header(2, 3) + pixels([1, 2, 3, 4, 5, 258]))
        self.assertRun(["--format=tga", "--footer", "in.txt", "out.png"], 0, said.replace("36", "62"))


class FormatFromTheName(ScratchTest):
    """Without --format, the output's ending chooses: .png a PNG, .raw and
    .r16 raw, in any case; any other name, and standard output, a TGA. With
    it, --format chooses, and a name ending as another format's is said on
    a line before the run, which goes on as asked."""

    TEXT = "2 3\n1 2 3\n4 5 258\n"
    SAMPLES = [1, 2, 3, 4, 5, 258]
    NOTE = "%s ends in %s, but --format %s writes %s\n"

    # (options, output name, the format written, and the note's ending,
    # format and words, or None)
    CASES = [
        ([], "out.tga", "tga", None),
        ([], "out.png", "png", None),
        ([], "OUT.PNG", "png", None),
        ([], "out.Png", "png", None),
        ([], "out.raw", "raw", None),
        ([], "out.r16", "raw", None),
        ([], "out.R16", "raw", None),
        ([], "out", "tga", None),
        ([], "out.dat", "tga", None),
        ([], "out.png.txt", "tga", None),
        ([], "out.pngs", "tga", None),
        ([], "outpng", "tga", None),
        ([], ".png", "tga", None),  # a hidden file's name, not an ending
        ([], "-", "tga", None),
        (["--format", "tga"], "out.png", "tga", (".png", "tga", "a TGA image")),
        (["--format", "tga"], "out.R16", "tga", (".R16", "tga", "a TGA image")),
        (["--format", "png"], "out.tga", "png", (".tga", "png", "a PNG image")),
        (["--format", "png"], "out.r16", "png", (".r16", "png", "a PNG image")),
        (["--format", "raw"], "out.PNG", "raw", (".PNG", "raw", "raw samples")),
        (["--format", "raw"], "out.tga", "raw", (".tga", "raw", "raw samples")),
        (["--format", "raw"], "out.r16", "raw", None),
        (["--format", "png"], "OUT.PNG", "png", None),
        (["--format", "tga"], "out.dat", "tga", None),
        (["--format", "raw"], "out", "raw", None),
        (["--format", "png"], "-", "png", None),
        # Format names in any case, and r16 a name of raw.
        (["--format", "PNG"], "out.png", "png", None),
        (["--format", "Tga"], "out.dat", "tga", None),
        (["--format", "r16"], "out.dat", "raw", None),
        (["--format", "R16"], "out.raw", "raw", None),
        (["--format=RAW"], "out.tga", "raw", (".tga", "raw", "raw samples")),
    ]

    def decoded(self, fmt, path):
        """The samples of the image at `path`, read as `fmt`; fails when
        the file is not one."""
        data = open(path, "rb").read()
        if fmt == "png":
            self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
            width, height, samples = decoded_by_pillow(path)
            self.assertEqual((width, height), (3, 2))
            return samples
        if fmt == "tga":
            self.assertEqual(data, header(2, 3) + pixels(self.SAMPLES))
            return self.SAMPLES
        self.assertEqual(len(data), 2 * len(self.SAMPLES))
        return list(struct.unpack("<6H", data))

    def test_names_and_formats(self):
        self.write("in.txt", self.TEXT)
        for options, name, fmt, note in self.CASES:
            if fmt == "png" and not PNG_BUILT:
                continue
            with self.subTest(options=options, name=name):
                if name == "-":
                    with open(self.path("piped"), "wb") as f:
                        p = subprocess.run(harness.RUNNER + harness.PROGRAM + options + ["in.txt", "-"], cwd=self.dir,
                                           stdout=f, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
                    self.assertEqual(p.returncode, 0, p.stderr)
                    self.assertEqual(self.decoded(fmt, self.path("piped")), self.SAMPLES)
                    continue
                code, out, err = self.run_quarnel(*(options + ["in.txt", name]))
                size = os.path.getsize(self.path(name))
                said = "Writing 2 x 3 samples\nWrote %d bytes to %s\n" % (size, name)
                if note is not None:
                    said = self.NOTE % ((name,) + note) + said
                self.assertEqual((code, out, err), (0, console(said), b""))
                self.assertEqual(self.decoded(fmt, self.path(name)), self.SAMPLES)
                os.remove(self.path(name))

    def test_a_quiet_run_does_not_say_it(self):
        self.write("in.txt", self.TEXT)
        self.assertRun(["-q", "--format", "tga", "in.txt", "out.png"], 0, "")
        self.assertBytes("out.png", header(2, 3) + pixels(self.SAMPLES))

    def test_the_options_of_one_format_follow_the_name(self):
        self.write("in.txt", self.TEXT)
        self.write("old.png", "keep")
        self.write("old.raw", "keep")
        for args in (["--footer", "in.txt", "old.png"], ["--footer", "in.txt", "old.raw"]):
            with self.subTest(args=args):
                self.assertRun(args, 1, "Option --footer belongs to --format tga only\n")
        self.assertRun(["--png-level", "3", "in.txt", "old.raw"], 1, "Option --png-level belongs to --format png only\n")
        self.assertEqual((self.read("old.png"), self.read("old.raw")), (b"keep", b"keep"))
        if PNG_BUILT:
            code, _, _ = self.run_quarnel("--png-level", "0", "in.txt", "old.png")
            self.assertEqual(code, 0)
            self.assertEqual(decoded_by_pillow(self.path("old.png")), (3, 2, self.SAMPLES))


@unittest.skipIf(PNG_BUILT, "this build writes PNG images")
class PngNotBuiltIn(ScratchTest):
    def test_says_so_and_touches_nothing(self):
        self.write("in.txt", "1 1\n5\n")
        for args in (["--format", "png", "in.txt", "out.png"], ["in.txt", "out.png"], ["in.txt", "OUT.PNG"]):
            with self.subTest(args=args):
                self.assertRun(args, 1, "This quarnel was built without --format png\n")
                self.assertEqual(os.listdir(self.dir), ["in.txt"])


if __name__ == "__main__":
    harness.main()
