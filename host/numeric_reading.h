// The toolkit's reading of text as a number, and the roundings the host needs.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace host {

// Reads the number at the start of the text the way the toolkit does:
// - blanks, tabs and line feeds are dropped wherever they stand, even inside the number
//   ("1 23" reads 123); every other character counts, a carriage return included;
// - then an optional '+' or '-', decimal digits and an optional fraction after '.'
//   (the period is the decimal mark whatever the locale);
// - then an optional exponent: 'E' or 'D' (either case), an optional sign and at least one
//   digit; an 'E' or 'D' that no digit follows ends the number in front of it ("1E" reads 1);
// - reading stops at the first character that cannot continue the number, and a text that
//   does not begin with a number reads 0 ("." and "-" read 0 as well).
// Ampersand forms ("&H1F", "&O17") are not accepted: they read 0.
// A value beyond the range of a double reads as an infinity of its sign; one too small to
// represent reads as 0.
double ReadNumber(std::string_view text);

// Nearest integer, a half going to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
// nullopt when the rounded value does not fit the type, or for NaN.
std::optional<std::int32_t> RoundToInt32(double value);
std::optional<std::int16_t> RoundToInt16(double value);

// The number after a window-handle switch ("/P 123", "/A 123"), rounded to a handle.
struct HandleReading {
  bool ok = false;  // false: the number does not round into the 32-bit signed range
  std::int32_t handle = 0;
};
// The rest of the argument text from its third character on (empty when the text is shorter)
// is read by ReadNumber and rounded by RoundToInt32.
HandleReading TryReadHandle(std::string_view argumentText);
// The same, but an out-of-range number raises tk::RuntimeError 6 "Overflow", which the
// start routine does not catch.
std::int32_t ReadHandle(std::string_view argumentText);

}  // namespace host
