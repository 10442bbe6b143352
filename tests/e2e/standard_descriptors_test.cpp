// Started as a daemon or a crowded system may start it: stderr closed, broken or full, a file-size limit.
#include "tests/e2e/harness.h"
#include "tests/full_pipe.h"

#include <X11/keysym.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCaption = "Orvanta Ekran Koruyucusu";

// Below the 12 MB of the panorama's bitmap file: its write is the run's failing step.
void LimitFileSize() {
  const rlimit limit{rlim_t{4} << 20, rlim_t{4} << 20};
  setrlimit(RLIMIT_FSIZE, &limit);
}

// Each run: the write over the limit fails, its line goes wherever stderr leads, the window still
// appears, F10 ends the run with status 0 and nothing is left in the drive folder.
TEST(StandardDescriptors, ClosedBrokenOrFullStderrAndAFileSizeLimitCostTheLineNotTheRun) {
  XSession x;
  ASSERT_TRUE(x.Connected());
  const testpipe::FullPipe full;
  ASSERT_TRUE(full.Filled());
  const struct {
    const char* what;
    std::function<void()> setup;  // in the child, after the signals' default dispositions are set
    bool lineReadable;
    EnvChanges env = {};  // beside the drive folder's
  } cases[] = {
      {"stderr closed",
       [] {
         close(2);
         LimitFileSize();
       },
       false},
      {"stderr a pipe whose reader has gone",
       [] {
         int ends[2];
         if (pipe(ends) != 0) _exit(126);
         close(ends[0]);
         dup2(ends[1], 2);
         close(ends[1]);
         LimitFileSize();
       },
       false},
      {"stderr a full pipe nobody reads",
       [&full] {
         full.TakeAsStderr();
         LimitFileSize();
       },
       false},
      // The GL library writes lines of its own through stdio: they must not stall the run either.
      {"stderr a full pipe and the GL library's own lines on it",
       [&full] {
         full.TakeAsStderr();
         LimitFileSize();
       },
       false, {{"LIBGL_DEBUG", "verbose"}}},
      {"a file-size limit", [] { LimitFileSize(); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DriveFolder drive;
    ASSERT_FALSE(drive.path.empty());
    Process saver;
    // Both signals as a shell leaves them: ending the process unless it sees to them itself.
    saver.SetChildSetup([&c] {
      signal(SIGPIPE, SIG_DFL);
      signal(SIGXFSZ, SIG_DFL);
      c.setup();
    });
    EnvChanges env = drive.Env();
    env.insert(env.end(), c.env.begin(), c.env.end());
    ASSERT_TRUE(saver.StartSaver({"/s"}, env));
    const WindowId window = x.WaitForWindow(kCaption, 30s, true);
    ASSERT_NE(window, 0u) << saver.Describe();
    ASSERT_TRUE(x.WaitUntil([&] { return x.FrameOf(x.FocusedWindow()) == x.FrameOf(window); }, 10s,
                            "the focus inside the viewer"));
    ASSERT_TRUE(x.PressKey(XK_F10));
    EXPECT_EQ(saver.WaitExit(10s), 0) << saver.Describe();
    EXPECT_TRUE(std::filesystem::is_empty(drive.path))
        << "left in the drive folder: " << std::filesystem::directory_iterator(drive.path)->path();
    if (c.lineReadable) {
      const std::string line =
          "panorama-saver: cannot write " + (drive.path / "tarvesk" / "selvorin.com").string() + ": File too large\n";
      EXPECT_NE(saver.Stderr().find(line), std::string::npos) << saver.Describe();
    }
  }
}

}  // namespace
}  // namespace e2e
