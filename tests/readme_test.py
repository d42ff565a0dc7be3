"""The README's examples, run as a reader of it would run them: in a scratch
copy of the clone (the program under test as build/quarnel, the examples
beside it), each command as written.

    readme_test.py PROGRAM SOURCE_DIR [unittest arguments]

What counts as an example:
- A session: a fenced block whose first line begins with "$ ". Each "$ "
  line is a command, the lines under it what it prints, standard output
  and standard error together as a terminal shows them. The sessions run
  in order in the one folder, each in one shell, so that "$ echo $?" shows
  the status of the command before it. A command exits 0 unless the next
  command of its session is "echo $?", which then says how it exits.
- A command to copy: a fenced ```sh block. Its lines build, install or
  measure, which the test cannot do here; the steps of them that run the
  converter (an "&&" step beginning with ./build/quarnel) are run and must
  exit 0, and the README's test command must be the one CI runs.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

PROGRAM = SOURCE = None
IN_CI = bool(os.environ.get("CI"))
MARKER = "--- end of command, status "


def fenced_blocks(text):
    """(info string, body) of each fenced block, in order."""
    return re.findall(r"^```(\S*)\n(.*?)^```$", text, re.M | re.S)


def sessions(text):
    return [body for info, body in fenced_blocks(text) if body.startswith("$ ")]


def commands_of(session):
    """(command, what it prints) for each "$ " line of a session."""
    return re.findall(r"^\$ (.*)\n((?:(?!\$ ).*\n)*)", session, re.M)


def copied_commands(text):
    return [line for info, body in fenced_blocks(text) if info == "sh" for line in body.splitlines()]


def converter_steps(line):
    steps = [step.split("#", 1)[0].strip() for step in line.split("&&")]
    return [step for step in steps if step.startswith("./build/quarnel")]


def programs_of(session):
    return [part.split()[0] for command, _ in commands_of(session) for part in command.split("|")]


def tools_missing(session):
    """The programs a session calls that are not installed here; CI installs
    them all, so there a missing one fails."""
    return [name for name in programs_of(session)
            if not name.startswith("./") and name not in ("echo", "quarnel") and shutil.which(name) is None]


def run_session(folder, session):
    """Runs a session's commands in one shell; [(status, what it printed)]."""
    commands = commands_of(session)
    script = "".join('%s\n__status=$?; echo "%s$__status"; (exit $__status)\n' % (c, MARKER) for c, _ in commands)
    p = subprocess.run(["sh", "-c", script], cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       text=True, timeout=300)
    parts = re.split("^%s(\\d+)\n" % re.escape(MARKER), p.stdout, flags=re.M)
    said, statuses = parts[0::2], [int(s) for s in parts[1::2]]
    return list(zip(statuses, said))


class ScratchClone(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="quarnel-readme-")
        self.dir = self._dir.name
        os.mkdir(os.path.join(self.dir, "build"))
        os.symlink(PROGRAM, os.path.join(self.dir, "build", "quarnel"))
        shutil.copytree(os.path.join(SOURCE, "examples"), os.path.join(self.dir, "examples"))
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
            self.readme = f.read()

    def tearDown(self):
        self._dir.cleanup()


class Sessions(ScratchClone):
    def test_sessions_print_and_exit_as_shown(self):
        found = sessions(self.readme)
        self.assertGreaterEqual(len(found), 5)
        for session in found:
            # A reader who has only built it has no quarnel on the PATH, and
            # one who has installed it may have another build there.
            self.assertNotIn("quarnel", programs_of(session), "the examples run ./build/quarnel:\n" + session)
            if os.environ.get("QUARNEL_PNG") == "0" and re.search(r"--format png|\.png\b|\.gz\b", session):
                continue
            missing = tools_missing(session)
            if missing:
                with self.subTest(session=session.splitlines()[0]):
                    if IN_CI:
                        self.fail("not installed: " + ", ".join(missing))
                    self.skipTest("not installed: " + ", ".join(missing))
                continue
            commands = commands_of(session)
            results = run_session(self.dir, session)
            self.assertEqual(len(results), len(commands), session)
            for i, ((command, expected), (status, said)) in enumerate(zip(commands, results)):
                with self.subTest(command=command):
                    self.assertEqual(said, expected)
                    shown = i + 1 < len(commands) and commands[i + 1][0] == "echo $?"
                    if not shown:
                        self.assertEqual(status, 0, "exits %d, and no echo $? says so" % status)


class CopiedCommands(ScratchClone):
    def test_conversions_in_the_set_up_run(self):
        steps = [step for line in copied_commands(self.readme) for step in converter_steps(line)]
        self.assertTrue(steps)
        for step in steps:
            with self.subTest(step=step):
                p = subprocess.run(["sh", "-c", step], cwd=self.dir, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True)
                self.assertEqual(p.returncode, 0, p.stdout)

    def test_the_test_command_is_the_one_ci_runs(self):
        with open(os.path.join(SOURCE, ".ci", "run")) as f:
            ci = f.read().splitlines()
        tests = [line for line in copied_commands(self.readme) if "ctest --test-dir build " in line]
        self.assertTrue(tests)
        for line in tests:
            self.assertTrue(line in ci, line + "\nis not a line of .ci/run")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    PROGRAM, SOURCE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
