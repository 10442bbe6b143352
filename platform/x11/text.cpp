// Anti-aliased UTF-8 text through Xft: fonts named by fontconfig patterns, measured and drawn.
#include "platform/x11/text.h"

#include <X11/Xft/Xft.h>

#include "platform/utf8.h"

namespace plat::x11 {

std::u32string DecodeUtf8(std::string_view utf8) {
  constexpr char32_t kReplacement = 0xFFFD;
  // The bits of the lead byte that belong to the code point, by the character's length.
  constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  std::u32string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t length = tk::Utf8Length(utf8.substr(i));
    if (length == 0) {
      // Only the lead byte is dropped: a good sequence that follows a bad one survives.
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    char32_t cp = static_cast<unsigned char>(utf8[i]) & kLeadBits[length];
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out.push_back(cp);
    i += length;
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
