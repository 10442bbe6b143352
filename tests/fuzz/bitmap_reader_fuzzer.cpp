// Fuzzes the temporary bitmap's reader: it gives a photograph exactly for the files the rule below admits.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/file_statements.h"
#include "viewer/bitmap_reader.h"

namespace {

[[noreturn]] void Fail(const char* what, std::size_t size) {
  std::fprintf(stderr, "bitmap reader: %s (file of %zu bytes)\n", what, size);
  std::abort();
}

std::int64_t Le(const std::uint8_t* p, int bytes, bool isSigned) {
  std::uint64_t v = 0;
  for (int k = bytes - 1; k >= 0; --k) v = (v << 8) | p[k];
  if (isSigned && (v >> (8 * bytes - 1)) != 0) return static_cast<std::int64_t>(v) - (std::int64_t{1} << (8 * bytes));
  return static_cast<std::int64_t>(v);
}

// The texture takes a 24-bit bottom-up picture whose rows need no padding and whose pixel bytes,
// width x height x 3 of them counted within 32 signed bits, all lie in the file right after the
// 54 header bytes.
struct Expected {
  bool photograph = false;
  std::int64_t width = 0, height = 0, pixelBytes = 0;
};
Expected Rule(const std::uint8_t* data, std::size_t size) {
  Expected e;
  if (size < 54) return e;
  const std::int64_t width = Le(data + 18, 4, true);
  const std::int64_t height = Le(data + 22, 4, true);
  const std::int64_t bitCount = Le(data + 28, 2, true);
  if (bitCount != 24 || width <= 0 || height <= 0 || (width * 3) % 4 != 0) return e;
  // Both below 2^31, so their product fits 64 bits; refused above 32 bits before the third factor.
  const std::int64_t pixels = width * height;
  if (pixels > std::numeric_limits<std::int32_t>::max()) return e;
  const std::int64_t pixelBytes = pixels * 3;
  if (pixelBytes > std::numeric_limits<std::int32_t>::max()) return e;
  if (54 + pixelBytes > static_cast<std::int64_t>(size)) return e;
  return {true, width, height, pixelBytes};
}

std::string ScratchFile() {
  char folder[] = "/tmp/bitmap-reader-fuzz-XXXXXX";
  if (!mkdtemp(folder)) Fail("cannot make a scratch folder", 0);
  return std::string(folder) + "/texture.bmp";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = ScratchFile();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) Fail("cannot write the scratch file", size);

  const int freeBefore = tk::FreeFile();
  const viewer::BitmapRead read = viewer::ReadTextureBitmap(path);
  if (tk::FreeFile() != freeBefore) Fail("the file number was left open", size);

  const Expected e = Rule(data, size);
  if (read.HasPhotograph() != e.photograph) Fail(e.photograph ? "refused a good file" : "accepted a file the rule refuses", size);
  if (!e.photograph) {
    if (read.width != 0 || read.height != 0 || !read.pixels.empty()) Fail("no photograph, yet a size or pixels", size);
    return 0;
  }
  if (read.width != e.width || read.height != e.height || read.bitCount != 24) Fail("size differs from the header", size);
  if (static_cast<std::int64_t>(read.pixels.size()) != e.pixelBytes ||
      std::memcmp(read.pixels.data(), data + 54, read.pixels.size()) != 0)
    Fail("pixels are not the bytes after the header", size);
  return 0;
}
