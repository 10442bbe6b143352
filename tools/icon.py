# Draws the 48x48 program icon (a monitor on a stand) and writes it as a PAM with a 1-bit alpha.
import numpy as np
from PIL import Image, ImageDraw

SIZE = 48
BODY = (206, 206, 210)
BODY_EDGE = (118, 118, 124)
BODY_SHADE = (176, 176, 182)
SCREEN = (255, 255, 255)
CHARS = (128, 128, 128)

# A 4x7 pixel font with just the characters of the screen's line.
GLYPHS = {
    "C": (".##.", "#..#", "#...", "#...", "#...", "#..#", ".##."),
    ":": (".", ".", "#", ".", ".", "#", "."),
    "\\": ("#...", "#...", ".#..", ".#..", "..#.", "..#.", "...#"),
    ">": ("#...", ".#..", "..#.", "...#", "..#.", ".#..", "#..."),
    "_": ("....", "....", "....", "....", "....", "....", "####"),
}


def draw():
    """The icon as an RGBA picture whose alpha is only 0 or 255."""
    img = Image.new("RGBA", (SIZE, SIZE), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    # Stand first, so the monitor's edge covers the top of its neck.
    d.rectangle((20, 34, 27, 40), fill=BODY_SHADE, outline=BODY_EDGE)
    d.rounded_rectangle((11, 40, 36, 44), 2, fill=BODY, outline=BODY_EDGE)
    d.rounded_rectangle((2, 4, 45, 35), 3, fill=BODY, outline=BODY_EDGE)
    d.line((4, 33, 43, 33), fill=BODY_SHADE)
    d.rectangle((6, 8, 41, 30), fill=SCREEN, outline=BODY_EDGE)
    d.point((40, 33), fill=(60, 170, 80))  # power light
    # A short line of thin characters with one-pixel strokes.
    x = 9
    for ch in "C:\\>_":
        rows = GLYPHS[ch]
        for dy, row in enumerate(rows):
            for dx, bit in enumerate(row):
                if bit == "#":
                    d.point((x + dx, 12 + dy), fill=CHARS)
        x += len(rows[0]) + 2
    a = np.array(img)
    opaque = a[:, :, 3] >= 128
    a[:, :, 3] = np.where(opaque, 255, 0)
    a[~opaque, :3] = 0
    return a


def pam_bytes(rgba):
    h, w, depth = rgba.shape
    header = (f"P7\nWIDTH {w}\nHEIGHT {h}\nDEPTH {depth}\nMAXVAL 255\n"
              "TUPLTYPE RGB_ALPHA\nENDHDR\n")
    return header.encode("ascii") + rgba.astype(np.uint8).tobytes()
