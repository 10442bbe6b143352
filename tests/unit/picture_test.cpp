// Picture object: JPEG decoding of the embedded pictures, failure on damaged streams, the BMP saver.
#include "platform/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "assets/embedded.h"
#include "platform/drive_map.h"
#include "platform/runtime_error.h"
#include "tests/unit/encode_jpeg.h"

namespace {

namespace fs = std::filesystem;

// A fresh private folder standing for drive C: for the length of one test.
class DriveC : public ::testing::Test {
 protected:
  // mkdtemp fills in the X's with a fresh folder. The old drive C setting is kept, then the
  // setting points at the folder, so C:\bad.bmp given to SavePicture lands in root_.
  void SetUp() override {
    char tmpl[] = "/tmp/picture-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    if (const char* old = std::getenv(tk::kDriveCSetting)) saved_ = old;
    setenv(tk::kDriveCSetting, root_.c_str(), 1);
  }
  // The setting is put back, or unset if there was none, and the folder goes with everything the
  // test wrote.
  void TearDown() override {
    if (saved_) {
      setenv(tk::kDriveCSetting, saved_->c_str(), 1);
    } else {
      unsetenv(tk::kDriveCSetting);
    }
    fs::remove_all(root_);
  }
  // EXPECT rather than ASSERT, because ASSERT needs a void function; a file that won't open gives
  // an empty vector.
  std::vector<std::uint8_t> ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    EXPECT_TRUE(in) << p;
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path root_;
  // Empty when the setting was unset, kept apart from a setting with an empty value.
  std::optional<std::string> saved_;
};

// Gives the number of the tk::RuntimeError that f throws, or 0 when f returns normally; other
// exceptions pass through.
template <class F>
int ErrorNumber(F&& f) {
  try {
    f();
  } catch (const tk::RuntimeError& e) {
    return e.number;
  }
  return 0;
}

std::vector<std::uint8_t> EncodeJpeg(const tk::Image& img, bool progressive) {
  return testing_jpeg::EncodeJpeg(img, {.progressive = progressive});
}

// 16x16: top-left red, top-right green, bottom-left blue, bottom-right white.
tk::Image Quadrants() {
  // Pixel (x, y) starts at byte (y * 16 + x) * 3 in RGB order. Red is set top left and bottom
  // right, green top right and bottom right, and blue in the bottom half, so the bottom right is
  // white.
  tk::Image img{16, 16, std::vector<std::uint8_t>(16 * 16 * 3)};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      std::uint8_t* p = &img.rgb[(y * 16 + x) * 3];
      const bool right = x >= 8, bottom = y >= 8;
      p[0] = (!bottom && !right) || (bottom && right) ? 255 : 0;
      p[1] = (!bottom && right) || (bottom && right) ? 255 : 0;
      p[2] = bottom ? 255 : 0;
    }
  }
  return img;
}

// Each picture must decode to three bytes a pixel, 650 * 286 * 3 = 557700 for the key chart, and a
// copy must hand back the same pointer.
TEST(PictureDecode, EmbeddedPicturesDecodeToTheirSizes) {
  struct Case {
    const char* name;
    assets::Bytes (*bytes)();
    int width, height;
  } cases[] = {
      {"key chart (progressive)", &assets::KeyChart, 650, 286},
      {"panorama 1024 (baseline)", &assets::Panorama1024, 1024, 1024},
      {"notice low", &assets::NoticeLow, 610, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tk::Picture p = tk::Picture::FromJpeg(c.bytes());
    EXPECT_EQ(p.Width(), c.width);
    EXPECT_EQ(p.Height(), c.height);
    const tk::Image* img = p.Pixels();
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->width, c.width);
    EXPECT_EQ(img->height, c.height);
    EXPECT_EQ(img->rgb.size(), static_cast<std::size_t>(c.width) * c.height * 3);
    tk::Picture copy = p;
    EXPECT_EQ(copy.Pixels(), img) << "copies share the one decode";
  }
}

TEST(PictureDecode, ReleasedPixelsDecodeAgainTheSameFromTheKeptStream) {
  tk::Picture p = tk::Picture::FromJpeg(assets::KeyChart());
  const tk::Picture copy = p;
  // Decoding waits for the first Pixels call, after which the copy reports held too, so both share
  // one state.
  EXPECT_FALSE(p.HoldsPixels()) << "nothing is decoded before it is needed";
  ASSERT_NE(p.Pixels(), nullptr);
  const std::vector<std::uint8_t> first = p.Pixels()->rgb;
  EXPECT_TRUE(copy.HoldsPixels());

  // Releasing through the const copy frees the pixels for both; the next Pixels call decodes again
  // and must give the same bytes.
  copy.ReleasePixels();
  EXPECT_FALSE(p.HoldsPixels()) << "copies share the release";
  ASSERT_NE(p.Pixels(), nullptr);
  EXPECT_TRUE(p.Pixels()->rgb == first);

  p.ReleasePixels();
  p.EncodeBmpAhead();
  EXPECT_TRUE(p.HoldsPixels()) << "a decode running ahead counts as held";
  p.ReleasePixels();
  EXPECT_FALSE(p.HoldsPixels()) << "and goes as well";
  ASSERT_NE(p.Pixels(), nullptr);
  EXPECT_TRUE(p.Pixels()->rgb == first);

  // A picture made from an Image has no stream to decode again, so releasing keeps its pixels.
  const tk::Picture made = tk::Picture::FromImage(Quadrants());
  made.ReleasePixels();
  ASSERT_TRUE(made.HoldsPixels()) << "pixels with no stream behind them stay";
  EXPECT_TRUE(made.Pixels()->rgb == Quadrants().rgb);
}

TEST(PictureDecode, KnownColoursComeBackInRgbOrderTopDown) {
  const tk::Image src = Quadrants();
  // Both encodings must round trip within 8 per channel at the middle of each quadrant. A BGR
  // result would swap red and blue at (3, 3), and bottom-up rows would swap top and bottom.
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    const auto jpeg = EncodeJpeg(src, progressive);
    auto img = tk::DecodeJpeg(jpeg);
    ASSERT_TRUE(img.has_value());
    ASSERT_EQ(img->width, 16);
    ASSERT_EQ(img->height, 16);
    // Sample the middle of each quadrant, away from the edges that ring.
    for (auto [x, y] : {std::pair{3, 3}, {12, 3}, {3, 12}, {12, 12}}) {
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(img->rgb[(y * 16 + x) * 3 + ch], src.rgb[(y * 16 + x) * 3 + ch], 8)
            << "x=" << x << " y=" << y << " channel " << ch;
      }
    }
  }
}

TEST_F(DriveC, DamagedStreamsFailCleanly) {
  auto cut = [](assets::Bytes b, std::size_t n) { return std::vector<std::uint8_t>(b.begin(), b.begin() + n); };
  const assets::Bytes key = assets::KeyChart();
  const assets::Bytes pano = assets::Panorama1024();
  // Its markers all in place, so the stream still cuts into bands: the band holding it fails.
  std::vector<std::uint8_t> shortInterval(pano.begin(), pano.end());
  const std::uint8_t rst4[] = {0xFF, 0xD4};
  // Searches for the bytes of rst4 from the middle of the stream on and erases the 40 bytes before
  // the match.
  const auto marker = std::search(shortInterval.begin() + static_cast<std::ptrdiff_t>(pano.size() / 2),
                                  shortInterval.end(), std::begin(rst4), std::end(rst4));
  shortInterval.erase(marker - 40, marker);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"progressive cut in half", cut(key, key.size() / 2)},
      {"baseline cut in half", cut(pano, pano.size() / 2)},
      {"baseline without its last 100 bytes", cut(pano, pano.size() - 100)},
      {"a restart interval cut short", shortInterval},
      {"only the start marker", cut(pano, 2)},
      {"not a JPEG", std::vector<std::uint8_t>(500, 0x5a)},
      {"empty", {}},
  };
  // Each damaged stream gives no value from DecodeJpeg and no pixels. SavePicture throws
  // kInvalidPicture for a plain picture and for one decoding ahead, and leaves no file either
  // time.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(tk::DecodeJpeg(c.bytes).has_value());
    tk::Picture p = tk::Picture::FromJpeg(c.bytes);
    EXPECT_EQ(p.Pixels(), nullptr);
    EXPECT_EQ(ErrorNumber([&] { tk::SavePicture(p, "C:\\bad.bmp"); }), tk::err::kInvalidPicture);
    EXPECT_FALSE(fs::exists(root_ / "bad.bmp"));
    tk::Picture ahead = tk::Picture::FromJpeg(c.bytes);
    ahead.EncodeBmpAhead();
    EXPECT_EQ(ErrorNumber([&] { tk::SavePicture(ahead, "C:\\bad.bmp"); }), tk::err::kInvalidPicture)
        << "decoded ahead";
    EXPECT_FALSE(fs::exists(root_ / "bad.bmp"));
  }
  EXPECT_EQ(ErrorNumber([] { tk::SavePicture(tk::Picture(), "C:\\bad.bmp"); }), tk::err::kInvalidPicture);
}

// In this 3 by 2 picture, 9-byte rows pad to 12, so the file is 54 + 2 * 12 = 78 bytes. Rows come
// bottom up in BGR, so (1, 2, 3) is written 3, 2, 1 in the second row.
TEST_F(DriveC, SavedBitmapHasTheStandardHeaderAndBottomUpBgrRows) {
  // 3 x 2 pixels: the 9-byte rows are padded to 12.
  tk::Image img{3, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9,  //
                       11, 12, 13, 14, 15, 16, 17, 18, 19}};
  tk::SavePicture(tk::Picture::FromImage(img), "C:\\pic.bmp");
  const auto f = ReadAll(root_ / "pic.bmp");
  ASSERT_EQ(f.size(), 54u + 2 * 12);
  const std::vector<std::uint8_t> header = {
      'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
      40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0,              // size, width, height
      1, 0, 24, 0, 0, 0, 0, 0, 24, 0, 0, 0,             // planes, bits, compression, image size
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // resolution, colours
  EXPECT_EQ(std::vector<std::uint8_t>(f.begin(), f.begin() + 54), header);
  const std::vector<std::uint8_t> rows = {13, 12, 11, 16, 15, 14, 19, 18, 17, 0, 0, 0,  // bottom row first
                                          3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(f.begin() + 54, f.end()), rows);

  struct stat st {};
  ASSERT_EQ(stat((root_ / "pic.bmp").c_str(), &st), 0);
  // Masking with 07777 drops the file type bits, leaving 0600: read and write for the owner only.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Every prior state must give the same file, and only pixels held before the save stay held. The
// notice has 610 * 3 = 1830-byte rows padded to 1832; a size of 0 skips the check.
TEST_F(DriveC, SaveLetsPixelsDecodedForItGoAndWritesTheSameFileWhateverWasHeld) {
  struct Case {
    const char* name;
    void (*before)(const tk::Picture&);
    bool heldAfter;
  } cases[] = {
      {"not decoded yet", [](const tk::Picture&) {}, false},
      {"decoding ahead into the file's bytes", [](const tk::Picture& p) { p.EncodeBmpAhead(); }, false},
      {"decoded and held, as on screen", [](const tk::Picture& p) { (void)p.Pixels(); }, true},
  };
  struct Source {
    const char* name;
    assets::Bytes (*bytes)();
    std::size_t fileBytes;
  } sources[] = {
      {"notice, rows padded", &assets::NoticeLow, 54u + 80 * 1832},  // 610 pixels: 1830 bytes a row, padded to 1832
      {"key chart, progressive", &assets::KeyChart, 0},
      // Decoded ahead in bands at their restart markers: the same bytes as decoded whole.
      {"large panorama", &assets::Panorama2048, 54u + 2048 * 2048 * 3},
      {"small panorama", &assets::Panorama1024, 54u + 1024 * 1024 * 3},
  };
  for (const Source& source : sources) {
    SCOPED_TRACE(source.name);
    std::vector<std::uint8_t> first;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const tk::Picture p = tk::Picture::FromJpeg(source.bytes());
      c.before(p);
      tk::SavePicture(p, "C:\\saved.bmp");
      EXPECT_EQ(p.HoldsPixels(), c.heldAfter);
      const auto file = ReadAll(root_ / "saved.bmp");
      if (source.fileBytes) {
        EXPECT_EQ(file.size(), source.fileBytes);
      }
      // first is reset for each source, so the first case's file is the reference for the other
      // two.
      if (first.empty()) first = file;
      EXPECT_TRUE(file == first);
    }
  }
}

// An old file is cut to 54 + 12 bytes, four pixels needing no padding. A link or FIFO gives
// kPathFileAccessError with the link's target unchanged. A missing folder gives kPathNotFound.
TEST_F(DriveC, SaveReplacesAnOldFileButNeverWritesThroughALinkOrIntoAFifo) {
  {
    std::ofstream(root_ / "old.bmp") << std::string(1000, 'x');
  }
  tk::Image img{4, 1, std::vector<std::uint8_t>(12, 7)};
  tk::SavePicture(tk::Picture::FromImage(img), "C:\\old.bmp");
  EXPECT_EQ(fs::file_size(root_ / "old.bmp"), 54u + 12);

  const fs::path victim = root_ / "victim.txt";
  {
    std::ofstream(victim) << "keep me";
  }
  fs::create_symlink(victim, root_ / "link.bmp");
  EXPECT_EQ(ErrorNumber([&] { tk::SavePicture(tk::Picture::FromImage(img), "C:\\link.bmp"); }),
            tk::err::kPathFileAccessError);
  EXPECT_EQ(ReadAll(victim), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
  EXPECT_TRUE(fs::is_symlink(root_ / "link.bmp"));

  ASSERT_EQ(mkfifo((root_ / "fifo.bmp").c_str(), 0600), 0);
  EXPECT_EQ(ErrorNumber([&] { tk::SavePicture(tk::Picture::FromImage(img), "C:\\fifo.bmp"); }),
            tk::err::kPathFileAccessError);

  EXPECT_EQ(ErrorNumber([&] { tk::SavePicture(tk::Picture::FromImage(img), "C:\\nofolder\\x.bmp"); }),
            tk::err::kPathNotFound);
}

}  // namespace
