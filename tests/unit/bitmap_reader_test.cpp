// Reading the temporary bitmap back: the saved panorama round trip and a table of crafted bad files.
#include "viewer/bitmap_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "assets/embedded.h"
#include "platform/drive_map.h"
#include "platform/file_statements.h"
#include "platform/picture.h"
#include "viewer/step_report.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class BitmapFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/bitmap-reader-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    if (const char* old = std::getenv(tk::kDriveCSetting)) saved_ = old;
    setenv(tk::kDriveCSetting, root_.c_str(), 1);
    tk::Reset();
  }
  void TearDown() override {
    if (saved_) {
      setenv(tk::kDriveCSetting, saved_->c_str(), 1);
    } else {
      unsetenv(tk::kDriveCSetting);
    }
    fs::remove_all(root_);
  }
  fs::path root_;
  std::optional<std::string> saved_;
};

struct Header {
  std::int32_t width = 4, height = 2;
  std::int16_t bitCount = 24;
  std::uint32_t offBits = 54;
  std::uint32_t clrUsed = 0;
};

void Put(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) v[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A bitmap file with the given header and `payload` bytes after it, byte i holding i mod 251.
std::vector<std::uint8_t> Craft(const Header& h, std::size_t payload) {
  std::vector<std::uint8_t> f(54 + payload);
  f[0] = 'B';
  f[1] = 'M';
  Put(f, 2, static_cast<std::uint32_t>(f.size()), 4);
  Put(f, 10, h.offBits, 4);
  Put(f, 14, 40, 4);
  Put(f, 18, static_cast<std::uint32_t>(h.width), 4);
  Put(f, 22, static_cast<std::uint32_t>(h.height), 4);
  Put(f, 26, 1, 2);
  Put(f, 28, static_cast<std::uint16_t>(h.bitCount), 2);
  Put(f, 46, h.clrUsed, 4);
  for (std::size_t i = 0; i < payload; ++i) f[54 + i] = static_cast<std::uint8_t>(i % 251);
  return f;
}

void Write(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good());
}

TEST_F(BitmapFiles, SavedPanoramaComesBackBottomRowFirstInBgr) {
  const tk::Picture pano = tk::Picture::FromJpeg(assets::Panorama1024());
  const tk::Image* img = pano.Pixels();
  ASSERT_NE(img, nullptr);
  fs::create_directory(root_ / "tarvesk");
  tk::SavePicture(pano, "C:\\tarvesk\\selvorin.com");

  const viewer::BitmapRead r = viewer::ReadTextureBitmap("C:\\tarvesk\\selvorin.com");
  ASSERT_TRUE(r.HasPhotograph());
  EXPECT_EQ(r.width, 1024);
  EXPECT_EQ(r.height, 1024);
  EXPECT_EQ(r.bitCount, 24);
  ASSERT_EQ(r.pixels.size(), 3145728u);
  // Texel row 0 is the picture's bottom row; each texel is blue, green, red.
  const std::size_t stride = 1024 * 3;
  for (std::size_t row : {std::size_t{0}, std::size_t{511}, std::size_t{1023}}) {
    const std::uint8_t* src = img->rgb.data() + (1023 - row) * stride;
    const std::uint8_t* got = r.pixels.data() + row * stride;
    bool same = true;
    for (std::size_t x = 0; x < 1024 && same; ++x) {
      same = got[3 * x] == src[3 * x + 2] && got[3 * x + 1] == src[3 * x + 1] && got[3 * x + 2] == src[3 * x];
    }
    EXPECT_TRUE(same) << "texel row " << row;
  }
  EXPECT_EQ(tk::FreeFile(), 1) << "the file is closed again";
}

TEST_F(BitmapFiles, ReadsExactlyTheDeclaredPixelBytesFromByte54) {
  struct Case {
    const char* name;
    Header header;
    std::size_t payload;
  } cases[] = {
      {"plain 4 x 2", {}, 24},
      {"pixel offset 100 in the header", {.offBits = 100}, 24},
      {"bytes after the pixels", {}, 24 + 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = Craft(c.header, c.payload);
    Write(root_ / "t.bmp", file);
    const viewer::BitmapRead r = viewer::ReadTextureBitmap("C:\\t.bmp");
    EXPECT_EQ(r.width, 4);
    EXPECT_EQ(r.height, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(r.pixels.begin(), r.pixels.end()),
              std::vector<std::uint8_t>(file.begin() + 54, file.begin() + 54 + 24));
  }
}

TEST_F(BitmapFiles, AnythingButAComplete24BitUnpaddedBottomUpFileGivesNoPhotograph) {
  struct Case {
    const char* name;
    Header header;
    std::size_t payload;
  } cases[] = {
      {"one pixel byte short", {}, 23},
      {"headers only", {}, 0},
      {"32 bits per pixel", {.bitCount = 32}, 32},
      {"8 bits with its colour table", {.bitCount = 8, .clrUsed = 256}, 1024 + 8},
      {"8 bits, colour table beyond the file", {.bitCount = 8, .clrUsed = 0xffffffffu}, 100},
      {"1 bit", {.bitCount = 1, .clrUsed = 2}, 8 + 8},
      {"bit count 0", {.bitCount = 0}, 24},
      {"negative bit count", {.bitCount = -24}, 24},
      {"top-down (negative height)", {.height = -2}, 24},
      {"zero width", {.width = 0}, 24},
      {"negative width", {.width = -4}, 24},
      {"negative width and height", {.width = -4, .height = -2}, 24},
      {"byte count overflows 32 bits", {.width = 40000, .height = 20000}, 24},
      {"width times height overflows", {.width = 65536, .height = 65536}, 24},
      {"byte count wraps to a small positive number", {.width = 4, .height = 0x15555556}, 24},
      {"huge size claimed by a small file", {.width = 1000, .height = 1000}, 24},
      {"rows that need padding", {.width = 3, .height = 2}, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(root_ / "t.bmp", Craft(c.header, c.payload));
    const viewer::BitmapRead r = viewer::ReadTextureBitmap("C:\\t.bmp");
    EXPECT_FALSE(r.HasPhotograph());
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.height, 0);
    EXPECT_TRUE(r.pixels.empty());
  }

  // Files shorter than their headers, and no file at all.
  for (std::size_t size : {std::size_t{0}, std::size_t{13}, std::size_t{30}, std::size_t{53}}) {
    SCOPED_TRACE(size);
    auto file = Craft({}, 24);
    file.resize(size);
    Write(root_ / "t.bmp", file);
    EXPECT_FALSE(viewer::ReadTextureBitmap("C:\\t.bmp").HasPhotograph());
  }
  EXPECT_FALSE(viewer::ReadTextureBitmap("C:\\tarvesk\\selvorin.com").HasPhotograph());
  EXPECT_FALSE(viewer::ReadTextureBitmap("D:\\bad").HasPhotograph());
  EXPECT_EQ(tk::FreeFile(), 1) << "every path closes its file";
}

// The save that must make its own file refuses a name already taken, and the read-back takes
// only the file that save wrote: after a failed save nothing is opened, and a file put in the
// written one's place is a failed read.
TEST_F(BitmapFiles, OnlyTheFileThisRunWroteIsReadBack) {
  const tk::Picture small = tk::Picture::FromImage(tk::Image{4, 2, std::vector<std::uint8_t>(24, 9)});
  Header h;
  const std::vector<std::uint8_t> theirs = Craft(h, 4 * 2 * 3);
  const std::string shown = (root_ / "t.bmp").string();

  Write(root_ / "users-file", theirs);
  fs::create_hard_link(root_ / "users-file", root_ / "t.bmp");
  tk::MadeFile written(-1, {1, 1});
  try {
    tk::SavePicture(small, "C:\\t.bmp", &written);
    ADD_FAILURE() << "saved over a file already at the name";
  } catch (const tk::FileError& e) {
    EXPECT_EQ(e.errnum, EEXIST);
    EXPECT_EQ(e.path, shown);
  }
  EXPECT_EQ(written.Identity(), tk::FileIdentity{}) << "a failed save names no file";
  {
    viewer::StepReport report(false);
    EXPECT_FALSE(viewer::ReadTextureBitmap("C:\\t.bmp", &report, written.Identity()).HasPhotograph());
    EXPECT_EQ(report.Line(), "panorama-saver: cannot read " + shown + ": nothing was written");
  }
  std::ifstream in(root_ / "users-file", std::ios::binary);
  EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), theirs) << "the user's file changed";

  // Written, then replaced by another file before the read-back.
  fs::remove(root_ / "t.bmp");
  tk::SavePicture(small, "C:\\t.bmp", &written);
  EXPECT_NE(written.Identity(), tk::FileIdentity{});
  EXPECT_TRUE(viewer::ReadTextureBitmap("C:\\t.bmp", nullptr, written.Identity()).HasPhotograph());
  fs::rename(root_ / "t.bmp", root_ / "kept");  // still there, so its inode is not given out again
  Write(root_ / "t.bmp", theirs);
  {
    viewer::StepReport report(false);
    EXPECT_FALSE(viewer::ReadTextureBitmap("C:\\t.bmp", &report, written.Identity()).HasPhotograph());
    EXPECT_EQ(report.Line(), "panorama-saver: cannot read " + shown + ": not the file this run wrote");
  }
  EXPECT_TRUE(viewer::ReadTextureBitmap("C:\\t.bmp").HasPhotograph()) << "a read told of no file reads any";
  EXPECT_EQ(tk::FreeFile(), 1) << "every path closes its file";
}

// The written file gone or changed before the read-back: the read-back makes no file in its
// place and fails with its line. While the save's file is held open no new file can take its
// identity, though on many file systems a new file would otherwise get the freed inode at once.
TEST_F(BitmapFiles, WrittenFileGoneOrCutBeforeTheReadBackIsAFailedReadWithItsLine) {
  const tk::Picture small = tk::Picture::FromImage(tk::Image{4, 2, std::vector<std::uint8_t>(24, 9)});
  const fs::path at = root_ / "t.bmp";
  const std::string shown = at.string();
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string line;
    std::optional<std::uintmax_t> left;  // the size of what stands at the name afterwards; none
  } cases[] = {
      {"removed", [&] { fs::remove(at); }, "panorama-saver: cannot open " + shown + ": No such file or directory",
       std::nullopt},
      {"removed, and an empty file made at the name",
       [&] {
         fs::remove(at);
         Write(at, {});
       },
       "panorama-saver: cannot read " + shown + ": not the file this run wrote", 0},
      {"emptied", [&] { fs::resize_file(at, 0); },
       "panorama-saver: cannot read " + shown + ": not a 24-bit bitmap holding all its pixels", 0},
      {"cut short", [&] { fs::resize_file(at, 60); },
       "panorama-saver: cannot read " + shown + ": not a 24-bit bitmap holding all its pixels", 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tk::MadeFile written;
    tk::SavePicture(small, "C:\\t.bmp", &written);
    ASSERT_NE(written.Identity(), tk::FileIdentity{});
    c.change();
    viewer::StepReport report(false);
    const viewer::BitmapRead r = viewer::ReadTextureBitmap("C:\\t.bmp", &report, written.Identity());
    EXPECT_FALSE(r.HasPhotograph());
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(report.Line(), c.line);
    if (c.left) {
      EXPECT_EQ(fs::file_size(at), *c.left);
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(at))) << "the read-back made a file";
    }
    fs::remove(at);
  }
  EXPECT_EQ(tk::FreeFile(), 1) << "every path closes its file";
}

// A pixel buffer the system will not give is a failed read like any other: no photograph, no
// exception, and a line naming the file and the system's reason.
TEST_F(BitmapFiles, PixelBufferThatCannotBeHadIsAFailedRead) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit leaves";
#else
  Header h;
  h.width = h.height = 2048;
  Write(root_ / "t.bmp", Craft(h, std::size_t{2048} * 2048 * 3));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    { tk::ByteBuffer drop(std::size_t{2} << 20); }  // letting one go drops any block kept for reuse
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    // Room for the reading itself, not for the 12 MB of pixels.
    const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (rlim_t{4} << 20);
    const rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(3);
    try {
      viewer::StepReport report(false);
      const viewer::BitmapRead r = viewer::ReadTextureBitmap("C:\\t.bmp", &report);
      const bool named = report.Line() == "panorama-saver: cannot read " + (root_ / "t.bmp").string() +
                                              ": Cannot allocate memory";
      _exit(!r.HasPhotograph() && named && tk::FreeFile() == 1 ? 0 : 1);
    } catch (...) {
      _exit(2);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong result or line, 2: an exception escaped, 3: no limit";
#endif
}

}  // namespace
