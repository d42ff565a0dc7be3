"""End-to-end tests of --tiles: held to the untiled image of the same run,
every tile is its window of the whole, sample for sample (a PNG decoded by
Pillow, raw and TGA compared as bytes), neighbours sharing their edge, in
every format, on grid and tile shapes that include one tile, one tile
column and one tile row, on one thread and on many; one mapping for the
whole grid; a size the tiles do not divide, standard output and a tile
that cannot be replaced refused with nothing written; the old set kept
whole by a failure or a signal, and no new file left."""
import gzip
import os
import signal
import stat
import subprocess
import time
import unittest

import harness
from harness import console, ScratchTest, UNDER_WINE

IN_CI = bool(os.environ.get("CI"))
PNG_BUILT = os.environ.get("QUARNEL_PNG", "1") == "1"
posix_only = unittest.skipIf(UNDER_WINE, "needs a POSIX system")

try:
    from PIL import Image
except ImportError:  # a skip on a developer's machine, a failure in CI
    Image = None

FORMATS = ["tga", "raw"] + (["png"] if PNG_BUILT else [])
ENDINGS = {"tga": ".tga", "raw": ".r16", "png": ".png"}


def samples_of(rows, columns, seed=1):
    """Samples that differ from each neighbour in both bytes, so that a
    window one off, or a row or column left out, cannot pass."""
    return [(r * 40503 + c * 2654435 + seed * 977) % 65536 for r in range(rows) for c in range(columns)]


def grid_text(rows, columns, samples):
    return "%d %d\n" % (rows, columns) + "".join(
        " ".join(map(str, samples[r * columns:(r + 1) * columns])) + "\n" for r in range(rows))


def tile_extent(samples, tiles):
    return (samples - 1) // tiles + 1


def decoded(path, fmt, rows, columns):
    """The samples of an image file, top row first."""
    with open(path, "rb") as f:
        data = f.read()
    if fmt == "tga":
        body = data[18:18 + 3 * rows * columns]
        return [body[k + 1] | body[k + 2] << 8 for k in range(0, len(body), 3)]
    if fmt == "raw":
        return [data[k] | data[k + 1] << 8 for k in range(0, len(data), 2)]
    if Image is None:
        raise unittest.SkipTest("needs Pillow")
    with Image.open(path) as image:
        image.load()
        if image.size != (columns, rows):
            raise AssertionError("%s is %s, not %d x %d" % (path, image.size, columns, rows))
        return list(image.getdata())


def window(samples, columns, row0, column0, rows, tile_columns):
    return [samples[(row0 + r) * columns + column0 + c] for r in range(rows) for c in range(tile_columns)]


def tga_window(whole, columns, row0, column0, rows, tile_columns):
    """The TGA of a window, built from the whole TGA's header and pixels."""
    head = bytearray(whole[:18])
    head[12:16] = bytes([tile_columns & 0xFF, tile_columns >> 8, rows & 0xFF, rows >> 8])
    body = b"".join(whole[18 + 3 * ((row0 + r) * columns + column0):][:3 * tile_columns] for r in range(rows))
    return bytes(head) + body


def raw_window(whole, columns, row0, column0, rows, tile_columns):
    return b"".join(whole[2 * ((row0 + r) * columns + column0):][:2 * tile_columns] for r in range(rows))


class TilesTestCase(ScratchTest):
    def tiles_equal_windows(self, fmt, rows, columns, across, down, options=(), text_name="in.txt"):
        """Runs the whole image and the tiles of the same options, and holds
        every tile to its window of the whole; returns what the tiled run
        printed."""
        ending = ENDINGS[fmt]
        options = list(options) + ["--format", fmt]
        code, _, _ = self.run_quarnel(*options, text_name, "whole" + ending)
        self.assertIn(code, (0, 1))
        code_tiled, out, _ = self.run_quarnel(*(options + ["--tiles", "%dx%d" % (across, down)]), text_name,
                                              "land" + ending)
        self.assertEqual(code_tiled, code, out)
        tile_rows, tile_columns = tile_extent(rows, down), tile_extent(columns, across)
        with open(self.path("whole" + ending), "rb") as f:
            whole = f.read()
        samples = decoded(self.path("whole" + ending), fmt, rows, columns)
        tiles = {}
        for y in range(down):
            for x in range(across):
                name = "land_x%d_y%d%s" % (x, y, ending)
                row0, column0 = y * (tile_rows - 1), x * (tile_columns - 1)
                got = decoded(self.path(name), fmt, tile_rows, tile_columns)
                self.assertEqual(got, window(samples, columns, row0, column0, tile_rows, tile_columns), name)
                if fmt == "tga":
                    self.assertBytes(name, tga_window(whole, columns, row0, column0, tile_rows, tile_columns))
                if fmt == "raw":
                    self.assertBytes(name, raw_window(whole, columns, row0, column0, tile_rows, tile_columns))
                tiles[x, y] = got
        # The edges that neighbours share are the same samples.
        for (x, y), got in tiles.items():
            if (x + 1, y) in tiles:
                right = tiles[x + 1, y]
                self.assertEqual([got[r * tile_columns + tile_columns - 1] for r in range(tile_rows)],
                                 [right[r * tile_columns] for r in range(tile_rows)], "edge x%d/x%d" % (x, x + 1))
            if (x, y + 1) in tiles:
                self.assertEqual(got[-tile_columns:], tiles[x, y + 1][:tile_columns], "edge y%d/y%d" % (y, y + 1))
        self.assertFalse([n for n in os.listdir(self.dir) if n.endswith(".part")])
        listed = sorted(n for n in os.listdir(self.dir) if n.startswith("land") and n.endswith(ending))
        self.assertEqual(listed, sorted("land_x%d_y%d%s" % (x, y, ending) for x in range(across) for y in range(down)))
        return out


class Windows(TilesTestCase):
    """Every tile is its window of the whole image."""

    SHAPES = [
        # rows, columns, across, down
        (9, 13, 3, 2),
        (5, 21, 4, 1),   # one row of tiles
        (21, 5, 1, 4),   # one column of tiles
        (6, 4, 1, 1),    # one tile: the whole image
        (3, 5, 2, 2),    # tiles of 2 x 3
        (1, 7, 3, 1),    # a grid of one row
        (7, 1, 1, 3),    # a grid of one column: tiles one sample wide
    ]

    def test_shapes_in_every_format(self):
        for rows, columns, across, down in self.SHAPES:
            self.write("in.txt", grid_text(rows, columns, samples_of(rows, columns)))
            for fmt in FORMATS:
                with self.subTest(rows=rows, columns=columns, tiles="%dx%d" % (across, down), format=fmt):
                    self.tiles_equal_windows(fmt, rows, columns, across, down)
                    for name in os.listdir(self.dir):
                        if name != "in.txt":
                            os.remove(self.path(name))

    def test_large_grid_on_threads(self):
        # Past 4 MiB of text, so that the default runs on threads, with rows
        # longer than a PNG's group and bands of many groups.
        rows, columns = 1201, 1601
        self.write("in.txt", grid_text(rows, columns, samples_of(rows, columns, 3)))
        for threads in ([], ["--threads", "1"], ["--threads", "7"]):
            for fmt in FORMATS:
                with self.subTest(threads=threads, format=fmt):
                    self.tiles_equal_windows(fmt, rows, columns, 4, 3, threads)

    def test_from_a_pipe(self):
        rows, columns = 101, 61
        text = grid_text(rows, columns, samples_of(rows, columns, 5))
        self.write("in.txt", text)
        for fmt in FORMATS:
            with self.subTest(format=fmt):
                ending = ENDINGS[fmt]
                with open(self.path("in.txt"), "rb") as f:
                    p = subprocess.run(["sh", "-c", 'cat | "$0" "$@"'] + harness.RUNNER + harness.PROGRAM +
                                       ["--tiles", "3x4", "--format", fmt, "-", "piped" + ending],
                                       cwd=self.dir, stdin=f, stdout=subprocess.PIPE, timeout=120)
                self.assertEqual(p.returncode, 0)
                self.run_quarnel("--tiles", "3x4", "--format", fmt, "in.txt", "land" + ending)
                for y in range(4):
                    for x in range(3):
                        self.assertEqual(self.read("piped_x%d_y%d%s" % (x, y, ending)),
                                         self.read("land_x%d_y%d%s" % (x, y, ending)))

    def test_a_grid_that_gives_its_bottom_row_first(self):
        # A Surfer grid's rows come bottom up; its tiles are cut from the
        # image as it is seen, top row first, in a TGA too, whose whole
        # image may say bottom-up in its header.
        rows, columns = 9, 13
        samples = samples_of(rows, columns)
        lines = [" ".join(str(v) for v in samples[r * columns:(r + 1) * columns]) for r in range(rows)]
        self.write("in.grd", "DSAA\n%d %d\n0 %d\n0 %d\n0 65535\n" % (columns, rows, columns - 1, rows - 1)
                   + "\n".join(reversed(lines)) + "\n")
        formats = ["raw"] + (["png"] if PNG_BUILT else [])
        for fmt in formats:
            with self.subTest(format=fmt):
                self.tiles_equal_windows(fmt, rows, columns, 3, 2, ["--offset", "0"], "in.grd")
        self.run_quarnel("--offset", "0", "--tiles", "3x2", "in.grd", "tga.tga")
        self.run_quarnel("--offset", "0", "--tiles", "3x2", "in.grd", "raw.raw")
        for y in range(2):
            for x in range(3):
                self.assertEqual(decoded(self.path("tga_x%d_y%d.tga" % (x, y)), "tga", 5, 5),
                                 decoded(self.path("raw_x%d_y%d.raw" % (x, y)), "raw", 5, 5))

    @unittest.skipUnless(PNG_BUILT, "this build reads no gzip")
    def test_from_a_gzip_input(self):
        rows, columns = 31, 41
        text = grid_text(rows, columns, samples_of(rows, columns, 9))
        self.write("in.txt", text)
        self.write("in.txt.gz", gzip.compress(text.encode()))
        for fmt in FORMATS:
            with self.subTest(format=fmt):
                ending = ENDINGS[fmt]
                self.assertEqual(self.run_quarnel("--tiles", "2x3", "--format", fmt, "in.txt.gz", "gz" + ending)[0], 0)
                self.run_quarnel("--tiles", "2x3", "--format", fmt, "in.txt", "land" + ending)
                for y in range(3):
                    for x in range(2):
                        self.assertEqual(self.read("gz_x%d_y%d%s" % (x, y, ending)),
                                         self.read("land_x%d_y%d%s" % (x, y, ending)))

    def test_footer_on_every_tga_tile(self):
        self.write("in.txt", grid_text(3, 5, samples_of(3, 5)))
        self.assertRun(["--footer", "--tiles", "2x1", "in.txt", "land.tga"], 0,
                       "Writing 3 x 5 samples as 1 row of 2 tiles, each 3 x 3\n"
                       "Wrote 2 tiles, 142 bytes in all, land_x0_y0.tga to land_x1_y0.tga\n")
        for x in range(2):
            self.assertTrue(self.read("land_x%d_y0.tga" % x).endswith(b"TRUEVISION-XFILE.\x00"))


class OneMapping(TilesTestCase):
    """--fit reads the whole grid for one mapping, said once; every tile
    is converted with it, as are those of --scale and --offset."""

    def dem(self, rows, columns):
        # Heights that rise across the grid, so that a tile mapped on its
        # own range would differ from the whole's, and a void.
        cells = ["%.2f" % (-50 + r * 3.25 + c * 0.5) for r in range(rows) for c in range(columns)]
        cells[7] = "-9999"
        lines = ["ncols %d" % columns, "nrows %d" % rows, "xllcorner 0", "yllcorner 0", "cellsize 30",
                 "NODATA_value -9999"]
        lines += [" ".join(cells[r * columns:(r + 1) * columns]) for r in range(rows)]
        self.write("dem.asc", "\n".join(lines) + "\n")

    def test_fit_over_the_whole_grid(self):
        self.dem(41, 61)
        for fmt in FORMATS:
            with self.subTest(format=fmt):
                out = self.tiles_equal_windows(fmt, 41, 61, 2, 4, ["--fit"], "dem.asc")
                _, whole_out, _ = self.run_quarnel("--fit", "--format", fmt, "dem.asc", "again" + ENDINGS[fmt])
                mapping = [line for line in whole_out.splitlines() if line.startswith(b"--scale")]
                self.assertEqual(len(mapping), 1)
                self.assertEqual(out, console(
                    "Writing 41 x 61 samples as 4 rows of 2 tiles, each 11 x 31\n" + mapping[0].decode() + "\n"
                    "1 void written as the void sample\n"
                    "Wrote 8 tiles, %d bytes in all, land_x0_y0%s to land_x1_y3%s\n" % (
                        sum(os.path.getsize(self.path("land_x%d_y%d%s" % (x, y, ENDINGS[fmt])))
                            for x in range(2) for y in range(4)), ENDINGS[fmt], ENDINGS[fmt])))

    def test_scale_offset_and_range(self):
        self.dem(21, 21)
        for options in (["--scale", "10", "--offset", "600"], ["--fit-range", "-100:200"]):
            with self.subTest(options=options):
                self.tiles_equal_windows("raw", 21, 21, 2, 2, options, "dem.asc")


class Refused(ScratchTest):
    """What cannot be written as tiles writes nothing, and says why."""

    OLD = b"an old tile \x00\x01"

    def setUp(self):
        super().setUp()
        self.write("in.txt", grid_text(5, 7, samples_of(5, 7)))

    def listing(self):
        return sorted(os.listdir(self.dir))

    def test_sizes_the_tiles_do_not_divide(self):
        cases = [
            (["--tiles", "4x2"], "Cannot cut 5 x 7 samples into 2 rows of 4 tiles that share their edges: "
                                 "tiles of 3 x 2 take 5 x 5 samples, and tiles of 3 x 3 take 5 x 9 samples"),
            (["--tiles", "2x3"], "Cannot cut 5 x 7 samples into 3 rows of 2 tiles that share their edges: "
                                 "tiles of 2 x 4 take 4 x 7 samples, and tiles of 3 x 4 take 7 x 7 samples"),
            (["--tiles", "5x5"], "Cannot cut 5 x 7 samples into 5 rows of 5 tiles that share their edges: "
                                 "tiles of 2 x 2 take 6 x 6 samples, and tiles of 2 x 3 take 6 x 11 samples"),
            (["--tiles", "5x5", "--fit"], "Cannot cut 5 x 7 samples into 5 rows of 5 tiles that share their edges: "
                                          "tiles of 2 x 2 take 6 x 6 samples, and tiles of 2 x 3 take 6 x 11 "
                                          "samples"),
        ]
        self.write("land_x0_y0.r16", self.OLD)
        for options, message in cases:
            with self.subTest(options=options):
                self.assertRun(options + ["in.txt", "land.r16"], 1, message + "; nothing was written\n")
                self.assertEqual(self.listing(), ["in.txt", "land_x0_y0.r16"])
                self.assertBytes("land_x0_y0.r16", self.OLD)

    def test_standard_output(self):
        self.assertRun(["--tiles", "2x2", "in.txt", "-"], 1,
                       "--tiles writes a file for each tile, which standard output cannot be; "
                       "name the output, such as land.png\n")

    def test_values_it_does_not_take(self):
        for value in ("2", "0x2", "2x0", "65x1", "2x2x2", "x2", "2x", "-1x2", ""):
            with self.subTest(value=value):
                self.assertRun(["--tiles", value, "in.txt", "land.png"], 1,
                               "Option --tiles does not take '%s'\n"
                               "--tiles takes CxR, two counts from 1 to 64 such as 2x2\n" % value)
        self.assertEqual(self.listing(), ["in.txt"])

    @posix_only
    def test_a_tile_that_cannot_be_replaced_is_named(self):
        for x in range(2):
            for y in range(2):
                self.write("land_x%d_y%d.tga" % (x, y), self.OLD)
        os.link(self.path("land_x1_y0.tga"), self.path("other.tga"))
        self.assertRun(["--tiles", "2x2", "in.txt", "land.tga"], 1,
                       "Cannot replace the tile land_x1_y0.tga: it has other names (hard links), which a new "
                       "file would part from it; nothing was written\n")
        os.remove(self.path("other.tga"))
        os.remove(self.path("land_x0_y1.tga"))
        os.mkdir(self.path("land_x0_y1.tga"))
        self.assertRun(["--tiles", "2x2", "in.txt", "land.tga"], 1,
                       "Cannot replace the tile land_x0_y1.tga: Is a directory; nothing was written\n")
        self.assertEqual(self.listing(), ["in.txt", "land_x0_y0.tga", "land_x0_y1.tga", "land_x1_y0.tga",
                                          "land_x1_y1.tga"])
        for name in ("land_x0_y0.tga", "land_x1_y0.tga", "land_x1_y1.tga"):
            self.assertBytes(name, self.OLD)


@posix_only
class Replaced(ScratchTest):
    """An old set is replaced whole, each tile keeping its permission bits."""

    def test_old_tiles_replaced(self):
        self.write("in.txt", grid_text(5, 7, samples_of(5, 7)))
        self.run_quarnel("--tiles", "2x2", "in.txt", "new.r16")
        for x in range(2):
            for y in range(2):
                self.write("land_x%d_y%d.r16" % (x, y), b"old")
        os.chmod(self.path("land_x1_y1.r16"), 0o640)
        self.assertRun(["--tiles", "2x2", "in.txt", "land.r16"], 0,
                       "Writing 5 x 7 samples as 2 rows of 2 tiles, each 3 x 4\n"
                       "Wrote 4 tiles, 96 bytes in all, land_x0_y0.r16 to land_x1_y1.r16\n")
        for x in range(2):
            for y in range(2):
                self.assertEqual(self.read("land_x%d_y%d.r16" % (x, y)), self.read("new_x%d_y%d.r16" % (x, y)))
        self.assertEqual(stat.S_IMODE(os.stat(self.path("land_x1_y1.r16")).st_mode), 0o640)
        self.assertFalse([n for n in os.listdir(self.dir) if n.endswith(".part")])


def default_signals():
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(s, signal.SIG_DFL)


@posix_only
class Interrupted(ScratchTest):
    """A run stopped mid-way, its first band of tiles written and the next
    begun, leaves the old set whole and none of the new files."""

    OLD = b"the old tile"

    def interrupt(self, how, fmt):
        ending = ENDINGS[fmt]
        names = ["land_x%d_y%d%s" % (x, y, ending) for y in range(2) for x in range(3)]
        for name in names:
            self.write(name, self.OLD + name.encode())
        rows, columns = 601, 601
        text = grid_text(rows, columns, samples_of(rows, columns)).encode()
        p = subprocess.Popen(harness.PROGRAM + ["--tiles", "3x2", "--format", fmt, "-", "land" + ending],
                             cwd=self.dir, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             preexec_fn=default_signals)
        try:
            # Past the first band's last row: the second band is being
            # written.
            p.stdin.write(text[:len(text) * 3 // 4])
            p.stdin.flush()
            deadline = time.time() + 20
            while len([n for n in os.listdir(self.dir) if n.endswith(".part")]) < 6 and time.time() < deadline:
                time.sleep(0.01)
            time.sleep(0.3)  # well inside the samples, waiting for the rest
            parts = [n for n in os.listdir(self.dir) if n.endswith(".part")]
            self.assertEqual(len(parts), 6, "a new file beside each tile")
            self.assertTrue(all(os.path.getsize(self.path(n)) > 0 for n in parts if "_y0" in n),
                            "the first band written")
            p.send_signal(how)
            status = p.wait(timeout=20)
        finally:
            p.kill()
            p.stdin.close()
            p.stdout.close()
            p.stderr.close()
        self.assertEqual(status, -how, "ends by the signal")
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(names))
        for name in names:
            self.assertBytes(name, self.OLD + name.encode())
            os.remove(self.path(name))

    def test_catchable_signals(self):
        for how in (signal.SIGINT, signal.SIGTERM):
            for fmt in FORMATS:
                with self.subTest(signal=how.name, format=fmt):
                    self.interrupt(how, fmt)


@posix_only
class FullDisk(ScratchTest):
    """A disk that fills up in the middle of the tiles leaves the old ones
    and nothing else."""

    def test_small_file_system(self):
        self.write("in.txt", grid_text(201, 201, samples_of(201, 201)))
        os.mkdir(self.path("disk"))
        self.run_on_small_disk('mount -t tmpfs -o size=128k tmpfs disk || exit 99; '
                               'for t in x0_y0 x1_y0 x0_y1 x1_y1; do echo old $t > disk/land_$t.tga; done; '
                               '"$0" --tiles 2x2 in.txt disk/land.tga > said; echo $? > status; ls -A disk > listing; '
                               'cat disk/* > after')
        self.assertEqual(self.read("said"), b"Writing 201 x 201 samples as 2 rows of 2 tiles, each 101 x 101\n"
                         b"Could not write the tiles of disk/land.tga: No space left on device; "
                         b"every tile is as it was\n")
        self.assertEqual(self.read("status"), b"1\n")
        self.assertEqual(self.read("listing"), b"land_x0_y0.tga\nland_x0_y1.tga\nland_x1_y0.tga\nland_x1_y1.tga\n")
        self.assertEqual(self.read("after"), b"old x0_y0\nold x0_y1\nold x1_y0\nold x1_y1\n")


if __name__ == "__main__":
    if IN_CI and Image is None and PNG_BUILT:
        raise SystemExit("Pillow is needed in CI")
    harness.main()
