// The toolkit's reading of text as a number, and the roundings the host needs.
#include "host/numeric_reading.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

#include "platform/runtime_error.h"

namespace host {
namespace {

bool IsIgnored(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The text without the characters the reading ignores.
std::string Condensed(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (!IsIgnored(c)) out.push_back(c);
  }
  return out;
}

// strtod in the C locale, so that '.' is the decimal mark whatever the user's locale says.
double ParseCLocale(const std::string& normalized) {
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return strtod_l(normalized.c_str(), nullptr, c_locale);
}

template <typename Int>
std::optional<Int> RoundHalfEven(double value) {
  if (std::isnan(value)) return std::nullopt;
  double r = std::round(value);  // halves away from zero ...
  if (std::fabs(value - std::trunc(value)) == 0.5 && std::fmod(r, 2.0) != 0.0) {
    r -= std::copysign(1.0, value);  // ... then back to the even neighbour
  }
  if (r < static_cast<double>(std::numeric_limits<Int>::min()) ||
      r > static_cast<double>(std::numeric_limits<Int>::max())) {
    return std::nullopt;
  }
  return static_cast<Int>(r);
}

}  // namespace

double ReadNumber(std::string_view text) {
  const std::string s = Condensed(text);
  std::size_t i = 0;
  // Rebuilt in a form strtod reads exactly as far as we mean it to.
  std::string normalized;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) normalized.push_back(s[i++]);
  bool digits = false;
  while (i < s.size() && IsDigit(s[i])) {
    normalized.push_back(s[i++]);
    digits = true;
  }
  if (i < s.size() && s[i] == '.') {
    normalized.push_back(s[i++]);
    while (i < s.size() && IsDigit(s[i])) {
      normalized.push_back(s[i++]);
      digits = true;
    }
  }
  if (!digits) return 0.0;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    std::size_t j = i + 1;
    std::string exponent = "e";
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) exponent.push_back(s[j++]);
    bool exponent_digits = false;
    while (j < s.size() && IsDigit(s[j])) {
      exponent.push_back(s[j++]);
      exponent_digits = true;
    }
    if (exponent_digits) normalized += exponent;
  }
  return ParseCLocale(normalized);
}

std::optional<std::int32_t> RoundToInt32(double value) { return RoundHalfEven<std::int32_t>(value); }
std::optional<std::int16_t> RoundToInt16(double value) { return RoundHalfEven<std::int16_t>(value); }

HandleReading TryReadHandle(std::string_view argumentText) {
  const std::string_view rest = argumentText.size() > 2 ? argumentText.substr(2) : std::string_view{};
  const std::optional<std::int32_t> handle = RoundToInt32(ReadNumber(rest));
  if (!handle) return {};
  return {true, *handle};
}

std::int32_t ReadHandle(std::string_view argumentText) {
  const HandleReading reading = TryReadHandle(argumentText);
  if (!reading.ok) throw tk::RuntimeError(tk::err::kOverflow, "Overflow");
  return reading.handle;
}

}  // namespace host
