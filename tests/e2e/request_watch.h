// Counts the requests that another client sends to the X server, as the server records them.
#pragma once
#include <gtest/gtest.h>

#include <array>

#include "tests/e2e/harness.h"

namespace e2e {

// Watches, through the server's RECORD extension, the core requests of the client that owns a
// given window, from Start() on, and counts them by major opcode (X_GrabServer...).
class RequestWatch {
 public:
  RequestWatch() = default;
  ~RequestWatch();
  RequestWatch(const RequestWatch&) = delete;
  RequestWatch& operator=(const RequestWatch&) = delete;

  // Returns once the server records the client's requests; fails without RECORD.
  ::testing::AssertionResult Start(WindowId ownedByTheClient);
  // Counts every request that the server has taken from the client up to now. Fails when the
  // recording stops coming.
  ::testing::AssertionResult CatchUp();
  // What CatchUp counted: requests of one major opcode, and of any.
  int Count(int opcode) const { return opcode >= 0 && opcode < 256 ? counts_[static_cast<size_t>(opcode)] : 0; }
  int Total() const { return total_; }

 private:
  friend struct RequestWatchCallback;
  // Hands what the server has recorded to the callback, waiting a little for some.
  void TakeIn();

  _XDisplay* control_ = nullptr;  // makes the recording and sends the watch's own markers
  _XDisplay* data_ = nullptr;     // receives it: RECORD wants a connection of its own for that
  unsigned long context_ = 0;
  WindowId marker_window_ = 0;    // a window of the watch's own, named by its markers
  bool recording_ = false;
  bool own_known_ = false;
  unsigned long own_id_base_ = 0;  // the watch's own client, whose requests are not counted
  int markers_sent_ = 0, markers_seen_ = 0;
  std::array<int, 256> counts_{};
  int total_ = 0;
};

}  // namespace e2e
