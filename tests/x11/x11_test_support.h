// Shared pieces of the X tests: the test screen's scale and a wait that keeps the toolkit running.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/drive_map.h"
#include "platform/toolkit.h"
#include "viewer/panorama_form.h"

namespace x11test {

constexpr int kTwipsPerPixel = 15;  // the X tests run on a 96 dpi screen

// Runs the toolkit's events and timers until `cond` holds; false when it never does.
inline bool WaitUntil(const std::function<bool()>& cond, int timeout_ms = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    tk::DoEvents();
    if (cond()) return true;
    usleep(5 * 1000);
  }
  tk::DoEvents();
  return cond();
}

// A private folder standing for drive C: (where the temporary bitmap goes) while it lives.
class PrivateDriveC {
 public:
  explicit PrivateDriveC(const std::string& tag) {
    std::string templ = "/tmp/pano-" + tag + "-XXXXXX";
    if (mkdtemp(templ.data())) {
      path_ = templ;
      setenv(tk::kDriveCSetting, templ.c_str(), 1);
    }
  }
  ~PrivateDriveC() {
    unsetenv(tk::kDriveCSetting);
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  PrivateDriveC(const PrivateDriveC&) = delete;
  PrivateDriveC& operator=(const PrivateDriveC&) = delete;
  bool Ok() const { return !path_.empty(); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A fresh viewer form loaded in this process, drawing through the GL sink in force. Its tour clock
// and notice timer are stopped: the clock's window watch could end the process. Never unload it
// (its way out ends the process): destroy it instead.
inline std::unique_ptr<viewer::Form1> LoadStoppedViewer() {
  auto form = std::make_unique<viewer::Form1>();
  form->Load();
  form->Timer1.SetEnabled(false);
  form->Timer2.SetEnabled(false);
  return form;
}

}  // namespace x11test
