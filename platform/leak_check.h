// The sanitizer's leak check for ends that bypass exit handlers, a no-op in other builds.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define PANO_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PANO_LEAK_CHECK 1
#endif
#endif

#ifdef PANO_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace tk {

// _exit skips the check the sanitizer runs from exit handlers, so a sanitizer build runs it here:
// memory the process can no longer reach then ends it with the sanitizer's exit code.
inline void CheckLeaksBeforeImmediateExit() {
#ifdef PANO_LEAK_CHECK
  __lsan_do_leak_check();
#endif
}

}  // namespace tk
