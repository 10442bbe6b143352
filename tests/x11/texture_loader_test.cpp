// Tests of the panorama texture upload during Load: the picture's choice, the bitmap round trip, the rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "assets/embedded.h"
#include "platform/drive_map.h"
#include "platform/picture.h"
#include "platform/temporary_files.h"
#include "platform/toolkit.h"
#include "tests/x11/recording_gl_sink.h"
#include "viewer/bitmap_reader.h"
#include "viewer/panorama_form.h"

namespace {

namespace fs = std::filesystem;
using testing_gl::GlCall;
using testing_gl::RecordingGlSink;

constexpr double kBgr = 0x80E0;

// A picture row as the texture must hold it: blue, green, red for each pixel from the left.
std::vector<std::uint8_t> BgrRow(const tk::Image& image, int row) {
  std::vector<std::uint8_t> out;
  const std::uint8_t* p = image.rgb.data() + static_cast<std::size_t>(row) * image.width * 3;
  for (int x = 0; x < image.width; ++x, p += 3) out.insert(out.end(), {p[2], p[1], p[0]});
  return out;
}

const tk::Image& Decoded(int size) {
  static const auto big = tk::DecodeJpeg(assets::Panorama2048());
  static const auto small = tk::DecodeJpeg(assets::Panorama1024());
  const auto& image = size == 1024 ? small : big;
  EXPECT_TRUE(image.has_value());
  static const tk::Image none;
  return image ? *image : none;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TextureLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tk::StartToolkit()) << "these tests need an X display ($DISPLAY)";
    char folder[] = "/tmp/pano-texture-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    drive = folder;
    setenv(tk::kDriveCSetting, folder, 1);
    viewer::SetGlSink(&gl);
  }
  void TearDown() override {
    viewer::SetGlSink(nullptr);
    form.reset();  // never unloaded: the form's way out ends the process
    unsetenv(tk::kDriveCSetting);
    fs::remove_all(drive);
  }

  // A fresh form loaded while the recorder answers the given maximum texture size.
  void LoadForm(GLint maxTextureSize) {
    form.reset();
    gl = RecordingGlSink{};
    gl.maxTextureSize = maxTextureSize;
    form = std::make_unique<viewer::Form1>();
    form->Load();
    form->Timer1.SetEnabled(false);
    form->Timer2.SetEnabled(false);
  }

  // The texture calls of the Load, in their order.
  std::vector<GlCall> TextureCalls() const {
    std::vector<GlCall> out;
    for (const GlCall& c : gl.calls)
      if (c.name == "glGetIntegerv" || c.name == "glGenTextures" || c.name == "glBindTexture" ||
          c.name == "glTexParameteri" || c.name == "glTexImage2D")
        out.push_back(c);
    return out;
  }

  std::vector<GlCall> ExpectedTextureCalls(int size) const {
    return {{"glGetIntegerv", {GL_MAX_TEXTURE_SIZE}},
            {"glGenTextures", {1}},
            {"glBindTexture", {GL_TEXTURE_2D, 7}},
            {"glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR}},
            {"glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR}},
            {"glTexImage2D",
             {GL_TEXTURE_2D, 0, 3, double(size), double(size), 0, kBgr, GL_UNSIGNED_BYTE}}};
  }

  fs::path Folder() const { return drive / "tarvesk"; }

  RecordingGlSink gl;
  std::unique_ptr<viewer::Form1> form;
  fs::path drive;
};

TEST_F(TextureLoaderTest, MaximumTextureSizeChoosesPictureAndNotice) {
  struct Case {
    GLint maximum;
    int size;
    bool lowNotice;
  } cases[] = {{1024, 1024, true}, {2048, 2048, false}, {4096, 2048, false},
               {8192, 2048, false}, {512, 2048, false}, {0, 2048, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "maximum " << c.maximum);
    LoadForm(c.maximum);
    EXPECT_EQ(TextureCalls(), ExpectedTextureCalls(c.size));
    EXPECT_EQ(form->view.TextureIds, (std::vector<std::uint32_t>{7, 0}));
    EXPECT_EQ(form->Foto_Dusuk_Mesaj.Visible(), c.lowNotice);
    EXPECT_EQ(form->Foto_Orta_Mesaj.Visible(), !c.lowNotice);

    ASSERT_EQ(gl.uploads.size(), 1u);
    const testing_gl::TextureUpload& up = gl.uploads[0];
    ASSERT_TRUE(up.hasPixels);
    const tk::Image& picture = Decoded(c.size);
    EXPECT_TRUE(up.firstRow == BgrRow(picture, picture.height - 1)) << "texel row 0: the bottom row";
    EXPECT_TRUE(up.lastRow == BgrRow(picture, 0)) << "last texel row: the top row";

    EXPECT_FALSE(fs::exists(Folder())) << "neither the file nor its folder stays";
    for (const tk::PictureBox* box : {&form->Foto_Buyuk, &form->Foto_Kucuk, &form->Foto_Orta_Mesaj,
                                      &form->Foto_Dusuk_Mesaj, &form->Picture2})
      EXPECT_FALSE(box->GetPicture()->HoldsPixels()) << box->Name() << " keeps decoded pixels after the Load";
  }
}

TEST_F(TextureLoaderTest, FolderWithOtherFilesKeepsThemAndStays) {
  fs::create_directory(Folder());
  std::ofstream(Folder() / "notes.txt") << "keep me";
  LoadForm(16384);
  ASSERT_EQ(gl.uploads.size(), 1u);
  EXPECT_EQ(gl.uploads[0].width, 2048);
  EXPECT_TRUE(gl.uploads[0].firstRow == BgrRow(Decoded(2048), 2047));
  EXPECT_TRUE(fs::is_directory(Folder()));
  EXPECT_EQ(ReadAll(Folder() / "notes.txt"), "keep me");
  EXPECT_FALSE(fs::exists(Folder() / "selvorin.com"));
}

TEST_F(TextureLoaderTest, StaleFileFromAnEarlierRunIsReplaced) {
  fs::create_directory(Folder());
  std::ofstream(Folder() / "selvorin.com", std::ios::binary) << std::string(200, '\x55');
  LoadForm(16384);
  ASSERT_EQ(gl.uploads.size(), 1u);
  EXPECT_EQ(gl.uploads[0].width, 2048);
  EXPECT_EQ(gl.uploads[0].height, 2048);
  EXPECT_TRUE(gl.uploads[0].firstRow == BgrRow(Decoded(2048), 2047));
  EXPECT_FALSE(fs::exists(Folder()));
}

TEST_F(TextureLoaderTest, UnusableFolderUploadsNoPhotographButShowsTheNotice) {
  // A plain file where the folder should be: nothing can be saved or read through it.
  std::ofstream(Folder()) << "not a folder";
  LoadForm(16384);
  ASSERT_EQ(gl.uploads.size(), 1u);
  EXPECT_EQ(gl.uploads[0].width, 0);
  EXPECT_EQ(gl.uploads[0].height, 0);
  EXPECT_FALSE(gl.uploads[0].hasPixels);
  EXPECT_TRUE(form->Foto_Orta_Mesaj.Visible());
  EXPECT_EQ(form->view.TextureIds, (std::vector<std::uint32_t>{7, 0}));
  EXPECT_EQ(ReadAll(Folder()), "not a folder");
}

// Another process of the user links one of the user's files in as the bitmap at the moment the
// save comes: the save fails and leaves it, nothing reads or deletes it, and the run goes on with
// a white sphere, the notice and one line.
TEST_F(TextureLoaderTest, FileLinkedInAtTheMomentOfTheSaveIsLeftAlone) {
  const fs::path users = drive / "users-file";
  std::ofstream(users, std::ios::binary) << "the user's own";
  static fs::path plantFrom;
  plantFrom = users;
  tk::SetMakingHookForTests([](int dirfd, const char* name, bool folder) {
    if (!folder && std::string(name) == "selvorin.com") linkat(AT_FDCWD, plantFrom.c_str(), dirfd, name, 0);
  });
  testing::internal::CaptureStderr();
  LoadForm(16384);
  const std::string err = testing::internal::GetCapturedStderr();
  tk::SetMakingHookForTests(nullptr);

  EXPECT_EQ(err, "panorama-saver: cannot write " + (Folder() / "selvorin.com").string() + ": File exists\n");
  ASSERT_EQ(gl.uploads.size(), 1u);
  EXPECT_EQ(gl.uploads[0].width, 0);
  EXPECT_FALSE(gl.uploads[0].hasPixels);
  EXPECT_TRUE(form->Foto_Orta_Mesaj.Visible());
  EXPECT_TRUE(ReadAll(users) == "the user's own") << "the user's file was written";
  EXPECT_TRUE(fs::equivalent(Folder() / "selvorin.com", users)) << "the planted link was deleted";
}

// Another process removes the run's file just before the read-back, and may put an empty file of
// its own at the name: the read-back makes no file and reads none that is not the run's, one line
// says so, the sphere is white, and what the other process put there stays. The run's file is
// still held open meanwhile, so the other file cannot have been given its inode.
TEST_F(TextureLoaderTest, FileGoneBeforeTheReadBackIsAFailedReadWithItsLine) {
  static fs::path file;
  static bool plant;
  static bool held;
  file = Folder() / "selvorin.com";
  struct Case {
    const char* what;
    bool plant;
    std::string line;
  } cases[] = {
      {"removed", false, "panorama-saver: cannot open " + file.string() + ": No such file or directory\n"},
      {"removed and an empty file put at the name", true,
       "panorama-saver: cannot read " + file.string() + ": not the file this run wrote\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plant = c.plant;
    held = false;
    viewer::SetReadBackHookForTests([] {
      struct stat run {};
      if (stat(file.c_str(), &run) != 0) return;
      fs::remove(file);
      for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        struct stat st {};
        if (stat(fd.path().c_str(), &st) == 0 && st.st_dev == run.st_dev && st.st_ino == run.st_ino) held = true;
      }
      if (plant) std::ofstream{file};
    });
    testing::internal::CaptureStderr();
    LoadForm(16384);
    const std::string err = testing::internal::GetCapturedStderr();
    viewer::SetReadBackHookForTests(nullptr);

    EXPECT_TRUE(held) << "the run's file was not held open through the read-back";
    EXPECT_EQ(err, c.line);
    ASSERT_EQ(gl.uploads.size(), 1u);
    EXPECT_EQ(gl.uploads[0].width, 0);
    EXPECT_EQ(gl.uploads[0].height, 0);
    EXPECT_FALSE(gl.uploads[0].hasPixels);
    EXPECT_TRUE(form->Foto_Orta_Mesaj.Visible());
    EXPECT_EQ(fs::exists(file), c.plant) << "the read-back made a file, or the final delete took another's";
    if (c.plant) {
      EXPECT_EQ(fs::file_size(file), 0u);
    }
    fs::remove_all(Folder());
  }
}

// The drive folder's lock held by another process: the run goes on without the temporary file
// after its wait, and what the holder keeps there stays as it is.
TEST_F(TextureLoaderTest, DriveFolderBusyWithAnotherProcessIsLeftAsItIs) {
  fs::create_directory(Folder());
  std::ofstream(Folder() / "selvorin.com", std::ios::binary) << "another run's";
  const int held = open(drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  testing::internal::CaptureStderr();
  LoadForm(16384);
  const std::string err = testing::internal::GetCapturedStderr();
  close(held);

  EXPECT_EQ(err, "panorama-saver: cannot use the drive folder " + drive.string() +
                     ": busy (another process holds its lock)\n");
  ASSERT_EQ(gl.uploads.size(), 1u);
  EXPECT_EQ(gl.uploads[0].width, 0);
  EXPECT_FALSE(gl.uploads[0].hasPixels);
  EXPECT_TRUE(form->Foto_Orta_Mesaj.Visible());
  EXPECT_TRUE(ReadAll(Folder() / "selvorin.com") == "another run's") << "the holder's file was written";
  EXPECT_EQ(std::distance(fs::directory_iterator(drive), {}), 1);
}

}  // namespace
