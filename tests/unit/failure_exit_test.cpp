// Runs that end because of a failure end with status 1: the fatal-error box and the start-up failure box.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "viewer/gl_setup.h"
#include "viewer/panorama_form.h"

namespace {

// Runs `ending` in a child without a display, so that each box only writes its line on stderr and
// returns at once, as if closed; reports the exit status and what went to stderr.
std::pair<int, std::string> EndInChild(const std::function<void()>& ending) {
  char path[] = "/tmp/failure-exit-XXXXXX";
  const int err = mkstemp(path);
  EXPECT_GE(err, 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(err, 2);
    unsetenv("DISPLAY");
    ending();
    _exit(99);  // the box did not end the process
  }
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  close(err);
  std::ifstream in(path);
  std::string text{std::istreambuf_iterator<char>(in), {}};
  unlink(path);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

TEST(FailureExit, FailureBoxesEndTheProcessWithStatusOne) {
  struct Case {
    const char* what;
    std::function<void()> ending;
    const char* prompt;
  } cases[] = {
      {"pixel format", [] { viewer::ShowFatalError("Could not retrieve pixel format!"); },
       "Fatal Error: Could not retrieve pixel format!"},
      // The drawing surface has no window yet: reading its device context fails inside the set-up.
      {"start-up failure", [] { viewer::Form1().opengl_ayarlar1(); }, "Hata Oluştu - "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto [status, err] = EndInChild(c.ending);
    EXPECT_EQ(status, 1) << err;
    EXPECT_NE(err.find(c.prompt), std::string::npos) << err;
    EXPECT_EQ(err.rfind("panorama-saver: ", 0), 0u) << "every stderr line names the program first: " << err;
  }
}

}  // namespace
