// How frames reach the window, chosen once from what the GL library tells of its renderer.
#pragma once

#include <optional>
#include <string_view>

namespace plat {

enum class PresentingMode {
  // Software rendering: the library sizes its buffers by reading the window's size itself, so a
  // frame is copied to the window while the size is unchanged, and the size is read under a
  // server grab only when it changes.
  kGuardedCopy,
  // Every other driver: a plain buffer swap, paced by the driver; the sizes come from the server.
  kSwap,
};

struct RendererFacts {
  // Whether the renderer is accelerated, when the library answers that (GLX_MESA_query_renderer).
  std::optional<bool> accelerated;
  // The renderer's name (GL_RENDERER); empty when it is not known.
  std::string_view renderer;
};

// The library's own answer decides; without one, the name of one of Mesa's software rasterizers.
// With neither, the guarded copy, which is safe on every driver.
PresentingMode PresentingModeFor(const RendererFacts& facts);

}  // namespace plat
