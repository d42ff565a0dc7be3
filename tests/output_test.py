"""End-to-end tests of the output's safety: a text that is no grid writes
nothing and says what the input is, and an existing output is left byte for
byte as it was whenever the run cannot write a whole image."""
import bz2
import gzip
import io
import lzma
import os
import subprocess
import unittest
import zipfile

import harness
from harness import console, header, pixels, ScratchTest, UNDER_WINE

posix_only = unittest.skipIf(UNDER_WINE, "needs a POSIX system")

TEXT = "2 3\n1 2 3\n4 5 258\n"
IMAGE = header(2, 3) + pixels([1, 2, 3, 4, 5, 258])
OLD = b"the old output \x00\x01\x02"


def zipped(data):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        z.writestr("grid.txt", data)
    return buffer.getvalue()


class NoGrid(ScratchTest):
    """A text with no row count writes nothing: an existing output keeps its
    bytes, and a new one is not left behind."""
    cases = [
        (b"", "Input ends before the row count; nothing was written"),
        (b" \n\t\n", "Input ends before the row count; nothing was written"),
        (b"rows 3", "Line 1: 'r' is not a number; no row count, so nothing was written"),
        (b"\n\n- 5", "Line 3: a sign has no digits after it; no row count, so nothing was written"),
        (b"\x00\x00\x00", "Line 1: byte 0x00 is not a number; no row count, so nothing was written"),
    ]

    def assertNothingWritten(self, args, message, **kw):
        for existing in (True, False):
            with self.subTest(existing=existing):
                before = sorted(os.listdir(self.dir))
                if existing:
                    self.write("out.tga", OLD)
                self.assertRun(args, 1, message + "\n", **kw)
                if existing:
                    self.assertBytes("out.tga", OLD)
                    os.remove(self.path("out.tga"))
                self.assertEqual(sorted(os.listdir(self.dir)), before)

    def test_texts_without_a_row_count(self):
        for text, message in self.cases:
            with self.subTest(text=text):
                self.write("in.txt", text)
                self.assertNothingWritten(["in.txt", "out.tga"], message)

    def test_a_row_count_alone_still_gives_the_empty_image(self):
        self.write("in.txt", "7")
        self.write("out.tga", OLD)
        self.assertRun(["in.txt", "out.tga"], 1,
                       "Writing 7 x 0 samples\nInput ends before the column count; the image is empty\n")
        self.assertBytes("out.tga", header(7, 0))

    @posix_only
    def test_a_read_error_before_the_dimensions(self):
        os.mkdir(self.path("folder"))
        folder = os.open(self.path("folder"), os.O_RDONLY)
        try:
            self.assertNothingWritten(["-", "out.tga"], "Could not read standard input: Is a directory",
                                      stdin=folder)
        finally:
            os.close(folder)
        # Reading this process's memory file from offset 0 fails with EIO.
        self.assertNothingWritten(["/proc/self/mem", "out.tga"], "Could not read /proc/self/mem: Input/output error")


class Signatures(ScratchTest):
    """An input that is not a text is named, with what to do, and nothing is
    written."""
    tga = "looks like a TGA image; are the input and the output swapped?"
    gdal = "a text grid can be made with gdal_translate -of AAIGrid"
    cases = [
        ("in.gz", gzip.compress(TEXT.encode()), "is compressed with gzip; try: zcat in.gz | quarnel - out.tga"),
        ("in.zip", zipped(TEXT), "is a zip archive; try: unzip -p in.zip | quarnel - out.tga"),
        ("in.bz2", bz2.compress(TEXT.encode()), "is compressed with bzip2; try: bzcat in.bz2 | quarnel - out.tga"),
        ("in.xz", lzma.compress(TEXT.encode()), "is compressed with xz; try: xzcat in.xz | quarnel - out.tga"),
        ("in.tif", b"II*\x00\x08\x00\x00\x00" + bytes(64), "is a TIFF image; " + gdal),
        ("in.tif", b"MM\x00*\x00\x00\x00\x08" + bytes(64), "is a TIFF image; " + gdal),
        ("in.png", b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR" + bytes(32), "is a PNG image; " + gdal),
        ("in.tga", IMAGE, tga),
        ("in.txt", "\ufeff2 3\n1 2 3\n".encode("utf-16-le"),
         "is UTF-16 text; try: iconv -f UTF-16 -t UTF-8 in.txt | quarnel - out.tga"),
        ("in.txt", "\ufeff2 3\n1 2 3\n".encode("utf-16-be"),
         "is UTF-16 text; try: iconv -f UTF-16 -t UTF-8 in.txt | quarnel - out.tga"),
        ("in.txt", "2 3\n1 2 3\n".encode("utf-16-be"),
         "is UTF-16 text; try: iconv -f UTF-16 -t UTF-8 in.txt | quarnel - out.tga"),
    ]

    def test_each_signature_leaves_the_output_alone(self):
        for name, data, said in self.cases:
            with self.subTest(name=name, said=said):
                self.write(name, data)
                self.write("out.tga", OLD)
                self.assertRun([name, "out.tga"], 1, "%s %s\n" % (name, said))
                self.assertBytes("out.tga", OLD)
                os.remove(self.path(name))
        self.assertEqual(sorted(os.listdir(self.dir)), ["out.tga"])

    def test_on_standard_input(self):
        self.write("in.gz", gzip.compress(TEXT.encode()))
        with open(self.path("in.gz"), "rb") as f:
            self.assertRun(["-", "out.tga"], 1,
                           "Standard input is compressed with gzip; try: zcat | quarnel - out.tga\n", stdin=f)
        self.assertFalse(os.path.exists(self.path("out.tga")))

    def test_text_that_merely_starts_like_one_is_a_stray_byte(self):
        for text, said in ((b"BZ 3", "'B' is not a number"), (b"PK 3", "'P' is not a number"),
                           (b"II 1", "'I' is not a number")):
            with self.subTest(text=text):
                self.write("in.txt", text)
                self.assertRun(["in.txt", "out.tga"], 1, "Line 1: %s; no row count, so nothing was written\n" % said)


class SwappedPaths(ScratchTest):
    """The paths given the wrong way round destroy nothing."""

    def test_a_text_grid_in_the_output_place(self):
        self.write("dem.txt", TEXT)
        self.write("dem.tga", IMAGE)
        self.assertRun(["dem.tga", "dem.txt"], 1, "dem.tga %s\n" % Signatures.tga)
        self.assertBytes("dem.txt", TEXT.encode())
        self.assertBytes("dem.tga", IMAGE)

    def test_a_binary_file_in_the_output_place(self):
        tiff = b"II*\x00\x08\x00\x00\x00" + bytes(range(256))
        self.write("dem.tif", tiff)
        self.write("dem.gz", gzip.compress(TEXT.encode()))
        self.assertRun(["dem.gz", "dem.tif"], 1, "dem.gz is compressed with gzip; try: zcat dem.gz | quarnel - dem.tif\n")
        self.assertBytes("dem.tif", tiff)


if __name__ == "__main__":
    harness.main()
