// File statements and drive mapping: numbers, sequential reads, error numbers, private drive folder.
#include "platform/file_statements.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/drive_map.h"
#include "platform/runtime_error.h"

namespace {

namespace fs = std::filesystem;

template <class F>
int ErrorNumber(F&& f) {
  try {
    f();
  } catch (const tk::RuntimeError& e) {
    return e.number;
  }
  return 0;
}

unsigned ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

std::string Contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  EXPECT_TRUE(in) << p;
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
  ASSERT_TRUE(out.good()) << p;
}

// Drive C: in a fresh temp folder; the environment settings the mapping reads are
// put back afterwards, and no file number stays open between tests.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {tk::kDriveCSetting, "XDG_RUNTIME_DIR", "HOME"}) {
      const char* v = std::getenv(name);
      saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    char tmpl[] = "/tmp/file-statements-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    setenv(tk::kDriveCSetting, root_.c_str(), 1);
    tk::Reset();
  }
  void TearDown() override {
    tk::Reset();
    for (auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(root_);
  }
  fs::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(Files, FreeFileHandsOutTheLowestUnusedNumber) {
  EXPECT_EQ(tk::FreeFile(), 1);
  tk::OpenForBinary("C:\\a", 1);
  EXPECT_EQ(tk::FreeFile(), 2);
  tk::OpenForBinary("C:\\b", 2);
  tk::Close(1);
  EXPECT_EQ(tk::FreeFile(), 1);
  EXPECT_EQ(ErrorNumber([] { tk::OpenForBinary("C:\\c", 2); }), tk::err::kFileAlreadyOpen);
  for (int bad : {0, -1, tk::kMaxFileNumber + 1}) {
    EXPECT_EQ(ErrorNumber([&] { tk::OpenForBinary("C:\\c", bad); }), tk::err::kBadFileNameOrNumber) << bad;
  }
  std::uint8_t b = 0;
  EXPECT_EQ(ErrorNumber([&] { tk::GetBytes(1, &b, 1); }), tk::err::kBadFileNameOrNumber);
  EXPECT_EQ(ErrorNumber([] { tk::LOF(1); }), tk::err::kBadFileNameOrNumber);
  EXPECT_EQ(ErrorNumber([] { tk::Close(1); }), 0) << "closing a closed number is allowed";

  tk::OpenForBinary("C:\\a", 1);
  for (int n = 3; n <= 255; ++n) tk::OpenForBinary("C:\\a", n);
  EXPECT_EQ(ErrorNumber([] { tk::FreeFile(); }), tk::err::kTooManyFiles);
}

TEST_F(Files, GetReadsRecordsInSequenceAndAShortReadKeepsTheRest) {
  WriteFile(root_ / "data.bin", std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a", 10));
#pragma pack(push, 1)
  struct Record {
    std::uint16_t a;
    std::uint32_t b;
  };
#pragma pack(pop)
  tk::OpenForBinary("C:\\data.bin", 7);
  EXPECT_EQ(tk::LOF(7), 10);
  Record r{};
  tk::Get(7, r);
  const std::uint16_t a = r.a;  // copies: gtest binds references, packed fields are unaligned
  const std::uint32_t b = r.b;
  EXPECT_EQ(a, 0x0201);
  EXPECT_EQ(b, 0x06050403u);

  std::uint8_t tail[8] = {0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee};
  EXPECT_EQ(tk::GetBytes(7, tail, sizeof tail), 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(tail, tail + 8),
            (std::vector<std::uint8_t>{7, 8, 9, 10, 0xee, 0xee, 0xee, 0xee}));
  std::vector<std::int32_t> more(2, -1);
  EXPECT_EQ(ErrorNumber([&] { tk::Get(7, more); }), 0) << "reading at the end is not an error";
  EXPECT_EQ(more, (std::vector<std::int32_t>{-1, -1}));
  tk::Close(7);
  EXPECT_EQ(ErrorNumber([&] { tk::Get(7, r); }), tk::err::kBadFileNameOrNumber);
}

TEST_F(Files, OpenMakesAMissingPrivateFileAndRefusesLinksAndFolders) {
  tk::OpenForBinary("C:\\new.bin", 1);
  EXPECT_EQ(tk::LOF(1), 0);
  tk::Close(1);
  EXPECT_EQ(ModeOf(root_ / "new.bin"), 0600u);

  WriteFile(root_ / "target", "secret");
  fs::create_symlink(root_ / "target", root_ / "link");
  fs::create_directory(root_ / "dir");
  EXPECT_EQ(ErrorNumber([] { tk::OpenForBinary("C:\\link", 1); }), tk::err::kPathFileAccessError);
  EXPECT_EQ(ErrorNumber([] { tk::OpenForBinary("C:\\dir", 1); }), tk::err::kPathFileAccessError);
  EXPECT_EQ(ErrorNumber([] { tk::OpenForBinary("C:\\missing\\x", 1); }), tk::err::kPathNotFound);
  EXPECT_EQ(tk::FreeFile(), 1) << "a failed open leaves the number free";
}

TEST_F(Files, KillMkDirRmDirRaiseTheToolkitErrors) {
  EXPECT_EQ(ErrorNumber([] { tk::Kill("C:\\nothing"); }), tk::err::kFileNotFound);
  EXPECT_EQ(ErrorNumber([] { tk::RmDir("C:\\nothing"); }), tk::err::kPathNotFound);
  EXPECT_EQ(ErrorNumber([] { tk::MkDir("C:\\nothing\\sub"); }), tk::err::kPathNotFound);

  tk::MkDir("C:\\tarvesk");
  EXPECT_EQ(ModeOf(root_ / "tarvesk"), 0700u);
  EXPECT_EQ(ErrorNumber([] { tk::MkDir("C:\\tarvesk"); }), tk::err::kPathFileAccessError);
  WriteFile(root_ / "tarvesk" / "selvorin.com", "x");
  EXPECT_EQ(ErrorNumber([] { tk::RmDir("C:\\tarvesk"); }), tk::err::kPathFileAccessError);
  EXPECT_EQ(ErrorNumber([] { tk::Kill("C:\\tarvesk"); }), tk::err::kPathFileAccessError);
  EXPECT_EQ(ErrorNumber([] { tk::RmDir("C:\\tarvesk\\selvorin.com"); }), tk::err::kPathFileAccessError);
  tk::Kill("C:\\tarvesk\\selvorin.com");
  tk::RmDir("C:\\tarvesk");
  EXPECT_FALSE(fs::exists(root_ / "tarvesk"));

  // Kill takes away a link, never what it points at.
  WriteFile(root_ / "kept", "k");
  fs::create_symlink(root_ / "kept", root_ / "link");
  tk::Kill("C:\\link");
  EXPECT_FALSE(fs::is_symlink(root_ / "link"));
  EXPECT_EQ(Contents(root_ / "kept"), "k");
}

TEST_F(Files, FileCopyCopiesBytesAndSetsTheModeFromTheSource) {
  WriteFile(root_ / "prog", std::string(200000, 'p'));
  fs::permissions(root_ / "prog", fs::perms(0700));
  WriteFile(root_ / "text", "hello");
  fs::permissions(root_ / "text", fs::perms(0600));
  WriteFile(root_ / "stale", std::string(300000, 's'));

  tk::FileCopy("C:\\prog", "C:\\prog.scr");
  tk::FileCopy("C:\\text", "C:\\stale");
  EXPECT_EQ(Contents(root_ / "prog.scr"), std::string(200000, 'p'));
  EXPECT_EQ(ModeOf(root_ / "prog.scr"), 0755u);
  EXPECT_EQ(Contents(root_ / "stale"), "hello");
  EXPECT_EQ(ModeOf(root_ / "stale"), 0644u);

  fs::create_symlink(root_ / "text", root_ / "link");
  EXPECT_EQ(ErrorNumber([] { tk::FileCopy("C:\\prog", "C:\\link"); }), tk::err::kPathFileAccessError);
  EXPECT_EQ(Contents(root_ / "text"), "hello");
  EXPECT_EQ(ErrorNumber([] { tk::FileCopy("C:\\text", "C:\\text"); }), tk::err::kPathFileAccessError);
  EXPECT_EQ(Contents(root_ / "text"), "hello") << "copying onto itself must not truncate";
  EXPECT_EQ(ErrorNumber([] { tk::FileCopy("C:\\nothing", "C:\\x"); }), tk::err::kFileNotFound);
}

TEST_F(Files, MapPathPutsDriveCInItsFolderAndRejectsEscapes) {
  const std::string r = root_.string();
  struct Case {
    const char* in;
    std::string out;  // empty: rejected with 52
  } cases[] = {
      {"C:\\tarvesk\\selvorin.com", r + "/tarvesk/selvorin.com"},
      {"c:/tarvesk/x", r + "/tarvesk/x"},
      {"C:\\", r + "/"},
      {"C:name", r + "/name"},
      {"rel\\dir\\f.txt", "rel/dir/f.txt"},
      {"a..b\\c", "a..b/c"},
      {"D:\\x", ""},
      {"C:\\tarvesk\\..\\..\\etc\\passwd", ""},
      {"..\\x", ""},
      {"C:\\a\\..", ""},
      {"C:\\a:b", ""},
      {"", ""},
      {"1:\\x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    if (c.out.empty()) {
      EXPECT_EQ(ErrorNumber([&] { tk::MapPath(c.in); }), tk::err::kBadFileNameOrNumber);
    } else {
      EXPECT_EQ(tk::MapPath(c.in), c.out);
    }
  }
  EXPECT_EQ(ErrorNumber([] { tk::MapPath(std::string("C:\\a\0b", 6)); }), tk::err::kBadFileNameOrNumber);
}

TEST_F(Files, DriveFolderIsMadePrivateAndAnUnsafeOneIsRefused) {
  // The setting names a folder that does not exist yet.
  setenv(tk::kDriveCSetting, (root_ / "drive").c_str(), 1);
  EXPECT_EQ(tk::MapPath("C:\\x"), (root_ / "drive" / "x").string());
  EXPECT_EQ(ModeOf(root_ / "drive"), 0700u);

  fs::create_directory(root_ / "real");
  fs::create_symlink(root_ / "real", root_ / "linked");
  WriteFile(root_ / "file", "f");
  fs::create_directory(root_ / "shared");
  fs::permissions(root_ / "shared", fs::perms(0777));
  for (const char* unsafe : {"linked", "file", "shared"}) {
    SCOPED_TRACE(unsafe);
    setenv(tk::kDriveCSetting, (root_ / unsafe).c_str(), 1);
    EXPECT_EQ(ErrorNumber([] { tk::MapPath("C:\\x"); }), tk::err::kPathFileAccessError);
  }
  setenv(tk::kDriveCSetting, (root_ / "no" / "parent").c_str(), 1);
  EXPECT_EQ(ErrorNumber([] { tk::MapPath("C:\\x"); }), tk::err::kPathNotFound);

  // Without the setting: the runtime folder, then the cache folder under home.
  unsetenv(tk::kDriveCSetting);
  fs::create_directory(root_ / "run");
  setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
  EXPECT_EQ(tk::MapPath("C:\\x"), (root_ / "run" / "panorama-saver" / "x").string());
  EXPECT_EQ(ModeOf(root_ / "run" / "panorama-saver"), 0700u);

  unsetenv("XDG_RUNTIME_DIR");
  fs::create_directory(root_ / "home");
  setenv("HOME", (root_ / "home").c_str(), 1);
  EXPECT_EQ(tk::MapPath("C:\\x"), (root_ / "home" / ".cache" / "panorama-saver" / "x").string());
  EXPECT_EQ(ModeOf(root_ / "home" / ".cache" / "panorama-saver"), 0700u);
  EXPECT_EQ(ModeOf(root_ / "home" / ".cache"), 0700u);
}

}  // namespace
