// Registry reading (advapi32) over an in-memory store: this platform keeps no registry, so the
// store starts empty and only tests put keys and values into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32_types.h"

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr HKEY HKEY_CLASSES_ROOT = static_cast<HKEY>(0x80000000u);
constexpr HKEY HKEY_CURRENT_USER = static_cast<HKEY>(0x80000001u);
constexpr HKEY HKEY_LOCAL_MACHINE = static_cast<HKEY>(0x80000002u);
constexpr HKEY HKEY_USERS = static_cast<HKEY>(0x80000003u);
constexpr HKEY HKEY_PERFORMANCE_DATA = static_cast<HKEY>(0x80000004u);
constexpr HKEY HKEY_CURRENT_CONFIG = static_cast<HKEY>(0x80000005u);
constexpr HKEY HKEY_DYN_DATA = static_cast<HKEY>(0x80000006u);

constexpr DWORD KEY_READ = 0x20019;

// Opens subKey below root (a predefined root or a key opened before). A null or empty subKey
// opens root itself again. A key exists when a value was set in it or in a key below it.
// Access rights and options are not checked: the store can only be read.
LONG RegOpenKeyExA(HKEY root, const char* subKey, DWORD options, DWORD samDesired, HKEY* result);

// Reads one value of an opened key; a null or empty name reads the key's unnamed value.
// reserved must be null. With data null the size alone is reported; a value larger than
// *dataLength fails with ERROR_MORE_DATA, reports the size it needs and leaves data untouched.
// Text values come back exactly as stored: the terminating null is part of the data.
LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* dataLength);

// Closes a key opened by RegOpenKeyExA; closing a predefined root is accepted and does nothing.
LONG RegCloseKey(HKEY key);

namespace plat::registry_store {

// Key paths and value names compare without regard to ASCII case, as the system's registry
// does; a leading or doubled '\' is not special and makes a different path.
void SetValue(HKEY root, std::string key, std::string name, DWORD type, std::vector<std::uint8_t> data);
// Forgets every value and every open key.
void Clear();
// Keys opened and not yet closed, and RegOpenKeyExA calls since the last Clear().
std::size_t OpenKeyCount();
std::size_t OpenCallCount();

}  // namespace plat::registry_store
