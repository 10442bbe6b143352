// Cutting a JPEG stream into bands at its restart markers: each band decodes alone to its rows of the whole.
#include "platform/jpeg_strips.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "assets/embedded.h"
#include "platform/picture.h"
#include "tests/unit/encode_jpeg.h"

namespace {

// 100 x 75 of noise, so that every band has its own content and a shifted band shows.
std::vector<std::uint8_t> MakeJpeg(int restartMcus, int lumaSampling, bool progressive) {
  // A fixed seed gives the same picture each run; each byte is bits 23 and up of a linear
  // congruential sequence, cut to 8 bits.
  tk::Image img{100, 75, std::vector<std::uint8_t>(100 * 75 * 3)};
  unsigned seed = 12345;
  for (auto& b : img.rgb) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 23);
  return testing_jpeg::EncodeJpeg(
      img, {.progressive = progressive, .restartMcus = restartMcus, .lumaSampling = lumaSampling, .quality = 90});
}

// Copies the embedded bytes into a vector that a case owns and may alter.
std::vector<std::uint8_t> Copy(assets::Bytes b) { return {b.begin(), b.end()}; }

// Offset of the first RSTn marker of the scan.
std::size_t FirstRestartMarker(const std::vector<std::uint8_t>& jpeg, int n) {
  const std::uint8_t sos[] = {0xFF, 0xDA};
  const std::uint8_t rst[] = {0xFF, static_cast<std::uint8_t>(0xD0 + n)};
  auto scan = std::search(jpeg.begin(), jpeg.end(), std::begin(sos), std::end(sos));
  return static_cast<std::size_t>(std::search(scan, jpeg.end(), std::begin(rst), std::end(rst)) - jpeg.begin());
}

// With 8-row MCUs, expected first rows are multiples of 8; five MCU rows give 40.
TEST(JpegStrips, EachBandDecodesAloneToItsRowsOfTheWholePicture) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> jpeg;
    std::vector<int> firstRows;
  } cases[] = {
      {"large panorama", Copy(assets::Panorama2048()), {0, 512, 1024, 1536}},
      {"small panorama", Copy(assets::Panorama1024()), {0, 256, 512, 768}},
      // 13 MCUs a row, 10 MCU rows, the last only partly inside the picture.
      {"a restart every MCU row", MakeJpeg(13, 1, false), {0, 16, 40, 56}},
      {"a restart every two MCU rows", MakeJpeg(26, 1, false), {0, 16, 48, 64}},
      // 5 MCUs an interval end on a row only every 13 intervals, 5 rows.
      {"intervals across rows", MakeJpeg(5, 1, false), {0, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto whole = tk::DecodeJpeg(c.jpeg);
    ASSERT_TRUE(whole.has_value());
    // Four bands are asked for, but bands are cut only where a restart interval ends on an MCU
    // row, so their heights differ.
    const std::vector<tk::JpegStrip> strips = tk::SplitJpegIntoStrips(c.jpeg, 4);
    std::vector<int> firstRows;
    int nextRow = 0;
    for (const tk::JpegStrip& strip : strips) {
      firstRows.push_back(strip.firstRow);
      EXPECT_EQ(strip.firstRow, nextRow) << "bands follow each other";
      nextRow = strip.firstRow + strip.rows;
      const auto band = tk::DecodeJpeg(strip.stream);  // a libjpeg warning fails it
      ASSERT_TRUE(band.has_value()) << "band at row " << strip.firstRow;
      ASSERT_EQ(band->width, whole->width);
      ASSERT_EQ(band->height, strip.rows);
      const std::size_t stride = static_cast<std::size_t>(whole->width) * 3;
      // The band's pixels are compared with the whole picture's rows starting at stride *
      // firstRow.
      EXPECT_TRUE(std::equal(band->rgb.begin(), band->rgb.end(), whole->rgb.begin() + stride * strip.firstRow))
          << "band at row " << strip.firstRow;
    }
    EXPECT_EQ(firstRows, c.firstRows);
    // The bands together cover every row of the picture.
    EXPECT_EQ(nextRow, whole->height);
  }
}

// Each stream gives an empty list rather than a partial split.
TEST(JpegStrips, StreamsThatCannotBeCutGiveNoBands) {
  auto cut = [](std::vector<std::uint8_t> b, std::size_t n) {
    b.resize(n);
    return b;
  };
  std::vector<std::uint8_t> misnumbered = Copy(assets::Panorama1024());
  // The RST3 marker becomes RST5, so the restart numbers skip.
  misnumbered[FirstRestartMarker(misnumbered, 3) + 1] = 0xD5;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> jpeg;
    int count;
  } cases[] = {
      {"no restart intervals", Copy(assets::NoticeLow()), 4},
      {"progressive", MakeJpeg(13, 1, true), 4},
      {"chroma at half size, upsampled across band edges", MakeJpeg(7, 2, false), 4},
      {"intervals that never end on a row", MakeJpeg(300, 1, false), 4},
      {"cut before its end", cut(Copy(assets::Panorama1024()), assets::Panorama1024().size() / 2), 4},
      {"a restart marker out of turn", misnumbered, 4},
      {"one band asked for", Copy(assets::Panorama1024()), 1},
      {"not a JPEG", std::vector<std::uint8_t>(500, 0x5a), 4},
      {"empty", {}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(tk::SplitJpegIntoStrips(c.jpeg, c.count).empty());
  }
}

}  // namespace
