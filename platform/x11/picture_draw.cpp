// Drawing of pictures, frames and labels into the toolkit's windows.
#include "platform/x11/picture_draw.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "platform/x11/colour.h"
#include "platform/x11/display.h"
#include "platform/x11/text.h"
#include "platform/x11/window_backend.h"

namespace plat::x11 {
namespace {

// One GC, made on the root window the first time it is needed and shared by every draw here; each
// user sets its foreground first.
GC SharedGc() {
  static GC gc = XCreateGC(Dpy(), Root(), 0, nullptr);
  return gc;
}

}  // namespace

void DrawPicture(Window w, const tk::Picture& picture, int x, int y, int clipW, int clipH) {
  Display* d = Dpy();
  // Nothing is drawn without a connection, a window, or a positive clip area.
  if (!d || !w || clipW <= 0 || clipH <= 0) return;
  const tk::Image* img = picture.Pixels();
  if (!img) return;
  // The drawn area is the overlap of the image and the clip, taken from the image's top-left
  // corner.
  int width = std::min(img->width, clipW), height = std::min(img->height, clipH);
  if (width <= 0 || height <= 0) return;
  Visual* visual = DefaultVisual(d, ScreenNumber());
  int depth = DefaultDepth(d, ScreenNumber());
  // bytes_per_line 0 lets Xlib work out the row length from the 32-bit padding; the pixel buffer
  // is allocated right after, and XDestroyImage frees it along with the image.
  XImage* xi = XCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                            static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
  if (!xi) return;
  xi->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(xi->bytes_per_line) * height));
  if (!xi->data) {
    XDestroyImage(xi);
    return;
  }
  // A packer for the screen's pixel format is the fast path; without one each pixel goes through
  // PixelOfRgb as 0xRRGGBB.
  const std::optional<PixelPacker> packer = ScreenPacker(d);
  for (int row = 0; row < height; ++row) {
    // Source rows are packed RGB at the full image width, even when the clip takes fewer columns.
    const std::uint8_t* src = img->rgb.data() + static_cast<std::size_t>(row) * img->width * 3;
    for (int col = 0; col < width; ++col, src += 3) {
      const unsigned long pixel =
          packer ? packer->Pack(src[0], src[1], src[2])
                 : PixelOfRgb(d, (std::uint32_t{src[0]} << 16) | (src[1] << 8) | src[2]);
      XPutPixel(xi, col, row, pixel);
    }
  }
  XPutImage(d, w, SharedGc(), xi, 0, 0, x, y, static_cast<unsigned>(width),
            static_cast<unsigned>(height));
  XDestroyImage(xi);
}

void DrawSunkenFrame(Window w, int width, int height) {
  Display* d = Dpy();
  // Below 4 pixels the inner lines at r - 2 and b - 2 would cross the outer ones.
  if (!d || !w || width < 4 || height < 4) return;
  GC gc = SharedGc();
  auto line = [&](std::uint32_t rgb, int x1, int y1, int x2, int y2) {
    XSetForeground(d, gc, PixelOfRgb(d, rgb));
    XDrawLine(d, w, gc, x1, y1, x2, y2);
  };
  int r = width - 1, b = height - 1;
  // The top and left edges take two colours and the bottom and right the other two; with width
  // 100, r is 99 and the inner top line runs from 1 to 97.
  line(0xA0A0A0, 0, 0, r - 1, 0);
  line(0xA0A0A0, 0, 0, 0, b - 1);
  line(0x696969, 1, 1, r - 2, 1);
  line(0x696969, 1, 1, 1, b - 2);
  line(0xFFFFFF, 0, b, r, b);
  line(0xFFFFFF, r, 0, r, b);
  line(0xE3E3E3, 1, b - 1, r - 1, b - 1);
  line(0xE3E3E3, r - 1, 1, r - 1, b - 1);
}

void DrawLabelText(Window w, const tk::Label& label, int x, int y) {
  Display* d = Dpy();
  if (!d || !w) return;
  // Points at the screen's resolution give the pixel size: 96 dpi makes 8.25 pt 11 px.
  static std::map<std::string, std::unique_ptr<TextFont>> fonts;
  // A point is 20 twips, so 12 pt at 15 twips per pixel gives 240 / 15 = 16 pixels.
  double pixels = label.font_points * 1440.0 / 72.0 / tk::Screen::TwipsPerPixelY();
  std::string pattern = label.font_family + ":pixelsize=" + std::to_string(std::lround(pixels)) +
                        (label.bold ? ":bold" : "") + (label.italic ? ":italic" : "");
  // Fonts are cached by pattern for the whole run; a pattern that fails to open stays null and is
  // tried again on the next call.
  auto& font = fonts[pattern];
  if (!font) font = TextFont::Open(d, pattern);
  if (!font) return;
  // y is the caption's top, so the baseline lies one ascent lower.
  font->Draw(w, x, y + font->Ascent(), label.caption, RgbOf(label.fore_color));
}

}  // namespace plat::x11
