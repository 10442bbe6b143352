// Entry point: opens the toolkit, runs the start routine, then the message loop.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>

#include "host/screensaver_host.h"
#include "host/switch_reading.h"
#include "platform/runtime_error.h"
#include "platform/stderr_line.h"
#include "platform/toolkit.h"
#include "viewer/product_info.h"

namespace {

// A daemon may start us with descriptors 0, 1 or 2 closed: the X connection or a file would then
// take the number, and a failure line meant for stderr would go into it. /dev/null holds them.
void HoldStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// A stderr whose reader has gone costs the line, not the run; a write over the file-size limit
// fails with EFBIG, so the save's own failure path reports it and removes the partial file. No
// child is ever started, so nothing inherits the two.
void IgnoreWriteSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  HoldStandardDescriptors();
  IgnoreWriteSignals();
  tk::KeepStderrPipeFromWaiting();
  // The application title is the program's own from the start: a failure before any form loads
  // is reported under it too.
  tk::App::SetTitle(viewer::kApplicationTitle);
  tk::StartToolkit();
  std::string argumentText = host::ArgumentText(argc, argv);
  try {
    host::Main(argumentText);
    tk::RunMessageLoop();
  } catch (const tk::RuntimeError& e) {
    // The platform's report of a failure that nothing caught.
    tk::MsgBox("Run-time error '" + std::to_string(e.number) + "':\n\n" + e.what(), 16);
    return 1;
  } catch (const std::exception& e) {
    tk::MsgBox(std::string("Run-time error:\n\n") + e.what(), 16);
    return 1;
  }
  return 0;
}
