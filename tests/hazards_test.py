"""End-to-end tests of the runs that once went wrong: an output that is also
standard output, standard descriptors closed at start, too little memory, a
reader that goes away, fault lines that understated, and paths that carry
control bytes."""
import os
import subprocess
import threading
import unittest

import harness
from harness import console, header, on_standard_error, pixels, ScratchTest, UNDER_WINE, EMULATED

posix_only = unittest.skipIf(UNDER_WINE, "needs a POSIX system")

TEXT = "2 3\n1 2 3\n4 5 258\n"
IMAGE = header(2, 3) + pixels([1, 2, 3, 4, 5, 258])
SAID = "Writing 2 x 3 samples\nWrote 36 bytes to %s\n"


def shell(script, *args, cwd):
    """Runs `script` with $Q the program and $1... the args; returns
    (status, stdout, stderr)."""
    env = dict(os.environ, Q=harness.PROGRAM[0])
    p = subprocess.run(["sh", "-c", script, "sh"] + list(args), cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    return p.returncode, p.stdout, p.stderr


@posix_only
class OutputIsStandardOutput(ScratchTest):
    """The image never carries message text: when standard output is the
    output, the messages go to standard error, or nowhere."""

    def setUp(self):
        super().setUp()
        self.write("in.txt", TEXT)

    def test_redirected_to_the_output_file(self):
        for redirect in (">", ">>"):
            with self.subTest(redirect=redirect):
                self.write("o.tga", "old contents")
                code, out, err = shell('"$Q" in.txt o.tga %s o.tga' % redirect, cwd=self.dir)
                self.assertEqual((code, out, err), (0, b"", on_standard_error(SAID % "o.tga")))
                self.assertBytes("o.tga", IMAGE)

    def test_dev_stdout_into_a_file_and_a_pipe(self):
        code, out, err = shell('"$Q" in.txt /dev/stdout > f.tga', cwd=self.dir)
        self.assertEqual((code, err), (0, on_standard_error(SAID % "/dev/stdout")))
        self.assertBytes("f.tga", IMAGE)
        code, out, err = shell('"$Q" in.txt /dev/stdout | cat', cwd=self.dir)
        self.assertEqual((code, out.hex(" "), err), (0, IMAGE.hex(" "), on_standard_error(SAID % "/dev/stdout")))

    def test_a_line_longer_than_the_message_buffer_is_named_once(self):
        # Such a line leaves in pieces; the program's name begins the line,
        # not each piece.
        name = "/dev/" + "../dev/" * 300 + "stdout"
        code, out, err = shell('"$Q" in.txt "$1" > f.tga', name, cwd=self.dir)
        self.assertEqual((code, err), (0, on_standard_error(SAID % name)))

    def test_standard_error_also_the_output(self):
        code, out, err = shell('"$Q" in.txt o.tga > o.tga 2>&1', cwd=self.dir)
        self.assertEqual(code, 0)
        self.assertBytes("o.tga", IMAGE)
        code, out, err = shell('"$Q" in.txt /dev/stdout 2>&1 | cat > piped.tga', cwd=self.dir)
        self.assertEqual((code, out, err), (0, b"", b""))
        self.assertBytes("piped.tga", IMAGE)

    def test_standard_error_is_the_output_but_standard_output_is_not(self):
        code, out, err = shell('"$Q" in.txt o.tga 2> o.tga', cwd=self.dir)
        self.assertEqual((code, out), (0, (SAID % "o.tga").encode()))
        self.assertBytes("o.tga", IMAGE)

    def test_null_device_is_left_alone(self):
        # Nothing on /dev/null can be corrupted or destroyed: messages stay on
        # standard output, and it may be input and output at once.
        self.assertRun(["in.txt", "/dev/null"], 0, SAID % "/dev/null")
        self.assertRun(["/dev/null", "/dev/null"], 1,
                       "Input ends before the row count; nothing was written\n")


@posix_only
class ClosedStandardDescriptors(ScratchTest):
    """A file of the run must never become descriptor 0, 1 or 2."""

    def test_each_closed_and_all_three(self):
        self.write("in.txt", TEXT)
        for closing, said in (("<&-", SAID % "o.tga"), (">&-", ""), ("2>&-", SAID % "o.tga"),
                              ("<&- >&- 2>&-", "")):
            with self.subTest(closing=closing):
                code, out, err = shell('exec "$Q" in.txt o.tga %s' % closing, cwd=self.dir)
                self.assertEqual((code, out, err), (0, said.encode(), b""))
                self.assertBytes("o.tga", IMAGE)


@posix_only
@unittest.skipIf(os.environ.get("QUARNEL_SANITIZED"), "the sanitizers reserve more address space than any limit")
@unittest.skipIf(EMULATED, "the emulator reserves more address space than any limit")
class OutOfMemory(ScratchTest):
    def test_every_limit_either_works_or_says_so(self):
        self.write("in.txt", TEXT)
        seen = set()
        for kib in range(4000, 40001, 400):
            self.write("o.tga", "keep")
            code, out, err = self.run_quarnel("in.txt", "o.tga", prefix=("prlimit", "--as=%d" % (kib * 1024)))
            if code == 127:
                continue  # too little to load the program at all
            with self.subTest(kib=kib):
                if code == 1:
                    self.assertEqual(out, b"Not enough memory to convert; nothing was written\n")
                    self.assertEqual(self.read("o.tga"), b"keep")
                else:
                    self.assertEqual((code, out), (0, (SAID % "o.tga").encode()))
                    self.assertBytes("o.tga", IMAGE)
                seen.add(code)
        self.assertEqual(seen, {0, 1}, "the limits should cover both outcomes")


@posix_only
class ReaderGoesAway(ScratchTest):
    def big_input(self):
        self.write("in.txt", "1000 1000\n" + " ".join(["4660"] * 1000000))

    def test_pipe_closed_early(self):
        self.big_input()
        code, out, err = shell('("$Q" in.txt /dev/stdout; echo $? > status) | head -c 100 > head.out', cwd=self.dir)
        self.assertEqual(self.read("status"), b"1\n")
        self.assertEqual(err, on_standard_error("Writing 1000 x 1000 samples\n"
                                                "Could not write to /dev/stdout: Broken pipe\n"))
        self.assertEqual(self.read("head.out"), (header(1000, 1000) + pixels([4660] * 30))[:100])

    def test_fifo_reader_exits(self):
        self.big_input()
        os.mkfifo(self.path("out.fifo"))

        def read_a_little():
            with open(self.path("out.fifo"), "rb") as f:
                f.read(10)

        t = threading.Thread(target=read_a_little)
        t.start()
        self.assertRun(["in.txt", "out.fifo"], 1,
                       "Writing 1000 x 1000 samples\nCould not write to out.fifo: Broken pipe\n")
        t.join()

    def test_messages_to_a_closed_pipe_end_quietly(self):
        self.write("in.txt", TEXT)
        code, out, err = shell('("$Q" in.txt o.tga; echo $? > status) | true', cwd=self.dir)
        self.assertEqual((self.read("status"), err), (b"1\n", b""))
        self.assertBytes("o.tga", IMAGE)


class FaultCounts(ScratchTest):
    """The first fault is named, and the line never understates how many
    samples did not come from the text."""
    cases = [
        ("1 3\n5 -", [5, 5, 5],
         "Line 2: a sign has no digits after it; sample 2 repeats the last value; "
         "2 samples in all repeat an earlier value"),
        ("2 2 7 - - -", [7, 7, 7, 7],
         "Line 1: a sign has no digits after it; sample 2 repeats the last value; "
         "3 samples in all repeat an earlier value"),
        ("1 3 - 4 +", [0, 4, 4],
         "Line 1: a sign has no digits after it; sample 1 is 0; 2 samples in all did not come from the text"),
        ("1 3 5 - x", [5, 5, 5],
         "Line 1: a sign has no digits after it; sample 2 repeats the last value; "
         "2 samples in all repeat an earlier value"),
        ("1\n65537 9", [9], "Line 2: the column count is not within 0 to 65535; it is taken as 1"),
        ("65537\n2 9", [9, 9],
         "Line 1: the row count is not within 0 to 65535; it is taken as 1; "
         "1 sample in all repeats an earlier value"),
        # Already exact: nothing is added.
        ("1 3\n\n5 - 9", [5, 5, 9], "Line 3: a sign has no digits after it; sample 2 repeats the last value"),
        ("1 4 7 8", [7, 8, 8, 8], "Input ends at sample 3 of 4; samples 3 to 4 repeat the last value"),
    ]

    def test_cases(self):
        for text, samples, message in self.cases:
            with self.subTest(text=text):
                self.write("in.txt", text)
                code, out, err = self.run_quarnel("in.txt", "out.tga")
                self.assertEqual((code, out.split(b"\n")[1]), (1, console(message).rstrip(b"\r")))
                self.assertEqual(self.read("out.tga")[18:].hex(" "), pixels(samples).hex(" "))


@posix_only
class ControlBytesInPaths(ScratchTest):
    def test_escaped_in_messages(self):
        self.write("in.txt", "1 1 5")
        for name, shown in (("a\nWrote 1 bytes to b.tga", "a\\nWrote 1 bytes to b.tga"),
                            ("\x1b[31mred.tga", "\\x1b[31mred.tga"), ("tab\there\r.tga", "tab\\there\\r.tga"),
                            ("Höhe.tga", "Höhe.tga")):
            with self.subTest(name=name):
                self.assertRun(["in.txt", name], 0, "Writing 1 x 1 samples\nWrote 21 bytes to %s\n" % shown)
                self.assertBytes(name, header(1, 1) + pixels([5]))


if __name__ == "__main__":
    harness.main()
