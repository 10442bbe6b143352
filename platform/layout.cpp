// Arithmetic of the toolkit's units: twips, pixels, dots per inch, rounding.
#include "platform/layout.h"

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace tk {

double RoundHalfEven(double v) {
  // nearbyint follows the current rounding mode, which is round-to-nearest-even by default.
  return std::nearbyint(v);
}

double TwipsPerPixelFromDpi(double dpi) { return dpi > 0 ? 1440.0 / dpi : 15.0; }

double DpiFromMillimetres(int pixels, int millimetres) {
  if (pixels <= 0 || millimetres <= 0) return 96.0;
  // Servers store the size in whole millimetres, which blurs the resolution (1080 pixels at
  // 96 dpi come back as 286 mm, 95.92 dpi); the system works with whole dots per inch.
  return RoundHalfEven(pixels * 25.4 / millimetres);
}

std::optional<double> DpiFromResources(std::string_view resources) {
  std::size_t pos = 0;
  while (pos < resources.size()) {
    std::size_t end = resources.find('\n', pos);
    if (end == std::string_view::npos) end = resources.size();
    std::string_view line = resources.substr(pos, end - pos);
    pos = end + 1;
    constexpr std::string_view kKey = "Xft.dpi:";
    if (line.substr(0, kKey.size()) != kKey) continue;
    std::string value(line.substr(kKey.size()));
    char* stop = nullptr;
    double dpi = std::strtod(value.c_str(), &stop);
    if (stop != value.c_str() && dpi > 0) return dpi;
  }
  return std::nullopt;
}

int WholePixels(double pixels) {
  if (std::isnan(pixels)) return 0;
  double r = RoundHalfEven(pixels);
  if (r > 1e8) return 100000000;
  if (r < -1e8) return -100000000;
  return static_cast<int>(r);
}

}  // namespace tk
