// The temporary bitmap end to end: planted links and FIFOs stay untouched, stop signals leave nothing, failures say so.
#include "tests/e2e/harness.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kCaption = "Orvanta Ekran Koruyucusu";
constexpr Millis kWindowAppears = 30s;

// A scratch folder holding the drive folder ("drive") and whatever a test plants beside it.
struct Scratch {
  fs::path root;
  Scratch() {
    char tmpl[] = "/tmp/pano-e2e-tmpfile-XXXXXX";
    if (mkdtemp(tmpl)) root = tmpl;
    chmod(root.c_str(), 0755);  // other users' runs must reach the drive folder inside
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path Drive() const { return root / "drive"; }
};

::testing::AssertionResult MakePrivateFolder(const fs::path& p) {
  if (mkdir(p.c_str(), 0700) != 0) return ::testing::AssertionFailure() << "mkdir " << p << ": " << strerror(errno);
  return ::testing::AssertionSuccess();
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// What must not change under a path: its kind, its modification time and, for a file, its bytes.
struct Snapshot {
  mode_t kind = 0;
  long long mtimeNs = 0;
  std::string bytes;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

std::optional<Snapshot> Take(const fs::path& p) {
  struct stat st {};
  if (lstat(p.c_str(), &st) != 0) return std::nullopt;
  Snapshot s{st.st_mode & S_IFMT, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec, {}};
  if (S_ISREG(st.st_mode)) {
    std::ifstream in(p, std::ios::binary);
    s.bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  return s;
}

std::map<std::string, std::optional<Snapshot>> TakeAll(const fs::path& root) {
  std::map<std::string, std::optional<Snapshot>> all;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().filename() == "drive") continue;  // the saver's own; checked by each case
    all[fs::relative(entry.path(), root).string()] = Take(entry.path());
  }
  return all;
}

// Copies of the X server's authority file that other users may read, removed when the tests end.
class AuthorityCopies {
 public:
  ~AuthorityCopies() {
    std::error_code ec;
    for (const auto& f : files_) fs::remove(f, ec);
  }
  // A copy of $XAUTHORITY owned by `uid`, or nullopt when the display asks for none.
  std::optional<std::string> For(uid_t uid) {
    const char* own = getenv("XAUTHORITY");
    if (!own || !fs::exists(own)) return std::nullopt;
    std::string path = (fs::temp_directory_path() / "pano-e2e-xauth-XXXXXX").string();
    const int fd = mkstemp(path.data());
    if (fd < 0) return std::nullopt;
    close(fd);
    files_.push_back(path);
    std::error_code ec;
    fs::copy_file(own, path, fs::copy_options::overwrite_existing, ec);
    if (ec || chown(path.c_str(), uid, uid) != 0) return std::nullopt;
    return path;
  }

 private:
  std::vector<std::string> files_;
};

// Starts the saver, as an ordinary user with that id when the tests run as root (so that file
// permissions hold), else as the test's own user. That user is given the display's authority too.
::testing::AssertionResult StartAs(Process& p, std::optional<uid_t> uid, const std::vector<std::string>& args,
                                   EnvChanges env) {
  if (!uid || geteuid() != 0) return p.StartSaver(args, env);
  static AuthorityCopies authority;
  if (auto copy = authority.For(*uid)) env.push_back({"XAUTHORITY", *copy});
  const std::string id = std::to_string(*uid);
  std::vector<std::string> all = {"--reuid=" + id, "--regid=" + id, "--clear-groups", SaverPath()};
  all.insert(all.end(), args.begin(), args.end());
  return p.Start("/usr/bin/setpriv", all, env);
}

// The saver still shows its window; then it is stopped.
::testing::AssertionResult StartsAndShows(XSession& x, Process& saver) {
  const WindowId window = x.WaitForWindow(kCaption, kWindowAppears, true);
  if (!window) return ::testing::AssertionFailure() << "no viewer window; " << saver.Describe();
  saver.Kill();
  return x.WaitUntil([&] { return x.TopLevelWindowsWithTitle(kCaption) == 0; }, 5s, "the viewer window gone");
}

TEST(TemporaryFile, PlantedLinksFifosAndFoldersAreNeverFollowedOrTouched) {
  XSession x;
  ASSERT_TRUE(x.Connected());
  struct Case {
    const char* what;
    // Plants the thing under `root` (the drive folder is root/drive) and names the folder that
    // the saver is given as its drive C:.
    std::function<fs::path(const fs::path& root)> plant;
  } cases[] = {
      {"link at the folder to a folder holding the file and others",
       [](const fs::path& r) {
         fs::create_directory(r / "victim");
         WriteFile(r / "victim" / "selvorin.com", "precious");
         WriteFile(r / "victim" / "other", "other");
         fs::create_directory_symlink(r / "victim", r / "drive" / "tarvesk");
         return r / "drive";
       }},
      {"link at the file",
       [](const fs::path& r) {
         WriteFile(r / "victim", "precious");
         fs::create_directory(r / "drive" / "tarvesk");
         fs::create_symlink(r / "victim", r / "drive" / "tarvesk" / "selvorin.com");
         return r / "drive";
       }},
      {"link at the drive folder",
       [](const fs::path& r) {
         fs::create_directory(r / "real");
         fs::create_directory(r / "real" / "tarvesk");
         WriteFile(r / "real" / "tarvesk" / "selvorin.com", "precious");
         fs::create_directory_symlink(r / "real", r / "linked-drive");
         return r / "linked-drive";
       }},
      {"FIFO at the folder",
       [](const fs::path& r) {
         mkfifo((r / "drive" / "tarvesk").c_str(), 0600);
         return r / "drive";
       }},
      {"FIFO at the file",
       [](const fs::path& r) {
         fs::create_directory(r / "drive" / "tarvesk");
         mkfifo((r / "drive" / "tarvesk" / "selvorin.com").c_str(), 0600);
         return r / "drive";
       }},
      {"folder at the file's name",
       [](const fs::path& r) {
         fs::create_directory(r / "drive" / "tarvesk");
         fs::create_directory(r / "drive" / "tarvesk" / "selvorin.com");
         WriteFile(r / "drive" / "tarvesk" / "selvorin.com" / "inside", "inside");
         return r / "drive";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch;
    ASSERT_TRUE(MakePrivateFolder(scratch.Drive()));
    const fs::path drive = c.plant(scratch.root);
    // Everything planted, the drive folder's own entries included, is compared afterwards.
    auto before = TakeAll(scratch.root);
    std::map<std::string, std::optional<Snapshot>> plantedInDrive;
    for (const auto& entry : fs::recursive_directory_iterator(scratch.Drive()))
      plantedInDrive[entry.path().string()] = Take(entry.path());

    Process saver;
    ASSERT_TRUE(saver.StartSaver({"/s"}, {{"PANORAMA_SAVER_DRIVE_C", drive.string()}}));
    EXPECT_TRUE(StartsAndShows(x, saver));
    EXPECT_NE(saver.Stderr().find("panorama-saver: cannot "), std::string::npos) << saver.Describe();

    EXPECT_EQ(TakeAll(scratch.root), before);
    for (const auto& [path, snapshot] : plantedInDrive) EXPECT_EQ(Take(path), snapshot) << path;
  }
}

// Stops the child where it is and returns once all its threads have stopped: nothing it does
// after this call (a delete, a removal) can have happened before the next signal lands.
::testing::AssertionResult Freeze(Process& p) {
  if (kill(p.pid(), SIGSTOP) != 0) return ::testing::AssertionFailure() << "SIGSTOP: " << strerror(errno);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    siginfo_t info{};
    // WNOWAIT leaves the state for the harness to reap.
    if (waitid(P_PID, static_cast<id_t>(p.pid()), &info, WSTOPPED | WEXITED | WNOWAIT | WNOHANG) != 0)
      return ::testing::AssertionFailure() << "waitid: " << strerror(errno);
    if (info.si_pid != 0) {
      if (info.si_code == CLD_STOPPED) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << "ended before it stopped; " << p.Describe();
    }
    std::this_thread::sleep_for(1ms);
  }
  return ::testing::AssertionFailure() << "not stopped 10 s after SIGSTOP; " << p.Describe();
}

// Polls until `reached` holds while the child runs; fails when the child ends or the time runs out.
::testing::AssertionResult PollUntil(Process& p, const std::function<bool()>& reached) {
  const auto deadline = std::chrono::steady_clock::now() + kWindowAppears;
  while (!reached()) {
    if (!p.Running()) return ::testing::AssertionFailure() << "ended first; " << p.Describe();
    if (std::chrono::steady_clock::now() > deadline) return ::testing::AssertionFailure() << "timed out; " << p.Describe();
    std::this_thread::sleep_for(200us);
  }
  return ::testing::AssertionSuccess();
}

// The bitmap's length as its own header gives it, once the header is there.
std::optional<std::uintmax_t> DeclaredLength(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char header[6] = {};
  if (!in.read(reinterpret_cast<char*>(header), sizeof header) || header[0] != 'B' || header[1] != 'M')
    return std::nullopt;
  return header[2] | header[3] << 8 | header[4] << 16 | std::uintmax_t{header[5]} << 24;
}

// SIGTERM at each moment of the sequence, the run frozen first so that the moment is certain when
// the signal lands: each run ends at once, by the signal itself, and neither the file nor the
// folder is left behind.
TEST(TemporaryFile, StopSignalDuringStartUpEndsAtOnceAndLeavesNothing) {
  XSession x;
  ASSERT_TRUE(x.Connected());
  Scratch scratch;
  ASSERT_TRUE(MakePrivateFolder(scratch.Drive()));
  const EnvChanges env = {{"PANORAMA_SAVER_DRIVE_C", scratch.Drive().string()}};
  const fs::path folder = scratch.Drive() / "tarvesk";
  const fs::path file = folder / "selvorin.com";
  auto windowShown = [&] {
    const WindowId w = x.FindTopLevelByTitle(kCaption);
    return w != 0 && x.Viewable(w).value_or(false);
  };
  const struct {
    const char* what;
    std::function<bool()> reached;  // read from outside while the run goes on, and again once frozen
  } moments[] = {
      {"at once after the start", [] { return true; }},
      {"the folder made", [&] { return fs::is_directory(folder); }},
      {"the file made", [&] { return fs::exists(file); }},
      {"the file written whole",
       [&] {
         std::error_code ec;
         const auto declared = DeclaredLength(file);
         return declared && fs::file_size(file, ec) == *declared && !ec;
       }},
      {"the window shown, the file gone", [&] { return windowShown() && !fs::exists(folder); }},
  };
  // A moment can pass between the last poll and the stop; the run is then tried again.
  constexpr int kRounds = 3, kAttempts = 5;
  for (const auto& m : moments) {
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(testing::Message() << "SIGTERM " << m.what << ", round " << round + 1);
      bool landed = false;
      for (int attempt = 0; attempt < kAttempts && !landed; ++attempt) {
        // The server drops an ended run's window a moment later; a window left would end this run at once.
        ASSERT_TRUE(x.WaitUntil([&] { return x.TopLevelWindowsWithTitle(kCaption) == 0; }, 5s, "no viewer window"));
        // What a killed or failed run left would mark this run's moment early.
        std::error_code ec;
        fs::remove_all(folder, ec);
        Process saver;
        ASSERT_TRUE(saver.StartSaver({"/s"}, env));
        ASSERT_TRUE(PollUntil(saver, m.reached));
        ASSERT_TRUE(Freeze(saver));
        landed = m.reached();
        if (!landed) {
          saver.Kill();
          continue;
        }
        ASSERT_TRUE(saver.Signal(SIGTERM)) << saver.Describe();
        ASSERT_TRUE(saver.Signal(SIGCONT)) << saver.Describe();
        const std::optional<int> status = saver.WaitExit(5s);
        ASSERT_TRUE(status.has_value()) << "still running 5 s after SIGTERM; " << saver.Describe();
        EXPECT_EQ(*status, -SIGTERM) << saver.Describe();
        EXPECT_TRUE(fs::is_empty(scratch.Drive())) << "left in the drive folder: "
                                                   << fs::directory_iterator(scratch.Drive())->path();
      }
      ASSERT_TRUE(landed) << "the moment passed before the run stopped in each of " << kAttempts << " attempts";
    }
  }
}

constexpr uid_t kOrdinary = 65534;     // runs as this user when the tests run as root
constexpr uid_t kWithoutHome = 54321;  // a user the password database does not know

// A drive folder the saver cannot use, or a write that fails.
struct FailedStep {
  const char* what;
  std::optional<uid_t> uid;
  std::function<void(const fs::path& drive)> prepare;
  std::vector<std::string> wrapper;  // a shell prefix that sets limits before the saver runs
  bool driveSetting;
  std::string expected;  // with DRIVE standing for the drive folder's path
};

// The step keeps the Part's path (the viewer still starts) and names the step, the path and the
// system's reason on stderr.
void ExpectNamedOnStderr(XSession& x, const FailedStep& c) {
  SCOPED_TRACE(c.what);
  Scratch scratch;
  ASSERT_TRUE(MakePrivateFolder(scratch.Drive()));
  c.prepare(scratch.Drive());
  EnvChanges env = {{"PANORAMA_SAVER_DRIVE_C", std::nullopt}, {"HOME", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt}};
  if (c.driveSetting) env[0].value = scratch.Drive().string();

  Process saver;
  if (c.wrapper.empty()) {
    ASSERT_TRUE(StartAs(saver, c.uid, {"/s"}, env));
  } else {
    std::vector<std::string> args(c.wrapper.begin() + 1, c.wrapper.end());
    args.insert(args.end(), {SaverPath(), "/s"});
    ASSERT_TRUE(saver.Start(c.wrapper[0], args, env));
  }
  EXPECT_TRUE(StartsAndShows(x, saver));
  std::string expected = c.expected;
  if (auto at = expected.find("DRIVE"); at != std::string::npos) expected.replace(at, 5, scratch.Drive().string());
  EXPECT_NE(saver.Stderr().find(expected + "\n"), std::string::npos) << "expected: " << expected << "\n"
                                                                     << saver.Describe();
  chmod(scratch.Drive().c_str(), 0700);
  EXPECT_FALSE(fs::exists(scratch.Drive() / "tarvesk" / "selvorin.com"));
}

TEST(TemporaryFile, FailedStepsAreNamedOnStderr) {
  XSession x;
  ASSERT_TRUE(x.Connected());
  const FailedStep cases[] = {
      {"drive folder writable by all", std::nullopt, [](const fs::path& d) { chmod(d.c_str(), 0777); }, {}, true,
       "panorama-saver: cannot use the drive folder DRIVE: writable by other users"},
      {"drive folder not writable", kOrdinary,
       [](const fs::path& d) {
         if (geteuid() == 0) chown(d.c_str(), kOrdinary, kOrdinary);
         chmod(d.c_str(), 0500);
       },
       {}, true, "panorama-saver: cannot make the folder DRIVE/tarvesk: Permission denied"},
      {"file too large for the file system", std::nullopt, [](const fs::path&) {},
       {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 2048; exec \"$0\" \"$@\""}, true,
       "panorama-saver: cannot write DRIVE/tarvesk/selvorin.com: File too large"},
  };
  for (const FailedStep& c : cases) ExpectNamedOnStderr(x, c);
}

// These run the saver as another user, which only root can do.
TEST(TemporaryFile, FailedStepsAsAnotherUserAreNamedOnStderr) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run the saver as another user";
  XSession x;
  ASSERT_TRUE(x.Connected());
  const FailedStep cases[] = {
      {"drive folder of another user", kOrdinary, [](const fs::path& d) { chmod(d.c_str(), 0755); }, {}, true,
       "panorama-saver: cannot use the drive folder DRIVE: owned by another user"},
      {"no HOME and no home in the password database", kWithoutHome, [](const fs::path&) {}, {}, false,
       "panorama-saver: cannot use the drive folder: no HOME and no home folder in the password database"},
  };
  for (const FailedStep& c : cases) ExpectNamedOnStderr(x, c);
}

}  // namespace
}  // namespace e2e
