// The registry store and its calls, reading a value as text, and the other system services
// behind the host: password services and the system folder.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "host/registry_value.h"
#include "platform/password_services.h"
#include "platform/runtime_error.h"
#include "platform/system_folder.h"

namespace {

namespace store = plat::registry_store;
using Bytes = std::vector<std::uint8_t>;

// The tests reuse these names so that the stored value sits at the key and value name that
// PasswordInUse reads under HKEY_CURRENT_USER.
const char kDesktop[] = "Control Panel\\Desktop";
const char kUsePassword[] = "ScreenSaveUsePassword";

// Text copies the string's bytes and adds no terminator. A test that wants a stored null builds
// the string with an explicit length: std::string("1", 2) holds '1' followed by '\0'.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Dword lays the value out least significant byte first, so Dword(1) gives the bytes 1, 0, 0, 0
// and Dword(1234) gives 0xD2, 0x04, 0, 0.
Bytes Dword(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

// The store is shared by every test, so each test starts from a cleared store. TearDown fails the
// test if a key opened through RegOpenKeyExA is still open, so every test must close what it opens
// before it returns.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override { store::Clear(); }
  void TearDown() override {
    // The open-key count is checked before Clear, so a leaked handle is seen before the store is
    // wiped.
    EXPECT_EQ(store::OpenKeyCount(), 0u) << "a key was left open";
    store::Clear();
  }
};

TEST_F(Registry, KeysAndValueNamesCompareWithoutCase) {
  // Two bytes are stored, '1' and its null, and the query below must report both bytes, not just
  // the text.
  store::SetValue(HKEY_CURRENT_USER, kDesktop, kUsePassword, REG_SZ, Text(std::string("1", 2)));
  HKEY key = 0;
  // The key path here is spelled in a different case from the one stored.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "control panel\\DESKTOP", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD type = 0;
  BYTE data[8] = {};
  DWORD length = sizeof data;
  EXPECT_EQ(RegQueryValueExA(key, "screensaveusepassword", nullptr, &type, data, &length), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(data[0], '1');
  EXPECT_EQ(data[1], 0);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // Closing the same handle a second time reports ERROR_INVALID_HANDLE, so the first close ended
  // that handle.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, OpeningFindsOnlyKeysThatExistUnderTheirOwnRoot) {
  store::SetValue(HKEY_CURRENT_USER, kDesktop, kUsePassword, REG_SZ, Text("1"));
  HKEY key = 0;
  // Only HKEY_CURRENT_USER holds the key. The same path under HKEY_LOCAL_MACHINE, a prefix of the
  // key's name and a path one level deeper all give ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDesktop, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desk", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop\\More", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  // 0x1234 is neither a root nor an opened handle. A null out pointer is rejected as a parameter
  // error, even though the key exists.
  EXPECT_EQ(RegOpenKeyExA(0x1234, kDesktop, 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kDesktop, 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);

  // A key that only holds other keys exists, and keys open relative to an opened one.
  HKEY parent = 0;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel", 0, KEY_READ, &parent), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExA(parent, "desktop", 0, KEY_READ, &key), ERROR_SUCCESS);
  // Opening a subkey gives a new handle, distinct from its parent's.
  EXPECT_NE(key, parent);
  DWORD length = 0;
  // With null type and data pointers the query only reports the size, which is one byte for
  // Text("1").
  EXPECT_EQ(RegQueryValueExA(key, kUsePassword, nullptr, nullptr, nullptr, &length), ERROR_SUCCESS);
  EXPECT_EQ(length, 1u);
  // The value belongs to Desktop, not to its parent, so the query on the parent fails.
  EXPECT_EQ(RegQueryValueExA(parent, kUsePassword, nullptr, nullptr, nullptr, &length), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(parent), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

// The 300-byte value cannot fit in 255 bytes. The query reports ERROR_MORE_DATA, sets the length
// to the full 300, and writes no byte into the buffer.
TEST_F(Registry, AValueLargerThanTheBufferFailsAndLeavesTheBuffer) {
  store::SetValue(HKEY_CURRENT_USER, kDesktop, "Wallpaper", REG_SZ, Text(std::string(300, 'w')));
  HKEY key = 0;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kDesktop, 0, KEY_READ, &key), ERROR_SUCCESS);
  std::string buffer(255, ' ');
  DWORD length = 255;
  DWORD type = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Wallpaper", nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &length),
            ERROR_MORE_DATA);
  EXPECT_EQ(length, 300u);
  EXPECT_EQ(buffer, std::string(255, ' '));
  // A non-null reserved pointer is rejected, even when it points at zero.
  DWORD reserved = 0;
  length = 255;
  EXPECT_EQ(RegQueryValueExA(key, "Wallpaper", &reserved, &type, reinterpret_cast<BYTE*>(buffer.data()), &length),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExA(0x1234, "Wallpaper", nullptr, &type, nullptr, &length), ERROR_INVALID_HANDLE);
  // The key is closed so that TearDown's open-key check passes.
  RegCloseKey(key);
}

// For strings and binary data the expected text is the stored bytes without the last one. A
// terminator therefore vanishes, and unterminated "Hello" loses its 'o'. 255 bytes give 254, and
// 256 bytes give empty text. For REG_DWORD the expected text is three characters, zero-padded on
// the left: 42 gives "042" and 1234 gives "123".
TEST_F(Registry, ReadValueGivesTextWithoutItsLastByte) {
  const struct {
    DWORD type;
    Bytes data;
    std::string text;
  } cases[] = {
      {REG_DWORD, Dword(0), "000"},
      {REG_DWORD, Dword(1), "001"},
      {REG_DWORD, Dword(42), "042"},
      {REG_DWORD, Dword(1234), "123"},
      {REG_DWORD, Dword(16777217), "167"},   // as a 32-bit float: 16777216
      {REG_DWORD, Dword(0xFFFFFFFFu), "429"},
      {REG_DWORD, Bytes{7}, ""},             // one byte: nothing is kept
      {REG_DWORD, Bytes{1, 0, 0}, "53"},     // short: a blank fills the top byte: 536870913
      {REG_SZ, Text(std::string("1", 2)), "1"},
      {REG_SZ, Text(std::string("Hello", 6)), "Hello"},
      {REG_SZ, Text("Hello"), "Hell"},        // no terminating null: the last letter goes
      {REG_SZ, Text(std::string(255, 'x')), std::string(254, 'x')},
      {REG_SZ, Text(std::string(256, 'x')), ""},  // longer than the buffer
      {REG_BINARY, Bytes{'a', 'b', 'c'}, "ab"},
      {REG_SZ, Bytes{}, ""},                  // no data at all
  };
  for (const auto& c : cases) {
    // The store is cleared for each case so that only that case's "Value" exists.
    store::Clear();
    store::SetValue(HKEY_CURRENT_USER, kDesktop, "Value", c.type, c.data);
    EXPECT_EQ(host::ReadRegistryValue(HKEY_CURRENT_USER, kDesktop, "Value"), c.text)
        << "type " << c.type << ", " << c.data.size() << " bytes";
    // ReadRegistryValue must close every key it opened, including when it yields empty text.
    EXPECT_EQ(store::OpenKeyCount(), 0u);
  }
}

// Values under HKEY_CLASSES_ROOT and HKEY_DYN_DATA read back with the terminator dropped. For each
// handle in the second loop the read gives empty text without calling open at all, which the
// unchanged OpenCallCount shows.
TEST_F(Registry, ReadValueOpensNothingOutsideTheSevenRoots) {
  for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_DYN_DATA}) {
    store::SetValue(root, "K", "V", REG_SZ, Text(std::string("x", 2)));
  }
  EXPECT_EQ(host::ReadRegistryValue(HKEY_CLASSES_ROOT, "K", "V"), "x");
  EXPECT_EQ(host::ReadRegistryValue(HKEY_DYN_DATA, "K", "V"), "x");
  // The count is sampled after the two valid reads, so only the calls made in the loop below are
  // measured.
  const std::size_t opened = store::OpenCallCount();
  for (HKEY root : {static_cast<HKEY>(0x80000007u), static_cast<HKEY>(0x7FFFFFFF), 0, 1, -1}) {
    EXPECT_EQ(host::ReadRegistryValue(root, "K", "V"), "") << root;
  }
  EXPECT_EQ(store::OpenCallCount(), opened);
}

TEST_F(Registry, ReadValueOfAMissingKeyOrValueIsEmpty) {
  store::SetValue(HKEY_CURRENT_USER, kDesktop, "Other", REG_SZ, Text(std::string("1", 2)));
  // A missing key and a missing value in an existing key both read as empty text, without an
  // error.
  EXPECT_EQ(host::ReadRegistryValue(HKEY_CURRENT_USER, "Control Panel\\Colors", kUsePassword), "");
  EXPECT_EQ(host::ReadRegistryValue(HKEY_CURRENT_USER, kDesktop, kUsePassword), "");
}

// PasswordInUse gives -1 when the value reads as a number other than zero, and 0 otherwise. "1"
// and " 2" with terminators give -1, while "yes" and "0" give 0. Unterminated Text("1") loses its
// only byte and reads as empty. Dword(1) reads as "001" and gives -1.
TEST_F(Registry, PasswordInUseWhenTheValueReadsAsANumberOtherThanZero) {
  EXPECT_EQ(host::PasswordInUse(), 0) << "empty registry";
  const struct {
    DWORD type;
    Bytes data;
    std::int16_t in_use;
  } cases[] = {
      {REG_SZ, Text(std::string("1", 2)), -1},  {REG_SZ, Text(std::string("0", 2)), 0},
      {REG_SZ, Text(std::string(" 2", 3)), -1}, {REG_SZ, Text(std::string("yes", 4)), 0},
      {REG_SZ, Text(std::string("", 1)), 0},    {REG_SZ, Text("1"), 0},  // the 1 is the dropped byte
      {REG_DWORD, Dword(1), -1},                {REG_DWORD, Dword(0), 0},
  };
  for (const auto& c : cases) {
    store::Clear();
    store::SetValue(HKEY_CURRENT_USER, kDesktop, kUsePassword, c.type, c.data);
    EXPECT_EQ(host::PasswordInUse(), c.in_use) << "type " << c.type << ", " << c.data.size() << " bytes";
  }
  store::Clear();
  store::SetValue(HKEY_LOCAL_MACHINE, kDesktop, kUsePassword, REG_SZ, Text(std::string("1", 2)));
  // The same value stored under HKEY_LOCAL_MACHINE is ignored.
  EXPECT_EQ(host::PasswordInUse(), 0) << "only the current user's value counts";
}

// Both password calls throw tk::RuntimeError with number 453 and a message naming the missing DLL
// entry point. number_of returns nullopt when nothing is thrown, so a call that simply returns
// fails the comparison with 453.
TEST(PasswordServices, AreMissingAndFailInTheirCaller) {
  const auto number_of = [](auto call) -> std::optional<int> {
    try {
      call();
    } catch (const tk::RuntimeError& e) {
      EXPECT_NE(std::string(e.what()).find("Can't find DLL entry point"), std::string::npos) << e.what();
      return e.number;
    }
    return std::nullopt;
  };
  EXPECT_EQ(number_of([] { PwdChangePasswordA("SCRSAVE", 789, 0, 0); }), 453);
  EXPECT_EQ(number_of([] { VerifyScreenSavePwd(0); }), 453);
}

// Sets or unsets an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into old_ before setenv or unsetenv runs, because either call may
    // overwrite the string that getenv pointed to.
    if (const char* old = std::getenv(name)) old_ = old;
    // A null value unsets the variable. An empty string sets it to empty.
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // The variable is restored to its earlier value, or removed if it had none.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, after the first object had already restored
  // it.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object. The tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

std::string SystemFolderVia(UINT size) {
  // The buffer is filled with '\x7f' so that any byte the call leaves unwritten stays visible.
  std::string buffer(size, '\x7f');
  const UINT n = GetSystemDirectoryA(buffer.data(), size);
  // A result below the size means the path fitted and n is its length without the terminator.
  // Otherwise the result is the needed size, shown as "<n>". For example, "/opt/savers" with 145
  // bytes gives n = 11.
  return n < size ? buffer.substr(0, n) : "<" + std::to_string(n) + ">";
}

TEST(SystemFolder, ComesFromTheEnvironmentOrTheHomeFolder) {
  {
    ScopedEnv dir("PANORAMA_SAVER_SYSTEM_DIR", "/opt/savers");
    // The environment variable, when set, is the folder.
    EXPECT_EQ(SystemFolderVia(145), "/opt/savers");
  }
  // The first ScopedEnv has already restored the variable when its block ended. An empty value
  // then falls back to HOME plus "/.local/share/panorama-saver/system".
  ScopedEnv dir("PANORAMA_SAVER_SYSTEM_DIR", "");
  ScopedEnv home("HOME", "/home/ada");
  EXPECT_EQ(SystemFolderVia(145), "/home/ada/.local/share/panorama-saver/system");
}

TEST(SystemFolder, TooSmallABufferGetsNothingAndTheSizeNeeded) {
  ScopedEnv dir("PANORAMA_SAVER_SYSTEM_DIR", "/opt/savers");  // 11 characters
  std::string buffer(11, 'z');
  // For an 11-character path, an 11-byte buffer is too small. The call returns 12, the length plus
  // the terminator, and leaves every byte untouched.
  EXPECT_EQ(GetSystemDirectoryA(buffer.data(), 11), 12u);
  EXPECT_EQ(buffer, std::string(11, 'z'));
  // A null buffer of size 0 also just reports the needed 12.
  EXPECT_EQ(GetSystemDirectoryA(nullptr, 0), 12u);
  buffer.assign(12, 'z');
  // With 12 bytes the path and its null are written, and the returned 11 excludes the null.
  EXPECT_EQ(GetSystemDirectoryA(buffer.data(), 12), 11u);
  EXPECT_EQ(buffer, std::string("/opt/savers\0", 12));
}

}  // namespace
