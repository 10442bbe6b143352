// Counts the requests that another client sends to the X server, as the server records them.
#include "tests/e2e/request_watch.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <cstring>

namespace e2e {

// The server records requests in the order it takes them, from every client watched. The watch
// records its own client too, and a request of its own (a clear of its marker window) marks a
// moment: once that marker has arrived, so has everything the other client sent before it.
struct RequestWatchCallback {
  static void OnData(XPointer closure, XRecordInterceptData* data) {
    auto* watch = reinterpret_cast<RequestWatch*>(closure);
    if (data->category == XRecordStartOfData) watch->recording_ = true;
    // data_len counts 4-byte units; a request takes at least one.
    if (data->category == XRecordFromClient && data->data && data->data_len >= 1) {
      const int opcode = data->data[0];
      std::uint32_t window = 0;
      if (opcode == X_ClearArea && data->data_len >= 2) std::memcpy(&window, data->data + 4, sizeof window);
      if (opcode == X_ClearArea && window == watch->marker_window_) {
        ++watch->markers_seen_;
        watch->own_known_ = true;
        watch->own_id_base_ = data->id_base;
      } else if (!(watch->own_known_ && data->id_base == watch->own_id_base_)) {
        ++watch->counts_[static_cast<size_t>(opcode)];
        ++watch->total_;
      }
    }
    XRecordFreeData(data);
  }
};

RequestWatch::~RequestWatch() {
  if (control_ && context_) {
    XRecordDisableContext(control_, context_);
    XSync(control_, False);
  }
  if (data_) XCloseDisplay(data_);
  if (control_) {
    if (context_) XRecordFreeContext(control_, context_);
    XCloseDisplay(control_);
  }
}

::testing::AssertionResult RequestWatch::Start(WindowId ownedByTheClient) {
  if (control_) return ::testing::AssertionFailure() << "the watch already runs";
  control_ = XOpenDisplay(nullptr);
  data_ = XOpenDisplay(nullptr);
  if (!control_ || !data_) return ::testing::AssertionFailure() << "cannot open $DISPLAY";
  int major = 0, minor = 0;
  if (!XRecordQueryVersion(control_, &major, &minor))
    return ::testing::AssertionFailure() << "the display has no RECORD extension";
  marker_window_ = XCreateSimpleWindow(control_, DefaultRootWindow(control_), 0, 0, 1, 1, 0, 0, 0);
  XRecordRange* range = XRecordAllocRange();
  if (!range) return ::testing::AssertionFailure() << "XRecordAllocRange failed";
  range->core_requests.first = 1;
  range->core_requests.last = 127;
  // A resource names the client that owns it.
  XRecordClientSpec clients[] = {ownedByTheClient, marker_window_};
  context_ = XRecordCreateContext(control_, 0, clients, 2, &range, 1);
  XFree(range);
  XSync(control_, False);
  if (!context_) return ::testing::AssertionFailure() << "XRecordCreateContext failed";
  if (!XRecordEnableContextAsync(data_, context_, &RequestWatchCallback::OnData, reinterpret_cast<XPointer>(this)))
    return ::testing::AssertionFailure() << "XRecordEnableContextAsync failed";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!recording_ && std::chrono::steady_clock::now() < until) TakeIn();
  if (!recording_) return ::testing::AssertionFailure() << "the server did not start recording";
  // The first marker shows which recorded client is the watch's own; nothing before it counts.
  ::testing::AssertionResult caught = CatchUp();
  counts_ = {};
  total_ = 0;
  return caught;
}

void RequestWatch::TakeIn() {
  pollfd pfd{ConnectionNumber(data_), POLLIN, 0};
  if (XPending(data_) == 0) poll(&pfd, 1, 100);
  XRecordProcessReplies(data_);
}

::testing::AssertionResult RequestWatch::CatchUp() {
  if (!context_) return ::testing::AssertionFailure() << "the watch has not started";
  XClearArea(control_, marker_window_, 0, 0, 1, 1, False);
  XSync(control_, False);
  ++markers_sent_;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (markers_seen_ < markers_sent_ && std::chrono::steady_clock::now() < until) TakeIn();
  if (markers_seen_ < markers_sent_) return ::testing::AssertionFailure() << "the recording stopped coming";
  return ::testing::AssertionSuccess();
}

}  // namespace e2e
