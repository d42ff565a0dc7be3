"""End-to-end tests of the converter: the real binary, real files, exact
console text, exit status and image bytes."""
import os
import shutil
import stat
import subprocess
import threading
import unittest

import harness
from harness import USAGE, console, header, pixels, ScratchTest, UNDER_WINE

posix_only = unittest.skipIf(UNDER_WINE, "needs a POSIX system")


def as_nobody():
    """A prefix that runs a command as an unprivileged user, since root can
    read and write whatever it likes."""
    if os.geteuid() != 0:
        return ()
    return ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups")


class CommandLine(ScratchTest):
    def test_wrong_argument_counts_print_the_usage(self):
        for args in ([], ["in.txt"], ["in.txt", "out.tga", "extra"], ["a", "b", "c", "d"]):
            with self.subTest(args=args):
                self.write("in.txt", "1 1 5")
                self.assertRun(args, 1, USAGE)
                self.assertEqual(sorted(os.listdir(self.dir)), ["in.txt"])

    def test_missing_input(self):
        self.assertRun(["missing.txt", "out.tga"], 1, "File not found\n")
        self.assertFalse(os.path.exists(self.path("out.tga")))
        self.write("out.tga", "keep")
        self.assertRun(["missing.txt", "out.tga"], 1, "File not found\n")
        self.assertEqual(self.read("out.tga"), b"keep")

    def test_directory_as_input(self):
        os.mkdir(self.path("grid"))
        self.write("out.tga", "keep")
        self.assertRun(["grid", "out.tga"], 1, "File not found\n")
        self.assertEqual(self.read("out.tga"), b"keep")

    def test_output_that_cannot_be_opened(self):
        self.write("in.txt", "1 1 5")
        os.mkdir(self.path("folder"))
        # An empty name, or one that ends in a folder's separator, names
        # no file, however well a new file beside it could be made.
        for out in (os.path.join("no-such-folder", "out.tga"), "folder", "", "out.tga" + os.sep):
            with self.subTest(out=out):
                self.assertRun(["in.txt", out], 1, "Could not open output file\n")
        self.assertEqual(os.listdir(self.path("folder")), [])
        self.assertEqual(sorted(os.listdir(self.dir)), ["folder", "in.txt"])

    def test_wildcards_are_not_expanded(self):
        self.write("a.txt", "1 1 5")
        self.write("b.txt", "1 1 6")
        # Expanded, either pattern would make three arguments and the usage.
        self.assertRun(["*.txt", "out.tga"], 1, "File not found\n")
        self.assertRun(["?.txt", "out.tga"], 1, "File not found\n")
        if UNDER_WINE:  # no Windows file name holds a '*'
            self.assertRun(["a.txt", "*.tga"], 1, "Could not open output file\n")
        else:
            self.assertRun(["a.txt", "*.tga"], 0, "Writing 1 x 1 samples\nWrote 21 bytes to *.tga\n")
            self.assertBytes("*.tga", header(1, 1) + pixels([5]))


class OpenFailures(ScratchTest):
    """A path that does not open keeps the first line scripts match on
    standard output, and names itself and the reason on standard error."""

    def setUp(self):
        super().setUp()
        self.write("in.txt", "1 1 5")
        self.write("unreadable.txt", "1 1 5")
        os.chmod(self.path("unreadable.txt"), 0)
        self.write("read-only.tga", "keep")
        os.chmod(self.path("read-only.tga"), stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
        os.mkdir(self.path("folder"))
        os.mkdir(self.path("locked"))
        os.chmod(self.path("locked"), 0o555)

    def test_each_names_the_path_and_the_reason(self):
        missing_folder = os.path.join("no-such-folder", "out.tga")
        new_in_locked = os.path.join("locked", "new.tga")
        rows = [
            # arguments, standard output, standard error, as an unprivileged user, on POSIX alone
            (["missing.txt", "out.tga"], "File not found\n", "missing.txt: No such file or directory", False, False),
            (["folder", "out.tga"], "File not found\n", "folder: Is a directory", False, False),
            (["unreadable.txt", "out.tga"], "File not found\n", "unreadable.txt: Permission denied", True, True),
            (["in.txt", missing_folder], "Could not open output file\n",
             missing_folder + ": No such file or directory", False, False),
            (["in.txt", "folder"], "Could not open output file\n", "folder: Is a directory", False, True),
            (["in.txt", new_in_locked], "Could not open output file\n", new_in_locked + ": Permission denied",
             True, True),
            (["in.txt", "read-only.tga"], "Could not open output file\n", "read-only.tga: Permission denied",
             True, True),
            # Escaped as every message escapes a name.
            (["bad\nname.txt", "out.tga"], "File not found\n", "bad\\nname.txt: No such file or directory", False,
             True),
        ]
        for args, said, reason, unprivileged, posix in rows:
            if posix and UNDER_WINE:
                continue
            with self.subTest(args=args):
                code, out, err = self.run_quarnel(*args, prefix=as_nobody() if unprivileged else ())
                self.assertEqual((code, out, err), (1, console(said), console("quarnel: " + reason + "\n")))
        self.assertEqual(self.read("read-only.tga"), b"keep")
        self.assertEqual(os.listdir(self.path("locked")), [])
        self.assertEqual(sorted(os.listdir(self.dir)), ["folder", "in.txt", "locked", "read-only.tga",
                                                        "unreadable.txt"])

    def test_with_the_image_on_standard_output_both_lines_are_on_standard_error(self):
        code, out, err = self.run_quarnel("missing.txt", "-")
        self.assertEqual((code, out, err), (1, b"", console("quarnel: File not found\n"
                                                            "quarnel: missing.txt: No such file or directory\n")))


class WorkedExamples(ScratchTest):
    def convert(self, text, rows, columns, status=0, message=None):
        self.write("in.txt", text)
        size = 18 + 3 * rows * columns
        closing = message if message is not None else "Wrote %d bytes to out.tga" % size
        self.assertRun(["in.txt", "out.tga"], status, "Writing %d x %d samples\n%s\n" % (rows, columns, closing))

    def test_two_rows_of_three(self):
        self.convert("2 3\n1 2 3\n4 5 258\n", 2, 3)
        self.assertBytes("out.tga", bytes.fromhex(
            "00 00 02 00 00 00 00 00 00 00 00 00 03 00 02 00 18 20"
            " 00 01 00 00 02 00 00 03 00 00 04 00 00 05 00 00 02 01"))

    def test_line_feed_bytes_reach_the_image_unchanged(self):
        self.convert("1 2 2570 10", 1, 2)
        self.assertBytes("out.tga", header(1, 2) + bytes.fromhex("00 0a 0a 00 0a 00"))

    def test_line_ends_of_every_kind(self):
        for sep in ("\n", "\r\n", "\r", "\t", "   "):
            with self.subTest(sep=sep):
                self.convert(sep.join(["2", "3", "1", "2", "3", "4", "5", "65535"]) + sep, 2, 3)
                self.assertBytes("out.tga", header(2, 3) + pixels([1, 2, 3, 4, 5, 65535]))

    def test_empty_grids(self):
        self.convert("0 7 1 2 3", 0, 7)
        self.assertBytes("out.tga", header(0, 7))
        self.convert("4 0", 4, 0)
        self.assertBytes("out.tga", header(4, 0))

    def test_existing_output_is_emptied(self):
        self.write("out.tga", b"x" * 1000)
        self.convert("1 1 7", 1, 1)
        self.assertBytes("out.tga", header(1, 1) + pixels([7]))

    def test_numbers_after_the_last_sample_are_ignored(self):
        self.convert("1 2 5 6 7 x -", 1, 2)
        self.assertBytes("out.tga", header(1, 2) + pixels([5, 6]))

    def test_ctrl_z_ends_the_text(self):
        self.convert("1 3 5 6\x1a 7", 1, 3, 1, "Input ends at sample 3 of 3; sample 3 repeats the last value")
        self.assertBytes("out.tga", header(1, 3) + pixels([5, 6, 6]))


class InputFaults(ScratchTest):
    """A short or malformed text still gives the image the rules describe,
    and the run says what it found and fails."""
    cases = [
        ("1 4 7 8", 1, 4, [7, 8, 8, 8], "Input ends at sample 3 of 4; samples 3 to 4 repeat the last value"),
        ("1 3\n5 x 9", 1, 3, [5, 5, 5], "Line 2: 'x' is not a number; samples 2 to 3 repeat the last value"),
        ("1 3\r\n12.5 7", 1, 3, [12, 12, 12], "Line 2: '.' is not a number; samples 2 to 3 repeat the last value; "
         "--fit or --offset 0 reads decimals"),
        ("1 3\n\n5 - 9", 1, 3, [5, 5, 9], "Line 3: a sign has no digits after it; sample 2 repeats the last value"),
        ("1 2 \0 4", 1, 2, [0, 0], "Line 1: byte 0x00 is not a number; samples 1 to 2 are 0"),
        ("2 2", 2, 2, [0, 0, 0, 0], "Input ends at sample 1 of 4; samples 1 to 4 are 0"),
        ("7", 7, 0, [], "Input ends before the column count; the image is empty"),
        ("\n\n3 ,", 3, 0, [], "Line 3: ',' is not a number; no column count, so the image is empty"),
        ("-1 0", 65535, 0, [], "Line 1: the row count is not within 0 to 65535; it is taken as 65535"),
        ("1\n65537 9", 1, 1, [9], "Line 2: the column count is not within 0 to 65535; it is taken as 1"),
    ]

    def test_faults_are_reported_after_the_image_is_written(self):
        for text, rows, columns, samples, message in self.cases:
            with self.subTest(text=text):
                self.write("in.txt", text)
                self.assertRun(["in.txt", "out.tga"], 1, "Writing %d x %d samples\n%s\n" % (rows, columns, message))
                self.assertBytes("out.tga", header(rows, columns) + pixels(samples))

    def test_wrapping_samples_is_not_a_fault(self):
        self.write("in.txt", "1 3 -1 65536 70000")
        self.assertRun(["in.txt", "out.tga"], 0, "Writing 1 x 3 samples\nWrote 27 bytes to out.tga\n")
        self.assertBytes("out.tga", header(1, 3) + pixels([65535, 0, 70000 - 65536]))


class DecimalsHint(ScratchTest):
    """A decimal's point where plain numbers are read (no grid header, no
    value option) names the options that read decimals: a point with a
    digit after it, which value mode would take. A lone point, a comma
    (which value mode takes for a stray byte too, without a header) and
    value mode's own faults are named as before."""
    hint = "; --fit or --offset 0 reads decimals"
    cases = [
        # (options, text, samples, the fault line without the hint, hinted)
        ([], "1 3\n261.61 298.49 7", [261, 261, 261], "Line 2: '.' is not a number; samples 2 to 3 repeat the last value", True),
        ([], "1 3\n4 .5 6", [4, 4, 4], "Line 2: '.' is not a number; samples 2 to 3 repeat the last value", True),
        ([], "1 3\n4 -2.5 6", [4, 65534, 65534], "Line 2: '.' is not a number; sample 3 repeats the last value", True),
        ([], "1 3 4 . 6", [4, 4, 4], "Line 1: '.' is not a number; samples 2 to 3 repeat the last value", False),
        ([], "1 3 4 12. 6", [4, 12, 12], "Line 1: '.' is not a number; sample 3 repeats the last value", False),
        ([], "1 3 4 1.", [4, 1, 1], "Line 1: '.' is not a number; sample 3 repeats the last value", False),
        ([], "1 3\n4 1,5 6", [4, 1, 1], "Line 2: ',' is not a number; sample 3 repeats the last value", False),
        (["--offset", "0"], "1 3 4 . 6", [4, 4, 4], "Line 1: '.' is not a number; samples 2 to 3 repeat the last value",
         False),
    ]

    def test_a_point_is_named_for_what_it_is(self):
        for options, text, samples, fault, hinted in self.cases:
            for threads in (["--threads", "1"], ["--threads", "8"]):
                with self.subTest(text=text, options=options, threads=threads):
                    self.write("in.txt", text)
                    said = "Writing 1 x 3 samples\n%s%s\n" % (fault, self.hint if hinted else "")
                    self.assertRun(options + threads + ["in.txt", "out.tga"], 1, said)
                    self.assertBytes("out.tga", header(1, 3) + pixels(samples))

    def test_the_options_named_read_the_decimals(self):
        self.write("in.txt", "1 3\n261.61 298.49 7")
        self.assertRun(["--offset", "0", "in.txt", "out.tga"], 0, "Writing 1 x 3 samples\nWrote 27 bytes to out.tga\n")
        self.assertBytes("out.tga", header(1, 3) + pixels([262, 298, 7]))
        code, out, _ = self.run_quarnel("--fit", "in.txt", "out.tga")
        self.assertEqual(code, 0, out)

    def test_a_dimension_with_a_point_is_no_decimal_cell(self):
        self.write("in.txt", "2.5 3\n1 2 3\n")
        self.assertRun(["in.txt", "out.tga"], 1,
                       "Writing 2 x 0 samples\nLine 1: '.' is not a number; no column count, so the image is empty\n")


class TextStart(ScratchTest):
    """The first bytes of the text: a UTF-8 byte order mark is not part of
    it, and whether a grid header comes first does not depend on where the
    first read of a pipe ends."""
    grid = "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n5 6.5\n"

    def test_byte_order_mark_is_skipped_in_both_modes(self):
        for text, rows, columns, samples in (("2 3\r\n1 2 3\r\n4 5 258\r\n", 2, 3, [1, 2, 3, 4, 5, 258]),
                                             (self.grid, 1, 2, [5, 7])):
            with self.subTest(text=text):
                self.write("bom.txt", b"\xef\xbb\xbf" + text.encode())
                self.assertRun(["bom.txt", "out.tga"], 0, "Writing %d x %d samples\nWrote %d bytes to out.tga\n"
                               % (rows, columns, 18 + 3 * len(samples)))
                self.assertBytes("out.tga", header(rows, columns) + pixels(samples))

    @posix_only
    def test_a_pause_inside_the_first_word(self):
        self.write("g.asc", self.grid)
        for cut in (1, 2, 5, 6):
            with self.subTest(cut=cut):
                p = subprocess.run(["sh", "-c", '(head -c %d g.asc; sleep 0.3; tail -c +%d g.asc) | "$0" - out.tga'
                                    % (cut, cut + 1), harness.PROGRAM[0]], cwd=self.dir, stdout=subprocess.PIPE)
                self.assertEqual((p.returncode, p.stdout), (0, b"Writing 1 x 2 samples\nWrote 24 bytes to out.tga\n"))
                self.assertBytes("out.tga", header(1, 2) + pixels([5, 7]))


class SameFile(ScratchTest):
    text = "1 2 5 6\n"

    def assertRefused(self, input_name, output_name):
        self.write("in.txt", self.text)
        self.assertRun([input_name, output_name], 1, "Input and output are the same file; nothing was written\n")
        self.assertEqual(self.read("in.txt"), self.text.encode())

    def test_same_path(self):
        self.assertRefused("in.txt", "in.txt")

    def test_other_spellings(self):
        sep = "\\" if UNDER_WINE else "/"
        folder = os.path.basename(self.dir)
        for spelling in ("." + sep + "in.txt", ".." + sep + folder + sep + "in.txt", "." + sep + "." + sep + "in.txt"):
            with self.subTest(spelling=spelling):
                self.assertRefused("in.txt", spelling)

    def test_hard_link(self):
        self.write("in.txt", self.text)
        os.link(self.path("in.txt"), self.path("link.txt"))
        self.assertRefused("in.txt", "link.txt")

    @posix_only
    def test_symbolic_link(self):
        self.write("in.txt", self.text)
        os.symlink("in.txt", self.path("link.tga"))
        self.assertRefused("in.txt", "link.tga")
        self.assertRefused("link.tga", "in.txt")
        os.symlink(".", self.path("here"))
        self.assertRefused("in.txt", "here/here/in.txt")
        self.assertRefused("in.txt", "/proc/self/cwd/in.txt")

    @posix_only
    def test_standard_input_redirected_from_the_output(self):
        self.write("in.txt", self.text)
        with open(self.path("in.txt"), "rb") as f:
            self.assertRun(["/dev/stdin", "in.txt"], 1, "Input and output are the same file; nothing was written\n",
                           stdin=f)
        self.assertEqual(self.read("in.txt"), self.text.encode())


class Streams(ScratchTest):
    text = "2 2\n1 2\n3 65535\n"
    image = header(2, 2) + pixels([1, 2, 3, 65535])
    said = "Writing 2 x 2 samples\nWrote 30 bytes to out.tga\n"

    @posix_only
    def test_standard_input_from_a_file_and_a_pipe(self):
        self.write("in.txt", self.text)
        with open(self.path("in.txt"), "rb") as f:
            self.assertRun(["/dev/stdin", "out.tga"], 0, self.said, stdin=f)
        self.assertBytes("out.tga", self.image)
        os.remove(self.path("out.tga"))
        p = subprocess.run(["sh", "-c", 'printf "%s" "$1" | "$2" /dev/stdin out.tga', "sh", self.text,
                            harness.PROGRAM[0]], cwd=self.dir, stdout=subprocess.PIPE)
        self.assertEqual((p.returncode, p.stdout), (0, self.said.encode()))
        self.assertBytes("out.tga", self.image)

    @posix_only
    def test_ends_without_waiting_for_more_input(self):
        # The writer keeps its end open, as a program or a terminal may: the
        # run must end once it has the last sample.
        p = subprocess.Popen(harness.PROGRAM + ["/dev/stdin", "out.tga"], cwd=self.dir, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE)
        try:
            p.stdin.write(self.text.encode())
            p.stdin.flush()
            self.assertEqual(p.wait(timeout=20), 0)
            self.assertEqual(p.stdout.read(), self.said.encode())
        finally:
            p.kill()
            p.stdin.close()
            p.stdout.close()
        self.assertBytes("out.tga", self.image)

    @posix_only
    def test_fifo(self):
        os.mkfifo(self.path("grid.fifo"))

        def feed():
            with open(self.path("grid.fifo"), "wb") as f:
                for piece in ("2 2\n1", " 2\n3 6", "5535\n"):
                    f.write(piece.encode())
                    f.flush()

        t = threading.Thread(target=feed)
        t.start()
        self.assertRun(["grid.fifo", "out.tga"], 0, self.said)
        t.join()
        self.assertBytes("out.tga", self.image)

    def test_messages_reach_a_redirected_standard_output(self):
        self.write("in.txt", self.text)
        for args, expected in ((["in.txt", "out.tga"], self.said), ([], USAGE),
                               (["missing", "out.tga"], "File not found\n")):
            with self.subTest(args=args):
                with open(self.path("said.txt"), "wb") as f:
                    subprocess.run(harness.RUNNER + harness.PROGRAM + args, cwd=self.dir, stdout=f)
                self.assertEqual(self.read("said.txt"), console(expected))


@posix_only
class Failures(ScratchTest):
    def big_input(self, rows=100, columns=100):
        return self.write("in.txt", "%d %d\n" % (rows, columns) + " ".join(["4660"] * (rows * columns)))

    def test_full_disk(self):
        self.big_input()
        self.assertRun(["in.txt", "/dev/full"], 1,
                       "Writing 100 x 100 samples\nCould not write to /dev/full: No space left on device\n")

    def test_file_size_limit(self):
        # No partial image is left under the output's name, nor any other
        # file, and an old output keeps its bytes.
        self.big_input()
        for old in (None, b"old image"):
            with self.subTest(old=old):
                if old is not None:
                    self.write("out.tga", old)
                self.assertRun(["in.txt", "out.tga"], 1,
                               "Writing 100 x 100 samples\nCould not write to out.tga: File too large\n",
                               prefix=("prlimit", "--fsize=1000"))
                self.assertEqual(sorted(os.listdir(self.dir)), ["in.txt"] + (["out.tga"] if old else []))
                if old is not None:
                    self.assertBytes("out.tga", old)

    def test_file_size_limit_with_workers_writing_at_offsets(self):
        # Written at once and out of order, the image fails the same way: a
        # new file is removed and the old output kept; one written in place
        # (it has a second name) is cut where its first byte could not be
        # written, and holds the image up to there and nothing after it.
        self.big_input(400, 400)
        args = (["--threads", "4", "in.txt", "out.tga"], 1,
                "Writing 400 x 400 samples\nCould not write to out.tga: File too large\n")
        self.write("out.tga", b"old image")
        self.assertRun(*args, prefix=("prlimit", "--fsize=100000"))
        self.assertEqual(sorted(os.listdir(self.dir)), ["in.txt", "out.tga"])
        self.assertBytes("out.tga", b"old image")
        os.link(self.path("out.tga"), self.path("second-name.tga"))
        self.assertRun(*args, prefix=("prlimit", "--fsize=100000"))
        self.assertBytes("out.tga", (header(400, 400) + pixels([4660] * 400 * 400))[:100000])

    def test_file_size_limit_on_repeated_pixels(self):
        self.write("in.txt", "40000 40000 1")
        self.assertRun(["in.txt", "out.tga"], 1,
                       "Writing 40000 x 40000 samples\nCould not write to out.tga: File too large\n",
                       prefix=("prlimit", "--fsize=5000000"))
        self.assertEqual(os.listdir(self.dir), ["in.txt"])

    def test_file_size_limit_with_the_signal_already_ignored(self):
        # The limit's signal comes ignored from the parent here, and at its
        # default in the test above: both ways the run reports the failure.
        self.big_input()
        self.assertRun(["in.txt", "out.tga"], 1,
                       "Writing 100 x 100 samples\nCould not write to out.tga: File too large\n",
                       prefix=("sh", "-c", 'trap "" XFSZ; exec "$@"', "sh", "prlimit", "--fsize=1000"))
        self.assertEqual(os.listdir(self.dir), ["in.txt"])

    def test_paths_that_cannot_be_resolved(self):
        self.write("in.txt", "1 1 5")
        os.symlink("loop", self.path("loop"))
        too_long = "x" * 5000
        for name in ("loop", too_long, "loop/in.txt"):
            with self.subTest(path=name[:20]):
                self.assertRun([name, "out.tga"], 1, "File not found\n")
                self.assertRun(["in.txt", name], 1, "Could not open output file\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["in.txt", "loop"])

    def test_unreadable_input(self):
        self.write("in.txt", "1 1 5")
        os.chmod(self.path("in.txt"), 0)
        self.assertRun(["in.txt", "out.tga"], 1, "File not found\n", prefix=as_nobody())
        self.assertFalse(os.path.exists(self.path("out.tga")))

    def test_read_only_output(self):
        self.write("in.txt", "1 1 5")
        self.write("out.tga", "keep")
        os.chmod(self.path("out.tga"), stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
        self.assertRun(["in.txt", "out.tga"], 1, "Could not open output file\n", prefix=as_nobody())
        self.assertEqual(self.read("out.tga"), b"keep")

    def test_unwritable_standard_output(self):
        self.write("in.txt", "1 1 5")
        with open("/dev/full", "wb") as full:
            p = subprocess.run(harness.PROGRAM + ["in.txt", "out.tga"], cwd=self.dir, stdout=full,
                               stderr=subprocess.PIPE)
        self.assertEqual(p.returncode, 1)
        self.assertEqual(p.stderr, b"quarnel: could not write to standard output\n")


@posix_only
class LargeImage(ScratchTest):
    """An image past 4 GiB, where 32-bit sizes and counts would wrap."""
    rows = columns = 40000
    size = 18 + rows * columns * 3

    def test_image_larger_than_4_gib(self):
        free = shutil.disk_usage(self.dir).free
        if free < 2 * self.size:
            self.skipTest("needs %.1f GB free, has %.1f GB" % (2 * self.size / 1e9, free / 1e9))
        self.write("in.txt", "%d %d 4660 513" % (self.rows, self.columns))
        total = self.rows * self.columns
        self.assertRun(["in.txt", "out.tga"], 1,
                       "Writing 40000 x 40000 samples\n"
                       "Input ends at sample 3 of %d; samples 3 to %d repeat the last value\n"
                       % (total, total) + harness.MATRIX_HINT, timeout=600)
        try:
            self.assertEqual(os.path.getsize(self.path("out.tga")), self.size)
            with open(self.path("out.tga"), "rb") as f:
                self.assertEqual(f.read(24), header(self.rows, self.columns) + pixels([4660, 513]))
                f.seek(self.size - 9)
                self.assertEqual(f.read(), pixels([513] * 3))
        finally:
            os.remove(self.path("out.tga"))


if __name__ == "__main__":
    harness.main()
