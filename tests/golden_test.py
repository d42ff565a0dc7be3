"""Holds whole runs to recorded digests: a fixed set of inputs (the
examples, a grid with a header, texts with faults, a float DEM, a text
large enough for several chunks) times the formats and the main options.
Each digest covers the exit status, both console streams (line ends as
LF) and the image's bytes, so that a change meant to move code and nothing
else is seen to change nothing.

  golden_test.py PROGRAM [unittest arguments]
  golden_test.py PROGRAM --record   rewrites golden_digests.txt from PROGRAM

A digest changes only with a change of behaviour that is meant: record
anew then, and say so in the commit.
"""
import hashlib
import os
import sys
import unittest

import harness
from harness import NEWLINE, ScratchTest

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "examples")
DIGESTS = os.path.join(HERE, "golden_digests.txt")


def lcg(seed):
    """Numbers that every platform and interpreter make alike."""
    state = seed
    while True:
        state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        yield state >> 33


def plain_grid(rows, columns, seed, separator=" "):
    numbers = lcg(seed)
    lines = ["%d %d" % (rows, columns)]
    for _ in range(rows):
        lines.append(separator.join(str(next(numbers) % 65536) for _ in range(columns)))
    return "\n".join(lines) + "\n"


def float_dem(rows, columns, seed):
    numbers = lcg(seed)
    lines = ["ncols %d" % columns, "nrows %d" % rows, "xllcorner 100.5", "yllcorner -20",
             "cellsize 30", "NODATA_value -9999"]
    for r in range(rows):
        cells = []
        for c in range(columns):
            n = next(numbers)
            if (r * columns + c) % 97 == 13:
                cells.append("-9999")
            else:
                cells.append("%.6g" % (-500 + (n % 5000000) / 1000.0))
        lines.append(" ".join(cells))
    return "\n".join(lines) + "\n"


def matrix(rows, columns, seed, separator, cell="%d"):
    """A matrix's text: no dimensions, its lines the rows."""
    numbers = lcg(seed)
    return "".join(separator.join(cell % (next(numbers) % 65536) for _ in range(columns)) + "\n"
                   for _ in range(rows))


INPUTS = {
    "heightmap": open(os.path.join(EXAMPLES, "heightmap.txt"), "rb").read().decode(),
    "two-by-three": open(os.path.join(EXAMPLES, "two-by-three.txt"), "rb").read().decode(),
    "header": "ncols 4\nnrows 3\nxllcorner 100.5\nyllcorner -20\ncellsize 30\nNODATA_value -9999\n"
              "-400 0 12.5 4000\n-9999 -9999.0 1e3 -2.5E-1\n0.05 65135 -0 7\n",
    "stray": "3 4\n1 2 3 4\n5 6 x 8\n9 10 11 12\n",
    "short": "3 4\n1 2 3 4\n5 6\n",
    "range": "2 3\n1 70000 -5\n65535 0 65536\n",
    "no-rows": "hello\n",
    "large": plain_grid(700, 1100, 7),
    "tabs-crlf": plain_grid(300, 900, 11, "\t").replace("\n", "\r\n"),
    "dem": float_dem(400, 600, 3),
    "matrix-csv": matrix(700, 1100, 7, ","),
    "matrix-decimal": matrix(200, 300, 5, " ", "%.18e"),
    "matrix-ragged": "1 2 3\n4 5\n6 7 8\n",
}

# (name, input, options before the paths, output name or "-")
CASES = []
for fmt, ext in (("tga", "tga"), ("png", "png"), ("raw", "raw")):
    f = ["--format", fmt] if fmt != "tga" else []
    for name in ("heightmap", "two-by-three", "stray", "short", "range", "no-rows", "large", "tabs-crlf"):
        CASES.append(("%s-%s" % (name, fmt), name, f, "out." + ext))
    for threads in ("1", "2", "5"):
        CASES.append(("large-%s-threads-%s" % (fmt, threads), "large", f + ["--threads", threads], "out." + ext))
    CASES.append(("large-%s-stdout" % fmt, "large", f, "-"))
    CASES.append(("heightmap-%s-quiet" % fmt, "heightmap", f + ["-q"], "out." + ext))
    CASES.append(("header-%s-offset" % fmt, "header", f + ["--offset", "400"], "out." + ext))
    CASES.append(("header-%s-plain" % fmt, "header", f, "out." + ext))
    CASES.append(("dem-%s-offset" % fmt, "dem", f + ["--offset", "600"], "out." + ext))
    CASES.append(("dem-%s-scale" % fmt, "dem", f + ["--scale", "10", "--offset", "5000"], "out." + ext))
    CASES.append(("dem-%s-fit" % fmt, "dem", f + ["--fit"], "out." + ext))
    CASES.append(("dem-%s-fit-threads-1" % fmt, "dem", f + ["--fit", "--threads", "1"], "out." + ext))
    CASES.append(("dem-%s-fit-range" % fmt, "dem", f + ["--fit-range", "-1000:5000"], "out." + ext))
    CASES.append(("dem-%s-nodata-void" % fmt, "dem", f + ["--offset", "600", "--nodata", "-9999", "--void", "7"],
                  "out." + ext))
    CASES.append(("dem-%s-clamp" % fmt, "dem", f + ["--offset", "0"], "out." + ext))
    CASES.append(("plain-%s-values" % fmt, "large", f + ["--offset", "0"], "out." + ext))
    for name in ("matrix-csv", "matrix-decimal", "matrix-ragged"):
        CASES.append(("%s-%s" % (name, fmt), name, f + ["--matrix"], "out." + ext))
    CASES.append(("matrix-csv-%s-stdout" % fmt, "matrix-csv", f + ["--matrix"], "-"))
CASES.append(("heightmap-tga-footer", "heightmap", ["--footer"], "out.tga"))
CASES.append(("heightmap-png-level-6", "heightmap", ["--format", "png", "--png-level", "6"], "out.png"))
CASES.append(("heightmap-png-level-0", "heightmap", ["--format", "png", "--png-level", "0"], "out.png"))


def digest_of(status, out, err, image):
    h = hashlib.sha256()
    for part in (str(status).encode(), out.replace(NEWLINE, b"\n"), err.replace(NEWLINE, b"\n"), image):
        h.update(len(part).to_bytes(8, "little"))
        h.update(part)
    return h.hexdigest()


def run_case(test, name, input_name, options, output):
    path = test.write(input_name + ".txt", INPUTS[input_name])
    if output == "-":
        with open(path, "rb") as stdin:
            status, out, err = test.run_quarnel(*options, "-", "-", stdin=stdin)
        image, out = out, b""
    else:
        status, out, err = test.run_quarnel(*options, input_name + ".txt", output)
        image = test.read(output) if os.path.exists(test.path(output)) else b"(none)"
        os.path.exists(test.path(output)) and os.remove(test.path(output))
    return digest_of(status, out, err, image)


def recorded():
    digests = {}
    with open(DIGESTS) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                name, digest = line.split()
                digests[name] = digest
    return digests


def available(options):
    return os.environ.get("QUARNEL_PNG", "1") != "0" or "png" not in options


class Golden(ScratchTest):
    def test_every_case_as_recorded(self):
        digests = recorded()
        for name, input_name, options, output in CASES:
            if not available(options):
                continue
            with self.subTest(name):
                self.assertIn(name, digests, "no digest recorded")
                self.assertEqual(run_case(self, name, input_name, options, output), digests[name],
                                 "%s %s differs from the recorded run" % (" ".join(options), input_name))


class Recorder(ScratchTest):
    def record(self):
        with open(DIGESTS, "w") as f:
            f.write("# Written by golden_test.py --record; see its opening comment.\n")
            for name, input_name, options, output in CASES:
                f.write("%s %s\n" % (name, run_case(self, name, input_name, options, output)))


if __name__ == "__main__":
    if "--record" in sys.argv:
        sys.argv.remove("--record")
        harness.PROGRAM.append(os.path.abspath(sys.argv[1]))
        result = unittest.TextTestRunner().run(Recorder("record"))
        sys.exit(0 if result.wasSuccessful() else 1)
    harness.main()
