// The panorama's decode ahead short of memory: the save decodes on its own thread instead, or fails as a step.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "assets/embedded.h"
#include "platform/drive_map.h"
#include "platform/large_buffer.h"
#include "platform/picture.h"
#include "platform/runtime_error.h"
#include "viewer/step_report.h"

namespace {

namespace fs = std::filesystem;

// The address sanitizer reserves more address space than any limit leaves.
#if !defined(__SANITIZE_ADDRESS__)

std::vector<char> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Read without the heap, which may have no room left; -1 when it cannot be read.
int ThreadsOfThisProcess() {
  char text[4096] = {};
  const int fd = open("/proc/self/status", O_RDONLY);
  if (fd < 0) return -1;
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  const char* line = got > 0 ? std::strstr(text, "\nThreads:") : nullptr;
  return line ? static_cast<int>(std::strtol(line + 9, nullptr, 10)) : -1;
}

// The soft limit becomes the address space in use now and `room` more; the hard one stays.
bool LimitAddressSpace(rlimit& rl, std::size_t room) {
  char text[64] = {};  // read without the heap, which may have no room left
  const int fd = open("/proc/self/statm", O_RDONLY);
  if (fd < 0) return false;
  const bool read = ::read(fd, text, sizeof text - 1) > 0;
  close(fd);
  if (!read) return false;
  const long pages = std::strtol(text, nullptr, 10);
  rl.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + room;
  return pages > 0 && setrlimit(RLIMIT_AS, &rl) == 0;
}

// How the child's run went, as its exit status.
enum Outcome : int {
  kAsExpected = 0,
  kWrongResult = 1,
  kOtherException = 2,  // the fault: a bad_alloc of the decode ahead came out of the launch or the save
  kNoWorker = 3,
  kNoLimit = 4,
  kWorkerStillRunning = 5,
};

struct Case {
  const char* what;
  std::size_t roomForTheLaunch;  // beyond the stack of a thread that has gone, which the worker reuses
  bool workerStarts;
  bool roomForTheSave;
};

// The decode ahead is launched under an address-space limit; once its worker, if any, has ended,
// the save runs with the limit lifted or still in place.
int SaveUnderALimit(const Case& c, const fs::path& root) {
  { tk::ByteBuffer drop(std::size_t{2} << 20); }  // letting one go drops any block kept for reuse
  std::thread([] {}).join();  // its stack stays with the C library for the next thread
  const tk::Picture picture = tk::Picture::FromJpeg(assets::Panorama2048());
  rlimit rl{};
  if (getrlimit(RLIMIT_AS, &rl) != 0 || !LimitAddressSpace(rl, 0)) return kNoLimit;
  // The room that earlier work left free inside the heap is outside what the limit sees: it is
  // taken up first, with no room to grow, so that whatever comes next must grow the process.
  [[maybe_unused]] void* volatile taken = nullptr;  // kept for good: the child ends after the save
  for (std::size_t bytes = std::size_t{16} << 20; bytes >= 16; bytes /= 2) {
    while (void* block = std::malloc(bytes)) taken = block;
  }
  if (!LimitAddressSpace(rl, c.roomForTheLaunch)) return kNoLimit;
  try {
    picture.EncodeBmpAhead();
    if (picture.HoldsPixels() != c.workerStarts) return kNoWorker;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ThreadsOfThisProcess() != 1) {
      if (std::chrono::steady_clock::now() > deadline) return kWorkerStillRunning;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (c.roomForTheSave) {
      rl.rlim_cur = rl.rlim_max;
      if (setrlimit(RLIMIT_AS, &rl) != 0) return kNoLimit;
    }
    viewer::StepReport report(false);
    report.Run("write", "C:\\saved.bmp", {}, [&] { tk::SavePicture(picture, "C:\\saved.bmp"); });
    const std::string failed = "panorama-saver: cannot write " + (root / "saved.bmp").string() + ": Out of memory";
    const bool asExpected = c.roomForTheSave ? !report.Noted() : report.Line() == failed && !fs::exists(root / "saved.bmp");
    return asExpected ? kAsExpected : kWrongResult;
  } catch (...) {
    return kOtherException;
  }
}

#endif

// Any failure of the decode ahead leaves the decode to the save, on its own thread; when that
// fails too, it is the save's failed step with its line, never an exception of another kind.
TEST(DecodeAheadMemory, AnyFailureOfTheDecodeAheadLeavesTheDecodeToTheSaveAndItsFailureToTheStep) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit leaves";
#else
  const Case cases[] = {
      // Room for the worker's small blocks, not for the band cutter's table of restart intervals.
      {"the band cutter short of memory, room for the save", std::size_t{64} << 10, true, true},
      {"the band cutter short of memory, no room for the save either", std::size_t{64} << 10, true, false},
      {"no memory for the launch", 0, false, true},
  };
  char tmpl[] = "/tmp/decode-ahead-test-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path root = tmpl;
  setenv(tk::kDriveCSetting, root.c_str(), 1);
  tk::SavePicture(tk::Picture::FromJpeg(assets::Panorama2048()), "C:\\whole.bmp");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(SaveUnderALimit(c, root));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), kAsExpected)
        << "1: wrong result or line, 2: an exception other than the step's came out, 3: the worker started "
           "or did not against the case, 4: no limit, 5: the worker did not end";
    if (c.roomForTheSave) {
      EXPECT_TRUE(ReadAll(root / "saved.bmp") == ReadAll(root / "whole.bmp")) << "the same file as a save without a limit";
    }
    fs::remove(root / "saved.bmp");
  }
  unsetenv(tk::kDriveCSetting);
  fs::remove_all(root);
#endif
}

}  // namespace
