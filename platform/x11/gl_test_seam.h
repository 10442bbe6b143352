// A test's seam into the GL services: the presenting mode forced, whatever the driver would choose.
#pragma once

#include <optional>

#include "platform/presenting_mode.h"

namespace plat::x11 {

// Taken by every later bind and buffer swap; nullopt gives the choice back to the driver.
// Only tests include this header.
void ForcePresentingModeForTests(std::optional<PresentingMode> mode);

}  // namespace plat::x11
