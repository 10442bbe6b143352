// Arithmetic of the toolkit's units: twips, pixels, dots per inch, rounding.
#pragma once

#include <optional>
#include <string_view>

namespace tk {

// Rounds to the nearest whole number, a half going to the even neighbour.
double RoundHalfEven(double v);
// Twips per pixel at a resolution: 1440 twips make an inch.
double TwipsPerPixelFromDpi(double dpi);
// Resolution from the screen's size in pixels and millimetres, in whole dots per inch.
double DpiFromMillimetres(int pixels, int millimetres);
// The Xft.dpi value of an X resource database string, when it holds one.
std::optional<double> DpiFromResources(std::string_view resources);
// A length in a container's unit converted to whole pixels.
int WholePixels(double pixels);

}  // namespace tk
