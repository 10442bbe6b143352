// The system folder (kernel32 GetSystemDirectoryA): where the platform keeps installed screen savers.
#include "platform/system_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// $HOME when set and not empty; otherwise the password database's home for the real user id, or an
// empty string when neither names one.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

std::string SystemFolder() {
  const char* chosen = std::getenv("PANORAMA_SAVER_SYSTEM_DIR");
  if (chosen != nullptr && *chosen != '\0') return chosen;
  const std::string home = HomeFolder();
  // With no home folder no path can be built, so the caller reports 0.
  if (home.empty()) return {};
  return home + "/.local/share/panorama-saver/system";
}

}  // namespace

UINT GetSystemDirectoryA(char* buffer, UINT size) {
  const std::string folder = SystemFolder();
  if (folder.empty()) return 0;
  const auto length = static_cast<UINT>(folder.size());
  // The null needs one more character: a 20-character path with size 20 copies nothing and returns
  // 21.
  if (buffer == nullptr || size <= length) return length + 1;
  std::memcpy(buffer, folder.c_str(), folder.size() + 1);
  return length;
}
