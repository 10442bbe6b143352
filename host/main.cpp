// Entry point: opens the toolkit, runs the start routine, then the message loop.
#include <cstdio>
#include <exception>
#include <string>

#include "host/screensaver_host.h"
#include "host/switch_reading.h"
#include "platform/runtime_error.h"
#include "platform/toolkit.h"
#include "viewer/product_info.h"

int main(int argc, char** argv) {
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
