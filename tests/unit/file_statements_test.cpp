// File statements and drive mapping: numbers, sequential reads, error numbers, private drive folder.
#include "platform/file_statements.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/drive_map.h"
#include "platform/runtime_error.h"
#include "platform/temporary_files.h"

namespace {

namespace fs = std::filesystem;

// Returns the number of the tk::RuntimeError that f throws, or 0 when f returns normally; any
// other exception passes through.
template <class F>
int ErrorNumber(F&& f) {
  try {
    f();
  } catch (const tk::RuntimeError& e) {
    return e.number;
  }
  return 0;
}

// Permission bits, setuid, setgid and sticky included, read with lstat so that a link at p reports
// its own mode rather than its target's.
unsigned ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Reads the whole file as raw bytes; a file that cannot be opened fails the check and gives an
// empty string.
std::string Contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  EXPECT_TRUE(in) << p;
  return {std::istreambuf_iterator<char>(in), {}};
}

// An ASSERT in a void helper only returns from the helper, so the calling test goes on after a
// failed write.
void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
  ASSERT_TRUE(out.good()) << p;
}

// Drive C: in a fresh temp folder; the environment settings the mapping reads are
// put back afterwards, and no file number stays open between tests.
class Files : public ::testing::Test {
 protected:
  // Each setting's earlier value, or its absence, is saved before anything changes so TearDown can
  // restore it exactly; drive C is then pointed at a new private temp folder.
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
    // Owner rights are added back on the root first so that remove_all can enter and empty it.
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(root_);
  }
  // The temp folder drive C maps to for this test.
  fs::path root_;
  // Setting name to its earlier value; nullopt means it was unset and is unset again on teardown.
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(Files, FreeFileHandsOutTheLowestUnusedNumber) {
  EXPECT_EQ(tk::FreeFile(), 1);
  tk::OpenForBinary("C:\\a", 1);
  EXPECT_EQ(tk::FreeFile(), 2);
  tk::OpenForBinary("C:\\b", 2);
  tk::Close(1);
  // With 2 still open and 1 closed again, the lowest unused number is 1, not 3.
  EXPECT_EQ(tk::FreeFile(), 1);
  EXPECT_EQ(ErrorNumber([] { tk::OpenForBinary("C:\\c", 2); }), tk::err::kFileAlreadyOpen);
  // 0, a negative number and one past kMaxFileNumber are all outside the range of file numbers.
  for (int bad : {0, -1, tk::kMaxFileNumber + 1}) {
    EXPECT_EQ(ErrorNumber([&] { tk::OpenForBinary("C:\\c", bad); }), tk::err::kBadFileNameOrNumber) << bad;
  }
  std::uint8_t b = 0;
  EXPECT_EQ(ErrorNumber([&] { tk::GetBytes(1, &b, 1); }), tk::err::kBadFileNameOrNumber);
  EXPECT_EQ(ErrorNumber([] { tk::LOF(1); }), tk::err::kBadFileNameOrNumber);
  EXPECT_EQ(ErrorNumber([] { tk::Close(1); }), 0) << "closing a closed number is allowed";

  tk::OpenForBinary("C:\\a", 1);
  // The same path may be open under many numbers; with 2 still open, numbers 1 through 255 are now
  // all taken.
  for (int n = 3; n <= 255; ++n) tk::OpenForBinary("C:\\a", n);
  // With every number taken, FreeFile raises kTooManyFiles instead of returning a number.
  EXPECT_EQ(ErrorNumber([] { tk::FreeFile(); }), tk::err::kTooManyFiles);
}

TEST_F(Files, GetReadsRecordsInSequenceAndAShortReadKeepsTheRest) {
  WriteFile(root_ / "data.bin", std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a", 10));
#pragma pack(push, 1)
  // Packed so the record is exactly 6 bytes with no padding, and Get reads that many.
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
  // Bytes 01 02 read as 0x0201 and bytes 03 to 06 as 0x06050403, as raw bytes do on a
  // little-endian host.
  EXPECT_EQ(a, 0x0201);
  EXPECT_EQ(b, 0x06050403u);

  std::uint8_t tail[8] = {0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee};
  // Six of the ten bytes are consumed, so only 4 come back; the last four slots of the buffer keep
  // their 0xee.
  EXPECT_EQ(tk::GetBytes(7, tail, sizeof tail), 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(tail, tail + 8),
            (std::vector<std::uint8_t>{7, 8, 9, 10, 0xee, 0xee, 0xee, 0xee}));
  std::vector<std::int32_t> more(2, -1);
  // At the end of the file the vector's elements stay at -1 and nothing is raised.
  EXPECT_EQ(ErrorNumber([&] { tk::Get(7, more); }), 0) << "reading at the end is not an error";
  EXPECT_EQ(more, (std::vector<std::int32_t>{-1, -1}));
  tk::Close(7);
  // Once closed, the number is refused like any number that was never opened.
  EXPECT_EQ(ErrorNumber([&] { tk::Get(7, r); }), tk::err::kBadFileNameOrNumber);
}

TEST_F(Files, OpenMakesAMissingPrivateFileAndRefusesLinksAndFolders) {
  tk::OpenForBinary("C:\\new.bin", 1);
  EXPECT_EQ(tk::LOF(1), 0);
  tk::Close(1);
  // A file made by the open gets owner-only read and write, whatever the umask would give.
  EXPECT_EQ(ModeOf(root_ / "new.bin"), 0600u);

  WriteFile(root_ / "target", "secret");
  fs::create_symlink(root_ / "target", root_ / "link");
  fs::create_directory(root_ / "dir");
  // A link and a folder at the name are both refused with the access error; a missing parent
  // folder gives kPathNotFound.
  EXPECT_EQ(ErrorNumber([] { tk::OpenForBinary("C:\\link", 1); }), tk::err::kPathFileAccessError);
  EXPECT_EQ(ErrorNumber([] { tk::OpenForBinary("C:\\dir", 1); }), tk::err::kPathFileAccessError);
  EXPECT_EQ(ErrorNumber([] { tk::OpenForBinary("C:\\missing\\x", 1); }), tk::err::kPathNotFound);
  EXPECT_EQ(tk::FreeFile(), 1) << "a failed open leaves the number free";

  // Opened for reading, a missing file is not found and none is made; one that is there is read.
  EXPECT_EQ(ErrorNumber([] { tk::OpenForBinary("C:\\absent", 1, tk::Access::Read); }), tk::err::kFileNotFound);
  // symlink_status is used so that even a dangling link at the name would count as made.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "absent")));
  EXPECT_EQ(ErrorNumber([] { tk::OpenForBinary("C:\\link", 1, tk::Access::Read); }), tk::err::kPathFileAccessError);
  tk::OpenForBinary("C:\\target", 1, tk::Access::Read);
  char got[6] = {};
  EXPECT_EQ(tk::GetBytes(1, got, sizeof got), sizeof got);
  EXPECT_EQ(std::string(got, sizeof got), "secret");
}

// Each statement maps its failure to a distinct toolkit error: a missing file, a missing folder,
// or a missing parent folder.
TEST_F(Files, KillMkDirRmDirRaiseTheToolkitErrors) {
  EXPECT_EQ(ErrorNumber([] { tk::Kill("C:\\nothing"); }), tk::err::kFileNotFound);
  EXPECT_EQ(ErrorNumber([] { tk::RmDir("C:\\nothing"); }), tk::err::kPathNotFound);
  EXPECT_EQ(ErrorNumber([] { tk::MkDir("C:\\nothing\\sub"); }), tk::err::kPathNotFound);

  tk::MkDir("C:\\tarvesk");
  // Folders made by MkDir are owner-only, 0700.
  EXPECT_EQ(ModeOf(root_ / "tarvesk"), 0700u);
  // An existing name, a folder that is not empty, Kill on a folder and RmDir on a file all give
  // the access error.
  EXPECT_EQ(ErrorNumber([] { tk::MkDir("C:\\tarvesk"); }), tk::err::kPathFileAccessError);
  WriteFile(root_ / "tarvesk" / "selvorin.com", "x");
  EXPECT_EQ(ErrorNumber([] { tk::RmDir("C:\\tarvesk"); }), tk::err::kPathFileAccessError);
  EXPECT_EQ(ErrorNumber([] { tk::Kill("C:\\tarvesk"); }), tk::err::kPathFileAccessError);
  EXPECT_EQ(ErrorNumber([] { tk::RmDir("C:\\tarvesk\\selvorin.com"); }), tk::err::kPathFileAccessError);
  tk::Kill("C:\\tarvesk\\selvorin.com");
  tk::RmDir("C:\\tarvesk");
  EXPECT_FALSE(fs::exists(root_ / "tarvesk"));

  // Told which file to delete, Kill leaves another one at the name, a hard link included.
  WriteFile(root_ / "mine", "mine");
  tk::OpenForBinary("C:\\mine", 1);
  // IdentityOf records which file number 1 is open on; a Kill given an identity deletes the name
  // only while the name still refers to that file.
  const tk::FileIdentity mine = tk::IdentityOf(1);
  tk::Close(1);
  WriteFile(root_ / "theirs", "theirs");
  fs::create_hard_link(root_ / "theirs", root_ / "planted");
  // The planted name is a hard link to a different file, so neither the recorded identity nor an
  // empty one matches and the name is kept.
  EXPECT_EQ(ErrorNumber([&] { tk::Kill("C:\\planted", mine); }), tk::err::kPathFileAccessError);
  EXPECT_EQ(ErrorNumber([&] { tk::Kill("C:\\planted", tk::FileIdentity{}); }), tk::err::kPathFileAccessError);
  EXPECT_EQ(Contents(root_ / "planted"), "theirs");
  // The name still refers to the recorded file, so this Kill deletes it.
  tk::Kill("C:\\mine", mine);
  EXPECT_FALSE(fs::exists(root_ / "mine"));

}

// No statement follows a link at any depth below the drive folder, and Kill deletes only a regular
// file: the link (or FIFO) and what it points at stay as they were.
TEST_F(Files, NoStatementFollowsALinkOrTouchesAFifo) {
  // The victim folder lies outside the drive folder and holds the only file each case aims at.
  fs::create_directory(root_ / "victim");
  WriteFile(root_ / "victim" / "selvorin.com", "precious");
  fs::create_directory(root_ / "drive");
  // Replacing the drive folder's mode with 0700 lets it pass the check that refuses folders others
  // can write.
  fs::permissions(root_ / "drive", fs::perms::owner_all);
  setenv(tk::kDriveCSetting, (root_ / "drive").c_str(), 1);
  const fs::path drive = root_ / "drive";

  // plant puts a link, FIFO or real folder at tarvesk; statement is the call that must be refused.
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::function<void()> statement;
  } cases[] = {
      {"delete through a linked folder", [&] { fs::create_directory_symlink(root_ / "victim", drive / "tarvesk"); },
       [] { tk::Kill("C:\\tarvesk\\selvorin.com"); }},
      {"remove a linked folder", [&] { fs::create_directory_symlink(root_ / "victim", drive / "tarvesk"); },
       [] { tk::RmDir("C:\\tarvesk"); }},
      {"make a folder through a linked folder", [&] { fs::create_directory_symlink(root_ / "victim", drive / "tarvesk"); },
       [] { tk::MkDir("C:\\tarvesk\\sub"); }},
      {"open through a linked folder", [&] { fs::create_directory_symlink(root_ / "victim", drive / "tarvesk"); },
       [] { tk::OpenForBinary("C:\\tarvesk\\selvorin.com", 1); }},
      {"open a new file through a linked folder", [&] { fs::create_directory_symlink(root_ / "victim", drive / "tarvesk"); },
       [] { tk::OpenForBinary("C:\\tarvesk\\new", 1); }},
      {"delete a link at the file",
       [&] {
         fs::create_directory(drive / "tarvesk");
         fs::create_symlink(root_ / "victim" / "selvorin.com", drive / "tarvesk" / "selvorin.com");
       },
       [] { tk::Kill("C:\\tarvesk\\selvorin.com"); }},
      {"delete a FIFO at the file",
       [&] {
         fs::create_directory(drive / "tarvesk");
         ASSERT_EQ(mkfifo((drive / "tarvesk" / "selvorin.com").c_str(), 0600), 0);
       },
       [] { tk::Kill("C:\\tarvesk\\selvorin.com"); }},
      {"delete through a FIFO at the folder", [&] { ASSERT_EQ(mkfifo((drive / "tarvesk").c_str(), 0600), 0); },
       [] { tk::Kill("C:\\tarvesk\\selvorin.com"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    // The type of tarvesk itself, links not followed, so a statement that replaced or removed the
    // planted entry shows as a change.
    const auto kind = fs::symlink_status(drive / "tarvesk").type();
    EXPECT_NE(ErrorNumber(c.statement), 0);
    EXPECT_EQ(fs::symlink_status(drive / "tarvesk").type(), kind);
    // Where tarvesk is a real folder, the entry planted inside it must still be there; for a link
    // or FIFO at tarvesk the second term passes.
    EXPECT_TRUE(fs::exists(fs::symlink_status(drive / "tarvesk" / "selvorin.com")) ||
                !fs::is_directory(fs::symlink_status(drive / "tarvesk")));
    EXPECT_EQ(Contents(root_ / "victim" / "selvorin.com"), "precious");
    // The victim folder still holds exactly one entry, so nothing was made in it through the link.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "victim"), {}), 1);
    // Reset and remove_all clear any open number and the plant before the next case; remove_all
    // removes a link itself, not its target.
    tk::Reset();
    fs::remove_all(drive / "tarvesk");
  }
}

// A second scope waits for the first; a stop signal in the middle removes what the sequence made
// (the file, then the folder) and a folder that was there before keeps its other files.
TEST_F(Files, TemporaryFileScopeLocksAndIsUndoneByAStopSignal) {
  {
    tk::TemporaryFileScope scope;
    const int other = open(root_.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(other, 0);
    // flock locks belong to an open file description, so a second open of the same folder
    // conflicts even inside this process.
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0) << "the drive folder is locked while the scope is open";
    close(other);
  }
  // after keeps the lock past this point, so the next scope meets a lock held by someone else.
  const int after = open(root_.c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_EQ(flock(after, LOCK_EX | LOCK_NB), 0) << "and free again once it is closed";
  // Held by another: the scope gives up after its wait and says the folder is busy.
  try {
    tk::TemporaryFileScope scope;
    ADD_FAILURE() << "a scope opened while another held the lock";
  } catch (const tk::FileError& e) {
    EXPECT_EQ(e.errnum, EBUSY);
    EXPECT_EQ(e.path, root_.string());
    EXPECT_EQ(e.reason, "busy (another process holds its lock)");
  }
  // With no scope open ScopedDriveC reports -1, so the failed constructor left nothing behind.
  EXPECT_EQ(tk::ScopedDriveC(nullptr), -1) << "no scope is left open";
  close(after);

  // Which signal stops the child, and whether the folder, then also the file, existed before the
  // run.
  struct Case {
    int sig;
    bool folderBefore;
    bool fileBefore;
  } cases[] = {{SIGTERM, false, false}, {SIGINT, false, false}, {SIGHUP, false, false}, {SIGTERM, true, false},
               {SIGTERM, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "signal " << c.sig << (c.folderBefore ? ", folder there before" : "")
                                    << (c.fileBefore ? ", file there before" : ""));
    if (c.folderBefore) {
      fs::create_directory(root_ / "tarvesk");
      WriteFile(root_ / "tarvesk" / "other", "o");
    }
    // A file the run opens but did not make is not its to remove.
    if (c.fileBefore) WriteFile(root_ / "tarvesk" / "selvorin.com", "theirs");
    // The child makes or opens the folder and file under a scope and raises the signal; the parent
    // checks that only what the child made is gone.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      tk::TemporaryFileScope scope;
      // MkDir raises when the folder is already there, which the folderBefore cases expect.
      try {
        tk::MkDir("C:\\tarvesk");
      } catch (const tk::RuntimeError&) {
      }
      tk::OpenForBinary("C:\\tarvesk\\selvorin.com", 1);
      raise(c.sig);
      _exit(0);  // not reached: the signal takes its default action
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child must end by the signal itself; a normal exit status fails here.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << "status " << status;
    // With {SIGTERM, true, false} the file the run made is removed while the folder and its other
    // file stay.
    EXPECT_EQ(fs::exists(root_ / "tarvesk" / "selvorin.com"), c.fileBefore);
    EXPECT_EQ(fs::exists(root_ / "tarvesk"), c.folderBefore);
    fs::remove_all(root_ / "tarvesk");
  }
}

// Runs `body` in a forked child of this test; the child's wait status.
int StatusOfChild(const std::function<void()>& body) {
  // The child leaves with _exit, so gtest's exit handlers do not run a second time in the child.
  const pid_t child = fork();
  if (child == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  EXPECT_GT(child, 0);
  EXPECT_EQ(waitpid(child, &status, 0), child);
  return status;
}

// The run's file or folder moved away and another put at its name before a stop signal: the
// signal's clean-up removes only what this run made, so the other one stays.
TEST_F(Files, StopSignalLeavesWhatTookTheNameOfTheRunsOwn) {
  const fs::path folder = root_ / "tarvesk";
  const fs::path file = folder / "selvorin.com";
  struct Case {
    const char* what;
    std::function<void()> swap;
    fs::path other;  // what was put in place, left after the signal
  } cases[] = {
      {"file",
       [&] {
         // The run's own file moves to moved while number 1 is still open on it, and a new file
         // with other contents takes its name.
         fs::rename(file, root_ / "moved");
         WriteFile(file, "theirs");
       },
       file},
      {"folder",
       [&] {
         // The whole folder, with the run's file in it, moves away and an empty folder takes its
         // name.
         fs::rename(folder, root_ / "moved");
         fs::create_directory(folder);
       },
       folder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int status = StatusOfChild([&] {
      tk::TemporaryFileScope scope;
      tk::MkDir("C:\\tarvesk");
      tk::OpenForBinary("C:\\tarvesk\\selvorin.com", 1);
      c.swap();
      raise(SIGTERM);
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_TRUE(fs::exists(c.other)) << "the signal removed what took the name";
    if (fs::is_regular_file(c.other)) {
      EXPECT_EQ(Contents(c.other), "theirs");
    }
    // The moved originals are removed as well, so each case starts with neither name present.
    fs::remove_all(folder);
    fs::remove_all(root_ / "moved");
  }
}

// Another process takes the name at the moment the run is about to make it, and a stop signal
// comes then: the run never made what stands there, so the signal leaves it, whether the making
// was refused (a new-only open, a folder) or an existing file was opened instead.
TEST_F(Files, StopSignalAtARefusedMakingLeavesWhatWasThere) {
  // Static so the hook lambda can read it without capturing anything.
  static bool plantFolder;
  struct Case {
    const char* what;
    bool folder;
    std::function<void()> make;
  } cases[] = {
      {"a new-only open refused", false,
       [] { close(tk::OpenPath("C:\\tarvesk\\selvorin.com", O_WRONLY | O_CREAT | O_EXCL, 0600)); }},
      {"an open that takes the file there", false, [] { tk::OpenForBinary("C:\\tarvesk\\selvorin.com", 1); }},
      {"a folder refused", true, [] { tk::MkDir("C:\\tarvesk"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file cases need the folder in place; in the folder case the hook plants the folder
    // itself.
    if (!c.folder) fs::create_directory(root_ / "tarvesk");
    const fs::path taken = c.folder ? root_ / "tarvesk" : root_ / "tarvesk" / "selvorin.com";
    plantFolder = c.folder;
    const int status = StatusOfChild([&] {
      // The hook receives the folder descriptor and name just before the run makes the entry; when
      // the kind matches, it makes the entry itself with other contents and raises SIGTERM, so the
      // signal lands after the name is taken by another.
      tk::SetMakingHookForTests([](int dirfd, const char* name, bool folder) {
        if (folder != plantFolder) return;
        if (folder) {
          mkdirat(dirfd, name, 0700);
        } else {
          const int fd = openat(dirfd, name, O_WRONLY | O_CREAT | O_EXCL, 0600);
          // Exit status 3 marks a failed plant, distinct from death by the signal.
          if (write(fd, "theirs", 6) != 6) _exit(3);
          close(fd);
        }
        raise(SIGTERM);
      });
      tk::TemporaryFileScope scope;
      try {
        c.make();
      } catch (const tk::RuntimeError&) {
      }
      // Status 4 shows the signal did not end the child.
      _exit(4);  // not reached: the signal takes its default action
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    // The clean-up must leave what stands at the name, since the run never made it.
    EXPECT_TRUE(fs::exists(taken)) << "the signal removed what the run did not make";
    if (!c.folder && fs::exists(taken)) {
      EXPECT_EQ(Contents(taken), "theirs");
    }
    fs::remove_all(root_ / "tarvesk");
  }
}

TEST_F(Files, FileCopyCopiesBytesAndSetsTheModeFromTheSource) {
  // The program file is 0700 and the text file 0600; the copies' modes show how the source's mode
  // is carried over.
  WriteFile(root_ / "prog", std::string(200000, 'p'));
  fs::permissions(root_ / "prog", fs::perms(0700));
  WriteFile(root_ / "text", "hello");
  fs::permissions(root_ / "text", fs::perms(0600));
  WriteFile(root_ / "stale", std::string(300000, 's'));

  tk::FileCopy("C:\\prog", "C:\\prog.scr");
  // The stale destination is longer than the source, so the copy must also shorten it.
  tk::FileCopy("C:\\text", "C:\\stale");
  EXPECT_EQ(Contents(root_ / "prog.scr"), std::string(200000, 'p'));
  // 0700 gives 0755 and 0600 gives 0644: read for everyone and write for the owner, with execute
  // for all only when the source's owner had it.
  EXPECT_EQ(ModeOf(root_ / "prog.scr"), 0755u);
  EXPECT_EQ(Contents(root_ / "stale"), "hello");
  EXPECT_EQ(ModeOf(root_ / "stale"), 0644u);

  fs::create_symlink(root_ / "text", root_ / "link");
  // A link at the destination is refused and its target keeps its contents.
  EXPECT_EQ(ErrorNumber([] { tk::FileCopy("C:\\prog", "C:\\link"); }), tk::err::kPathFileAccessError);
  EXPECT_EQ(Contents(root_ / "text"), "hello");
  // Source and destination are the same file, so it is refused before anything is written.
  EXPECT_EQ(ErrorNumber([] { tk::FileCopy("C:\\text", "C:\\text"); }), tk::err::kPathFileAccessError);
  EXPECT_EQ(Contents(root_ / "text"), "hello") << "copying onto itself must not truncate";
  EXPECT_EQ(ErrorNumber([] { tk::FileCopy("C:\\nothing", "C:\\x"); }), tk::err::kFileNotFound);
}

TEST_F(Files, MapPathPutsDriveCInItsFolderAndRejectsEscapes) {
  const std::string r = root_.string();
  // The accepted cases show the rules: drive letter C in either case, both separators become '/',
  // C:name is relative to the drive folder, and a name without a drive stays relative; other
  // drives, .. as a whole component, a colon after the drive, an empty name and a digit drive are
  // refused.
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
  // An embedded NUL is refused rather than letting the name end at it.
  EXPECT_EQ(ErrorNumber([] { tk::MapPath(std::string("C:\\a\0b", 6)); }), tk::err::kBadFileNameOrNumber);
}

TEST_F(Files, DriveFolderIsMadePrivateAndAnUnsafeOneIsRefused) {
  // The setting names a folder that does not exist yet.
  setenv(tk::kDriveCSetting, (root_ / "drive").c_str(), 1);
  // The folder named by the setting is made on first use, owner-only.
  EXPECT_EQ(tk::MapPath("C:\\x"), (root_ / "drive" / "x").string());
  EXPECT_EQ(ModeOf(root_ / "drive"), 0700u);

  fs::create_directory(root_ / "real");
  fs::create_symlink(root_ / "real", root_ / "linked");
  WriteFile(root_ / "file", "f");
  fs::create_directory(root_ / "shared");
  fs::permissions(root_ / "shared", fs::perms(0777));
  // A link, a regular file and a folder writable by all (0777) are each refused as the drive
  // folder.
  for (const char* unsafe : {"linked", "file", "shared"}) {
    SCOPED_TRACE(unsafe);
    setenv(tk::kDriveCSetting, (root_ / unsafe).c_str(), 1);
    EXPECT_EQ(ErrorNumber([] { tk::MapPath("C:\\x"); }), tk::err::kPathFileAccessError);
  }
  // A link is refused however its name is spelled; a real folder is taken under the same spellings.
  fs::create_directory(root_ / "real" / "tarvesk");
  WriteFile(root_ / "real" / "tarvesk" / "selvorin.com", "precious");
  // Made owner-only so the real folder passes the private check under each spelling below.
  fs::permissions(root_ / "real", fs::perms::owner_all);
  // Trailing slashes and dot components would make ordinary path resolution follow the link, so
  // each spelling must still be refused.
  for (const char* spelling : {"", "/", "/.", "//", "/./", "/./.", "//.//"}) {
    SCOPED_TRACE(std::string("spelled with \"") + spelling + "\"");
    const std::string link = (root_ / "linked").string() + spelling;
    setenv(tk::kDriveCSetting, link.c_str(), 1);
    try {
      close(tk::OpenDriveC());
      ADD_FAILURE() << "a link was taken as the drive folder";
    } catch (const tk::FileError& e) {
      EXPECT_EQ(e.number, tk::err::kPathFileAccessError);
      EXPECT_EQ(e.path, link);
      EXPECT_EQ(e.reason, "is a symbolic link");
    }
    // With the setting refused, the Kill fails and the file behind the link keeps its contents.
    EXPECT_NE(ErrorNumber([] { tk::Kill("C:\\tarvesk\\selvorin.com"); }), 0);
    EXPECT_EQ(Contents(root_ / "real" / "tarvesk" / "selvorin.com"), "precious");

    const std::string real = (root_ / "real").string() + spelling;
    setenv(tk::kDriveCSetting, real.c_str(), 1);
    // The same spellings of the real folder are accepted, and the descriptor is closed.
    EXPECT_EQ(ErrorNumber([] { close(tk::OpenDriveC()); }), 0);
  }
  setenv(tk::kDriveCSetting, (root_ / "no" / "parent").c_str(), 1);
  // Only the last component is made; a missing parent gives kPathNotFound.
  EXPECT_EQ(ErrorNumber([] { tk::MapPath("C:\\x"); }), tk::err::kPathNotFound);
  // The reason of a refusal names what is wrong with the folder, for the failure line.
  setenv(tk::kDriveCSetting, (root_ / "shared").c_str(), 1);
  try {
    tk::OpenDriveC();
    ADD_FAILURE() << "a shared folder was taken";
  } catch (const tk::FileError& e) {
    EXPECT_EQ(e.path, (root_ / "shared").string());
    EXPECT_EQ(e.reason, "writable by other users");
  }

  // Without the setting: the runtime folder, then the cache folder under home.
  unsetenv(tk::kDriveCSetting);
  fs::create_directory(root_ / "run");
  setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
  // Without the setting, a panorama-saver folder under XDG_RUNTIME_DIR is used and made
  // owner-only.
  EXPECT_EQ(tk::MapPath("C:\\x"), (root_ / "run" / "panorama-saver" / "x").string());
  EXPECT_EQ(ModeOf(root_ / "run" / "panorama-saver"), 0700u);

  // A runtime folder that does not exist is passed over, as when the setting is unset.
  setenv("XDG_RUNTIME_DIR", (root_ / "gone").c_str(), 1);
  fs::create_directory(root_ / "home");
  setenv("HOME", (root_ / "home").c_str(), 1);
  EXPECT_EQ(tk::MapPath("C:\\x"), (root_ / "home" / ".cache" / "panorama-saver" / "x").string());
  // The runtime folder that is not there is not created; HOME's .cache is used instead.
  EXPECT_FALSE(fs::exists(root_ / "gone"));
  fs::remove_all(root_ / "home");

  unsetenv("XDG_RUNTIME_DIR");
  fs::create_directory(root_ / "home");
  setenv("HOME", (root_ / "home").c_str(), 1);
  EXPECT_EQ(tk::MapPath("C:\\x"), (root_ / "home" / ".cache" / "panorama-saver" / "x").string());
  EXPECT_EQ(ModeOf(root_ / "home" / ".cache" / "panorama-saver"), 0700u);
  // Both .cache and the folder inside it are made owner-only.
  EXPECT_EQ(ModeOf(root_ / "home" / ".cache"), 0700u);
}

}  // namespace
