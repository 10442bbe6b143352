// The routine that installs the program as a screen saver copies its own file into the system folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

  // A reading that does not fit the routine's buffer names no folder: the copy fails as a bad
  // path does and nothing is written at the top of the file system.
  const fs::path atTop = fs::path("/") / (tk::App::EXEName() + ".scr");
  const bool wasAtTop = fs::exists(atTop);
  setenv("PANORAMA_SAVER_SYSTEM_DIR", (system / std::string(200, 'd')).c_str(), 1);
  try {
    form.ekran_koruyucu_yap();
    ADD_FAILURE() << "a reading of 200 characters was copied to";
  } catch (const tk::RuntimeError& e) {
    EXPECT_EQ(e.number, tk::err::kPathNotFound);
  }
  EXPECT_EQ(fs::exists(atTop), wasAtTop);

  unsetenv("PANORAMA_SAVER_SYSTEM_DIR");
  fs::remove_all(system);
}

// No reading at all (no setting, no HOME, a user the password database does not know): the copy
// fails as a bad path does and nothing is written at the top of the file system.
TEST(InstallCopy, NoReadingOfTheSystemFolderFailsAsABadPath) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run the routine as a user the password database does not know";
  viewer::Form1 form;  // not loaded: the routine needs no window
  const fs::path atTop = fs::path("/") / (tk::App::EXEName() + ".scr");
  const bool wasAtTop = fs::exists(atTop);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    unsetenv("PANORAMA_SAVER_SYSTEM_DIR");
    unsetenv("HOME");
    if (setuid(54321) != 0) _exit(3);
    try {
      form.ekran_koruyucu_yap();
    } catch (const tk::RuntimeError& e) {
      _exit(e.number == tk::err::kPathNotFound ? 0 : 1);
    }
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(fs::exists(atTop), wasAtTop);
}

}  // namespace
