# Draws the two 610x80 quality notices shown over the panorama during the first seconds.
from PIL import Image, ImageDraw

import fonts

WIDTH, HEIGHT = 610, 80
RED = (204, 0, 0)
BLACK = (0, 0, 0)
GREY = (110, 110, 110)

# Quality word in Turkish and in English, per notice.
QUALITY = {
    "medium": ("ORTA", "MEDIUM"),
    "low": ("D\u00dc\u015e\u00dcK", "LOW"),
}

TR_HINT = ("Bilgisayar\u0131n\u0131z\u0131n yap\u0131land\u0131rmas\u0131 veya ekran kart\u0131 "
           "y\u00fcksek \u00e7\u00f6z\u00fcn\u00fcrl\u00fckl\u00fc OpenGL'i desteklemiyor olabilir.")
EN_HINT = ("Your computer's configuration or graphics card may not support "
           "high-resolution OpenGL.")

# Baselines of the four lines: two 14 px headlines, two 11 px hints.
BASELINES = (17, 35, 58, 75)


def _line(draw, baseline, parts, font):
    """Draws coloured parts as one line centred across the picture."""
    total = sum(draw.textlength(text, font=font) for text, _ in parts)
    x = (WIDTH - total) / 2
    for text, colour in parts:
        draw.text((x, baseline), text, font=font, fill=colour, anchor="ls")
        x += draw.textlength(text, font=font)
    left, _, right, _ = draw.textbbox(((WIDTH - total) / 2, baseline),
                                      "".join(t for t, _ in parts), font=font, anchor="ls")
    if left < 0 or right > WIDTH:
        raise ValueError(f"notice line does not fit in {WIDTH} pixels: {parts}")


def draw(quality):
    tr_word, en_word = QUALITY[quality]
    img = Image.new("RGB", (WIDTH, HEIGHT), (255, 255, 255))
    d = ImageDraw.Draw(img)
    head = fonts.load("DejaVuSans-Bold.ttf", 14)
    hint = fonts.load("DejaVuSansCondensed.ttf", 11)
    _line(d, BASELINES[0], [("Orvanta Panorama ", RED), (tr_word, BLACK),
                            (" kalitede \u00e7al\u0131\u015f\u0131yor", RED)], head)
    _line(d, BASELINES[1], [(TR_HINT, GREY)], hint)
    _line(d, BASELINES[2], [("Orvanta Panorama runs in ", RED), (en_word, BLACK),
                            (" quality", RED)], head)
    _line(d, BASELINES[3], [(EN_HINT, GREY)], hint)
    return img
