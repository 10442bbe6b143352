// Shared pieces of the X tests: the test screen's scale and a wait that keeps the toolkit running.
#pragma once

#include <unistd.h>

#include <chrono>
#include <functional>

#include "platform/toolkit.h"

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

}  // namespace x11test
