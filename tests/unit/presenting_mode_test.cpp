// The choice of how frames reach the window, from the facts the GL library tells of its renderer.
#include "platform/presenting_mode.h"

#include <gtest/gtest.h>

namespace {

using plat::PresentingMode;

TEST(PresentingModeFor, TheLibrarysAnswerFirstThenTheRenderersName) {
  constexpr auto kCopy = PresentingMode::kGuardedCopy;
  constexpr auto kSwap = PresentingMode::kSwap;
  const struct {
    std::optional<bool> accelerated;
    const char* renderer;
    PresentingMode want;
  } cases[] = {
      // The library's own answer holds whatever the name says.
      {true, "", kSwap},
      {true, "llvmpipe (LLVM 15.0.6, 256 bits)", kSwap},
      {false, "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", kCopy},
      {false, "", kCopy},
      // Without it, Mesa's software rasterizers by name, however the name is spelled around them.
      {std::nullopt, "llvmpipe (LLVM 15.0.6, 256 bits)", kCopy},
      {std::nullopt, "Gallium 0.4 on llvmpipe (LLVM 3.4, 128 bits)", kCopy},
      {std::nullopt, "Gallium 0.4 on softpipe", kCopy},
      {std::nullopt, "softpipe", kCopy},
      {std::nullopt, "swrast", kCopy},
      {std::nullopt, "LLVMpipe", kCopy},
      // Any other renderer swaps.
      {std::nullopt, "NVIDIA GeForce RTX 3060/PCIe/SSE2", kSwap},
      {std::nullopt, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", kSwap},
      {std::nullopt, "pipe", kSwap},
      // Nothing known at all: the copy, which is safe on every driver.
      {std::nullopt, "", kCopy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "accelerated "
                                      << (c.accelerated ? (*c.accelerated ? "1" : "0") : "unknown")
                                      << ", renderer \"" << c.renderer << "\"");
    EXPECT_EQ(plat::PresentingModeFor({c.accelerated, c.renderer}), c.want);
  }
}

}  // namespace
