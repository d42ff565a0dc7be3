"""Holds every include under src/ to the table of layers in src/layers.txt:
a file includes its own folder and the folders its folder may use, and
names the folder of each header it includes.

  layers_test.py SOURCE_DIR
"""
import os
import re
import sys
import unittest

SOURCE = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def read_table(path):
    table = {}
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                folder, below = line.split(":", 1)
                table[folder.strip()] = set(below.split())
    return table


def wrong_includes(src, table):
    """(file, include, why) for each include that goes against the table."""
    wrong = []
    for folder in sorted(os.listdir(src)):
        if not os.path.isdir(os.path.join(src, folder)):
            continue
        if folder not in table:
            wrong.append((folder + "/", "", "a folder the table does not name"))
            continue
        allowed = table[folder] | {folder}
        for name in sorted(os.listdir(os.path.join(src, folder))):
            if not name.endswith((".h", ".cpp")):
                continue
            with open(os.path.join(src, folder, name), encoding="utf-8") as f:
                text = f.read()
            for included in INCLUDE.findall(text):
                if "/" not in included:
                    wrong.append((folder + "/" + name, included, "names no folder"))
                elif included.split("/", 1)[0] not in allowed:
                    wrong.append((folder + "/" + name, included, "%s may not include %s" %
                                  (folder, included.split("/", 1)[0])))
                elif not os.path.exists(os.path.join(src, included)):
                    wrong.append((folder + "/" + name, included, "no such header"))
    return wrong


class Layers(unittest.TestCase):
    def test_every_include_goes_down(self):
        src = os.path.join(SOURCE, "src")
        wrong = wrong_includes(src, read_table(os.path.join(src, "layers.txt")))
        self.assertEqual(wrong, [], "\n".join("%s: %s (%s)" % w for w in wrong))

    def test_the_table_goes_down(self):
        # A folder used by one that it uses back would make the layers a
        # circle; so would a name the table does not define.
        table = read_table(os.path.join(SOURCE, "src", "layers.txt"))
        for folder, below in table.items():
            for other in below:
                self.assertIn(other, table, "%s names %s" % (folder, other))
                self.assertNotIn(folder, table[other], "%s and %s use each other" % (folder, other))


if __name__ == "__main__":
    unittest.main(verbosity=2)
