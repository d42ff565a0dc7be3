"""Runs the built converter in a scratch folder and compares what it says.

The program under test comes from the command line: the path of the binary,
optionally after a runner such as wine or qemu-user (QUARNEL_RUNNER), and console lines end
in QUARNEL_NEWLINE: LF, or CRLF for a Windows build.
"""
import atexit
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

PROGRAM = []
RUNNER = shlex.split(os.environ.get("QUARNEL_RUNNER", ""))
NEWLINE = {"LF": b"\n", "CRLF": b"\r\n"}[os.environ.get("QUARNEL_NEWLINE", "LF")]
UNDER_WINE = any("wine" in part for part in RUNNER)
EMULATED = bool(RUNNER) and not UNDER_WINE  # another CPU, under qemu-user

USAGE = ("quarnel <input.txt> <output.tga>\n"
         "Input textfile is integers separated by tabs/spaces\n"
         "starting with number of rows/columns.\n")

# The line after a failure's own for a text whose first line looks like a
# matrix's row.
MATRIX_HINT = "Its first line looks like a matrix's row, with no dimensions before it; --matrix reads each line as a row\n"


def console(text):
    """The bytes the program prints for `text` written with \\n line ends."""
    return text.encode().replace(b"\n", NEWLINE)


def on_standard_error(text):
    """The bytes the program writes to standard error for `text`, when the
    messages are there because the image is on standard output."""
    return "".join("quarnel: " + line for line in text.splitlines(True)).encode()


def header(rows, columns):
    return bytes([0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                  columns & 0xFF, columns >> 8, rows & 0xFF, rows >> 8, 24, 0x20])


def pixels(samples):
    return b"".join(bytes([0, s & 0xFF, s >> 8]) for s in samples)


class ScratchTest(unittest.TestCase):
    """Each test runs in a fresh folder of its own."""

    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="quarnel-test-")
        self.dir = self._dir.name
        os.chmod(self.dir, 0o777)  # so that an unprivileged user can work here

    def tearDown(self):
        self._dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        if isinstance(data, str):
            data = data.encode()
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run_quarnel(self, *args, stdin=None, prefix=(), timeout=120):
        """Runs the program with `args` in the scratch folder; returns
        (exit status, standard output, standard error)."""
        command = list(prefix) + RUNNER + PROGRAM + list(args)
        for attempt in range(2):
            p = subprocess.run(command, cwd=self.dir, stdin=stdin if stdin is not None else subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
            # Now and then (twice in some thousand runs here) Wine loses all
            # a short-lived program wrote; every run of these tests says
            # something, so a silent one is Wine's and is tried once more.
            if not (UNDER_WINE and p.stdout == b"" and p.stderr == b"" and stdin is None and attempt == 0):
                break
        return p.returncode, p.stdout, p.stderr

    def assertRun(self, args, status, text, **kw):
        code, out, err = self.run_quarnel(*args, **kw)
        self.assertEqual(out, console(text), "standard output")
        self.assertEqual(code, status, "exit status")
        return err

    def run_on_small_disk(self, script):
        """Runs the shell `script`, which mounts its small file system
        (exiting 99 when it cannot), in a mount namespace of its own, with
        the program as $0; skips the test where that cannot be had."""
        if shutil.which("unshare") is None:
            self.skipTest("needs unshare")
        namespace = ["unshare", "--mount"] if os.geteuid() == 0 else ["unshare", "--user", "--map-root-user", "--mount"]
        p = subprocess.run(namespace + ["sh", "-c", script, PROGRAM[0]], cwd=self.dir, stderr=subprocess.PIPE)
        if p.returncode != 0:
            self.skipTest("cannot mount a small file system here: %s" % p.stderr.decode(errors="replace").strip())

    def assertBytes(self, name, expected):
        got = self.read(name)
        self.assertEqual(got.hex(" "), expected.hex(" "), name)


def emulated_program(path):
    """A script that runs the foreign binary under its emulator, so that
    every test, also those that start the program through a shell, runs it
    as if it were native."""
    folder = tempfile.mkdtemp(prefix="quarnel-emulated-")
    atexit.register(shutil.rmtree, folder, True)
    os.chmod(folder, 0o755)  # for the tests that run it as an unprivileged user
    wrapper = os.path.join(folder, "quarnel")
    with open(wrapper, "w") as f:
        f.write("#!/bin/sh\nexec %s %s \"$@\"\n" % (" ".join(shlex.quote(a) for a in RUNNER), shlex.quote(path)))
    os.chmod(wrapper, 0o755)
    return wrapper


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: %s PROGRAM [unittest arguments]" % sys.argv[0])
    path = os.path.abspath(sys.argv[1])
    if EMULATED:
        path = emulated_program(path)
        del RUNNER[:]
    PROGRAM.append(path)
    unittest.main(module="__main__", argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
