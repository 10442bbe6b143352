// How frames reach the window, chosen once from what the GL library tells of its renderer.
#include "platform/presenting_mode.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace plat {
namespace {

bool NamesSoftwareRasterizer(std::string_view renderer) {
  std::string lower(renderer);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (std::string_view name : {"llvmpipe", "softpipe", "swrast"})
    if (lower.find(name) != std::string::npos) return true;
  return false;
}

}  // namespace

PresentingMode PresentingModeFor(const RendererFacts& facts) {
  if (facts.accelerated) return *facts.accelerated ? PresentingMode::kSwap : PresentingMode::kGuardedCopy;
  if (facts.renderer.empty() || NamesSoftwareRasterizer(facts.renderer)) return PresentingMode::kGuardedCopy;
  return PresentingMode::kSwap;
}

}  // namespace plat
