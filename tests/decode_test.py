"""An independent check of the image: real TGA readers decode a converted
grid, and every pixel's red * 256 + green must be its sample, top row first.
A reader that is missing is a skip on a developer's machine and a failure in
CI, where .ci/run installs them."""
import os
import re
import shutil
import subprocess
import sys
import unittest

import harness
from harness import ScratchTest

IN_CI = bool(os.environ.get("CI"))
ROWS, COLUMNS = 5, 7  # not square, so a transposed or flipped image shows


def grid():
    special = {(0, 0): 0, (0, 6): 65535, (4, 0): 258, (4, 6): 0x0A0A, (2, 3): 1}
    return [[special.get((r, c), (r * COLUMNS + c) * 1021 % 65536) for c in range(COLUMNS)] for r in range(ROWS)]


def reader_missing(what):
    if IN_CI:
        raise AssertionError(what + " is not installed")
    raise unittest.SkipTest(what + " is not installed")


class Converted(ScratchTest):
    """The grid converted to out.tga, and a check of decoded pixels."""

    def setUp(self):
        super().setUp()
        samples = grid()
        text = "%d %d\n" % (ROWS, COLUMNS) + "".join(" ".join(map(str, row)) + "\n" for row in samples)
        self.write("in.txt", text)
        code, _, _ = self.run_quarnel("in.txt", "out.tga")
        self.assertEqual(code, 0)
        self.samples = samples

    def assertPixels(self, width, height, rgb_at):
        self.assertEqual((width, height), (COLUMNS, ROWS))
        for r in range(ROWS):
            for c in range(COLUMNS):
                red, green, blue = rgb_at(c, r)
                self.assertEqual((red * 256 + green, blue), (self.samples[r][c], 0), "row %d, column %d" % (r, c))



class Decoded(Converted):
    def test_pillow(self):
        try:
            from PIL import Image
        except ImportError:
            reader_missing("Pillow (python3-pil, for the interpreter in /usr/bin)")
        with Image.open(self.path("out.tga")) as image:
            self.assertEqual(image.format, "TGA")
            self.assertEqual(image.mode, "RGB")
            self.assertPixels(image.width, image.height, lambda c, r: image.getpixel((c, r)))

    def test_tgatoppm(self):
        if shutil.which("tgatoppm") is None:
            reader_missing("tgatoppm (netpbm)")
        ppm = subprocess.run(["tgatoppm", self.path("out.tga")], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, check=True).stdout
        # A binary PPM: "P6", width, height, maximum value, one whitespace
        # byte, then three bytes per pixel (which may look like whitespace).
        head = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
        self.assertIsNotNone(head, ppm[:20])
        width, height = int(head.group(1)), int(head.group(2))
        data = ppm[head.end():]
        self.assertEqual(len(data), 3 * width * height)

        def rgb_at(c, r):
            k = 3 * (r * width + c)
            return data[k], data[k + 1], data[k + 2]

        self.assertPixels(width, height, rgb_at)


FOOTER = bytes(8) + b"TRUEVISION-XFILE." + b"\0"


class Footer(Converted):
    """--footer appends the TGA 2.0 footer and changes nothing else; the
    readers that ignore it still read every pixel, and the one that demands
    it reads the image only with it."""

    def setUp(self):
        super().setUp()
        code, out, _ = self.run_quarnel("--footer", "in.txt", "footed.tga")
        size = 18 + 3 * ROWS * COLUMNS + 26
        self.assertEqual((code, out), (0, harness.console("Writing %d x %d samples\nWrote %d bytes to footed.tga\n"
                                                          % (ROWS, COLUMNS, size))))

    def test_bytes(self):
        self.assertEqual(self.read("footed.tga").hex(" "), (self.read("out.tga") + FOOTER).hex(" "))

    def test_pillow_reads_both(self):
        try:
            from PIL import Image
        except ImportError:
            reader_missing("Pillow (python3-pil, for the interpreter in /usr/bin)")
        for name in ("out.tga", "footed.tga"):
            with self.subTest(name=name), Image.open(self.path(name)) as image:
                self.assertPixels(image.width, image.height, lambda c, r: image.getpixel((c, r)))

    def test_qt_needs_the_footer(self):
        os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
        try:
            from PyQt5.QtGui import QImageReader, qRed, qGreen, qBlue
        except ImportError:
            reader_missing("PyQt5 (python3-pyqt5 and qt5-image-formats-plugins)")
        if b"tga" not in [bytes(f) for f in QImageReader.supportedImageFormats()]:
            reader_missing("Qt's TGA plugin (qt5-image-formats-plugins)")
        self.assertTrue(QImageReader(self.path("out.tga")).read().isNull(), "Qt reads a TGA without a footer now")
        image = QImageReader(self.path("footed.tga")).read()
        self.assertFalse(image.isNull())
        self.assertPixels(image.width(), image.height(),
                          lambda c, r: (qRed(image.pixel(c, r)), qGreen(image.pixel(c, r)), qBlue(image.pixel(c, r))))


class ReadmePictures(ScratchTest):
    """The README's pictures are what the committed script makes from the
    converted example."""

    def test_pictures_are_up_to_date(self):
        try:
            from PIL import Image
        except ImportError:
            reader_missing("Pillow (python3-pil, for the interpreter in /usr/bin)")
        root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        subprocess.run([sys.executable, os.path.join(root, "examples", "make_pictures.py"), harness.PROGRAM[0],
                        self.dir], check=True)
        for name in ("heightmap-as-viewed.png", "heightmap-decoded.png"):
            with self.subTest(picture=name):
                with Image.open(self.path(name)) as made, Image.open(os.path.join(root, "docs", name)) as kept:
                    self.assertEqual((made.mode, made.size), (kept.mode, kept.size))
                    self.assertTrue(list(made.getdata()) == list(kept.getdata()), "docs/%s is out of date" % name)


if __name__ == "__main__":
    harness.main()
