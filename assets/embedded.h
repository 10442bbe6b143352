// The pictures and the icon that travel inside the executable, and the controls that hold them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace assets {

using Bytes = std::span<const std::uint8_t>;

Bytes Panorama2048();   // JPEG, 2048x2048, baseline with restart intervals
Bytes Panorama1024();   // JPEG, 1024x1024, the same picture
Bytes NoticeMedium();   // JPEG, 610x80, baseline
Bytes NoticeLow();      // JPEG, 610x80, baseline
Bytes KeyChart();       // JPEG, 650x286, progressive
Bytes Icon48();         // PAM (P7, RGB_ALPHA), 48x48, alpha 0 or 255

// Which picture each picture box of the forms holds.
struct PictureBinding {
  std::string_view form;
  std::string_view control;
  Bytes (*picture)();
};
std::span<const PictureBinding> PictureTable();

}  // namespace assets
