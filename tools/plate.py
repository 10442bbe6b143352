# Draws the round caption plate that lies on the floor below the camera, and samples it.
"""The plate is drawn once as a picture of the floor seen from above.

Its picture columns run along +z and its rows against +x, so the centre text
reads upright for someone looking straight down while facing longitude 0, and
the ring text runs clockwise (with growing longitude) with its letters' tops
outward.
"""

import numpy as np
from PIL import Image, ImageDraw

import fonts

RADIUS = 1.0          # metres
PIXELS = 2048         # picture size over the plate's diameter

DARK = (26, 28, 36)
LIGHT = (222, 208, 164)
TEXT = (238, 232, 214)

RING_TEXT = "ORVANTA PANORAMA  \u2022  EKRAN KORUYUCUSU  \u2022  SCREEN SAVER  \u2022  1.0.0.3  \u2022  "
TEXT_BAND = (0.70, 0.89)   # inner and outer radius of the ring text


def _ring_strip(length, height):
    """The ring text laid out straight, tops at row 0, as a float grey mask."""
    font = fonts.load("DejaVuSans-Bold.ttf", int(height * 0.62))
    strip = Image.new("L", (length, height), 0)
    draw = ImageDraw.Draw(strip)
    text_w = draw.textlength(RING_TEXT, font=font)
    # Stretch the spacing so that the text closes exactly on itself.
    scale = length / text_w
    x = 0.0
    for ch in RING_TEXT:
        draw.text((round(x), height // 2), ch, font=font, fill=255, anchor="lm")
        x += draw.textlength(ch, font=font) * scale
    return np.asarray(strip, dtype=np.float64) / 255.0


def build():
    """The plate as float RGB (PIXELS, PIXELS, 3) in 0..1."""
    idx = (np.arange(PIXELS) + 0.5) / PIXELS * 2.0 - 1.0
    z = idx[None, :] * RADIUS
    x = -idx[:, None] * RADIUS
    r = np.hypot(x, z) / RADIUS

    rgb = np.empty((PIXELS, PIXELS, 3))
    rgb[:] = np.array(DARK) / 255.0
    light = np.array(LIGHT) / 255.0
    for lo, hi in ((0.955, 1.01), (0.905, 0.922), (0.665, 0.682)):
        rgb[(r >= lo) & (r < hi)] = light

    r_in, r_out = TEXT_BAND
    px_per_unit = PIXELS / 2.0
    length = int(round(2 * np.pi * (r_in + r_out) / 2 * px_per_unit))
    height = int(round((r_out - r_in) * px_per_unit))
    strip = _ring_strip(length, height)
    band = (r >= r_in) & (r < r_out)
    # Clockwise angle from the picture's top (+x), i.e. growing longitude.
    ang = np.arctan2(z, x)[band] % (2 * np.pi)
    sx = np.minimum((ang / (2 * np.pi) * length).astype(np.int64), length - 1)
    sy = np.minimum(((r_out - r[band]) / (r_out - r_in) * height).astype(np.int64), height - 1)
    ink = strip[sy, sx][:, None]
    rgb[band] = rgb[band] * (1 - ink) + (np.array(TEXT) / 255.0) * ink

    img = Image.fromarray(np.round(rgb * 255).astype(np.uint8), "RGB")
    draw = ImageDraw.Draw(img)
    c = PIXELS / 2
    big = fonts.load("DejaVuSans-Bold.ttf", int(PIXELS * 0.085))
    small = fonts.load("DejaVuSans.ttf", int(PIXELS * 0.04))
    draw.text((c, c - PIXELS * 0.01), "ORVANTA", font=big, fill=TEXT, anchor="ms")
    draw.text((c, c + PIXELS * 0.05), "PANORAMA", font=small, fill=LIGHT, anchor="mm")
    # A pointer towards longitude 0, off centre to the left so no axis mirrors the plate.
    tip = (c - PIXELS * 0.12, c - PIXELS * 0.25)
    draw.polygon([tip, (tip[0] - PIXELS * 0.035, tip[1] + PIXELS * 0.07),
                  (tip[0] + PIXELS * 0.035, tip[1] + PIXELS * 0.07)], fill=LIGHT)
    return np.asarray(img, dtype=np.float64) / 255.0


def sample(img, x, z):
    """Bilinear look-up of the plate at floor points (x, z); returns (n, 3)."""
    n = img.shape[0]
    fc = (z / RADIUS + 1.0) / 2.0 * n - 0.5
    fr = (1.0 - x / RADIUS) / 2.0 * n - 0.5
    c0 = np.clip(np.floor(fc).astype(np.int64), 0, n - 2)
    r0 = np.clip(np.floor(fr).astype(np.int64), 0, n - 2)
    wc = np.clip(fc - c0, 0, 1)[:, None]
    wr = np.clip(fr - r0, 0, 1)[:, None]
    top = img[r0, c0] * (1 - wc) + img[r0, c0 + 1] * wc
    bottom = img[r0 + 1, c0] * (1 - wc) + img[r0 + 1, c0 + 1] * wc
    return top * (1 - wr) + bottom * wr
