// Cutting a JPEG stream at restart markers into bands that decode on their own, to decode them at once.
#include "platform/jpeg_strips.h"

#include <cstddef>

namespace tk {
namespace {

int Be16(const std::uint8_t* p) { return (p[0] << 8) | p[1]; }

// What the headers say, and where the entropy-coded data starts.
struct Layout {
  std::size_t frameHeightAt = 0;  // offset of the frame header's two height bytes
  std::size_t dataAt = 0;         // first byte after the scan header
  int width = 0, height = 0;
  int mcuWidth = 0, mcuHeight = 0;
  int restartInterval = 0;  // in MCUs
};

bool ReadHeaders(std::span<const std::uint8_t> s, Layout& out) {
  if (s.size() < 4 || s[0] != 0xFF || s[1] != 0xD8) return false;
  std::size_t at = 2;
  int components = 0;
  bool frameSeen = false;
  while (at + 4 <= s.size()) {
    if (s[at] != 0xFF) return false;
    const int marker = s[at + 1];
    const std::size_t length = static_cast<std::size_t>(Be16(&s[at + 2]));
    if (length < 2 || at + 2 + length > s.size()) return false;
    const std::uint8_t* body = &s[at + 4];
    const std::size_t bodyBytes = length - 2;
    if (marker == 0xC0 || marker == 0xC1) {  // baseline or extended sequential, Huffman coded
      if (frameSeen || bodyBytes < 6) return false;
      frameSeen = true;
      if (body[0] != 8) return false;
      out.frameHeightAt = at + 5;
      out.height = Be16(body + 1);
      out.width = Be16(body + 3);
      components = body[5];
      if (components < 1 || bodyBytes != 6 + 3 * static_cast<std::size_t>(components)) return false;
      // Every component at the same sampling: nothing is upsampled across a band's edge.
      const int sampling = body[6 + 1];
      for (int c = 0; c < components; ++c) {
        if (body[6 + 3 * c + 1] != sampling) return false;
      }
      // A scan of one component has MCUs of one block whatever its sampling.
      out.mcuWidth = components == 1 ? 8 : 8 * (sampling >> 4);
      out.mcuHeight = components == 1 ? 8 : 8 * (sampling & 15);
      if (out.width <= 0 || out.height <= 0 || out.mcuWidth == 0 || out.mcuHeight == 0) return false;
    } else if (marker == 0xDD) {
      if (bodyBytes != 2) return false;
      out.restartInterval = Be16(body);
    } else if (marker == 0xDA) {
      // One scan holding every component.
      if (!frameSeen || bodyBytes < 1 || body[0] != components) return false;
      out.dataAt = at + 2 + length;
      return out.restartInterval > 0;
    } else if (marker == 0xC4 || marker == 0xDB || marker == 0xFE || (marker >= 0xE0 && marker <= 0xEF)) {
      // tables, comments and application data go along unchanged
    } else {
      return false;
    }
    at += 2 + length;
  }
  return false;
}

// The entropy-coded data's restart intervals as [begin, end) offsets, ending at the end marker.
bool FindIntervals(std::span<const std::uint8_t> s, std::size_t from,
                   std::vector<std::pair<std::size_t, std::size_t>>& out) {
  std::size_t begin = from;
  for (std::size_t at = from; at + 1 < s.size(); ++at) {
    if (s[at] != 0xFF || s[at + 1] == 0x00) continue;
    const int marker = s[at + 1];
    if (marker == 0xD9) {
      out.emplace_back(begin, at);
      return true;
    }
    if (marker != 0xD0 + static_cast<int>(out.size() % 8)) return false;
    out.emplace_back(begin, at);
    begin = at + 2;
    ++at;
  }
  return false;
}

}  // namespace

std::vector<JpegStrip> SplitJpegIntoStrips(std::span<const std::uint8_t> jpeg, int count) {
  Layout l;
  if (count < 2 || !ReadHeaders(jpeg, l)) return {};
  std::vector<std::pair<std::size_t, std::size_t>> intervals;
  if (!FindIntervals(jpeg, l.dataAt, intervals)) return {};
  const long long mcusPerRow = (l.width + l.mcuWidth - 1) / l.mcuWidth;
  const long long mcuRows = (l.height + l.mcuHeight - 1) / l.mcuHeight;
  const long long ri = l.restartInterval;
  if (static_cast<long long>(intervals.size()) != (mcusPerRow * mcuRows + ri - 1) / ri) return {};

  // Bands end where an interval ends on a whole MCU row, as near to equal heights as that allows.
  std::vector<std::size_t> cuts{0};  // interval index each band starts at
  for (int band = 1; band < count; ++band) {
    const long long wantRow = mcuRows * band / count;
    std::size_t k = cuts.back() + 1;
    while (k < intervals.size() && (static_cast<long long>(k) * ri % mcusPerRow != 0 ||
                                    static_cast<long long>(k) * ri / mcusPerRow < wantRow)) {
      ++k;
    }
    if (k >= intervals.size()) break;
    cuts.push_back(k);
  }
  cuts.push_back(intervals.size());
  if (cuts.size() < 3) return {};

  std::vector<JpegStrip> strips;
  for (std::size_t b = 0; b + 1 < cuts.size(); ++b) {
    JpegStrip strip;
    strip.firstRow = static_cast<int>(static_cast<long long>(cuts[b]) * ri / mcusPerRow * l.mcuHeight);
    const int endRow = b + 2 == cuts.size()
                           ? l.height
                           : static_cast<int>(static_cast<long long>(cuts[b + 1]) * ri / mcusPerRow * l.mcuHeight);
    strip.rows = endRow - strip.firstRow;
    std::vector<std::uint8_t>& out = strip.stream;
    out.assign(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(l.dataAt));
    out[l.frameHeightAt] = static_cast<std::uint8_t>(strip.rows >> 8);
    out[l.frameHeightAt + 1] = static_cast<std::uint8_t>(strip.rows);
    for (std::size_t k = cuts[b]; k < cuts[b + 1]; ++k) {
      if (k != cuts[b]) {
        out.push_back(0xFF);
        out.push_back(static_cast<std::uint8_t>(0xD0 + (k - cuts[b] - 1) % 8));
      }
      out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(intervals[k].first),
                 jpeg.begin() + static_cast<std::ptrdiff_t>(intervals[k].second));
    }
    out.push_back(0xFF);
    out.push_back(0xD9);
    strips.push_back(std::move(strip));
  }
  return strips;
}

}  // namespace tk
