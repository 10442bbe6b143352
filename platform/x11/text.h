// Anti-aliased UTF-8 text through Xft: fonts named by fontconfig patterns, measured and drawn.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <string_view>

// Kept opaque here so that users of this header need not see the Xft headers.
typedef struct _XftFont XftFont;

namespace plat::x11 {

// The code points of a UTF-8 string. Every byte that does not begin a well-formed sequence
// (stray continuation bytes, overlong forms, surrogates, values past U+10FFFF, cut-off
// sequences) becomes one U+FFFD, so text from anywhere can be measured and drawn.
std::u32string DecodeUtf8(std::string_view utf8);

// One opened font. Close it (destroy the object) before the display connection goes.
class TextFont {
 public:
  // Opens the best match fontconfig finds for `pattern`, e.g. "DejaVu Sans:size=10",
  // "Liberation Sans" or "DejaVu Sans:bold:pixelsize=24". An unknown family still gives the
  // closest installed font. Returns nullptr without a display or when no font at all opens.
  static std::unique_ptr<TextFont> Open(Display* dpy, const std::string& pattern);

  ~TextFont();
  TextFont(const TextFont&) = delete;
  TextFont& operator=(const TextFont&) = delete;

  int Ascent() const;
  int Descent() const;
  // The distance from one baseline to the next.
  int LineHeight() const;

  // Advance width in pixels of the text drawn on one line.
  int Measure(std::string_view utf8) const;

  // Draws one line with its left end at x and its baseline at `baseline`, in colour
  // 0xRRGGBB. This form asks the server for the window's visual and colormap.
  void Draw(Window window, int x, int baseline, std::string_view utf8, unsigned long rgb) const;
  // The same on any drawable whose visual and colormap the caller knows (a pixmap, or a
  // window drawn often enough that the round trip matters).
  void Draw(Drawable drawable, Visual* visual, Colormap colormap, int x, int baseline,
            std::string_view utf8, unsigned long rgb) const;

 private:
  TextFont(Display* dpy, XftFont* font) : dpy_(dpy), font_(font) {}
  Display* dpy_;
  XftFont* font_;
};

}  // namespace plat::x11
