// The routine that installs the program as a screen saver copies its own file into the system folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/runtime_error.h"
#include "platform/toolkit.h"
#include "viewer/panorama_form.h"

namespace {

namespace fs = std::filesystem;

TEST(InstallCopy, CopiesTheProgramFileIntoTheSystemFolderAsScr) {
  char tmpl[] = "/tmp/pano-system-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  fs::path system = tmpl;
  setenv("PANORAMA_SAVER_SYSTEM_DIR", system.c_str(), 1);

  viewer::Form1 form;  // not loaded: the routine needs no window
  form.ekran_koruyucu_yap();

  fs::path program = fs::path(tk::App::Path()) / tk::App::EXEName();
  fs::path copy = system / (tk::App::EXEName() + ".scr");
  ASSERT_TRUE(fs::exists(copy)) << copy;
  EXPECT_EQ(fs::file_size(copy), fs::file_size(program));

  // A failed copy is not handled by the routine: it reaches the caller.
  setenv("PANORAMA_SAVER_SYSTEM_DIR", (system / "missing").c_str(), 1);
  EXPECT_THROW(form.ekran_koruyucu_yap(), tk::RuntimeError);

  unsetenv("PANORAMA_SAVER_SYSTEM_DIR");
  fs::remove_all(system);
}

}  // namespace
