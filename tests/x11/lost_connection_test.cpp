// The X connection lost: the process ends with status 1 after its line, never waiting for stderr.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/x11/display.h"
#include "tests/full_pipe.h"

namespace {

// A child whose stderr is `stderrFd` loses its connection (its own copy of the socket closed, so
// this process keeps its own) and makes a request: the I/O-error handler must end it.
// Gives the exit status, or -1 when the child is still there after a long wait (then killed).
int LoseConnectionInChild(int stderrFd) {
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGPIPE, SIG_DFL);
    Display* dpy = plat::x11::Open();
    if (!dpy) _exit(120);
    if (dup2(stderrFd, 2) != 2) _exit(121);
    close(ConnectionNumber(dpy));
    XSync(dpy, False);
    _exit(122);  // the handler did not end the process
  }
  if (child < 0) return -2;
  for (int tries = 0; tries < 1000; ++tries) {
    int status = 0;
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -100 - WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return -1;
}

TEST(LostConnection, EndsWithStatusOneAfterItsLine) {
  char path[] = "/tmp/lost-connection-XXXXXX";
  const int err = mkstemp(path);
  ASSERT_GE(err, 0);
  EXPECT_EQ(LoseConnectionInChild(err), 1);
  close(err);
  std::ifstream in(path);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  unlink(path);
  EXPECT_EQ(text, "panorama-saver: lost the connection to the X server\n");
}

// A parent that never reads the stderr pipe: the line is dropped and the process still ends.
TEST(LostConnection, EndsWithStatusOneWhenStderrIsAFullPipe) {
  const testpipe::FullPipe full;
  ASSERT_TRUE(full.Filled());
  EXPECT_EQ(LoseConnectionInChild(full.write_fd()), 1) << "-1: still waiting to write its line";
}

}  // namespace
