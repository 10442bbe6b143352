// The drive folder end to end: a link under any spelling is refused, a file planted as the bitmap is left alone, a held folder is waited for only so long.
#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kCaption = "Orvanta Ekran Koruyucusu";
constexpr const char* kSpellings[] = {"", "/", "/.", "//", "/./"};

// Everything under `root`: each entry's kind, and a file's bytes or a link's target.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const fs::file_type kind = entry.symlink_status().type();
    std::string what = std::to_string(static_cast<int>(kind)) + ":";
    if (kind == fs::file_type::symlink) {
      what += fs::read_symlink(entry.path()).string();
    } else if (kind == fs::file_type::regular) {
      std::ifstream in(entry.path(), std::ios::binary);
      what.append(std::istreambuf_iterator<char>(in), {});
    }
    tree[fs::relative(entry.path(), root).string()] = what;
  }
  return tree;
}

// What the viewer settles on: the screen once painted and still, or a failure naming the run.
std::optional<Image> SettledScreen(XSession& x, Process& saver) {
  if (!x.WaitForWindow(kCaption, 30s, true)) {
    ADD_FAILURE() << "no viewer window; " << saver.Describe();
    return std::nullopt;
  }
  const bool painted = x.WaitUntil(
      [&] {
        auto s = x.ScreenshotAll();
        return s && !s->MostlyBlack();
      },
      30s, "a painted screen");
  if (!painted || !x.WaitUntilStable(0, 0, x.ScreenWidth(), x.ScreenHeight(), 250ms, 30s)) {
    ADD_FAILURE() << "the screen never settled; " << saver.Describe();
    return std::nullopt;
  }
  return x.ScreenshotAll();
}

// The sphere without its photograph fills most of the screen with white.
bool WhiteSphere(const Image& shot) {
  return shot.CountIf([](Rgb c) { return c.r > 245 && c.g > 245 && c.b > 245; }) > shot.rgb.size() / 2;
}

// The saver's own lines on stderr (other libraries may write there too).
int SaverLines(const Process& saver) {
  const std::string err = "\n" + saver.Stderr();
  int n = 0;
  for (std::size_t at = err.find("\npanorama-saver: "); at != std::string::npos; at = err.find("\npanorama-saver: ", at + 1)) ++n;
  return n;
}

::testing::AssertionResult Ends(XSession& x, Process& saver) {
  saver.Kill();
  return x.WaitUntil([&] { return x.TopLevelWindowsWithTitle(kCaption) == 0; }, 5s, "the viewer window gone");
}

// The run comes up with the white sphere, and `line` is the one line of its own on stderr; the run
// is ended.
void ExpectWhiteSphereAndTheOneLine(XSession& x, Process& saver, const std::string& line) {
  const auto shot = SettledScreen(x, saver);
  EXPECT_TRUE(Ends(x, saver));
  EXPECT_TRUE(shot && WhiteSphere(*shot));
  EXPECT_NE(saver.Stderr().find(line + "\n"), std::string::npos) << saver.Describe();
  EXPECT_EQ(SaverLines(saver), 1) << saver.Describe();
}

// The file name a system call's argument points at in the traced process.
std::string NameAt(pid_t pid, std::uint64_t address) {
  char buf[256] = {};
  const iovec local{buf, sizeof buf - 1};
  const iovec remote{reinterpret_cast<void*>(address), sizeof buf - 1};
  return process_vm_readv(pid, &local, 1, &remote, 1, 0) > 0 ? std::string(buf) : std::string();
}

// Starts the saver from behind `gate` under ptrace and lets it run until its first system call
// `call` (mkdirat or openat) on `name` has succeeded; `then` runs while it stands still there,
// and it is let go. Nothing is timed: the saver waits for the test at that very moment.
::testing::AssertionResult RunUntilMade(Process& saver, StartGate& gate, long call, const std::string& name,
                                        const std::function<void()>& then) {
  const pid_t pid = saver.pid();
  if (ptrace(PTRACE_SEIZE, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0 ||
      ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0)
    return ::testing::AssertionFailure() << "cannot trace the saver: " << strerror(errno);
  bool makingIt = false;
  int sig = 0;
  for (bool first = true;; first = false) {
    int status = 0;
    if (waitpid(pid, &status, __WALL) != pid) return ::testing::AssertionFailure() << "waitpid: " << strerror(errno);
    if (WIFEXITED(status) || WIFSIGNALED(status))
      return ::testing::AssertionFailure() << "the saver ended before it made " << name << "; " << saver.Describe();
    sig = 0;
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info {};
      if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0)
        return ::testing::AssertionFailure() << "no system call information: " << strerror(errno);
      if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
        makingIt = static_cast<long>(info.entry.nr) == call && NameAt(pid, info.entry.args[1]) == name;
      } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && makingIt && info.exit.rval >= 0) {
        then();
        ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
        return ::testing::AssertionSuccess();
      }
    } else if (status >> 16 != PTRACE_EVENT_STOP) {
      sig = WSTOPSIG(status);  // a signal on its way to the saver goes on to it
    }
    if (ptrace(PTRACE_SYSCALL, pid, nullptr, sig) != 0)
      return ::testing::AssertionFailure() << "cannot resume the saver: " << strerror(errno);
    if (first) gate.Open();
  }
}

// The test's own connection to the display, and a scratch folder removed with all in it.
class DriveFolderUse : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.Connected());
    ASSERT_FALSE(scratch.path.empty());
  }
  // A folder only the user may use, in the scratch folder.
  fs::path PrivateFolder(const char* name) const {
    const fs::path p = scratch.path / name;
    EXPECT_EQ(mkdir(p.c_str(), 0700), 0) << p;
    return p;
  }

  XSession x;
  DriveFolder scratch;
};

// A link named as the drive folder is refused with its line whatever follows its name, and the
// folder it leads to keeps its files; the same spellings of a real folder give the panorama.
TEST_F(DriveFolderUse, LinkIsRefusedHoweverSpelledAndARealFolderIsTakenUnderTheSameSpellings) {
  const fs::path real = PrivateFolder("real");
  fs::create_directory(real / "tarvesk");
  std::ofstream(real / "tarvesk" / "selvorin.com") << "precious";
  std::ofstream(real / "tarvesk" / "other") << "other";
  fs::create_directory_symlink(real, scratch.path / "link");
  const auto before = Tree(scratch.path);

  for (const char* spelling : kSpellings) {
    SCOPED_TRACE(std::string("link spelled \"link") + spelling + "\"");
    const std::string drive = (scratch.path / "link").string() + spelling;
    Process saver;
    ASSERT_TRUE(saver.StartSaver({"/s"}, {{"PANORAMA_SAVER_DRIVE_C", drive}}));
    const auto shot = SettledScreen(x, saver);
    EXPECT_TRUE(Ends(x, saver));
    EXPECT_TRUE(shot && WhiteSphere(*shot));
    EXPECT_NE(saver.Stderr().find("panorama-saver: cannot use the drive folder " + drive + ": is a symbolic link\n"),
              std::string::npos)
        << saver.Describe();
    EXPECT_EQ(Tree(scratch.path), before);
  }

  fs::remove_all(real / "tarvesk");
  for (const char* spelling : kSpellings) {
    SCOPED_TRACE(std::string("real folder spelled \"real") + spelling + "\"");
    Process saver;
    ASSERT_TRUE(saver.StartSaver({"/s"}, {{"PANORAMA_SAVER_DRIVE_C", real.string() + spelling}}));
    const auto shot = SettledScreen(x, saver);
    EXPECT_TRUE(Ends(x, saver));
    EXPECT_TRUE(shot && !WhiteSphere(*shot)) << "no panorama";
    EXPECT_EQ(SaverLines(saver), 0) << saver.Describe();
    EXPECT_TRUE(fs::is_empty(real)) << "left behind: " << fs::directory_iterator(real)->path();
  }
}

// A drive folder's name comes from outside and may hold a line break; its line stays one line,
// the break shown escaped, so the name's second half cannot pass for a line of the program's own.
TEST_F(DriveFolderUse, NameWithALineBreakGivesOneLineWithTheBreakEscaped) {
  const fs::path real = PrivateFolder("real");
  const std::string name = "link\npanorama-saver: all is well";
  fs::create_directory_symlink(real, scratch.path / name);
  const std::string drive = (scratch.path / name).string();
  Process saver;
  ASSERT_TRUE(saver.StartSaver({"/s"}, {{"PANORAMA_SAVER_DRIVE_C", drive}}));
  ExpectWhiteSphereAndTheOneLine(x, saver, "panorama-saver: cannot use the drive folder " + scratch.path.string() +
                                                "/link\\npanorama-saver: all is well: is a symbolic link");
  EXPECT_TRUE(fs::is_empty(real));
}

// Another process of the user links one of the user's files into the fresh folder as the bitmap
// just before the save: the save fails on the name, nothing reads, writes or deletes that file, and
// the run shows the white sphere with one line.
TEST_F(DriveFolderUse, FileLinkedInAsTheBitmapBeforeTheSaveIsLeftAlone) {
  const fs::path drive = PrivateFolder("drive");
  const fs::path users = scratch.path / "users-file";
  std::ofstream(users) << "the user's own";

  StartGate gate;
  ASSERT_TRUE(gate.Ready());
  Process saver;
  ASSERT_TRUE(saver.StartSaver({"/s"}, {{"PANORAMA_SAVER_DRIVE_C", drive.string()}}, &gate));
  ASSERT_TRUE(RunUntilMade(saver, gate, SYS_mkdirat, "tarvesk", [&] {
    fs::create_hard_link(users, drive / "tarvesk" / "selvorin.com");
  }));
  ExpectWhiteSphereAndTheOneLine(
      x, saver, "panorama-saver: cannot write " + (drive / "tarvesk" / "selvorin.com").string() + ": File exists");
  EXPECT_TRUE(Tree(scratch.path)["users-file"] == "1:the user's own") << "the user's file was written";
  EXPECT_TRUE(fs::equivalent(drive / "tarvesk" / "selvorin.com", users)) << "the planted link was deleted";
}

// Another process moves the run's fresh bitmap away and puts a file of its own at the name, then
// the run is told to stop: the stop removes only the run's own file, so the other one stays.
TEST_F(DriveFolderUse, StopSignalAfterTheBitmapWasSwappedLeavesTheOtherFile) {
  const fs::path drive = PrivateFolder("drive");
  const fs::path bitmap = drive / "tarvesk" / "selvorin.com";
  StartGate gate;
  ASSERT_TRUE(gate.Ready());
  Process saver;
  ASSERT_TRUE(saver.StartSaver({"/s"}, {{"PANORAMA_SAVER_DRIVE_C", drive.string()}}, &gate));
  ASSERT_TRUE(RunUntilMade(saver, gate, SYS_openat, "selvorin.com", [&] {
    fs::rename(bitmap, scratch.path / "moved");
    std::ofstream(bitmap) << "another's";
    saver.Signal(SIGTERM);
  }));
  EXPECT_EQ(saver.WaitExit(10s), -SIGTERM) << saver.Describe();
  EXPECT_TRUE(Tree(drive)["tarvesk/selvorin.com"] == "1:another's") << "the stop removed the other file";
}

// Another process holding the drive folder's lock for longer than the run waits: the viewer still
// comes up, with the white sphere and one line saying the folder is busy, and the folder stays as
// the holder keeps it. Once the lock is free the panorama shows again.
TEST_F(DriveFolderUse, LockHeldLongerThanTheWaitLeavesTheFolderAsTheHolderKeepsIt) {
  const DriveFolder& drive = scratch;
  fs::create_directory(drive.path / "tarvesk");
  std::ofstream(drive.path / "tarvesk" / "selvorin.com") << "the holder's bitmap";
  const auto before = Tree(drive.path);

  const int held = open(drive.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  Process saver;
  ASSERT_TRUE(saver.StartSaver({"/s"}, drive.Env()));
  ExpectWhiteSphereAndTheOneLine(x, saver, "panorama-saver: cannot use the drive folder " + drive.path.string() +
                                                ": busy (another process holds its lock)");
  EXPECT_EQ(Tree(drive.path), before);
  close(held);

  fs::remove_all(drive.path / "tarvesk");
  Process again;
  ASSERT_TRUE(again.StartSaver({"/s"}, drive.Env()));
  const auto freed = SettledScreen(x, again);
  EXPECT_TRUE(Ends(x, again));
  EXPECT_TRUE(freed && !WhiteSphere(*freed)) << "no panorama once the lock is free";
  EXPECT_TRUE(fs::is_empty(drive.path));
}

}  // namespace
}  // namespace e2e
