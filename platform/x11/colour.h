// Colours into pixels of the screen's visual: the one place that packs a colour for X.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>

namespace plat::x11 {

// Where the red, green and blue channels sit in a pixel, as a TrueColor visual tells it.
struct ChannelMasks {
  unsigned long red = 0, green = 0, blue = 0;
};

// Packs 8-bit channels into pixels laid out by a set of masks (5-6-5, 8-8-8, 10-10-10, either
// channel order), each channel rounded to the nearest value its mask can hold.
class PixelPacker {
 public:
  explicit PixelPacker(const ChannelMasks& masks);
  unsigned long Pack(std::uint8_t r, std::uint8_t g, std::uint8_t b) const;
  // The same for a colour written 0xRRGGBB.
  unsigned long Pack(std::uint32_t rgb) const;

 private:
  struct Channel {
    int shift = 0;
    unsigned long max = 0;  // the mask moved down to bit 0
    unsigned long Place(std::uint8_t value) const;
  };
  Channel red_, green_, blue_;
};

// The toolkit's colour (0x00BBGGRR, or a system colour with the high bit set) as 0xRRGGBB.
std::uint32_t RgbOf(std::uint32_t color);

// The packer of the display's default visual when it is TrueColor; nothing for an indexed-colour
// visual, whose pixels come from its colormap.
std::optional<PixelPacker> ScreenPacker(Display* d);
// 0xRRGGBB as a pixel of the display's default visual and colormap.
unsigned long PixelOfRgb(Display* d, std::uint32_t rgb);
// The same on the program's own connection.
unsigned long PixelOfRgb(std::uint32_t rgb);
// The toolkit's colour as a pixel of the default visual.
inline unsigned long PixelOf(std::uint32_t color) { return PixelOfRgb(RgbOf(color)); }

}  // namespace plat::x11
