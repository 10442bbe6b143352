// Fuzzes the embedded pictures' JPEG decoder: what it accepts has the frame header's size and all its pixels.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>

#include "platform/picture.h"

namespace {

[[noreturn]] void Fail(const char* what, std::size_t size) {
  std::fprintf(stderr, "jpeg decoder: %s (stream of %zu bytes)\n", what, size);
  std::abort();
}

struct FrameSize {
  int width = 0, height = 0;
};

// How the decoder reads the segment a marker starts, before it has seen a frame.
enum class Segment {
  Bare,      // restart markers and TEM: no length field
  Frame,     // a start-of-frame the decoder supports
  Stop,      // end of image, a scan, a second SOI, an unsupported SOFn or a reserved marker
  Table,     // DHT, DAC, DQT, DRI: a length field below 2 is refused
  Skipped,   // APPn, COM, DNL: a length field below 2 skips just the field itself
};

Segment SegmentOf(std::uint8_t marker) {
  if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) return Segment::Bare;
  switch (marker) {
    case 0xC0: case 0xC1: case 0xC2: case 0xC9: case 0xCA: return Segment::Frame;
    case 0xC4: case 0xCC: case 0xDB: case 0xDD: return Segment::Table;
    case 0xDC: case 0xFE: return Segment::Skipped;
    default: return marker >= 0xE0 && marker <= 0xEF ? Segment::Skipped : Segment::Stop;
  }
}

// Walks the marker segments from the start-of-image marker to the start-of-frame marker by the
// decoder's own grammar and reads the size there; a scan, an end or a refused segment before
// it, or a byte that is not a marker where one belongs (the decoder warns): nullopt.
std::optional<FrameSize> SofSize(const std::uint8_t* d, std::size_t n) {
  if (n < 2 || d[0] != 0xFF || d[1] != 0xD8) return std::nullopt;
  std::size_t i = 2;
  while (i + 1 < n) {
    if (d[i] != 0xFF) return std::nullopt;
    while (i < n && d[i] == 0xFF) ++i;  // fill bytes
    if (i >= n) return std::nullopt;
    const std::uint8_t marker = d[i++];
    const Segment segment = SegmentOf(marker);
    if (segment == Segment::Bare) continue;
    if (segment == Segment::Stop) return std::nullopt;
    if (i + 2 > n) return std::nullopt;
    if (segment == Segment::Frame) {
      if (i + 7 > n) return std::nullopt;
      return FrameSize{(d[i + 5] << 8) | d[i + 6], (d[i + 3] << 8) | d[i + 4]};
    }
    const std::size_t length = (std::size_t{d[i]} << 8) | d[i + 1];
    if (length < 2 && segment == Segment::Table) return std::nullopt;
    i += std::max<std::size_t>(length, 2);
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<tk::Image> image = tk::DecodeJpeg(std::span<const std::uint8_t>(data, size));
  if (!image) return 0;
  const std::optional<FrameSize> frame = SofSize(data, size);
  if (!frame) Fail("accepted a stream without a frame header ahead of its scan", size);
  if (image->width != frame->width || image->height != frame->height) Fail("size differs from the frame header", size);
  if (image->width <= 0 || image->height <= 0) Fail("accepted an empty picture", size);
  if (image->rgb.size() != static_cast<std::size_t>(image->width) * image->height * 3) Fail("pixel buffer of the wrong size", size);
  return 0;
}
