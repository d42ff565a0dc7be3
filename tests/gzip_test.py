"""End-to-end tests of a gzip-compressed input: read as the text it holds,
from a file or a pipe, on every thread count and into every format, with
the image, the messages and the status of the text itself; and a stream
cut short, damaged or followed by something else, which fails the run and
leaves the output as it was."""
import gzip
import os
import random
import subprocess
import unittest

import harness
from harness import console, ScratchTest

GZIP_BUILT = os.environ.get("QUARNEL_PNG", "1") != "0"
FORMATS = ["tga", "raw"] + (["png"] if GZIP_BUILT else [])
OLD = b"the old output \x00\x01\x02"


def plain_grid(rows, columns, seed, fault=None):
    """Rows of samples, lines of several chunks' worth; `fault`, when
    given, replaces one sample about two thirds of the way in."""
    rng = random.Random(seed)
    cells = [str(rng.randrange(70000)) for _ in range(rows * columns)]
    if fault is not None:
        cells[len(cells) * 2 // 3] = fault
    lines = (" ".join(cells[r * columns:(r + 1) * columns]) for r in range(rows))
    return "%d %d\n" % (rows, columns) + "\n".join(lines) + "\n"


def esri_grid(rows, columns, seed):
    rng = random.Random(seed)
    head = "ncols %d\nnrows %d\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n" % (columns, rows)
    cells = ("-9999" if rng.randrange(500) == 0 else "%d.%02d" % (rng.randrange(-50, 3000), rng.randrange(100))
             for _ in range(rows * columns))
    return head + "".join(c + ("\n" if k % columns == columns - 1 else " ") for k, c in enumerate(cells))


def members(data, cuts):
    """`data` compressed as one gzip member for each piece between `cuts`."""
    bounds = [0] + list(cuts) + [len(data)]
    return b"".join(gzip.compress(data[a:b], mtime=0) for a, b in zip(bounds, bounds[1:]))


@unittest.skipUnless(GZIP_BUILT, "this build has no zlib to inflate with")
class GzipInput(ScratchTest):

    def run_piped(self, args, data):
        """Runs the program with `data` on standard input through a pipe."""
        p = subprocess.run(harness.RUNNER + harness.PROGRAM + args, cwd=self.dir, input=data,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        return p.returncode, p.stdout

    def outcome(self, args, name=None, data=None):
        """Status, standard output and the image of a run on the file
        `name`, or on `data` through a pipe."""
        output = "out." + next((a for a in args if a in FORMATS), "tga")
        if os.path.exists(self.path(output)):
            os.remove(self.path(output))
        if data is None:
            code, out, _ = self.run_quarnel(*(args + [name, output]))
        else:
            code, out = self.run_piped(args + ["-", output], data)
        image = self.read(output) if os.path.exists(self.path(output)) else None
        return code, out, image

    def assertReadsAsText(self, text, compressed, options=(), ways=(False, True)):
        """Every format, thread count and way in (a file, a pipe) gives
        what the text gives."""
        self.write("in.txt", text)
        self.write("in.gz", compressed)
        for fmt in FORMATS:
            for threads in ([], ["--threads", "1"], ["--threads", "2"], ["--threads", "8"]):
                args = list(options) + ["--format", fmt] + threads
                want = self.outcome(args, "in.txt")
                for piped in ways:
                    with self.subTest(format=fmt, threads=threads, pipe=piped):
                        got = self.outcome(args, None if piped else "in.gz", compressed if piped else None)
                        self.assertEqual(got[:2], want[:2])
                        self.assertTrue(got[2] == want[2], "the image differs from the text's")

    def test_a_grid_of_many_chunks_reads_as_its_text(self):
        text = plain_grid(700, 800, 1)
        self.assertReadsAsText(text, gzip.compress(text.encode(), mtime=0))

    def test_a_fault_stands_where_it_stands_in_the_text(self):
        for fault in ("x", "-", "12.5"):
            with self.subTest(fault=fault):
                text = plain_grid(500, 700, 2, fault)
                self.assertReadsAsText(text, gzip.compress(text.encode(), mtime=0))

    def test_decimals_under_a_grid_header(self):
        text = esri_grid(600, 700, 3)
        self.assertReadsAsText(text, gzip.compress(text.encode(), mtime=0))
        # Read twice, inflated each time, as a file can be.
        self.assertReadsAsText(text, gzip.compress(text.encode(), mtime=0), ["--fit"], ways=(False,))

    def test_members_read_as_one_stream(self):
        text = plain_grid(400, 600, 4).encode()
        # A member's end inside a number, inside a line end, and just
        # before the last sample.
        cuts = [text.index(b" ", 1000) - 2, text.index(b"\n", 900000), len(text) - 3]
        self.assertReadsAsText(text.decode(), members(text, cuts))

    def test_grass_and_surfer_grids_read_as_their_text(self):
        grass = "north: 3\nsouth: 0\neast: 3\nwest: 0\nrows: 3\ncols: 3\n1 2 3\n4 * 6\n7 8 9.5\n"
        surfer = "DSAA\n3 2\n0 2\n0 1\n1 6\n1 2 3\n4 5 258\n"
        for name, text in (("grass", grass), ("surfer", surfer)):
            with self.subTest(name):
                compressed = gzip.compress(text.encode(), mtime=0)
                self.write("in.txt", text)
                self.write("in.gz", compressed)
                # A PNG of Surfer's rows, read from the last up, is below;
                # so is raw where no file is written at offsets (Windows).
                raw = ["raw"] if name == "grass" or not harness.UNDER_WINE else []
                for fmt in ["tga"] + raw + (["png"] if name == "grass" else []):
                    args = ["--format", fmt]
                    want = self.outcome(args, "in.txt")
                    self.assertEqual(self.outcome(args, "in.gz"), want)
                    self.assertEqual(self.outcome(args, None, compressed), want)

    def test_rows_from_the_last_up_are_refused_from_gzip(self):
        # Read from the last row up, which a stream cannot be, file or pipe.
        compressed = gzip.compress(b"DSAA\n3 2\n0 2\n0 1\n1 6\n1 2 3\n4 5 258\n")
        self.write("in.gz", compressed)
        said = {"png": "a PNG begins with its top row: compressed, the rows cannot be read from the last up; give "
                       "the grid uncompressed, or write a TGA",
                "raw": "raw words to a stream begin with its top row: compressed, the rows cannot be read from the "
                       "last up; give the grid uncompressed, write the words to a file, or write a TGA"}
        for fmt, output in (("png", "out.png"), ("raw", "-")):
            for piped in (False, True):
                with self.subTest(format=fmt, pipe=piped):
                    self.write("out.png", OLD)
                    args = ["--format", fmt, "-" if piped else "in.gz", output]
                    if piped:
                        p = subprocess.run(harness.RUNNER + harness.PROGRAM + args, cwd=self.dir, input=compressed,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
                        code, message = p.returncode, p.stderr if output == "-" else p.stdout
                    else:
                        code, out, err = self.run_quarnel(*args)
                        message = err if output == "-" else out
                    prefix = "quarnel: " if output == "-" else ""
                    self.assertEqual((code, message), (1, console(
                        "%sThe grid gives its bottom row first, and %s; nothing was written\n" % (prefix, said[fmt]))))
                    self.assertBytes("out.png", OLD)

    def test_fit_refuses_a_pipe_as_for_any_text(self):
        self.write("out.tga", OLD)
        code, out = self.run_piped(["--fit", "-", "out.tga"], gzip.compress(esri_grid(3, 3, 5).encode()))
        self.assertEqual((code, out), (1, console(
            "--fit reads the input twice, which a pipe cannot be; give a file, or --fit-range LOW:HIGH; "
            "nothing was written\n")))
        self.assertBytes("out.tga", OLD)

    def test_a_stream_that_is_wrong_fails_and_keeps_the_output(self):
        text = plain_grid(300, 500, 6).encode()
        whole = gzip.compress(text, mtime=0)
        damaged = bytearray(whole)
        damaged[-6] ^= 0x40  # the checksum
        cases = [
            ("cut inside the text", whole[:len(whole) // 2], "the gzip stream is cut short"),
            # The grid is all there; its length and checksum are not.
            ("cut in the trailer", whole[:-4], "the gzip stream is cut short"),
            ("a wrong checksum", bytes(damaged), "the gzip stream is damaged"),
            ("text after it", whole + b"9 9 9\n", "bytes that are not gzip follow the gzip stream"),
        ]
        for name, data, said in cases:
            self.write("in.gz", data)
            for threads in (["--threads", "1"], ["--threads", "8"]):
                for piped in (False, True):
                    with self.subTest(name, threads=threads, pipe=piped):
                        self.write("out.tga", OLD)
                        if piped:
                            got = self.run_piped(threads + ["-", "out.tga"], data)
                            where = "standard input"
                        else:
                            got = self.run_quarnel(*(threads + ["in.gz", "out.tga"]))[:2]
                            where = "in.gz"
                        self.assertEqual(got, (1, console("Writing 300 x 500 samples\nCould not read %s: %s\n" %
                                                          (where, said))))
                        self.assertBytes("out.tga", OLD)
        self.assertEqual(sorted(os.listdir(self.dir)), ["in.gz", "out.tga"])


if __name__ == "__main__":
    harness.main()
