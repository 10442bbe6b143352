// Reading one registry value as text, and whether the screen saver asks for a password.
#include "host/registry_value.h"

#include <cstdio>

#include "host/numeric_reading.h"
#include "platform/registry.h"

namespace host {
namespace {

constexpr DWORD kBufferSize = 255;

// The number of a REG_DWORD, low byte first, rounded to a 32-bit float as the toolkit holds it,
// written with at least three digits.
std::string DwordText(const std::string& buffer) {
  double sum = 0;
  double weight = 1;
  for (int i = 0; i < 4; ++i, weight *= 256) sum += weight * static_cast<unsigned char>(buffer[i]);
  const float number = static_cast<float>(sum);
  char text[32];
  std::snprintf(text, sizeof text, "%03.0f", static_cast<double>(number));
  return text;
}

}  // namespace

std::string ReadRegistryValue(HKEY root, const std::string& keyPath, const std::string& valueName) {
  if (root < HKEY_CLASSES_ROOT || root > HKEY_DYN_DATA) return {};
  HKEY key = 0;
  if (RegOpenKeyExA(root, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};

  std::string result;
  // Bytes the value does not fill stay blanks; a short REG_DWORD reads them as part of its number.
  std::string buffer(kBufferSize, ' ');
  DWORD type = 0;
  DWORD length = kBufferSize;
  if (RegQueryValueExA(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                       &length) == ERROR_SUCCESS) {
    if (type == REG_DWORD) buffer = DwordText(buffer);
    // The toolkit would fail on a negative length; no data at all gives the empty text instead.
    if (length > 0) result = buffer.substr(0, length - 1);
  }
  RegCloseKey(key);
  return result;
}

std::int16_t PasswordInUse() {
  const std::string text = ReadRegistryValue(HKEY_CURRENT_USER, "Control Panel\\Desktop", "ScreenSaveUsePassword");
  return ReadNumber(text) != 0 ? -1 : 0;
}

}  // namespace host
