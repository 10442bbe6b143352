// The message loop: one thread, poll() on the X connection with the next timer as its timeout.
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

#include "platform/leak_check.h"
#include "platform/toolkit.h"
#include "platform/x11/display.h"
#include "platform/x11/events.h"
#include "platform/x11/toolkit_state.h"

namespace tk {

namespace x = plat::x11;

bool AnyFormLoaded() {
  for (Form* f : x::State().forms)
    if (f->Loaded()) return true;
  return false;
}

namespace {

void FireDueTimers() {
  std::int64_t now = x::NowMicros();
  std::vector<Timer*> due;
  for (Timer* t : x::State().timers)
    if (t->Armed() && t->DueMicros() <= now) due.push_back(t);
  std::sort(due.begin(), due.end(), [](Timer* a, Timer* b) { return a->DueMicros() < b->DueMicros(); });
  for (Timer* t : due) {
    // An earlier handler may have stopped this timer or unloaded its form.
    auto& all = x::State().timers;
    if (std::find(all.begin(), all.end(), t) == all.end() || !t->Armed()) continue;
    t->Fire(x::NowMicros());
  }
}

int MillisToNextTimer() {
  std::int64_t next = -1;
  for (Timer* t : x::State().timers)
    if (t->Armed() && (next < 0 || t->DueMicros() < next)) next = t->DueMicros();
  if (next < 0) return -1;
  std::int64_t wait = next - x::NowMicros();
  if (wait <= 0) return 0;
  return static_cast<int>((wait + 999) / 1000);
}

}  // namespace

void DoEvents() {
  if (x::Dpy()) XFlush(x::Dpy());
  x::PumpPendingEvents();
  FireDueTimers();
  if (x::Dpy()) XFlush(x::Dpy());
}

void RunMessageLoop() {
  Display* d = x::Dpy();
  while (AnyFormLoaded()) {
    x::PumpPendingEvents();
    FireDueTimers();
    if (!AnyFormLoaded()) break;
    if (d) {
      XFlush(d);
      if (XPending(d)) continue;
    }
    int timeout = MillisToNextTimer();
    if (d) {
      pollfd pfd{ConnectionNumber(d), POLLIN, 0};
      poll(&pfd, 1, timeout);
    } else if (timeout > 0) {
      usleep(static_cast<useconds_t>(timeout) * 1000);
    } else if (timeout < 0) {
      break;  // nothing can ever happen again
    }
  }
  // The last form has gone: the form objects are released, which raises Terminate.
  std::vector<Form*> forms = x::State().forms;
  for (Form* f : forms) f->RaiseTerminate();
}

void End(int status) {
  std::fflush(nullptr);
  if (x::Dpy()) XSync(x::Dpy(), False);
  CheckLeaksBeforeImmediateExit();
  _exit(status);
}

}  // namespace tk
