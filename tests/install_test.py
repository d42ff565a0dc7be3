"""Installing and packaging: `cmake --install` and `cpack -G DEB` put the
binary and the manual page where a Unix user looks for them, the manual
renders without warnings, and its examples say what the program says.

    install_test.py BUILD_DIR SOURCE_DIR
"""
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

BUILD = SOURCE = None
IN_CI = bool(os.environ.get("CI"))


def need(tool):
    """A missing tool skips the test here, and fails it in CI, which
    installs every tool the tests use."""
    if shutil.which(tool) is None:
        if IN_CI:
            raise AssertionError(tool + " is not installed")
        raise unittest.SkipTest(tool + " is not installed")


def files_under(root):
    found = []
    for folder, _, names in os.walk(root):
        found += [os.path.relpath(os.path.join(folder, n), root) for n in names]
    return sorted(found)


class Scratch(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="quarnel-install-")
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def convert_example(self, binary):
        out = os.path.join(self.dir, "example.tga")
        p = subprocess.run([binary, os.path.join(SOURCE, "examples", "two-by-three.txt"), out],
                           stdout=subprocess.PIPE, text=True)
        self.assertEqual((p.returncode, p.stdout), (0, "Writing 2 x 3 samples\nWrote 36 bytes to %s\n" % out))


class Install(Scratch):
    def test_install_puts_binary_and_manual(self):
        prefix = os.path.join(self.dir, "prefix")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
        self.assertEqual(files_under(prefix), ["bin/quarnel", "share/doc/quarnel/changelog.gz",
                                               "share/doc/quarnel/copyright", "share/man/man1/quarnel.1.gz"])
        self.assertTrue(os.access(os.path.join(prefix, "bin", "quarnel"), os.X_OK))
        self.convert_example(os.path.join(prefix, "bin", "quarnel"))


class Package(Scratch):
    def test_debian_package_holds_binary_and_manual(self):
        need("dpkg-deb")
        need("dpkg-shlibdeps")
        subprocess.run(["cpack", "-G", "DEB", "-B", self.dir, "--config", os.path.join(BUILD, "CPackConfig.cmake")],
                       check=True, stdout=subprocess.DEVNULL)
        debs = [n for n in os.listdir(self.dir) if n.endswith(".deb")]
        self.assertEqual(len(debs), 1, debs)
        deb = os.path.join(self.dir, debs[0])
        root = os.path.join(self.dir, "root")
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        self.assertEqual(files_under(root), ["usr/bin/quarnel", "usr/share/doc/quarnel/changelog.gz",
                                             "usr/share/doc/quarnel/copyright", "usr/share/man/man1/quarnel.1.gz"])
        fields = subprocess.run(["dpkg-deb", "-f", deb, "Package", "Depends"], check=True, stdout=subprocess.PIPE,
                                text=True).stdout
        self.assertIn("Package: quarnel", fields)
        self.assertIn("libc6", fields)
        self.convert_example(os.path.join(root, "usr", "bin", "quarnel"))
        # The package, the program and the changelog's newest entry name one
        # version: a bump that misses one of them shows here.
        version = subprocess.run(["dpkg-deb", "-f", deb, "Version"], check=True, stdout=subprocess.PIPE,
                                 text=True).stdout.strip()
        said = subprocess.run([os.path.join(root, "usr", "bin", "quarnel"), "--version"], check=True,
                              stdout=subprocess.PIPE, text=True).stdout
        with gzip.open(os.path.join(root, "usr", "share", "doc", "quarnel", "changelog.gz"), "rt") as f:
            newest = re.match(r"quarnel \(([^)]*)\)", f.readline())
        self.assertEqual((said, newest and newest.group(1)), ("quarnel %s\n" % version, version))
        # Debian's own checker finds no error in it.
        need("lintian")
        p = subprocess.run(["lintian", "--tag-display-limit", "0", deb], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
        errors = [line for line in p.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [])


class Manual(Scratch):
    page = None
    marker = "--- end of command ---"

    def setUp(self):
        super().setUp()
        with open(os.path.join(SOURCE, "man", "quarnel.1")) as f:
            self.page = f.read()

    def test_renders_without_warnings(self):
        need("mandoc")
        p = subprocess.run(["mandoc", "-T", "lint", "-W", "style", os.path.join(SOURCE, "man", "quarnel.1")],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual((p.returncode, p.stdout), (0, ""))

    def test_examples_say_what_the_program_says(self):
        # The page as a reader sees it, since roff escapes are not the
        # shell's: each indented block of EXAMPLES is a shell session, its
        # "$ " lines run in order in one folder, the lines under them what
        # they print.
        need("mandoc")
        rendered = subprocess.run(["mandoc", "-T", "utf8", "-O", "width=200", os.path.join(SOURCE, "man", "quarnel.1")],
                                  check=True, stdout=subprocess.PIPE, text=True).stdout
        rendered = re.sub(".\b", "", rendered)
        examples = rendered[rendered.index("\nEXAMPLES\n"):rendered.index("\nDIAGNOSTICS\n")]
        blocks = [textwrap.dedent(b) for b in re.findall(r"((?:^ {8,}\S.*\n)+)", examples, re.M)]
        self.assertGreaterEqual(len(blocks), 3)
        env = dict(os.environ, PATH=os.path.dirname(os.path.join(BUILD, "quarnel")) + os.pathsep + os.environ["PATH"])
        for block in blocks:
            commands = re.findall(r"^\$ (.*)\n((?:(?!\$ ).*\n)*)", block, re.M)
            self.assertTrue(commands, block)
            # One shell for the block, so that `echo $?` sees the command
            # before it; a marker after each command splits what they print.
            script = "".join('%s\n__status=$?; echo "%s"; (exit $__status)\n' % (c, self.marker) for c, _ in commands)
            p = subprocess.run(["sh", "-c", script], cwd=self.dir, env=env, stdout=subprocess.PIPE, text=True)
            said = p.stdout.split(self.marker + "\n")
            for (command, expected), got in zip(commands, said):
                # A build without zlib writes no PNG and reads no gzip.
                if os.environ.get("QUARNEL_PNG") == "0" and re.search(r"--format png|\.png\b|\.gz\b", command):
                    continue
                with self.subTest(command=command):
                    self.assertEqual(got, expected)


class Readme(Scratch):
    def test_threads_described_as_the_help_describes_them(self):
        # The help's line is the README's row, which goes on to say more.
        help_text = subprocess.run([os.path.join(BUILD, "quarnel"), "--help"], check=True, stdout=subprocess.PIPE,
                                   text=True).stdout
        described = re.search(r"^  --threads N +(.*(?:\n {18}\S.*)*)", help_text, re.M).group(1)
        with open(os.path.join(SOURCE, "README.md")) as f:
            row = re.search(r"^\| `--threads N` \| (.*) \|$", f.read(), re.M).group(1)
        self.assertTrue(row.startswith(" ".join(described.split())), (described, row))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    BUILD, SOURCE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
