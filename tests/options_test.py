"""End-to-end tests of the options: help, version, `--`, `-` for the
standard streams, and file names in any script."""
import os
import pty
import random
import subprocess
import unittest

import harness
from harness import USAGE, console, header, on_standard_error, pixels, ScratchTest, UNDER_WINE

# The line after a refused value: what the option takes.
THREADS_TAKES = "--threads takes a count from 1 to 64\n"

posix_only = unittest.skipIf(UNDER_WINE, "needs a POSIX system")

TEXT = "2 3\n1 2 3\n4 5 258\n"
IMAGE = header(2, 3) + pixels([1, 2, 3, 4, 5, 258])


class HelpAndVersion(ScratchTest):
    def test_help(self):
        for flag in ("-h", "--help"):
            for args in ([flag], [flag, "in.txt", "out.tga"], ["--footer", flag]):
                with self.subTest(args=args):
                    code, out, err = self.run_quarnel(*args)
                    self.assertEqual((code, err), (0, b""))
                    text = out.decode()
                    self.assertTrue(text.startswith(console("quarnel [options] <input> <output>\n").decode()))
                    # What goes in and what comes out, and every option.
                    for words in ("ESRI ASCII grid", "TGA", "PNG", "raw", ".r16", "Value mode", "--help",
                                  "--version", "--footer", "--threads", "--offset", "--fit-range LOW:HIGH", "--"):
                        self.assertIn(words, text)
                    self.assertNotIn("Input textfile", text)
                    self.assertEqual(os.listdir(self.dir), [])

    def test_version(self):
        for flag in ("-V", "--version"):
            with self.subTest(flag=flag):
                code, out, err = self.run_quarnel(flag)
                self.assertEqual((code, err), (0, b""))
                self.assertRegex(out.decode(), r"^quarnel \d+\.\d+\.\d+\r?\n$")
                if os.environ.get("QUARNEL_VERSION"):
                    self.assertEqual(out, console("quarnel %s\n" % os.environ["QUARNEL_VERSION"]))


class OptionSyntax(ScratchTest):
    def test_a_wrong_option_is_named_before_the_usage(self):
        self.write("in.txt", TEXT)
        unknown = "Unknown option %s; 'quarnel --help' lists the options\n"
        late = "Option %s comes after a path; options go before the paths, as 'quarnel --help' shows\n"
        for args, said in ((["-x", "in.txt", "out.tga"], unknown % "-x"),
                           (["--foot", "in.txt", "out.tga"], unknown % "--foot"),
                           (["--footer=yes", "in.txt", "out.tga"], unknown % "--footer=yes"),
                           (["--bo\x1bgus", "in.txt", "out.tga"], unknown % "--bo\\x1bgus"),
                           (["in.txt", "out.tga", "--footer"], late % "--footer"),
                           (["in.txt", "out.tga", "--offset"], late % "--offset"),
                           (["in.txt", "out.tga", "--threads", "2"], late % "--threads"),
                           (["in.txt", "--footer", "out.tga"], late % "--footer"),
                           (["in.txt", "out.tga", "extra", "-q"], late % "-q")):
            with self.subTest(args=args):
                self.assertRun(args, 1, said + USAGE)
                self.assertEqual(os.listdir(self.dir), ["in.txt"])

    def test_a_wrong_number_of_paths_prints_the_usage_alone(self):
        self.write("in.txt", TEXT)
        for args in (["--footer", "in.txt"], ["--", "in.txt"], ["--footer"], ["-"], ["in.txt", "out.tga", "extra"],
                     ["in.txt", "out.tga", "-"], ["--", "a", "b", "--footer"], []):
            with self.subTest(args=args):
                self.assertRun(args, 1, USAGE)
                self.assertEqual(os.listdir(self.dir), ["in.txt"])

    def test_double_dash_ends_the_options(self):
        self.write("-in.txt", TEXT)
        self.assertRun(["--", "-in.txt", "-out.tga"], 0, "Writing 2 x 3 samples\nWrote 36 bytes to -out.tga\n")
        self.assertBytes("-out.tga", IMAGE)

    def test_options_come_before_the_paths(self):
        # After the first path everything is a path, as it always was.
        self.write("in.txt", TEXT)
        self.assertRun(["in.txt", "-h"], 0, "Writing 2 x 3 samples\nWrote 36 bytes to -h\n")
        self.assertBytes("-h", IMAGE)


@posix_only
class StandardStreams(ScratchTest):
    said = on_standard_error("Writing 2 x 3 samples\nWrote 36 bytes to standard output\n")

    def run_piped(self, args, stdin_bytes):
        p = subprocess.run(harness.PROGRAM + args, cwd=self.dir, input=stdin_bytes, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=60)
        return p.returncode, p.stdout, p.stderr

    def test_dash_reads_standard_input(self):
        code, out, err = self.run_piped(["-", "out.tga"], TEXT.encode())
        self.assertEqual((code, out, err), (0, b"Writing 2 x 3 samples\nWrote 36 bytes to out.tga\n", b""))
        self.assertBytes("out.tga", IMAGE)

    def test_dash_writes_standard_output_and_moves_the_messages(self):
        self.write("in.txt", TEXT)
        for args, stdin in ((["in.txt", "-"], b""), (["-", "-"], TEXT.encode())):
            with self.subTest(args=args):
                code, out, err = self.run_piped(args, stdin)
                self.assertEqual((code, out.hex(" "), err), (0, IMAGE.hex(" "), self.said))

    def test_faults_and_failures_name_the_streams(self):
        code, out, err = self.run_piped(["-", "-"], b"1 3 5 x")
        self.assertEqual((code, out, err), (1, header(1, 3) + pixels([5, 5, 5]),
                                            on_standard_error("Writing 1 x 3 samples\n"
                                                              "Line 1: 'x' is not a number; samples 2 to 3 repeat"
                                                              " the last value\n")))
        with open("/dev/full", "wb") as full:
            p = subprocess.run(harness.PROGRAM + ["-", "-"], cwd=self.dir, input=TEXT.encode(), stdout=full,
                               stderr=subprocess.PIPE)
        self.assertEqual((p.returncode, p.stderr),
                         (1, on_standard_error("Writing 2 x 3 samples\n"
                                               "Could not write to standard output: No space left on device\n")))

    def test_a_terminal_is_refused_with_a_message(self):
        self.write("in.txt", TEXT)
        leader, follower = pty.openpty()
        try:
            p = subprocess.run(harness.PROGRAM + ["in.txt", "-"], cwd=self.dir, stdout=follower, stderr=follower)
            os.set_blocking(leader, False)
            said = os.read(leader, 4096)
        finally:
            os.close(follower)
            os.close(leader)
        self.assertEqual(p.returncode, 1)
        self.assertEqual(said, b"quarnel: Standard output is a terminal; send the image to a file or a pipe\r\n")

    def test_standard_output_that_is_the_input_is_refused(self):
        self.write("in.txt", TEXT)
        with open(self.path("in.txt"), "ab") as f:
            p = subprocess.run(harness.PROGRAM + ["in.txt", "-"], cwd=self.dir, stdout=f, stderr=subprocess.PIPE)
        self.assertEqual((p.returncode, p.stderr),
                         (1, on_standard_error("Input and output are the same file; nothing was written\n")))
        self.assertEqual(self.read("in.txt"), TEXT.encode())


class Quiet(ScratchTest):
    """-q: a run that goes well says nothing, wherever the image goes; one
    that does not says what went wrong, as it would without it."""

    def test_silent_on_success(self):
        self.write("in.txt", TEXT)
        self.write("voids.asc", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -1\n7 -1\n")
        for args, image in ((["-q", "in.txt", "out.tga"], IMAGE), (["--quiet", "--footer", "in.txt", "out.tga"], None),
                            (["-q", "voids.asc", "out.tga"], header(1, 2) + pixels([7, 0]))):
            with self.subTest(args=args):
                self.assertRun(args, 0, "")
                if image is not None:
                    self.assertBytes("out.tga", image)

    @posix_only
    def test_silent_with_the_image_on_standard_output(self):
        p = subprocess.run(harness.PROGRAM + ["-q", "-", "-"], cwd=self.dir, input=TEXT.encode(),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((p.returncode, p.stdout.hex(" "), p.stderr), (0, IMAGE.hex(" "), b""))

    def test_faults_clamps_and_failures_still_said(self):
        self.write("short.txt", "1 3 5 x")
        self.write("low.txt", "1 2\n-3 4\n")
        os.mkdir(self.path("folder"))
        for args, said in ((["-q", "short.txt", "out.tga"],
                            "Line 1: 'x' is not a number; samples 2 to 3 repeat the last value\n"),
                           (["-q", "--offset", "0", "low.txt", "out.tga"],
                            "Line 2: the value -3 is outside 0 to 65535 as a sample; 1 clamped to 0, 0 to 65535;"
                            " --offset 3 or --scale 9360 --offset 28080 would fit every value\n"),
                           (["-q", "missing.txt", "out.tga"], "File not found\n"),
                           (["-q", "short.txt", "folder"], "Could not open output file\n")):
            with self.subTest(args=args):
                self.assertRun(args, 1, said)


class Threads(ScratchTest):
    """--threads changes how fast, never what: the same image, messages and
    status at every count, from a file and through a pipe, with faults early,
    late and nowhere."""

    def grid(self, fault=None, where=0.5):
        rows, columns = 300, 1000
        rng = random.Random(rows + int(where * 100))
        numbers = [str(rng.randrange(65536)) for _ in range(rows * columns)]
        if fault is not None:
            numbers.insert(int(len(numbers) * where), fault)
        lines = [" ".join(numbers[k:k + columns]) for k in range(0, len(numbers), columns)]
        return "%d %d\n" % (rows, columns) + "\r\n".join(lines) + "\n"

    def test_every_count_gives_the_same_run(self):
        cases = [(None, 0.5), ("x", 0.9), ("-", 0.3), ("\x1a", 0.7), ("12.5", 0.05)]
        for fault, where in cases:
            self.write("in.txt", self.grid(fault, where))
            runs = []
            for threads in ("1", "2", "3", "8"):
                with self.subTest(fault=fault, threads=threads):
                    code, out, err = self.run_quarnel("--threads", threads, "in.txt", "out.tga")
                    runs.append((code, out.replace(b"\r", b""), self.read("out.tga")))
                    self.assertEqual(runs[-1], runs[0])
            self.assertEqual(runs[0][0], 0 if fault is None else 1)

    @posix_only
    def test_through_a_pipe(self):
        text = self.grid("x", 0.8).encode()
        self.write("in.txt", text)
        _, want_out, _ = self.run_quarnel("--threads", "1", "in.txt", "want.tga")
        for threads in ("2", "8"):
            with self.subTest(threads=threads):
                p = subprocess.run(harness.PROGRAM + ["--threads", threads, "-", "out.tga"], cwd=self.dir, input=text,
                                   stdout=subprocess.PIPE, timeout=60)
                self.assertEqual((p.returncode, p.stdout), (1, want_out))
                self.assertEqual(self.read("out.tga"), self.read("want.tga"))

    def test_bad_counts(self):
        self.write("in.txt", TEXT)
        for args, said in ((["--threads", "0"], "Option --threads does not take '0'\n" + THREADS_TAKES),
                           (["--threads=65"], "Option --threads does not take '65'\n" + THREADS_TAKES),
                           (["--threads", "two"], "Option --threads does not take 'two'\n" + THREADS_TAKES),
                           (["in.txt", "out.tga", "--threads"],
                            "Option --threads comes after a path; options go before the paths, as 'quarnel --help'"
                            " shows\n" + USAGE),
                           (["--threads"], "Option --threads needs a value; 'quarnel --help' lists the options\n" + USAGE)):
            with self.subTest(args=args):
                self.assertRun(args if args[0] != "--threads" or len(args) == 1 else args + ["in.txt", "out.tga"],
                               1, said)
        self.assertRun(["--threads=3", "in.txt", "out.tga"], 0, "Writing 2 x 3 samples\nWrote 36 bytes to out.tga\n")


class FileNamesInAnyScript(ScratchTest):
    """Names outside any one code page, in both paths: opened, shown as
    typed, and still held to the same-file check."""

    def test_cjk_and_accented_names(self):
        for source, target in (("地形.txt", "Höhe.tga"), ("Höhe.txt", "地形.tga")):
            with self.subTest(source=source):
                self.write(source, TEXT)
                self.assertRun([source, target], 0, "Writing 2 x 3 samples\nWrote 36 bytes to %s\n" % target)
                self.assertBytes(target, IMAGE)

    def test_same_file_under_such_a_name(self):
        self.write("地形.txt", TEXT)
        self.assertRun(["地形.txt", "." + ("\\" if UNDER_WINE else "/") + "地形.txt"], 1,
                       "Input and output are the same file; nothing was written\n")
        self.assertEqual(self.read("地形.txt"), TEXT.encode())


if __name__ == "__main__":
    harness.main()
