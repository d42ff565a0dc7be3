"""The progress line: on a terminal, for a run that lasts, on standard error
only; and nothing at all when standard error is not a terminal.

The input comes through a pipe, dribbled over a few seconds, so that the run
is long without a large file."""
import os
import pty
import re
import select
import subprocess
import threading
import time
import unittest

import harness
from harness import header, pixels, ScratchTest

ROWS, COLUMNS = 1000, 1000
SECONDS = 3.0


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

    def run_slowly(self, stderr):
        p = subprocess.Popen(harness.PROGRAM + ["/dev/stdin", "out.tga"], cwd=self.dir, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=stderr)
        feeder = threading.Thread(target=feed_slowly, args=(p.stdin,))
        feeder.start()
        with p:
            out = p.stdout.read()
            err = p.stderr.read() if p.stderr else None
        feeder.join()
        self.assertEqual((p.returncode, out), (0, self.said.encode()))
        self.assertBytes("out.tga", header(ROWS, COLUMNS) + pixels([4660]) * (ROWS * COLUMNS))
        return err

    def test_on_a_terminal(self):
        leader, follower = pty.openpty()
        seen = []
        reader = threading.Thread(target=read_all, args=(leader, seen))
        reader.start()
        try:
            self.run_slowly(follower)
        finally:
            os.close(follower)
            reader.join()
            os.close(leader)
        text = b"".join(seen).decode()
        lines = [part for part in text.split("\r") if part.strip()]
        self.assertGreaterEqual(len(lines), 2, "redrawn a few times: %r" % text)
        for line in lines:
            self.assertRegex(line.rstrip(), r"^\d+ of 1000000 samples, \d+%, \d+ MB/s, \d+:\d\d$")
        self.assertLess(len(lines), 4 * SECONDS + 2, "a few times a second, not more")
        width = max(len(line) for line in text.split("\r"))
        self.assertTrue(text.endswith("\r" + " " * width + "\r"), "cleared at the end: %r" % text[-80:])

    def test_a_slow_producer_still_gets_its_line(self):
        leader, follower = pty.openpty()
        seen, arrivals = [], []
        reader = threading.Thread(target=read_all, args=(leader, seen, arrivals))
        reader.start()
        started = time.monotonic()
        p = subprocess.Popen(harness.PROGRAM + ["-", "out.tga"], cwd=self.dir, stdin=subprocess.PIPE,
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
        self.assertRegex(lines[0], r"^\d+ of 1000000 samples, 0%, \d+ MB/s, 0:01$")
        self.assertTrue(any(re.match(r"^[1-9]\d* of", line) for line in lines), lines)

    def test_not_a_terminal(self):
        self.assertEqual(self.run_slowly(subprocess.PIPE), b"")


if __name__ == "__main__":
    harness.main()
