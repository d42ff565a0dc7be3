"""End-to-end tests of the output's safety: a text that is no grid writes
nothing and says what the input is, and an existing output is left byte for
byte as it was whenever the run cannot write a whole image."""
import bz2
import gzip
import io
import lzma
import os
import select
import shutil
import signal
import stat
import subprocess
import threading
import time
import unittest
import zipfile

import harness
from harness import console, header, pixels, ScratchTest, UNDER_WINE

posix_only = unittest.skipIf(UNDER_WINE, "needs a POSIX system")

# A build with zlib reads a gzip-compressed text (gzip_test.py); one
# without names it.
GZIP_BUILT = os.environ.get("QUARNEL_PNG", "1") != "0"
TEXT = "2 3\n1 2 3\n4 5 258\n"
IMAGE = header(2, 3) + pixels([1, 2, 3, 4, 5, 258])
OLD = b"the old output \x00\x01\x02"


def linux_acl(*entries):
    """An ACL as Linux keeps it in an extended attribute: a version, then a
    tag, permissions and id for each entry (tag, permissions[, id])."""
    def entry(tag, permissions, id=0xFFFFFFFF):
        return tag.to_bytes(2, "little") + permissions.to_bytes(2, "little") + id.to_bytes(4, "little")
    return b"\x02\x00\x00\x00" + b"".join(entry(*e) for e in entries)


def zipped(data):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        z.writestr("grid.txt", data)
    return buffer.getvalue()


@unittest.skipIf(UNDER_WINE, "the runs share one standard input through sh, as POSIX shells share it")
class StandardInputLeftWhereUsed(ScratchTest):
    """Standard input that is a regular file is left just past the grid's
    last sample, on every path and thread count, so that what follows it
    is there for the next reader, as after any utility that reads part of
    a file."""

    def grid(self, rows, columns, seed, separator=" "):
        return "%d %d\n" % (rows, columns) + "".join(
            separator.join(str((r * columns + c) * seed % 65536) for c in range(columns)) + "\n"
            for r in range(rows))

    def rest_after(self, options, text):
        """What a reader after the run finds of `text` on standard input."""
        self.write("in.txt", text)
        script = '{ "$0" "$@" - out.img >/dev/null; cat > rest; } < in.txt'
        subprocess.run(["sh", "-c", script] + harness.PROGRAM + options, cwd=self.dir, check=True, timeout=120)
        return self.read("rest").decode()

    def test_the_text_after_the_grid_is_left(self):
        # Large enough for the threads, which the runs below ask for.
        first = self.grid(1300, 1100, 7)
        value = "ncols 900\nnrows 1000\nxllcorner 0\nyllcorner 0\ncellsize 1\n" + "".join(
            " ".join("%d.25" % ((r + c) % 4000) for c in range(900)) + "\n" for r in range(1000))
        cases = [([], first), (["--offset", "0"], first), (["--offset", "100"], value), (["--fit"], value)]
        formats = [["--format", "tga"], ["--format", "raw"]]
        if os.environ.get("QUARNEL_PNG", "1") != "0":
            formats.append(["--format", "png"])
        for options, text in cases:
            for threads in ([], ["--threads", "1"], ["--threads", "2"], ["--threads", "6"]):
                for fmt in formats:
                    with self.subTest(options=options, threads=threads, format=fmt):
                        # What follows the last sample: its line's end, a
                        # second grid, and a few bytes of no grid at all.
                        after = "\n2 2\n1 2\n3 4\nxyz"
                        self.assertEqual(self.rest_after(threads + fmt + options, text.rstrip("\n") + after), after)

    def test_a_second_run_reads_the_second_grid(self):
        first, second = self.grid(1200, 1000, 3, "\t"), self.grid(7, 5, 11)
        self.write("two.txt", first + second)
        self.write("second.txt", second)
        self.run_quarnel("--format", "raw", "second.txt", "want.r16")
        for threads in ("1", "2", "8"):
            with self.subTest(threads=threads):
                script = '{ "$0" --threads %s - a.tga; "$0" --format raw - b.r16; } < two.txt >/dev/null' % threads
                subprocess.run(["sh", "-c", script] + harness.PROGRAM, cwd=self.dir, check=True, timeout=120)
                self.assertEqual(self.read("b.r16"), self.read("want.r16"))

    def test_a_text_short_of_its_grid_is_read_to_its_end(self):
        self.assertEqual(self.rest_after([], self.grid(1500, 1000, 5)[:-2000]), "")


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
    cases = [] if GZIP_BUILT else [
        ("in.gz", gzip.compress(TEXT.encode()), "is compressed with gzip; try: zcat in.gz | quarnel - out.tga")]
    cases += [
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

    def test_the_command_to_try_can_be_pasted(self):
        for name, output, said in (
                ("my dem.bz2", "o ut.tga", "bzcat 'my dem.bz2' | quarnel - 'o ut.tga'"),
                ("it's.bz2", "$HOME.tga", "bzcat 'it'\\''s.bz2' | quarnel - '$HOME.tga'"),
                ("-dem.bz2", "-o.tga", "bzcat ./-dem.bz2 | quarnel - ./-o.tga"),
                ("Höhe+1,2.bz2", "a=b@d%.tga", "bzcat Höhe+1,2.bz2 | quarnel - a=b@d%.tga")):
            with self.subTest(name=name):
                self.write(name, bz2.compress(TEXT.encode()))
                self.assertRun(["--", name, output], 1, "%s is compressed with bzip2; try: %s\n" % (name, said))
                os.remove(self.path(name))

    def test_on_standard_input(self):
        kinds = [("in.zip", zipped(TEXT), "is a zip archive; try: funzip"),
                 ("in.bz2", bz2.compress(TEXT.encode()), "is compressed with bzip2; try: bzcat"),
                 ("in.xz", lzma.compress(TEXT.encode()), "is compressed with xz; try: xzcat")]
        if not GZIP_BUILT:
            kinds.append(("in.gz", gzip.compress(TEXT.encode()), "is compressed with gzip; try: zcat"))
        for name, data, said in kinds:
            with self.subTest(name=name):
                self.write(name, data)
                with open(self.path(name), "rb") as f:
                    self.assertRun(["-", "out.tga"], 1, "Standard input %s | quarnel - out.tga\n" % said, stdin=f)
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
        self.write("dem.xz", lzma.compress(TEXT.encode()))
        self.assertRun(["dem.xz", "dem.tif"], 1, "dem.xz is compressed with xz; try: xzcat dem.xz | quarnel - dem.tif\n")
        self.assertBytes("dem.tif", tiff)


def as_nobody():
    """A prefix that runs a command as an unprivileged user."""
    if os.geteuid() != 0:
        return ()
    return ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups")


def grid_text(rows, columns):
    return "%d %d\n" % (rows, columns) + "\n".join(" ".join(["4660"] * columns) for _ in range(rows)) + "\n"


def default_signals():
    # A parent may have left these ignored (a job started in the background),
    # and an ignored signal stays ignored in the program.
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, signal.SIG_DFL)


class Replacement(ScratchTest):
    """An output with one name gets a new file renamed over it; one with
    more names is written in place, so that every name keeps the file."""

    def test_one_name_and_two(self):
        self.write("in.txt", TEXT)
        for names in (1, 2):
            with self.subTest(names=names):
                self.write("out.tga", OLD)
                if names == 2:
                    os.link(self.path("out.tga"), self.path("other.tga"))
                before = os.stat(self.path("out.tga")).st_ino
                self.assertRun(["in.txt", "out.tga"], 0, "Writing 2 x 3 samples\nWrote 36 bytes to out.tga\n")
                self.assertBytes("out.tga", IMAGE)
                self.assertEqual(os.stat(self.path("out.tga")).st_ino == before, names == 2)
                if names == 2:
                    self.assertBytes("other.tga", IMAGE)
                self.assertEqual(sorted(os.listdir(self.dir)), sorted(["in.txt", "out.tga"] + ["other.tga"] * (names - 1)))


@posix_only
class Interrupted(ScratchTest):
    """A run stopped while the text still arrives leaves the old output as
    it was and no new file; SIGKILL, which cannot be caught, leaves at most
    the new file, never a partial image under the output's name."""

    def interrupt(self, how, old=OLD, output="out.tga", listing=None):
        """Stops a run into `output` halfway through its text; `listing`
        lists the output's folder (by default the scratch folder)."""
        listing = listing or (lambda: os.listdir(self.dir))
        if old is not None:
            self.write(output, old)
        text = grid_text(400, 400).encode()
        p = subprocess.Popen(harness.PROGRAM + ["-", output], cwd=self.dir, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=default_signals)
        try:
            p.stdin.write(text[:len(text) // 2])
            p.stdin.flush()
            deadline = time.time() + 20
            while not any(n.endswith(".part") for n in listing()) and time.time() < deadline:
                time.sleep(0.01)
            self.assertTrue(any(n.endswith(".part") for n in listing()), "a new file beside the output")
            time.sleep(0.2)  # well inside the samples, waiting for the rest
            p.send_signal(how)
            status = p.wait(timeout=20)
        finally:
            p.kill()
            p.stdin.close()
            p.stdout.close()
            p.stderr.close()
        return status

    def test_catchable_signals(self):
        for how in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            for old in (OLD, None):
                with self.subTest(signal=how.name, old=old):
                    self.assertEqual(self.interrupt(how, old), -how, "ends by the signal")
                    self.assertEqual(os.listdir(self.dir), ["out.tga"] if old else [])
                    if old:
                        self.assertBytes("out.tga", old)
                        os.remove(self.path("out.tga"))

    def test_sigkill(self):
        self.assertEqual(self.interrupt(signal.SIGKILL), -signal.SIGKILL)
        self.assertBytes("out.tga", OLD)
        left = [n for n in os.listdir(self.dir) if n != "out.tga"]
        self.assertEqual(len(left), 1)
        self.assertRegex(left[0], r"^\.out\.tga\.[A-Za-z0-9]{6}\.part$")


@posix_only
class LongPaths(ScratchTest):
    """A path near the system's limit, whose new file's path would pass it,
    and a name near the limit of one name, still get a new file beside
    them: an interrupt leaves the old output or nothing, never a part."""

    def deep_folder(self):
        """A folder 4082 bytes below the scratch folder, made a name at a
        time (its whole path is past what the system takes); returns a
        descriptor on it and the path of out.tga in it, 4090 bytes."""
        names = ["d" * 200] * 20 + ["e" * 62]
        fd = os.open(self.dir, os.O_RDONLY | os.O_DIRECTORY)
        for name in names:
            os.mkdir(name, dir_fd=fd)
            inner = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = inner
        self.addCleanup(os.close, fd)
        output = "/".join(names) + "/out.tga"
        self.assertEqual(len(output), 4090)
        return fd, output

    def put(self, folder, name, data):
        f = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644, dir_fd=folder)
        os.write(f, data)
        os.close(f)

    def take(self, folder, name):
        f = os.open(name, os.O_RDONLY, dir_fd=folder)
        data = os.read(f, 1 << 20)
        os.close(f)
        return data

    def test_a_whole_run_replaces_the_output(self):
        self.write("in.txt", TEXT)
        folder, output = self.deep_folder()
        self.put(folder, "out.tga", OLD)
        before = os.stat("out.tga", dir_fd=folder).st_ino
        self.assertRun(["in.txt", output], 0, "Writing 2 x 3 samples\nWrote 36 bytes to %s\n" % output)
        self.assertEqual(self.take(folder, "out.tga").hex(" "), IMAGE.hex(" "))
        self.assertNotEqual(os.stat("out.tga", dir_fd=folder).st_ino, before, "a new file renamed over it")
        self.assertEqual(os.listdir(folder), ["out.tga"])

    def test_an_interrupt_leaves_the_old_output_or_nothing(self):
        folder, output = self.deep_folder()
        for old in (OLD, None):
            with self.subTest(old=old):
                if old is not None:
                    self.put(folder, "out.tga", old)
                status = Interrupted.interrupt(self, signal.SIGINT, None, output, lambda: os.listdir(folder))
                self.assertEqual(status, -signal.SIGINT)
                self.assertEqual(os.listdir(folder), ["out.tga"] if old else [])
                if old:
                    self.assertEqual(self.take(folder, "out.tga"), old)
                    os.remove("out.tga", dir_fd=folder)

    def test_a_name_of_255_bytes(self):
        self.write("in.txt", TEXT)
        name = "n" * 251 + ".tga"
        self.write(name, OLD)
        before = os.stat(self.path(name)).st_ino
        self.assertRun(["in.txt", name], 0, "Writing 2 x 3 samples\nWrote 36 bytes to %s\n" % name)
        self.assertBytes(name, IMAGE)
        self.assertNotEqual(os.stat(self.path(name)).st_ino, before)
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(["in.txt", name]))


@posix_only
class NoNewFile(ScratchTest):
    """Where the new file cannot be had for want of descriptors (or inodes,
    see FullDisk), the run stops with the reason and touches nothing,
    rather than write the old output in place."""

    @unittest.skipIf(os.environ.get("QUARNEL_SANITIZED"), "the sanitizers' runtime needs descriptors of its own")
    @unittest.skipIf(harness.EMULATED, "qemu-user needs more descriptors to start than the run needs in all")
    def test_short_of_descriptors(self):
        if shutil.which("prlimit") is None:
            self.skipTest("needs prlimit")
        self.write("in.txt", TEXT)
        done = "Writing 2 x 3 samples\nWrote 36 bytes to out.tga\n"
        stopped = "Could not create a new file beside out.tga: Too many open files; nothing was written\n"
        # Each limit from too few to enough: the run is refused somewhere
        # on the way, or stops for want of the new file, and the old output
        # is whole until the limit lets the new one be had.
        for old in (OLD, None):
            said = []
            for limit in range(3, 32):
                if old is not None:
                    self.write("out.tga", old)
                code, out, err = self.run_quarnel("in.txt", "out.tga", prefix=("prlimit", "--nofile=%d" % limit))
                said.append(out)
                if out == console(done):
                    self.assertBytes("out.tga", IMAGE)
                    break
                with self.subTest(limit=limit, old=old):
                    self.assertEqual(sorted(os.listdir(self.dir)), ["in.txt", "out.tga"] if old else ["in.txt"])
                    if old:
                        self.assertBytes("out.tga", old)
            self.assertIn(console(done), said, "a limit that lets the run through")
            self.assertIn(console(stopped), said, "a limit that leaves no descriptor for the new file")
            os.remove(self.path("out.tga"))


@posix_only
@unittest.skipIf(os.environ.get("QUARNEL_SANITIZED"), "LeakSanitizer does not run under strace")
class Sync(ScratchTest):
    """--sync flushes the image before the rename and the folder after it,
    as the system calls of the run show; without it, neither."""

    def calls(self, *args):
        """The run's flushes and renames, in order, as strace saw them."""
        if shutil.which("strace") is None:
            self.skipTest("needs strace")
        self.assertRun(list(args), 0, "", prefix=("strace", "-f", "-qq", "-o", self.path("calls"), "-e",
                                                 "trace=openat,fcntl,dup,fsync,fdatasync,rename,renameat,renameat2"))
        said = self.read("calls").decode()
        os.remove(self.path("calls"))
        if "+++" not in said and "openat" not in said:
            self.skipTest("strace sees nothing here")
        opened, seen = {}, []
        for line in said.splitlines():
            call = line.split(None, 1)[1] if line[:1].isdigit() else line
            if call.startswith("openat(") and "= " in call:
                fd = call.rsplit("= ", 1)[1].split()[0]
                opened[fd] = call.split('"')[1] if '"' in call else "?"
            elif call.startswith("dup(") or (call.startswith("fcntl(") and "DUPFD" in call):
                fd = call.rsplit("= ", 1)[1].split()[0]
                opened[fd] = opened.get(call.split("(", 1)[1].split(",")[0].split(")")[0], "?")
            elif call.startswith(("fsync(", "fdatasync(")):
                fd = call.split("(", 1)[1].split(")", 1)[0]
                name = opened.get(fd, "?")
                seen.append("flush " + ("the new file" if name.endswith(".part") else "the folder" if name == "."
                                        else "the output" if name == "out.tga" else name))
            elif call.startswith("rename"):
                seen.append("rename")
        return seen

    def test_the_image_then_the_rename_then_the_folder(self):
        self.write("in.txt", TEXT)
        for old in (OLD, None):
            with self.subTest(old=old):
                if old is not None:
                    self.write("out.tga", old)
                self.assertEqual(self.calls("-q", "--sync", "in.txt", "out.tga"),
                                 ["flush the new file", "rename", "flush the folder"])
                self.assertBytes("out.tga", IMAGE)
                self.assertEqual(self.calls("-q", "in.txt", "out.tga"), ["rename"])
                os.remove(self.path("out.tga"))

    def test_in_place_the_output_is_flushed(self):
        self.write("in.txt", TEXT)
        self.write("out.tga", OLD)
        os.link(self.path("out.tga"), self.path("other.tga"))
        self.assertEqual(self.calls("-q", "--sync", "in.txt", "out.tga"), ["flush the output"])
        self.assertBytes("other.tga", IMAGE)


@posix_only
class FullDisk(ScratchTest):
    """A disk that fills up, or has no inode left for the new file, leaves
    the old output and nothing else."""

    def convert_on_small_disk(self, mount_options):
        """What a run into disk/out.tga says on a file system mounted with
        `mount_options`, which holds the old output first."""
        self.write("in.txt", grid_text(200, 200))
        os.mkdir(self.path("disk"))
        self.write("old.tga", OLD)
        self.run_on_small_disk('mount -t tmpfs -o %s tmpfs disk || exit 99; cp old.tga disk/out.tga; '
                               '"$0" in.txt disk/out.tga > said; echo $? > status; ls -A disk > listing; '
                               'cp disk/out.tga after.tga' % mount_options)
        self.assertEqual(self.read("status"), b"1\n")
        self.assertEqual(self.read("listing"), b"out.tga\n")
        self.assertBytes("after.tga", OLD)
        return self.read("said")

    def test_small_file_system(self):
        self.assertEqual(self.convert_on_small_disk("size=64k"), b"Writing 200 x 200 samples\n"
                         b"Could not write to disk/out.tga: No space left on device\n")

    def test_no_inode_left(self):
        # The folder and the old output take the two inodes there are.
        self.assertEqual(self.convert_on_small_disk("size=1m,nr_inodes=2"),
                         b"Could not create a new file beside disk/out.tga: No space left on device; "
                         b"nothing was written\n")


@posix_only
class OutputKinds(ScratchTest):
    """What the output is decides how it is written, and what of it is kept."""

    def setUp(self):
        super().setUp()
        self.write("in.txt", TEXT)

    def convert_to(self, name, **kw):
        self.assertRun(["in.txt", name], 0, "Writing 2 x 3 samples\nWrote 36 bytes to %s\n" % name, **kw)

    def test_permission_bits_owner_and_group_are_kept(self):
        self.write("out.tga", OLD)
        os.chmod(self.path("out.tga"), 0o604)
        if os.geteuid() == 0:
            os.chown(self.path("out.tga"), 65534, 65534)
        self.convert_to("out.tga")
        st = os.stat(self.path("out.tga"))
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o604)
        if os.geteuid() == 0:
            self.assertEqual((st.st_uid, st.st_gid), (65534, 65534))
        self.assertBytes("out.tga", IMAGE)

    def test_extended_attributes_are_kept(self):
        # A user's tag, and an ACL that lets user 65534 read.
        acl = linux_acl((0x01, 6), (0x02, 4, 65534), (0x04, 4), (0x10, 4), (0x20, 4))
        self.write("out.tga", OLD)
        kept = {"user.quarnel": b"kept", "system.posix_acl_access": acl}
        for name, value in kept.items():
            try:
                os.setxattr(self.path("out.tga"), name, value)
            except OSError as e:
                self.skipTest("the file system keeps no %s here: %s" % (name, e))
        before = os.stat(self.path("out.tga")).st_ino
        self.convert_to("out.tga")
        self.assertNotEqual(os.stat(self.path("out.tga")).st_ino, before, "a new file renamed over it")
        self.assertEqual({name: os.getxattr(self.path("out.tga"), name) for name in kept}, kept)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("out.tga")).st_mode), 0o644)

    def test_no_acl_where_the_old_file_had_none(self):
        # The folder's default ACL gives every file made in it an ACL of its
        # own, here one that lets user 65534 write; the old file has none,
        # and its permission bits alone say who may write it.
        os.mkdir(self.path("sub"))
        self.write("sub/out.tga", OLD)
        os.chmod(self.path("sub/out.tga"), 0o660)
        try:
            os.setxattr(self.path("sub"), "system.posix_acl_default",
                        linux_acl((0x01, 6), (0x02, 6, 65534), (0x04, 4), (0x10, 6), (0x20, 0)))
        except OSError as e:
            self.skipTest("the file system keeps no ACLs here: %s" % e)
        self.convert_to("sub/out.tga")
        self.assertNotIn("system.posix_acl_access", os.listxattr(self.path("sub/out.tga")))
        self.assertEqual(stat.S_IMODE(os.stat(self.path("sub/out.tga")).st_mode), 0o660)
        self.assertBytes("sub/out.tga", IMAGE)

    @unittest.skipIf(os.geteuid() != 0, "needs two other users")
    def test_another_users_file_keeps_its_owner(self):
        # The run may write the file but not give a new one its owner: the
        # file is written in place rather than change hands.
        self.write("out.tga", OLD)
        os.chmod(self.path("out.tga"), 0o666)
        os.chown(self.path("out.tga"), 65534, 65534)
        self.convert_to("out.tga", prefix=("setpriv", "--reuid=65533", "--regid=65533", "--clear-groups"))
        st = os.stat(self.path("out.tga"))
        self.assertEqual((st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)), (65534, 65534, 0o666))
        self.assertBytes("out.tga", IMAGE)
        self.assertEqual(sorted(os.listdir(self.dir)), ["in.txt", "out.tga"])

    def test_a_new_output_gets_the_usual_mode(self):
        self.convert_to("out.tga")
        mask = os.umask(0)
        os.umask(mask)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("out.tga")).st_mode), 0o666 & ~mask)

    def test_a_symbolic_link_stays_a_link(self):
        os.mkdir(self.path("sub"))
        self.write("sub/real.tga", OLD)
        os.symlink("sub/real.tga", self.path("link.tga"))
        os.symlink("link.tga", self.path("chain.tga"))
        self.convert_to("chain.tga")
        self.assertEqual(os.readlink(self.path("chain.tga")), "link.tga")
        self.assertEqual(os.readlink(self.path("link.tga")), "sub/real.tga")
        self.assertBytes("sub/real.tga", IMAGE)
        self.assertEqual(sorted(os.listdir(self.path("sub"))), ["real.tga"])

    def test_a_link_to_no_file(self):
        os.symlink("made.tga", self.path("link.tga"))
        self.write("bad.asc", "ncols 2\nnrows x\n")
        self.assertRun(["bad.asc", "link.tga"], 1,
                       "Line 2: nrows needs a number after it on the same line; nothing was written\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["bad.asc", "in.txt", "link.tga"])
        self.convert_to("link.tga")
        self.assertEqual(os.readlink(self.path("link.tga")), "made.tga")
        self.assertBytes("made.tga", IMAGE)

    def test_a_file_mounted_on_the_name(self):
        # A file bound onto the output's name, as a container is given one,
        # cannot be renamed over (EBUSY): it is written in place.
        if shutil.which("unshare") is None:
            self.skipTest("needs unshare")
        self.write("outside.tga", OLD)
        self.write("out.tga", b"")
        script = 'mount --bind outside.tga out.tga || exit 99; "$@" in.txt out.tga > said; echo $? > status'
        namespace = ["unshare", "--mount"] if os.geteuid() == 0 else ["unshare", "--user", "--map-root-user", "--mount"]
        p = subprocess.run(namespace + ["sh", "-c", script, "sh"] + harness.RUNNER + harness.PROGRAM, cwd=self.dir,
                           stderr=subprocess.PIPE)
        if p.returncode != 0:
            self.skipTest("cannot mount a file here: %s" % p.stderr.decode(errors="replace").strip())
        self.assertEqual((self.read("status"), self.read("said")), (b"0\n", console(
            "Writing 2 x 3 samples\nWrote 36 bytes to out.tga\n")))
        self.assertBytes("outside.tga", IMAGE)
        self.assertEqual(sorted(os.listdir(self.dir)), ["in.txt", "out.tga", "outside.tga", "said", "status"])

    def test_a_folder_that_takes_no_new_file(self):
        # Written in place, as the user may write the file but not the
        # folder; and said, even by a quiet run, as it is what an interrupt
        # then costs.
        os.mkdir(self.path("locked"))
        self.write("locked/out.tga", OLD)
        os.chmod(self.path("locked/out.tga"), 0o666)
        os.chmod(self.path("locked"), 0o555)
        in_place = ("locked/out.tga is written in place, as its folder takes no new file (Permission denied): "
                    "a run stopped before the end leaves it partial\n")
        try:
            for quiet in ([], ["-q"]):
                with self.subTest(quiet=quiet):
                    self.write("locked/out.tga", OLD)
                    said = in_place if quiet else in_place + "Writing 2 x 3 samples\nWrote 36 bytes to locked/out.tga\n"
                    self.assertRun(quiet + ["in.txt", "locked/out.tga"], 0, said, prefix=as_nobody())
                    self.assertBytes("locked/out.tga", IMAGE)
                    self.assertEqual(os.listdir(self.path("locked")), ["out.tga"])
            self.assertRun(["in.txt", "locked/new.tga"], 1, "Could not open output file\n", prefix=as_nobody())
        finally:
            os.chmod(self.path("locked"), 0o755)

    def test_a_fifo_is_written_directly(self):
        os.mkfifo(self.path("out.fifo"))
        got = []

        def read_all():
            with open(self.path("out.fifo"), "rb") as f:
                got.append(f.read())

        t = threading.Thread(target=read_all)
        t.start()
        self.convert_to("out.fifo")
        t.join()
        self.assertEqual(got[0].hex(" "), IMAGE.hex(" "))
        self.assertEqual(sorted(os.listdir(self.dir)), ["in.txt", "out.fifo"])

    def test_a_terminal_by_any_name_is_refused(self):
        refusal = "Standard output is a terminal; send the image to a file or a pipe\n"
        master, slave = os.openpty()
        try:
            self.assertRun(["in.txt", os.ttyname(slave)], 1, refusal)
            p = subprocess.run(harness.PROGRAM + ["in.txt", "/dev/stdout"], cwd=self.dir, stdout=slave,
                               stderr=subprocess.PIPE, timeout=20)
            self.assertEqual(p.returncode, 1)
            # The terminal got the refusal and nothing of an image.
            said = b""
            while select.select([master], [], [], 0.5)[0]:
                said += os.read(master, 4096)
            self.assertEqual(said.replace(b"\r\n", b"\n"), refusal.encode())
        finally:
            os.close(master)
            os.close(slave)


if __name__ == "__main__":
    harness.main()
