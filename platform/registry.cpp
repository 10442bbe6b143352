// Registry reading (advapi32) over an in-memory store that the platform leaves empty.
#include "platform/registry.h"

#include <cstring>
#include <map>
#include <utility>

namespace plat::registry_store {
namespace {

// One stored value: its type code and its bytes, which Query hands back unchanged.
struct Value {
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;
};

// A full path: the predefined root and the key path below it, folded to lower case.
using KeyPath = std::pair<HKEY, std::string>;

// keys maps each full path to its values by folded name; a path has an entry only once a value was
// set at it. open maps each handle handed out to the path it names.
struct Store {
  std::map<KeyPath, std::map<std::string, Value>> keys;
  std::map<HKEY, KeyPath> open;
  // Opened keys get handles far from the predefined roots and from 0.
  HKEY next_handle = 0x1000;
  // Counts every Open call, failing ones included, since the last Clear.
  std::size_t open_calls = 0;
};

Store& TheStore() {
  static Store store;
  return store;
}

// Only ASCII 'A' to 'Z' are lowered; every other byte stays as it is.
std::string Folded(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The roots' values run consecutively from HKEY_CLASSES_ROOT to HKEY_DYN_DATA, and handed-out
// handles start at 0x1000, so the two never overlap.
bool IsPredefined(HKEY key) { return key >= HKEY_CLASSES_ROOT && key <= HKEY_DYN_DATA; }

// The full path that key names, or nullptr when it names nothing.
const KeyPath* Resolve(HKEY key, KeyPath& scratch) {
  if (IsPredefined(key)) {
    scratch = {key, std::string()};
    return &scratch;
  }
  const auto it = TheStore().open.find(key);
  return it == TheStore().open.end() ? nullptr : &it->second;
}

// A path exists when it holds values or a stored path begins with it plus '\': "a\b" exists
// through "a\b\c", but not through "a\bc".
bool Exists(const KeyPath& path) {
  if (path.second.empty()) return true;  // the roots always exist
  const std::string below = path.second + "\\";
  for (const auto& [stored, values] : TheStore().keys) {
    if (stored.first != path.first) continue;
    if (stored.second == path.second || stored.second.compare(0, below.size(), below) == 0) return true;
  }
  return false;
}

}  // namespace

void SetValue(HKEY root, std::string key, std::string name, DWORD type, std::vector<std::uint8_t> data) {
  TheStore().keys[{root, Folded(std::move(key))}][Folded(std::move(name))] = Value{type, std::move(data)};
}

// Also resets next_handle, so handles are numbered from 0x1000 again.
void Clear() { TheStore() = Store{}; }

std::size_t OpenKeyCount() { return TheStore().open.size(); }
std::size_t OpenCallCount() { return TheStore().open_calls; }

namespace {

LONG Open(HKEY root, const char* subKey, HKEY* result) {
  Store& store = TheStore();
  // Counted before any check, so calls that fail are counted too.
  ++store.open_calls;
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  KeyPath scratch;
  const KeyPath* base = Resolve(root, scratch);
  if (base == nullptr) return ERROR_INVALID_HANDLE;
  KeyPath path = *base;
  const std::string sub = Folded(subKey ? subKey : "");
  // For example, a handle naming "software" with subKey "Foo" gives "software\foo".
  if (!sub.empty()) path.second = path.second.empty() ? sub : path.second + "\\" + sub;
  if (!Exists(path)) return ERROR_FILE_NOT_FOUND;
  // Every successful open gets a fresh handle, even for a path already open, and each one must be
  // closed on its own.
  const HKEY handle = store.next_handle++;
  store.open[handle] = std::move(path);
  *result = handle;
  return ERROR_SUCCESS;
}

LONG Query(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataLength) {
  KeyPath scratch;
  const KeyPath* path = Resolve(key, scratch);
  if (path == nullptr) return ERROR_INVALID_HANDLE;
  if (reserved != nullptr || (data != nullptr && dataLength == nullptr)) return ERROR_INVALID_PARAMETER;
  const auto k = TheStore().keys.find(*path);
  // A key that exists only through keys below it has no entry here, so every value read from it
  // fails.
  if (k == TheStore().keys.end()) return ERROR_FILE_NOT_FOUND;
  const auto v = k->second.find(Folded(valueName ? valueName : ""));
  if (v == k->second.end()) return ERROR_FILE_NOT_FOUND;
  const Value& value = v->second;
  const auto size = static_cast<DWORD>(value.data.size());
  if (type != nullptr) *type = value.type;
  if (data != nullptr) {
    // For example, 6 stored bytes against *dataLength 4 return ERROR_MORE_DATA with *dataLength
    // set to 6; *type has already been written.
    if (size > *dataLength) {
      *dataLength = size;
      return ERROR_MORE_DATA;
    }
    if (size > 0) std::memcpy(data, value.data.data(), size);
  }
  if (dataLength != nullptr) *dataLength = size;
  return ERROR_SUCCESS;
}

LONG Close(HKEY key) {
  if (IsPredefined(key)) return ERROR_SUCCESS;
  // erase removes a handle only once, so closing the same handle a second time fails.
  return TheStore().open.erase(key) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

}  // namespace
}  // namespace plat::registry_store

LONG RegOpenKeyExA(HKEY root, const char* subKey, DWORD /*options*/, DWORD /*samDesired*/, HKEY* result) {
  return plat::registry_store::Open(root, subKey, result);
}

LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* dataLength) {
  return plat::registry_store::Query(key, valueName, reserved, type, data, dataLength);
}

LONG RegCloseKey(HKEY key) { return plat::registry_store::Close(key); }
