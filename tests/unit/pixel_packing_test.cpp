// Colours packed into pixels of 16-, 24- and 30-bit TrueColor layouts, and the toolkit's colours as RGB.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/x11/colour.h"

namespace {

using plat::x11::ChannelMasks;
using plat::x11::PixelPacker;

constexpr ChannelMasks k565{0xF800, 0x07E0, 0x001F};
constexpr ChannelMasks k888{0xFF0000, 0x00FF00, 0x0000FF};
constexpr ChannelMasks k888Bgr{0x0000FF, 0x00FF00, 0xFF0000};
constexpr ChannelMasks k101010{0x3FF00000, 0x000FFC00, 0x000003FF};

struct PackCase {
  const char* layout;
  ChannelMasks masks;
  std::uint32_t rgb;
  unsigned long pixel;
};

TEST(PixelPacker, PlacesEachChannelUnderItsMask) {
  const PackCase cases[] = {
      {"565", k565, 0xFF0000, 0xF800},       {"565", k565, 0x00FF00, 0x07E0},
      {"565", k565, 0x0000FF, 0x001F},       {"565", k565, 0xFFFFFF, 0xFFFF},
      {"565", k565, 0x808080, 0x8410},       {"565", k565, 0xD32F2F, 0xD186},
      {"888", k888, 0xD32F2F, 0xD32F2F},     {"888", k888, 0x000000, 0x000000},
      {"888 BGR", k888Bgr, 0xD32F2F, 0x2F2FD3},
      {"101010", k101010, 0xFF0000, 0x3FF00000}, {"101010", k101010, 0x0000FF, 0x3FF},
      {"101010", k101010, 0xFFFFFF, 0x3FFFFFFF}, {"101010", k101010, 0xD32F2F, 0x34E2F4BD},
  };
  for (const PackCase& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " " + std::to_string(c.rgb));
    EXPECT_EQ(PixelPacker(c.masks).Pack(c.rgb), c.pixel);
  }
}

// Read back as a screenshot reads it, every 8-bit value comes within half a step of the layout's channel.
TEST(PixelPacker, EveryValueRoundsToTheNearestLevelOfTheChannel) {
  for (const ChannelMasks& m : {k565, k888, k101010}) {
    const PixelPacker packer(m);
    for (int v = 0; v < 256; ++v) {
      const auto c = static_cast<std::uint8_t>(v);
      const unsigned long pixel = packer.Pack(c, c, c);
      for (unsigned long mask : {m.red, m.green, m.blue}) {
        int shift = 0;
        while (((mask >> shift) & 1UL) == 0) ++shift;
        const double levels = static_cast<double>(mask >> shift);
        const double back = static_cast<double>((pixel & mask) >> shift) * 255.0 / levels;
        EXPECT_LE(std::abs(back - v), 255.0 / levels / 2 + 1e-9) << "value " << v << " mask " << mask;
      }
    }
  }
}

TEST(ToolkitColour, BgrValuesAndSystemColoursBecomeRgb) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0x000000FF, 0xFF0000},  // red, as the toolkit writes it
      {0x00FF0000, 0x0000FF},  // blue
      {0x00123456, 0x563412},
      {0x80000005, 0xFFFFFF},  // the system's window background
      {0x80000008, 0x000000},  // the system's window text
  };
  for (auto [colour, rgb] : cases) EXPECT_EQ(plat::x11::RgbOf(colour), rgb) << std::hex << colour;
}

}  // namespace
