#!/usr/bin/python3
"""Makes the README's two pictures from the converted example heightmap:

    examples/make_pictures.py BUILD/quarnel [FOLDER]

docs/heightmap-as-viewed.png is the TGA as any image viewer shows it, red and
green bands; docs/heightmap-decoded.png is each pixel's red * 256 + green, the
height, as greyscale. Needs Pillow (Debian's python3-pil, with Debian's own
interpreter). FOLDER, docs/ by default, is where the pictures go."""
import os
import subprocess
import sys
import tempfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
DOCS = os.path.join(os.path.dirname(HERE), "docs")


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    folder = sys.argv[2] if len(sys.argv) == 3 else DOCS
    with tempfile.TemporaryDirectory() as scratch:
        tga = os.path.join(scratch, "heightmap.tga")
        subprocess.run([sys.argv[1], os.path.join(HERE, "heightmap.txt"), tga], check=True, stdout=subprocess.DEVNULL)
        with Image.open(tga) as image:
            viewed = image.convert("RGB")
    viewed.save(os.path.join(folder, "heightmap-as-viewed.png"), optimize=True)
    heights = [red * 256 + green for red, green, _ in viewed.getdata()]
    decoded = Image.new("L", viewed.size)
    decoded.putdata([h >> 8 for h in heights])  # 16 bits shown in 8
    decoded.save(os.path.join(folder, "heightmap-decoded.png"), optimize=True)


if __name__ == "__main__":
    main()
