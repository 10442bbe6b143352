// Checks the coding and the content of the pictures and the icon that are built into the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "assets/embedded.h"

namespace {

using assets::Bytes;

// What the frame header and the restart marker of a JPEG stream declare, up to its first scan.
struct JpegHeader {
  // Every failure path fills this before returning; only the return at the first scan that follows
  // a frame header leaves it empty.
  std::string error;  // empty when the stream could be walked up to its first scan
  int sof = 0;        // marker code of the frame: 0xC0 baseline, 0xC2 progressive
  int precision = 0;
  int width = 0;
  int height = 0;
  // Taken from the middle byte of each component's three-byte entry, so the test can require 0x11,
  // one sample each way, for every component.
  std::vector<int> sampling;  // one byte per component, horizontal << 4 | vertical
  int restart_interval = -1;  // -1 when no DRI segment precedes the first scan
  bool ends_with_eoi = false;
};

JpegHeader ReadJpegHeader(Bytes b) {
  JpegHeader h;
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) {
    h.error = "no SOI marker";
    return h;
  }
  // Checked apart from the walk, which stops at the first scan and never reaches the end; the size
  // check above guarantees at least four bytes here.
  h.ends_with_eoi = b[b.size() - 2] == 0xFF && b[b.size() - 1] == 0xD9;
  std::size_t p = 2;
  for (;;) {
    if (p >= b.size() || b[p] != 0xFF) {
      h.error = "expected a marker at offset " + std::to_string(p);
      return h;
    }
    while (p < b.size() && b[p] == 0xFF) ++p;  // fill bytes
    if (p >= b.size()) {
      h.error = "stream ends inside a marker";
      return h;
    }
    const int marker = b[p++];
    // Markers that stand alone and carry no length field, so the walk goes straight on to the next
    // marker.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD9) {
      h.error = "EOI before the first scan";
      return h;
    }
    if (p + 2 > b.size()) {
      h.error = "segment length cut off";
      return h;
    }
    // The length counts its own two bytes, so a valid segment has len of at least 2, and p + len
    // is where the next marker starts.
    const std::size_t len = std::size_t{b[p]} << 8 | b[p + 1];
    if (len < 2 || p + len > b.size()) {
      h.error = "segment runs past the end of the stream";
      return h;
    }
    const std::uint8_t* s = b.data() + p + 2;  // segment payload
    if (marker == 0xDA) {
      // The first scan ends the walk whether or not a frame came first; with a frame seen, this is
      // the only exit with an empty error.
      if (h.sof == 0) h.error = "scan before any frame header";
      return h;
    }
    // Frame headers are the codes 0xC0 to 0xCF apart from the three excluded ones.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      // Eight bytes are the minimum: length 2, precision 1, height 2, width 2 and component count
      // 1.
      if (len < 8) {
        h.error = "frame header too short";
        return h;
      }
      h.sof = marker;
      h.precision = s[0];
      h.height = s[1] << 8 | s[2];
      h.width = s[3] << 8 | s[4];
      const int n = s[5];
      // Each component adds three bytes, so three components need len of at least 17.
      if (len < 8 + 3 * std::size_t(n)) {
        h.error = "frame header too short for its components";
        return h;
      }
      for (int i = 0; i < n; ++i) h.sampling.push_back(s[6 + 3 * i + 1]);
    } else if (marker == 0xDD) {
      // A restart segment is its two length bytes plus a two-byte interval, so len is exactly 4.
      if (len != 4) {
        h.error = "DRI segment of wrong length";
        return h;
      }
      h.restart_interval = s[0] << 8 | s[1];
    }
    p += len;
  }
}

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  std::string error;
};

// mgr must stay the first member, because OnJpegError casts cinfo->err, which points at mgr, back
// to the whole JpegError.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void OnJpegError(j_common_ptr cinfo) {
  // Jumps back to the setjmp in Decode, so a libjpeg error never returns into the library.
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

void QuietJpegMessage(j_common_ptr) {}

// Decodes with libjpeg into `out`; out.error tells why when it could not.
void Decode(Bytes b, Picture& out) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  err.mgr.output_message = QuietJpegMessage;  // warnings are counted below instead
  // setjmp returns nonzero only after OnJpegError has jumped here; rgb is cleared so a failed
  // decode always leaves no pixels.
  if (setjmp(err.jump)) {
    char message[JMSG_LENGTH_MAX];
    (*cinfo.err->format_message)(reinterpret_cast<j_common_ptr>(&cinfo), message);
    out.error = message;
    out.rgb.clear();
    jpeg_destroy_decompress(&cinfo);
    return;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, b.data(), static_cast<unsigned long>(b.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Set between reading the header and starting the decompress, so every pixel comes out as three
  // bytes, matching the resize below.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  out.width = static_cast<int>(cinfo.output_width);
  out.height = static_cast<int>(cinfo.output_height);
  out.rgb.resize(std::size_t(out.width) * out.height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Each call writes one row at the offset of output_scanline, which the library advances, so
    // rows land top to bottom.
    JSAMPROW row = out.rgb.data() + std::size_t(cinfo.output_scanline) * out.width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  // Warnings about corrupt data still produce a picture, so they are turned into an error that the
  // tests' checks on error catch.
  if (err.mgr.num_warnings > 0) {
    out.error = "corrupt data: " + std::to_string(err.mgr.num_warnings) + " warning(s)";
  }
  jpeg_destroy_decompress(&cinfo);
}

struct Rgb {
  double r = 0, g = 0, b = 0;
};

// Mean colour of rows [row0, row1) and columns [col0, col1), columns wrapping around.
Rgb Mean(const Picture& p, int row0, int row1, int col0, int col1) {
  Rgb m;
  double n = 0;
  for (int y = row0; y < row1; ++y) {
    for (int c = col0; c < col1; ++c) {
      // Double modulo maps negative columns to the right edge: with width 1024, Col(p, -30) is
      // -85, and x becomes ((-85 % 1024) + 1024) % 1024 = 939.
      const int x = ((c % p.width) + p.width) % p.width;
      const std::uint8_t* px = &p.rgb[(std::size_t(y) * p.width + x) * 3];
      m.r += px[0];
      m.g += px[1];
      m.b += px[2];
      ++n;
    }
  }
  m.r /= n;
  m.g /= n;
  m.b /= n;
  return m;
}

// Pixel column and row of a longitude and a latitude (degrees) in an equirectangular picture.
int Col(const Picture& p, double lon) { return static_cast<int>(lon / 360.0 * p.width); }
// For a height of 1024, Row(p, 20) is 398 and Row(p, -20) is 625.
int Row(const Picture& p, double lat) { return static_cast<int>((90.0 - lat) / 180.0 * p.height); }

TEST(Assets, JpegStreamsDeclareTheirCoding) {
  struct Case {
    const char* name;
    Bytes (*picture)();
    int sof;
    int width;
    int height;
    bool restarts;
  };
  const Case cases[] = {
      {"Panorama2048", assets::Panorama2048, 0xC0, 2048, 2048, true},
      {"Panorama1024", assets::Panorama1024, 0xC0, 1024, 1024, true},
      {"NoticeMedium", assets::NoticeMedium, 0xC0, 610, 80, false},
      {"NoticeLow", assets::NoticeLow, 0xC0, 610, 80, false},
      {"KeyChart", assets::KeyChart, 0xC2, 650, 286, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JpegHeader h = ReadJpegHeader(c.picture());
    ASSERT_EQ(h.error, "");
    EXPECT_EQ(h.sof, c.sof);
    EXPECT_EQ(h.precision, 8);
    EXPECT_EQ(h.width, c.width);
    EXPECT_EQ(h.height, c.height);
    EXPECT_EQ(h.sampling, (std::vector<int>{0x11, 0x11, 0x11}));
    EXPECT_TRUE(h.ends_with_eoi);
    // Only the panoramas are required to declare a restart interval above zero.
    if (c.restarts) {
      EXPECT_GT(h.restart_interval, 0);
    }
  }
}

TEST(Assets, HeaderReaderRejectsBrokenStreams) {
  const Bytes good = assets::NoticeLow();
  const std::vector<std::uint8_t> cut(good.begin(), good.begin() + 40);
  // The first byte is not 0xFF, and eoi_only reaches EOI before any scan.
  const std::uint8_t no_soi[] = {0x00, 0xD8, 0xFF, 0xD9};
  const std::uint8_t eoi_only[] = {0xFF, 0xD8, 0xFF, 0xD9};
  // The segment claims 0x1000 = 4096 bytes from offset 4, far past the seven-byte stream.
  const std::uint8_t long_segment[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x10, 0x00, 0x00};
  for (Bytes b : {Bytes(cut), Bytes(no_soi), Bytes(eoi_only), Bytes(long_segment)}) {
    EXPECT_NE(ReadJpegHeader(b).error, "");
  }
  Picture p;
  Decode(Bytes(cut), p);
  EXPECT_NE(p.error, "");
  EXPECT_TRUE(p.rgb.empty());
}

TEST(Assets, KeyChartIsOneStreamForBothForms) {
  const Bytes chart = assets::KeyChart();
  int uses = 0;
  for (const assets::PictureBinding& b : assets::PictureTable()) {
    if ((b.form == "Form1" && b.control == "Picture2") ||
        (b.form == "FrmAyarlar" && b.control == "Picture1")) {
      const Bytes bound = b.picture();
      // Equal data pointers, not just equal bytes, show that both bindings share one embedded
      // stream.
      EXPECT_EQ(bound.data(), chart.data());
      EXPECT_EQ(bound.size(), chart.size());
      ++uses;
    }
  }
  EXPECT_EQ(uses, 2);
}

// The settings window cuts the chart below row 238: the cut must fall in the blank band
// between the Turkish and the English mouse line, and the columns it cuts at the right are margin.
TEST(Assets, KeyChartCutFallsBetweenTheMouseLines) {
  Picture p;
  Decode(assets::KeyChart(), p);
  ASSERT_EQ(p.error, "");
  // Bounds are inclusive here, unlike in Mean; the result is the smallest channel value in the
  // box.
  auto darkest = [&](int row0, int row1, int col0, int col1) {
    int d = 255;
    for (int y = row0; y <= row1; ++y)
      for (int x = col0; x <= col1; ++x)
        for (int k = 0; k < 3; ++k) d = std::min<int>(d, p.rgb[(std::size_t(y) * p.width + x) * 3 + k]);
    return d;
  };
  EXPECT_LT(darkest(225, 234, 0, 649), 100) << "Turkish mouse line missing above the cut";
  EXPECT_GT(darkest(235, 238, 0, 649), 220) << "ink in the band where the window cuts";
  EXPECT_LT(darkest(239, 250, 0, 649), 100) << "English mouse line missing below the cut";
  EXPECT_GT(darkest(0, 238, 648, 649), 220) << "content in the columns the window cuts off";
}

TEST(Assets, PanoramaDirectionsAreTellableApartAndNotMirrored) {
  Picture p;
  Decode(assets::Panorama1024(), p);
  ASSERT_EQ(p.error, "");
  ASSERT_EQ(p.width, 1024);
  const int eq0 = Row(p, 20), eq1 = Row(p, -20);
  auto view = [&](double lon) { return Mean(p, eq0, eq1, Col(p, lon - 30), Col(p, lon + 30)); };
  // Four 60-degree-wide views centred a quarter turn apart, each spanning 20 degrees either side
  // of the equator.
  const Rgb red = view(0), green = view(90), blue = view(180), ochre = view(270);
  EXPECT_GT(red.r, red.g + 25);
  EXPECT_GT(red.r, red.b + 25);
  EXPECT_GT(green.g, green.r + 25);
  EXPECT_GT(green.g, green.b + 10);
  EXPECT_GT(blue.b, blue.r + 25);
  EXPECT_GT(blue.b, blue.g + 25);
  EXPECT_GT(ochre.r, ochre.b + 25);
  EXPECT_GT(ochre.g, ochre.b + 25);

  // The cap above 70 degrees must be bright and the one below -70 dark, which shows the picture is
  // not upside down.
  const Rgb top = Mean(p, 0, Row(p, 70), 0, p.width);
  const Rgb bottom = Mean(p, Row(p, -70), p.height, 0, p.width);
  EXPECT_GT(top.r + top.g + top.b, 3 * 200.0);
  EXPECT_LT(bottom.r + bottom.g + bottom.b, 3 * 90.0);

  // Every wall has its window (sky blue) to the right of its centre and its door to the left,
  // as seen from inside with longitude growing to the right.
  for (double lon : {0.0, 90.0, 180.0, 270.0}) {
    SCOPED_TRACE(lon);
    // A band between 15 degrees and the equator, sampled 8 to 35 degrees to either side of each
    // wall's centre.
    const Rgb left = Mean(p, Row(p, 15), Row(p, 0), Col(p, lon - 35), Col(p, lon - 8));
    const Rgb right = Mean(p, Row(p, 15), Row(p, 0), Col(p, lon + 8), Col(p, lon + 35));
    EXPECT_GT(right.b, left.b + 40);
  }
}

TEST(Assets, SmallPanoramaIsTheLargeOneHalved) {
  Picture big, small;
  Decode(assets::Panorama2048(), big);
  Decode(assets::Panorama1024(), small);
  ASSERT_EQ(big.error, "");
  ASSERT_EQ(small.error, "");
  ASSERT_EQ(big.width, 2 * small.width);
  ASSERT_EQ(big.height, 2 * small.height);
  double diff = 0;
  for (int y = 0; y < small.height; ++y) {
    for (int x = 0; x < small.width; ++x) {
      for (int k = 0; k < 3; ++k) {
        auto at = [&](int yy, int xx) { return big.rgb[(std::size_t(yy) * big.width + xx) * 3 + k]; };
        // Each small pixel is compared with the mean of the 2 by 2 block it covers; the mean
        // absolute difference per channel must stay below 4.
        const double halved = (at(2 * y, 2 * x) + at(2 * y, 2 * x + 1) + at(2 * y + 1, 2 * x) +
                               at(2 * y + 1, 2 * x + 1)) / 4.0;
        diff += std::abs(halved - small.rgb[(std::size_t(y) * small.width + x) * 3 + k]);
      }
    }
  }
  EXPECT_LT(diff / (3.0 * small.width * small.height), 4.0);
}

TEST(Assets, IconIsA48PixelPamWithBinaryAlpha) {
  const Bytes icon = assets::Icon48();
  const std::string header =
      "P7\nWIDTH 48\nHEIGHT 48\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  ASSERT_GE(icon.size(), header.size());
  ASSERT_EQ(std::string(icon.begin(), icon.begin() + header.size()), header);
  // After the header come exactly 48 × 48 × 4 = 9216 bytes of RGBA.
  ASSERT_EQ(icon.size(), header.size() + 48 * 48 * 4);
  const std::uint8_t* px = icon.data() + header.size();
  int opaque = 0;
  for (int i = 0; i < 48 * 48; ++i) {
    const int a = px[i * 4 + 3];
    ASSERT_TRUE(a == 0 || a == 255) << "alpha " << a << " at pixel " << i;
    opaque += a == 255;
  }
  EXPECT_EQ(px[3], 0) << "top-left corner should be transparent";
  // 48 × 48 / 3 is 768, so more than a third of the pixels must be opaque.
  EXPECT_GT(opaque, 48 * 48 / 3);
  // Pixel index 25 × 48 + 24 = 1224 is row 25, column 24, which sits at byte offset 4896.
  const std::uint8_t* screen = px + (25 * 48 + 24) * 4;  // inside the monitor's screen
  EXPECT_EQ(screen[0], 255);
  EXPECT_EQ(screen[1], 255);
  EXPECT_EQ(screen[2], 255);
  EXPECT_EQ(screen[3], 255);
}

}  // namespace
