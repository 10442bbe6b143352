// Reading one registry value as text, and whether the screen saver asks for a password.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32_types.h"

namespace host {

// The value valueName of the key keyPath below root as text; the empty text when root is not
// one of the seven predefined roots, the key cannot be opened or the value cannot be read
// (a value longer than 255 bytes cannot). A REG_DWORD gives its number with at least three
// digits, cut to three characters ("001" for 1, "123" for 1234); any other value loses its
// last byte (a text its terminating null). A value with no data at all gives the empty text.
std::string ReadRegistryValue(HKEY root, const std::string& keyPath, const std::string& valueName);

// True (-1) when the current user's "ScreenSaveUsePassword" reads as a number other than 0;
// false (0) otherwise, a missing value included.
std::int16_t PasswordInUse();

}  // namespace host
