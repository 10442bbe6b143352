// Colours into pixels of the screen's visual: the one place that packs a colour for X.
#include "platform/x11/colour.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <map>
#include <utility>

#include "platform/x11/display.h"

namespace plat::x11 {
namespace {

std::uint32_t SystemColor(std::uint32_t color) {
  switch (color & 0xFFu) {
    case 0x05: return 0xFFFFFFu;  // window background
    case 0x08: return 0x000000u;  // window text
    case 0x0F: return 0xF0F0F0u;  // button face
    case 0x10: return 0xA0A0A0u;  // button shadow
    default: return 0xF0F0F0u;
  }
}

// A visual without channel masks (indexed colour) takes its pixels from the colormap, each
// asked once: a round trip per colour would slow every repaint.
unsigned long AllocatedPixel(Display* d, std::uint32_t rgb) {
  static std::map<std::pair<Display*, std::uint32_t>, unsigned long> cache;
  auto it = cache.find({d, rgb});
  if (it != cache.end()) return it->second;
  const int screen = DefaultScreen(d);
  XColor c{};
  c.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 0x101);
  c.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 0x101);
  c.blue = static_cast<unsigned short>((rgb & 0xFF) * 0x101);
  c.flags = DoRed | DoGreen | DoBlue;
  unsigned long pixel;
  if (XAllocColor(d, DefaultColormap(d, screen), &c)) {
    pixel = c.pixel;
  } else {
    // A full colormap: light colours fall to white, the rest to black.
    const unsigned sum = ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF);
    pixel = sum > 3 * 0x80 ? WhitePixel(d, screen) : BlackPixel(d, screen);
  }
  cache.emplace(std::pair{d, rgb}, pixel);
  return pixel;
}

}  // namespace

PixelPacker::PixelPacker(const ChannelMasks& masks) {
  auto channel = [](unsigned long mask) {
    Channel c;
    if (mask == 0) return c;
    while (((mask >> c.shift) & 1UL) == 0) ++c.shift;
    c.max = mask >> c.shift;
    return c;
  };
  red_ = channel(masks.red);
  green_ = channel(masks.green);
  blue_ = channel(masks.blue);
}

unsigned long PixelPacker::Channel::Place(std::uint8_t value) const {
  return ((value * max + 127) / 255) << shift;
}

unsigned long PixelPacker::Pack(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
  return red_.Place(r) | green_.Place(g) | blue_.Place(b);
}

unsigned long PixelPacker::Pack(std::uint32_t rgb) const {
  return Pack(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
              static_cast<std::uint8_t>(rgb));
}

std::uint32_t RgbOf(std::uint32_t color) {
  if (color & 0x80000000u) return SystemColor(color);  // the table holds RGB already
  const std::uint32_t r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
  return (r << 16) | (g << 8) | b;
}

std::optional<PixelPacker> ScreenPacker(Display* d) {
  if (!d) return std::nullopt;
  const Visual* v = DefaultVisual(d, DefaultScreen(d));
  if (v->c_class != TrueColor) return std::nullopt;
  return PixelPacker(ChannelMasks{v->red_mask, v->green_mask, v->blue_mask});
}

unsigned long PixelOfRgb(Display* d, std::uint32_t rgb) {
  if (!d) return 0;
  if (auto packer = ScreenPacker(d)) return packer->Pack(rgb);
  return AllocatedPixel(d, rgb);
}

unsigned long PixelOfRgb(std::uint32_t rgb) { return PixelOfRgb(Dpy(), rgb); }

}  // namespace plat::x11
