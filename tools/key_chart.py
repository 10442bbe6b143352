# Draws the 650x286 chart of the keyboard and mouse commands (help picture and settings window).
"""Layout rows that matter: the settings window shows only rows 0..238 of this
chart, so the Turkish mouse line must end by row 234, rows 235..238 stay blank
and the English mouse line sits in rows 239..250, followed by a rule and the
two grey foot lines."""

import numpy as np
from PIL import Image, ImageDraw

import fonts

WIDTH, HEIGHT = 650, 286
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)
INK = (30, 30, 30)
GREY = (120, 120, 120)
FRAME = (90, 110, 150)
CAP_FILL = (238, 238, 238)
CAP_EDGE = (110, 110, 110)
CAP_SHADOW = (175, 175, 175)

TURKISH_MOUSE_LAST_ROW = 234
ENGLISH_MOUSE_ROWS = (239, 250)

TITLE = "Orvanta Ekran Koruyucusu Tu\u015flar\u0131  \u2022  Orvanta Screen Saver Keys"
MOUSE_TR = ("G\u00f6r\u00fcnt\u00fc fare ile d\u00f6ner, fare tekerle\u011fi ile "
            "yak\u0131nla\u015f\u0131r ve uzakla\u015f\u0131r.")
MOUSE_EN = "The view turns with the mouse and zooms in and out with the mouse wheel."
FOOT_TR = ("Orvanta Ekran Koruyucusu \u2013 d\u00fc\u015f\u00fck ve orta kalite "
           "\u2013 S\u00fcr\u00fcm 1.0.0.3")
FOOT_EN = "Orvanta Screen Saver \u2013 low and medium quality \u2013 Version 1.0.0.3"

# Group frames: (left, width, Turkish caption, English caption).
GROUP_TOP, GROUP_BOTTOM = 27, 214
GROUPS = (
    (5, 148, "Di\u011fer Tu\u015flar", "Other keys"),
    (156, 126, "Y\u00f6n Tu\u015flar\u0131", "Direction keys"),
    (285, 206, "Renk Tu\u015flar\u0131", "Colour keys"),
    (494, 148, "Yak\u0131nla\u015ft\u0131rma", "Zoom keys"),
)

KEY_COLOURS = {
    "green": ((46, 160, 66), WHITE),
    "red": ((210, 40, 40), WHITE),
    "blue": ((40, 80, 200), WHITE),
    "yellow": ((240, 210, 40), BLACK),
}


class Chart:
    def __init__(self):
        self.img = Image.new("RGB", (WIDTH, HEIGHT), WHITE)
        self.d = ImageDraw.Draw(self.img)
        self.bold = fonts.load("DejaVuSans-Bold.ttf", 11)
        self.key_font = fonts.load("DejaVuSansCondensed-Bold.ttf", 10)
        self.label_tr = fonts.load("LiberationSans-Regular.ttf", 11)
        self.label_en = fonts.load("DejaVuSansCondensed-Oblique.ttf", 9)
        self.title_font = fonts.load("DejaVuSans-Bold.ttf", 13)
        self.line_font = fonts.load("DejaVuSans.ttf", 11)
        self.foot_font = fonts.load("DejaVuSansCondensed.ttf", 10)

    def keycap(self, x, y, w, h, text=None, colour=None, arrow=None):
        fill, ink = KEY_COLOURS[colour] if colour else (CAP_FILL, INK)
        self.d.rounded_rectangle((x + 1, y + 2, x + w + 1, y + h + 2), 4, fill=CAP_SHADOW)
        self.d.rounded_rectangle((x, y, x + w, y + h), 4, fill=fill, outline=CAP_EDGE)
        cx, cy = x + w / 2, y + h / 2
        if text:
            self.d.text((cx, cy), text, font=self.key_font, fill=ink, anchor="mm")
        if arrow:
            self.arrow(cx, cy, arrow)

    def arrow(self, cx, cy, direction):
        # Drawn pointing up, then turned: (dx, dy) -> screen for each direction.
        shape = [(0, -8), (6, -1), (2, -1), (2, 7), (-2, 7), (-2, -1), (-6, -1)]
        turn = {"up": lambda p: p, "down": lambda p: (-p[0], -p[1]),
                "left": lambda p: (p[1], -p[0]), "right": lambda p: (-p[1], p[0])}[direction]
        self.d.polygon([(cx + q[0], cy + q[1]) for q in map(turn, shape)], fill=INK)

    def label(self, x, y, tr, en, anchor="l"):
        """Two-line label, Turkish over English, x at its left or its centre."""
        a = {"l": ("ls", "ls"), "m": ("ms", "ms")}[anchor]
        self.d.text((x, y + 9), tr, font=self.label_tr, fill=INK, anchor=a[0])
        self.d.text((x, y + 20), en, font=self.label_en, fill=GREY, anchor=a[1])

    def group(self, left, width, tr, en):
        self.d.rounded_rectangle((left, GROUP_TOP, left + width, GROUP_BOTTOM), 6, outline=FRAME,
                                 width=1)
        cx = left + width / 2
        self.d.text((cx, GROUP_TOP + 14), tr, font=self.bold, fill=INK, anchor="ms")
        self.d.text((cx, GROUP_TOP + 26), en, font=self.label_en, fill=GREY, anchor="ms")
        self.d.line((left + 8, GROUP_TOP + 31, left + width - 8, GROUP_TOP + 31), fill=(200, 205, 220))

    def key_rows(self, left, rows, key_w=36, top=64, step=37):
        for i, (key, tr, en, colour) in enumerate(rows):
            y = top + i * step
            self.keycap(left + 8, y, key_w, 22, key, colour)
            self.label(left + 8 + key_w + 8, y + 1, tr, en)

    def text_line(self, row_top, row_bottom, text, font, fill):
        """Centres one line with its ink exactly between two rows (inclusive)."""
        l, t, r, b = self.d.textbbox((0, 0), text, font=font, anchor="ls")
        ink_h = b - t
        if ink_h > row_bottom - row_top + 1 or r - l > WIDTH - 10:
            raise ValueError(f"line does not fit rows {row_top}..{row_bottom}: {text}")
        baseline = row_bottom + 1 - b
        self.d.text(((WIDTH - (r - l)) / 2 - l, baseline), text, font=font, fill=fill, anchor="ls")


def draw():
    c = Chart()
    c.text_line(6, 20, TITLE, c.title_font, (20, 40, 110))

    for left, width, tr, en in GROUPS:
        c.group(left, width, tr, en)

    left = GROUPS[0][0]
    c.key_rows(left, (("F9", "Geri", "Back", None),
                      ("F1", "Yard\u0131m", "Help", None),
                      ("F2", "En geni\u015f g\u00f6r\u00fcn\u00fcm", "Widest view", None),
                      ("F10", "\u00c7\u0131k\u0131\u015f", "Exit", None)))

    left, width = GROUPS[1][0], GROUPS[1][1]
    cx = left + width / 2
    kw, kh, gap = 32, 26, 6
    c.label(cx, 64, "Yukar\u0131", "Up", anchor="m")
    c.keycap(cx - kw / 2, 92, kw, kh, arrow="up")
    for i, (direction, tr, en) in enumerate((("left", "Sol", "Left"),
                                             ("down", "A\u015fa\u011f\u0131", "Down"),
                                             ("right", "Sa\u011f", "Right"))):
        x = cx - kw / 2 + (i - 1) * (kw + gap)
        c.keycap(x, 92 + kh + gap, kw, kh, arrow=direction)
        c.label(x + kw / 2, 92 + 2 * kh + gap + 8, tr, en, anchor="m")

    left = GROUPS[2][0]
    colour_keys = (("F3", "Ger\u00e7ek resim", "True picture", None),
                   ("F4", "Ye\u015fil", "Green", "green"),
                   ("F5", "K\u0131rm\u0131z\u0131", "Red", "red"),
                   ("F6", "Mavi", "Blue", "blue"),
                   ("F7", "Sar\u0131", "Yellow", "yellow"),
                   ("F8", "Az \u0131\u015f\u0131k", "Low light", None))
    c.key_rows(left, colour_keys[0::2], key_w=28, top=64, step=48)
    c.key_rows(left + 106, colour_keys[1::2], key_w=28, top=64, step=48)

    left = GROUPS[3][0]
    c.key_rows(left, (("Home", "En yak\u0131n", "Tight", None),
                      ("Page Up", "Yak\u0131nla\u015f", "Zoom in", None),
                      ("End", "En geni\u015f", "Wide", None),
                      ("Page Down", "Uzakla\u015f", "Zoom out", None)), key_w=62)

    c.text_line(221, TURKISH_MOUSE_LAST_ROW, MOUSE_TR, c.line_font, INK)
    c.text_line(ENGLISH_MOUSE_ROWS[0], ENGLISH_MOUSE_ROWS[1], MOUSE_EN, c.line_font, INK)
    c.d.line((20, 255, WIDTH - 24, 255), fill=(170, 170, 170))
    c.text_line(260, 270, FOOT_TR, c.foot_font, GREY)
    c.text_line(273, 283, FOOT_EN, c.foot_font, GREY)
    check_blank_band(c.img)
    return c.img


def check_blank_band(img):
    """The settings window cuts the chart between the two mouse lines: keep that band white."""
    a = np.asarray(img)
    band = a[TURKISH_MOUSE_LAST_ROW + 1:ENGLISH_MOUSE_ROWS[0]]
    if (band != 255).any():
        raise ValueError("rows between the two mouse help lines are not blank")
    if (a[TURKISH_MOUSE_LAST_ROW] == 255).all() and (a[TURKISH_MOUSE_LAST_ROW - 3] == 255).all():
        raise ValueError("Turkish mouse line does not reach down to its last row")
