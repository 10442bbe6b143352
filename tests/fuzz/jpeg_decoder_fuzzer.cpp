// Fuzzes the embedded pictures' JPEG decoder: what it accepts has the frame header's size and all its pixels.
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

// Walks the marker segments from the start-of-image marker to the first start-of-frame marker
// (any SOFn) and reads the size there; none before the scan or a broken segment chain: nullopt.
std::optional<FrameSize> SofSize(const std::uint8_t* d, std::size_t n) {
  if (n < 2 || d[0] != 0xFF || d[1] != 0xD8) return std::nullopt;
  std::size_t i = 2;
  while (i + 1 < n) {
    if (d[i] != 0xFF) return std::nullopt;
    while (i < n && d[i] == 0xFF) ++i;  // fill bytes
    if (i >= n) return std::nullopt;
    const std::uint8_t marker = d[i++];
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;  // no length
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;           // end or scan before a frame
    if (i + 2 > n) return std::nullopt;
    const std::size_t length = (std::size_t{d[i]} << 8) | d[i + 1];
    const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      if (i + 7 > n) return std::nullopt;
      return FrameSize{(d[i + 5] << 8) | d[i + 6], (d[i + 3] << 8) | d[i + 4]};
    }
    if (length < 2) return std::nullopt;
    i += length;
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
