# Finds the TrueType fonts of the Debian font packages that the pictures are drawn with.
import os

from PIL import ImageFont

FONT_DIRS = ("/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation")


def load(name, size):
    """The font file `name` at `size` pixels; fails loudly when the package is missing."""
    for folder in FONT_DIRS:
        path = os.path.join(folder, name)
        if os.path.exists(path):
            return ImageFont.truetype(path, size)
    raise FileNotFoundError(
        f"font {name} not found in {', '.join(FONT_DIRS)} (install fonts-dejavu-core / fonts-liberation)")
