// Reads the temporary bitmap file back, record by record, into the pixel bytes of the panorama texture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_statements.h"
#include "platform/large_buffer.h"

namespace viewer {

class StepReport;

// What the texture upload takes: width x height texels, three bytes (blue,
// green, red) each, bottom row first, rows without padding. "No photograph" is
// 0 x 0 with no pixels, which uploads as an empty texture.
struct BitmapRead {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int16_t bitCount = 0;
  tk::ByteBuffer pixels;  // exactly width * height * 3 bytes, or empty

  bool HasPhotograph() const { return width > 0 && height > 0 && !pixels.empty(); }
};

// Opens the file for binary reading (a missing one is never made) under a free file
// number, reads the file header, the information header, a colour table below 24 bits
// and the pixel bytes from byte 54 on, and closes it; any failing statement is skipped.
// Only 24-bit bottom-up files whose rows need no padding and that hold all their pixel
// bytes give a photograph; everything else (missing or short file, other bit counts,
// 32 bits included, negative height, width <= 0, a byte count beyond 32 bits)
// gives no photograph. The pixel-data offset in the header is not consulted. A pixel buffer
// that cannot be had is a failed read like any other. The first failure goes to `report`.
// With `written`, only that file is read: another one at the name is a failed read (the caller
// keeps the written file open, so that no other can have its identity), and for {0, 0} (nothing
// was written) the file is not even opened.
BitmapRead ReadTextureBitmap(const std::string& toolkitPath, StepReport* report = nullptr,
                             std::optional<tk::FileIdentity> written = std::nullopt);

// A test's seam: called by ReadTextureBitmap just before it opens the file (to change the file at
// that very moment). nullptr: none.
using ReadBackHook = void (*)();
void SetReadBackHookForTests(ReadBackHook hook);

}  // namespace viewer
