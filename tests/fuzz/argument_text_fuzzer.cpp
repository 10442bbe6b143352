// Fuzzes the reading of the command line: switch, branch and window handle, against a slow reader written here.
#include <cmath>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/numeric_reading.h"
#include "host/switch_reading.h"
#include "platform/runtime_error.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "argument reading: %s for text of %zu bytes: \"%.*s\"\n", what, text.size(),
               static_cast<int>(text.size()), text.data());
  std::abort();
}

// The number at the start of the text, read character by character as the toolkit describes it:
// blanks, tabs and line feeds vanish; sign, digits, fraction, then an exponent only when a digit
// follows its letter and optional sign.
double SlowReadNumber(std::string_view text) {
  std::string s;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\n') s += c;

  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::string mantissa;  // every digit, integer part and fraction alike
  long long fractionDigits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') mantissa += s[i++];
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      mantissa += s[i++];
      ++fractionDigits;
    }
  }
  if (mantissa.empty()) return 0.0;

  long long exponent = 0;
  if (i < s.size() && std::string_view("EeDd").find(s[i]) != std::string_view::npos) {
    std::size_t j = i + 1;
    bool negativeExponent = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) negativeExponent = s[j++] == '-';
    if (j < s.size() && s[j] >= '0' && s[j] <= '9') {
      // Saturates far beyond any double's decimal range, yet leaves room for the digit count.
      for (; j < s.size() && s[j] >= '0' && s[j] <= '9'; ++j) exponent = std::min(exponent * 10 + (s[j] - '0'), 100'000'000LL);
      if (negativeExponent) exponent = -exponent;
    }
  }

  const std::size_t firstNonZero = mantissa.find_first_not_of('0');
  const double zero = negative ? -0.0 : 0.0;
  if (firstNonZero == std::string::npos) return zero;
  const std::string significant = mantissa.substr(firstNonZero);
  const long long scale = exponent - fractionDigits;  // value = significant * 10^scale

  const std::string canonical = significant + "e" + std::to_string(scale);
  double magnitude = 0;
  const auto [end, ec] = std::from_chars(canonical.data(), canonical.data() + canonical.size(), magnitude);
  if (ec == std::errc::result_out_of_range) {
    const long long decimalPlaces = static_cast<long long>(significant.size()) + scale;
    magnitude = decimalPlaces > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || end != canonical.data() + canonical.size()) {
    Fail("the slow reader could not convert its own canonical form", canonical);
  }
  return negative ? -magnitude : magnitude;
}

// Round half to even by the floating-point unit's default rounding, then range-checked.
std::optional<std::int32_t> SlowRoundToHandle(double value) {
  if (std::isnan(value)) return std::nullopt;
  const double r = std::nearbyint(value);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return std::nullopt;
  return static_cast<std::int32_t>(r);
}

host::Branch SlowBranch(std::string_view text) {
  if (text.empty()) return host::Branch::FullScreen;
  if (text.size() < 2 || text[0] != '/') return host::Branch::None;
  switch (text[1]) {
    case 'c': case 'C': return host::Branch::Settings;
    case 's': case 'S': return host::Branch::FullScreen;
    case 'p': case 'P': return host::Branch::Preview;
    case 'a': case 'A': return host::Branch::Password;
    default: return host::Branch::None;
  }
}

bool SameDouble(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

// The input is the command line's arguments, separated by NUL bytes as the process receives them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args{"panorama-saver"};
  std::string current;
  for (std::size_t k = 0; k < size; ++k) {
    if (data[k] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[k]);
    }
  }
  if (size > 0) args.push_back(current);
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());

  const std::string text = host::ArgumentText(static_cast<int>(argv.size()), argv.data());
  std::string joined;
  for (std::size_t k = 1; k < args.size(); ++k) joined += (k > 1 ? " " : "") + args[k];
  if (text != joined) Fail("argument text is not the arguments joined by single blanks", text);

  if (host::Dispatch(host::SwitchOf(text)) != SlowBranch(text)) Fail("wrong branch", text);

  const std::string_view rest = text.size() > 2 ? std::string_view(text).substr(2) : std::string_view();
  const double expected = SlowReadNumber(rest);
  if (!SameDouble(host::ReadNumber(rest), expected)) Fail("number read differs from the slow reader", text);
  // The raw bytes, NULs and all, read the same way.
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  if (!SameDouble(host::ReadNumber(raw), SlowReadNumber(raw))) Fail("number read differs on the raw bytes", raw);

  const std::optional<std::int32_t> handle = SlowRoundToHandle(expected);
  const host::HandleReading reading = host::TryReadHandle(text);
  if (reading.ok != handle.has_value() || (handle && reading.handle != *handle))
    Fail("handle differs from the slow reader", text);
  try {
    const std::int32_t h = host::ReadHandle(text);
    if (!handle || h != *handle) Fail("ReadHandle accepted what the slow reader refuses", text);
  } catch (const tk::RuntimeError& e) {
    if (handle || e.number != tk::err::kOverflow) Fail("ReadHandle raised the wrong error", text);
  }
  return 0;
}
