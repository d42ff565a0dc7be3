"""The README's option tables and the manual's option list and synopsis
hold the options that `quarnel --help` lists, no more and no fewer, each
with a value where it takes one. The help is made from the table the
parser reads, so this holds the documents to the parser.

  option_docs_test.py PROGRAM SOURCE_DIR [unittest arguments]
"""
import os
import re
import sys
import unittest

import harness

SOURCE = sys.argv.pop(2) if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..")

# "  -h, --help      show ...", "  --format F      the ...": an option's
# first line of the help; its further lines begin with spaces alone.
HELP_LINE = re.compile(r"^  (?:(-\w), )?(--[\w-]*)(?: (\S+))?(?:  |$)")
# A README table row whose first cell is options alone: `-h`, `--help`.
README_CELL = re.compile(r"^`-[^`]*`(?:, `-[^`]*`)*$")


def help_options(text):
    """{long name: (short name or None, value name or None)} from the help."""
    found = {}
    for line in text.replace("\r\n", "\n").splitlines():
        m = HELP_LINE.match(line)
        if m:
            found[m.group(2)] = (m.group(1), m.group(3))
    return found


def readme_options(text):
    """The same from every README table whose rows are all options, as
    `-h`, `--help` or `--format F` in the first cell."""
    found = {}
    tables, table = [], []
    for line in text.splitlines() + [""]:
        if line.startswith("|"):
            table.append(line)
        elif table:
            tables.append(table)
            table = []
    for table in tables:
        cells = [row.strip("|").split("|")[0].strip() for row in table[2:]]
        if not cells or not all(README_CELL.match(c) for c in cells):
            continue
        for cell in cells:
            names = re.findall(r"`([^`]*)`", cell)
            short = next((n for n in names if not n.startswith("--")), None)
            long_name, _, value = next(n for n in names if n.startswith("--")).partition(" ")
            found[long_name] = (short, value or None)
    return found


def man_words(line):
    """The options of an mdoc line, as {name: takes a value}: `Fl \\-format
    Ar f`, `Fl h , Fl \\-help`, `Fl hqV` (three short options)."""
    words = line.replace("\\-", "-").split()
    found, last = {}, None
    for k, word in enumerate(words):
        if word == "Fl" and k + 1 < len(words):
            flag = words[k + 1]
            names = ["-" + c for c in flag] if re.fullmatch(r"[A-Za-z]{2,}", flag) else ["-" + flag]
            for name in names:
                found[name] = False
            last = names[-1]
        elif word == "Ar" and last is not None:
            found[last] = True
    return found


def man_options(text):
    """({name: takes a value} of the SYNOPSIS, the same of the option
    list): the list is every .Bl whose items all begin with Fl."""
    lines = text.splitlines()
    synopsis, in_synopsis = {}, False
    for line in lines:
        if line.startswith(".Sh"):
            in_synopsis = line.split(None, 1)[1:] == ["SYNOPSIS"]
        elif in_synopsis and line.startswith(".Op"):
            synopsis.update(man_words(line))
    listed, stack = {}, []
    for line in lines:
        if line.startswith(".Bl"):
            stack.append([])
        elif line.startswith(".El") and stack:
            items = stack.pop()
            if items and all(item.split()[1:2] == ["Fl"] for item in items):
                for item in items:
                    listed.update(man_words(item))
        elif line.startswith(".It") and stack:
            stack[-1].append(line)
    return synopsis, listed


def names_and_values(options):
    """{name: takes a value} for the help's options, short names too."""
    found = {}
    for long_name, (short, value) in options.items():
        found[long_name] = value is not None
        if short is not None:
            found[short] = value is not None
    return found


class OptionDocuments(harness.ScratchTest):
    def setUp(self):
        super().setUp()
        code, out, _ = self.run_quarnel("--help")
        self.assertEqual(code, 0)
        self.help = help_options(out.decode())
        # --help, --format, --fit-range, --: the shapes the help has.
        for name in ("--help", "--format", "--fit-range", "--"):
            self.assertIn(name, self.help)

    def test_the_readme_tables(self):
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
            readme = readme_options(f.read())
        self.assertEqual(readme, self.help, "README option rows (long: (short, value)) against quarnel --help")

    def test_the_manual(self):
        with open(os.path.join(SOURCE, "man", "quarnel.1"), encoding="utf-8") as f:
            synopsis, listed = man_options(f.read())
        self.assertEqual(listed, names_and_values(self.help),
                         "the manual's option list ({name: takes a value}) against quarnel --help")
        # The synopsis names an option by its short name when it has one.
        shortest = {short or long_name: value is not None for long_name, (short, value) in self.help.items()}
        self.assertEqual(synopsis, shortest, "the manual's SYNOPSIS ({name: takes a value}) against quarnel --help")


if __name__ == "__main__":
    harness.main()
