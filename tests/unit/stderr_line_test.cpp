// Stderr lines: written whole or dropped, never waited for; outside names shown on one line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/stderr_line.h"
#include "tests/full_pipe.h"

namespace {

TEST(EscapedName, ControlCharactersAndBackslashesAreShownSoTheNameStaysOnOneLine) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"", ""},
      {"/home/user/.cache/panorama-saver", "/home/user/.cache/panorama-saver"},
      {"/tmp/a\nb", "/tmp/a\\nb"},
      {"/tmp/a\r\nb", "/tmp/a\\r\\nb"},
      {"tab\there", "tab\\there"},
      {std::string("nul\0in", 6), "nul\\x00in"},
      {"\x01\x1b[2J\x1f", "\\x01\\x1b[2J\\x1f"},
      {"del\x7f", "del\\x7f"},
      // A backslash is doubled, so a name holding the two characters "\n" cannot pass for a line feed.
      {"a\\nb", "a\\\\nb"},
      {"C:\\tarvesk", "C:\\\\tarvesk"},
      // Bytes above 0x7f (UTF-8 names) are the name's own, not control characters.
      {"/tmp/Ölçü şey", "/tmp/Ölçü şey"},
      {" ~!\"#$%&'()*+,-./:;<=>?@[]^_`{|}", " ~!\"#$%&'()*+,-./:;<=>?@[]^_`{|}"},
      {"/tmp/€𝄞", "/tmp/€𝄞"},
      // C1 controls (NEL, CSI) act in a terminal as ESC does; bytes that are no UTF-8 character are
      // shown as bytes, whatever a terminal would make of them.
      {"a\u0085b\u009b2J", "a\\xc2\\x85b\\xc2\\x9b2J"},
      {"\x9b" "2J", "\\x9b2J"},
      {"latin1 \xe9t\xe9", "latin1 \\xe9t\\xe9"},
      {"\xc0\xaf overlong", "\\xc0\\xaf overlong"},
      {"\xed\xa0\x80 surrogate", "\\xed\\xa0\\x80 surrogate"},
      {"cut \xe2\x82", "cut \\xe2\\x82"},
      {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},
  };
  for (const auto& c : cases) EXPECT_EQ(tk::EscapedName(c.name), c.shown) << c.shown;
}

// How a child that wrote one line ended.
struct ChildRun {
  int status = -1;
  bool signalled = false;
};

// Writes `line` in a child whose stderr is `stderrFd`, with SIGPIPE left to its default (ending the
// process), so a write that raised it shows in the status.
ChildRun RunWithStderr(int stderrFd, const std::string& line) {
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGPIPE, SIG_DFL);
    if (dup2(stderrFd, 2) != 2) _exit(120);
    tk::WriteStderrLine(line);
    _exit(0);
  }
  ChildRun run;
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return run;
  run.signalled = WIFSIGNALED(status);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return run;
}

std::string ReadAvailable(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  std::string text;
  char buf[8192];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  fcntl(fd, F_SETFL, flags);
  return text;
}

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int ends[2];
    if (pipe(ends) == 0) {
      read = ends[0];
      write = ends[1];
    }
  }
  ~Pipe() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
  }
};

TEST(WriteStderrLine, AWritableStderrGetsTheLineWholeInOnePiece) {
  Pipe p;
  ASSERT_GE(p.read, 0);
  const ChildRun run = RunWithStderr(p.write, "panorama-saver: cannot write /x: File too large");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadAvailable(p.read), "panorama-saver: cannot write /x: File too large\n");
}

TEST(WriteStderrLine, AFullPipeLosesTheLineAndTheCallReturns) {
  const testpipe::FullPipe full;
  ASSERT_TRUE(full.Filled());
  // A write that waited for room would never return: the child would not end.
  const ChildRun run = RunWithStderr(full.write_fd(), "panorama-saver: lost");
  EXPECT_EQ(run.status, 0);
  const std::string queued = ReadAvailable(full.read_fd());
  EXPECT_EQ(queued.size(), full.Held()) << "no byte of the line may wait behind the full pipe";
  EXPECT_EQ(queued.find('p'), std::string::npos);
}

TEST(WriteStderrLine, APipeWithoutReaderRaisesNoSignal) {
  Pipe p;
  ASSERT_GE(p.read, 0);
  close(p.read);
  p.read = -1;
  const ChildRun run = RunWithStderr(p.write, "panorama-saver: nobody reads this");
  EXPECT_FALSE(run.signalled) << "ended by signal " << -run.status;
  EXPECT_EQ(run.status, 0);
}

// A line too long for one atomic write is cut, not dropped and not split: one write, ending in a
// line feed, cut between whole UTF-8 characters.
// A library's own write through stdio to the same pipe must not wait for room either, while the
// description the parent shares stays as the parent set it.
TEST(KeepStderrPipeFromWaiting, OnlyThisProcessStopsWaitingOnAFullPipe) {
  const testpipe::FullPipe full;
  ASSERT_TRUE(full.Filled());
  const pid_t child = fork();
  if (child == 0) {
    alarm(10);  // a write that waits ends the child by the alarm instead
    if (dup2(full.write_fd(), 2) != 2) _exit(120);
    tk::KeepStderrPipeFromWaiting();
    if (!(fcntl(2, F_GETFL) & O_NONBLOCK)) _exit(121);
    if (fcntl(full.write_fd(), F_GETFL) & O_NONBLOCK) _exit(122);  // the shared description
    std::fputs("a library's line\n", stderr);  // would wait for ever on the blocking description
    std::fflush(stderr);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(fcntl(full.write_fd(), F_GETFL) & O_NONBLOCK);
  EXPECT_EQ(ReadAvailable(full.read_fd()).size(), full.Held());
}

// Stderr that is no pipe (a terminal, a file) is left exactly as it is.
TEST(KeepStderrPipeFromWaiting, AFileStaysTheSameDescription) {
  char name[] = "/tmp/stderr-file-XXXXXX";
  const int file = mkstemp(name);
  ASSERT_GE(file, 0);
  unlink(name);
  const pid_t child = fork();
  if (child == 0) {
    if (dup2(file, 2) != 2) _exit(120);
    lseek(file, 5, SEEK_SET);
    tk::KeepStderrPipeFromWaiting();
    // The same description: the offset set through the other descriptor is shared.
    _exit(lseek(2, 0, SEEK_CUR) == 5 && !(fcntl(2, F_GETFL) & O_NONBLOCK) ? 0 : 121);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(file);
}

TEST(WriteStderrLine, ALineLongerThanOneAtomicWriteIsCutAtACharacter) {
  const struct {
    const char* what;
    std::string line;
    std::string written;
  } cases[] = {
      {"just fits", std::string(PIPE_BUF - 1, 'a'), std::string(PIPE_BUF - 1, 'a') + "\n"},
      {"one byte over", std::string(PIPE_BUF, 'a'), std::string(PIPE_BUF - 1, 'a') + "\n"},
      {"far over", std::string(3 * PIPE_BUF, 'b'), std::string(PIPE_BUF - 1, 'b') + "\n"},
      // "ş" is two bytes; the limit falls inside the last one that would fit.
      {"inside a character", std::string(PIPE_BUF - 2, 'a') + "şz", std::string(PIPE_BUF - 2, 'a') + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Pipe p;
    ASSERT_GE(p.read, 0);
    const ChildRun run = RunWithStderr(p.write, c.line);
    EXPECT_EQ(run.status, 0);
    const std::string got = ReadAvailable(p.read);
    EXPECT_EQ(got.size(), c.written.size());
    EXPECT_TRUE(got == c.written) << "not the line's head and a line feed";
  }
}

}  // namespace
