// Anti-aliased UTF-8 text through Xft: fonts named by fontconfig patterns, measured and drawn.
#include "platform/x11/text.h"

#include <X11/Xft/Xft.h>

namespace plat::x11 {

std::u32string DecodeUtf8(std::string_view utf8) {
  constexpr char32_t kReplacement = 0xFFFD;
  std::u32string out;
  out.reserve(utf8.size());
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  std::size_t i = 0;
  while (i < utf8.size()) {
    const unsigned char lead = byte(i);
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, cp = lead & 0x07, min = 0x10000;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    bool ok = i + static_cast<std::size_t>(extra) < utf8.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const unsigned char c = byte(i + k);
      if ((c & 0xC0) != 0x80) {
        ok = false;
      } else {
        cp = (cp << 6) | (c & 0x3F);
      }
    }
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (ok) {
      out.push_back(cp);
      i += 1 + extra;
    } else {
      // Only the lead byte is dropped: a good sequence that follows a bad one survives.
      out.push_back(kReplacement);
      ++i;
    }
  }
  return out;
}

std::unique_ptr<TextFont> TextFont::Open(Display* dpy, const std::string& pattern) {
  if (!dpy) return nullptr;
  const int screen = DefaultScreen(dpy);
  XftFont* font = XftFontOpenName(dpy, screen, pattern.c_str());
  // An unparsable pattern gives nothing; any sans face still beats no text at all.
  if (!font) font = XftFontOpenName(dpy, screen, "sans-serif");
  if (!font) return nullptr;
  return std::unique_ptr<TextFont>(new TextFont(dpy, font));
}

TextFont::~TextFont() { XftFontClose(dpy_, font_); }

int TextFont::Ascent() const { return font_->ascent; }
int TextFont::Descent() const { return font_->descent; }
int TextFont::LineHeight() const {
  // Some faces report a height below ascent + descent; lines must not overlap.
  const int sum = font_->ascent + font_->descent;
  return font_->height > sum ? font_->height : sum;
}

int TextFont::Measure(std::string_view utf8) const {
  if (utf8.empty()) return 0;
  const std::u32string cps = DecodeUtf8(utf8);
  XGlyphInfo info{};
  XftTextExtents32(dpy_, font_, reinterpret_cast<const FcChar32*>(cps.data()),
                   static_cast<int>(cps.size()), &info);
  return info.xOff;
}

void TextFont::Draw(Window window, int x, int baseline, std::string_view utf8,
                    unsigned long rgb) const {
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(dpy_, window, &attrs)) return;
  Draw(window, attrs.visual, attrs.colormap, x, baseline, utf8, rgb);
}

void TextFont::Draw(Drawable drawable, Visual* visual, Colormap colormap, int x, int baseline,
                    std::string_view utf8, unsigned long rgb) const {
  if (utf8.empty()) return;
  XftDraw* draw = XftDrawCreate(dpy_, drawable, visual, colormap);
  if (!draw) return;
  XRenderColor value{};
  value.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 0x101);
  value.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 0x101);
  value.blue = static_cast<unsigned short>((rgb & 0xFF) * 0x101);
  value.alpha = 0xFFFF;
  XftColor colour{};
  if (XftColorAllocValue(dpy_, visual, colormap, &value, &colour)) {
    const std::u32string cps = DecodeUtf8(utf8);
    XftDrawString32(draw, &colour, font_, x, baseline,
                    reinterpret_cast<const FcChar32*>(cps.data()), static_cast<int>(cps.size()));
    XftColorFree(dpy_, visual, colormap, &colour);
  }
  XftDrawDestroy(draw);
}

}  // namespace plat::x11
