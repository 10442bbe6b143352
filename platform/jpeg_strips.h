// Cuts a sequential JPEG stream with restart intervals into streams of whole MCU rows, decodable apart.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tk {

// One horizontal band of the picture as a stream of its own: the original headers with the
// band's height in the frame header, then the band's restart intervals with their markers
// numbered from RST0, then the end marker.
struct JpegStrip {
  int firstRow = 0;  // the band's top row in the whole picture
  int rows = 0;
  std::vector<std::uint8_t> stream;
};

// At most `count` bands, of about equal height, that together cover the picture from the top
// down. Empty when the stream is not a single-scan Huffman sequential stream with full-size
// colour components and restart intervals that end on MCU rows, or anything in it is
// unexpected: the caller then decodes the stream whole.
std::vector<JpegStrip> SplitJpegIntoStrips(std::span<const std::uint8_t> jpeg, int count);

}  // namespace tk
