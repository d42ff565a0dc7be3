"""The progress line: on a terminal, for a run that lasts, on standard error
only; and nothing at all when standard error is not a terminal or the run
is quiet.

The input comes through a pipe, dribbled over a few seconds, or the image
leaves through one that is read slowly, so that the run is long without a
large file."""
import os
import pty
import re
import select
import subprocess
import threading
import time
import unittest

import harness
from harness import header, on_standard_error, pixels, ScratchTest

ROWS, COLUMNS = 1000, 1000
SECONDS = 3.0
LINE = r"^\d+ of 1000000 samples, \d+%, \d+ [kM]B/s, \d+:\d\d"


def feed_slowly(pipe):
    row = (" ".join(["4660"] * COLUMNS) + "\n").encode()
    pipe.write(("%d %d\n" % (ROWS, COLUMNS)).encode())
    pieces = 30
    for k in range(pieces):
        pipe.write(row * (ROWS // pieces + (1 if k < ROWS % pieces else 0)))
        pipe.flush()
        time.sleep(SECONDS / pieces)
    pipe.close()


def feed_trickle(pipe):
    """About 16 KB of text a second: far fewer samples a second than a
    count-based refresh would need."""
    pipe.write(("%d %d\n" % (ROWS, COLUMNS)).encode())
    piece = ("4660 " * 400).encode()
    for _ in range(int(SECONDS * 8)):
        pipe.write(piece)
        pipe.flush()
        time.sleep(1 / 8)
    pipe.close()


def drain_slowly(pipe, into):
    """About 1 MB of image a second."""
    while True:
        chunk = pipe.read1(65536)
        if not chunk:
            return
        into.append(chunk)
        time.sleep(1 / 16)


def read_all(fd, into, arrivals=None):
    while True:
        try:
            ready, _, _ = select.select([fd], [], [], 30)
            chunk = os.read(fd, 4096) if ready else b""
        except OSError:  # the terminal is gone once the program has ended
            chunk = b""
        if not chunk:
            return
        into.append(chunk)
        if arrivals is not None:
            arrivals.append(time.monotonic())


class ProgressLine(ScratchTest):
    said = "Writing 1000 x 1000 samples\nWrote 3000018 bytes to out.tga\n"

    def run_slowly(self, stderr, options=()):
        p = subprocess.Popen(harness.PROGRAM + list(options) + ["/dev/stdin", "out.tga"], cwd=self.dir,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=stderr)
        feeder = threading.Thread(target=feed_slowly, args=(p.stdin,))
        feeder.start()
        with p:
            out = p.stdout.read()
            err = p.stderr.read() if p.stderr else None
        feeder.join()
        self.assertEqual((p.returncode, out), (0, b"" if "-q" in options else self.said.encode()))
        self.assertBytes("out.tga", header(ROWS, COLUMNS) + pixels([4660]) * (ROWS * COLUMNS))
        return err

    def on_a_terminal(self, options=()):
        leader, follower = pty.openpty()
        seen = []
        reader = threading.Thread(target=read_all, args=(leader, seen))
        reader.start()
        try:
            self.run_slowly(follower, options)
        finally:
            os.close(follower)
            reader.join()
            os.close(leader)
        return b"".join(seen).decode()

    def test_on_a_terminal(self):
        text = self.on_a_terminal()
        lines = [part for part in text.split("\r") if part.strip()]
        self.assertGreaterEqual(len(lines), 2, "redrawn a few times: %r" % text)
        for line in lines:
            self.assertRegex(line.rstrip(), LINE + "$")  # no time left: a pipe's pace is its producer's
        self.assertLess(len(lines), 4 * SECONDS + 2, "a few times a second, not more")
        width = max(len(line) for line in text.split("\r"))
        self.assertTrue(text.endswith("\r" + " " * width + "\r"), "cleared at the end: %r" % text[-80:])

    def test_a_slow_producer_still_gets_its_line(self):
        # On one thread the image waits in the output's buffer for a long
        # while at this pace: the rate must count it all the same.
        for options in ([], ["--threads", "1"]):
            with self.subTest(options=options):
                self.slow_producer_gets_its_line(options)

    def slow_producer_gets_its_line(self, options):
        leader, follower = pty.openpty()
        seen, arrivals = [], []
        reader = threading.Thread(target=read_all, args=(leader, seen, arrivals))
        reader.start()
        started = time.monotonic()
        p = subprocess.Popen(harness.PROGRAM + options + ["-", "out.tga"], cwd=self.dir, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=follower)
        feeder = threading.Thread(target=feed_trickle, args=(p.stdin,))
        feeder.start()
        try:
            with p:
                out = p.stdout.read()
            feeder.join()
        finally:
            os.close(follower)
            reader.join()
            os.close(leader)
        self.assertEqual(p.returncode, 1, out)  # the text is short of the grid, on purpose
        self.assertTrue(arrivals, "a line was drawn")
        self.assertLess(arrivals[0] - started, SECONDS - 0.5, "drawn while the producer was still at work")
        lines = [line for line in b"".join(seen).decode().split("\r") if line.strip()]
        # Some 10 kB of image a second: shown as such, not as 0 MB/s, once
        # any sample is counted (one thread counts them a few KB at a time).
        for line in lines:
            self.assertRegex(line.rstrip(), r"^(0 of .* 0|[1-9]\d* of .* [1-9]\d*) kB/s, 0:0\d$")
        if not options:
            self.assertRegex(lines[0], r"^[1-9]\d* of 1000000 samples, 0%, [1-9]\d* kB/s, 0:01$")
        self.assertTrue(any(re.match(r"^[1-9]\d* of", line) for line in lines), lines)

    def test_time_left_for_an_input_on_disk(self):
        self.write("in.txt", "%d %d\n" % (ROWS, COLUMNS) + (" ".join(["4660"] * COLUMNS) + "\n") * ROWS)
        leader, follower = pty.openpty()
        seen, image = [], []
        reader = threading.Thread(target=read_all, args=(leader, seen))
        reader.start()
        p = subprocess.Popen(harness.PROGRAM + ["in.txt", "-"], cwd=self.dir, stdout=subprocess.PIPE,
                             stderr=follower)
        try:
            with p:
                drain_slowly(p.stdout, image)
        finally:
            os.close(follower)
            reader.join()
            os.close(leader)
        self.assertEqual(p.returncode, 0)
        self.assertEqual(b"".join(image), header(ROWS, COLUMNS) + pixels([4660]) * (ROWS * COLUMNS))
        text = b"".join(seen).decode().replace("\r\n", "\n")  # the terminal's own line ends
        said = on_standard_error("Writing 1000 x 1000 samples\nWrote 3000018 bytes to standard output\n").decode()
        first, _, rest = text.partition("\n")
        progress, _, last = rest.rpartition("\r")
        self.assertEqual(first + "\n" + last, said)
        lines = [line.rstrip() for line in progress.split("\r") if line.strip()]
        self.assertTrue(lines, text)
        for line in lines:
            self.assertRegex(line, LINE + r"(, \d+:\d\d left)?$")
        self.assertTrue(any(re.search(r", \d+:\d\d left$", line) for line in lines), lines)

    def test_both_passes_of_a_fit(self):
        # The first pass is over in a moment here; the line then starts at
        # half way, as the second pass is the second half of the run, and
        # the Writing line comes before the first pass.
        cells = " ".join("%d.5" % (k % 1000) for k in range(COLUMNS)) + "\n"
        self.write("dem.asc", "ncols %d\nnrows %d\nxllcorner 0\nyllcorner 0\ncellsize 1\n" % (COLUMNS, ROWS)
                   + cells * ROWS)
        leader, follower = pty.openpty()
        seen, image = [], []
        reader = threading.Thread(target=read_all, args=(leader, seen))
        reader.start()
        p = subprocess.Popen(harness.PROGRAM + ["--fit", "dem.asc", "-"], cwd=self.dir, stdout=subprocess.PIPE,
                             stderr=follower)
        try:
            with p:
                drain_slowly(p.stdout, image)
        finally:
            os.close(follower)
            reader.join()
            os.close(leader)
        self.assertEqual(p.returncode, 0)
        self.assertEqual(len(b"".join(image)), 18 + 3 * ROWS * COLUMNS)
        text = b"".join(seen).decode().replace("\r\n", "\n")
        first, second, rest = text.split("\n", 2)
        self.assertEqual(first, "quarnel: Writing 1000 x 1000 samples")
        self.assertRegex(second, r"^quarnel: --scale \S+ --offset \S+$")
        progress, _, last = rest.rpartition("\r")
        self.assertEqual(last, "quarnel: Wrote 3000018 bytes to standard output\n")
        lines = [line.rstrip() for line in progress.split("\r") if line.strip()]
        self.assertTrue(lines, text)
        for line in lines:
            m = re.match(r"^(reading, )?\d+ of 1000000 samples, (\d+)%, \d+ [kM]B/s, \d+:\d\d(, \d+:\d\d left)?$", line)
            self.assertTrue(m, line)
            self.assertTrue(m.group(1) or int(m.group(2)) >= 50, line)

    def test_not_a_terminal(self):
        self.assertEqual(self.run_slowly(subprocess.PIPE), b"")

    def test_not_when_quiet(self):
        self.assertEqual(self.on_a_terminal(["-q"]), "")


if __name__ == "__main__":
    harness.main()
