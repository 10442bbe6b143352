// Choice of the panorama picture and its quality notice by the GL's maximum texture size.
#pragma once

#include <cstdint>

namespace viewer {

// Only an implementation that reports exactly 1024 gets the small picture.
inline bool TakesSmallPanorama(std::int32_t maxTextureSize) { return maxTextureSize == 1024; }

}  // namespace viewer
