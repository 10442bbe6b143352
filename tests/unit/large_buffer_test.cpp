// Large byte buffers: a block kept on request serves the next large buffer of about its size.
#include "platform/large_buffer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>

namespace {

constexpr std::size_t kPixels = std::size_t{2048} * 2048 * 3;

// Whether the page at p is still mapped.
bool Mapped(const void* p) {
  unsigned char resident = 0;
  const auto page = reinterpret_cast<std::uintptr_t>(p) & ~(static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)) - 1);
  return mincore(reinterpret_cast<void*>(page), 1, &resident) == 0 || errno != ENOMEM;
}

TEST(LargeBuffers, AKeptBlockServesTheNextLargeBufferOfAboutItsSizeAndOtherwiseGoes) {
  struct Case {
    const char* name;
    std::size_t next;
    bool reused;
  } cases[] = {
      {"the bitmap's pixels after the whole file", kPixels, true},
      {"the same size", kPixels + 54, true},
      {"twice the size", 2 * kPixels, false},
      {"a sixth of the size", kPixels / 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tk::ByteBuffer file(kPixels + 54, 7);
    const std::uint8_t* block = file.data();
    tk::KeepForNextBuffer(file);
    EXPECT_TRUE(file.empty());
    ASSERT_TRUE(Mapped(block)) << "kept, not given back";
    {
      tk::ByteBuffer next(c.next);
      EXPECT_EQ(next.data() == block, c.reused);
      next.assign(next.size(), 1);  // all of it is there to write
    }
    EXPECT_FALSE(Mapped(block)) << "gone once the next large buffer has gone too";
  }
}

TEST(LargeBuffers, SmallBuffersAreNotKept) {
  tk::ByteBuffer small(1000, 1);
  tk::KeepForNextBuffer(small);
  tk::ByteBuffer large(kPixels);
  const std::uint8_t* block = large.data();
  large = tk::ByteBuffer();
  EXPECT_FALSE(Mapped(block)) << "a request made for a small buffer does not carry over to a large one";
}

}  // namespace
