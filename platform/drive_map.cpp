// Drive C: lives in a folder only the user can write, so fixed toolkit paths cannot be hijacked.
#include "platform/drive_map.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/runtime_error.h"

namespace tk {
namespace {

std::string EnvValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string HomeFolder() {
  std::string home = EnvValue("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  throw RuntimeError(err::kPathNotFound, "Path not found: no home folder for drive C:");
}

// Makes `dir` (mode 0700) unless it is there; then insists it is safe to keep files in.
void EnsurePrivateFolder(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    throw RuntimeError(err::kPathNotFound,
                       "Path not found: cannot make " + dir + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) {
    throw RuntimeError(err::kPathNotFound, "Path not found: " + dir + ": " + std::strerror(errno));
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    throw RuntimeError(err::kPathFileAccessError,
                       "Path/File access error: " + dir +
                           " is not a private folder of this user (link, file, other owner or shared write)");
  }
}

}  // namespace

std::string DriveCRoot() {
  if (std::string over = EnvValue(kDriveCSetting); !over.empty()) {
    EnsurePrivateFolder(over);
    return over;
  }
  if (std::string run = EnvValue("XDG_RUNTIME_DIR"); !run.empty() && run.front() == '/') {
    std::string dir = run + "/panorama-saver";
    EnsurePrivateFolder(dir);
    return dir;
  }
  std::string cache = HomeFolder() + "/.cache";
  // The cache folder is shared with other programs: make it if missing, but only
  // our own folder inside it needs to be private.
  if (mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) {
    throw RuntimeError(err::kPathNotFound,
                       "Path not found: cannot make " + cache + ": " + std::strerror(errno));
  }
  std::string dir = cache + "/panorama-saver";
  EnsurePrivateFolder(dir);
  return dir;
}

std::string MapPath(const std::string& toolkitPath) {
  auto bad = [&](const char* why) {
    return RuntimeError(err::kBadFileNameOrNumber, std::string("Bad file name or number: ") + why);
  };
  if (toolkitPath.empty()) throw bad("empty path");
  if (toolkitPath.find('\0') != std::string::npos) throw bad("NUL character in path");

  std::string rest = toolkitPath;
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  bool onDriveC = false;
  if (rest.size() >= 2 && rest[1] == ':') {
    if (!std::isalpha(static_cast<unsigned char>(rest[0]))) throw bad("malformed drive");
    if (std::toupper(static_cast<unsigned char>(rest[0])) != 'C') {
      throw bad("only drive C: is available");
    }
    onDriveC = true;
    rest.erase(0, 2);
  }
  if (rest.find(':') != std::string::npos) throw bad("':' inside the path");

  // Refuse ".." anywhere: it would lead out of the drive folder.
  for (std::size_t start = 0; start <= rest.size();) {
    std::size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    if (rest.compare(start, end - start, "..") == 0) throw bad("\"..\" in path");
    start = end + 1;
  }

  if (!onDriveC) return rest;
  // "C:name" and "C:\name" both name the drive's top folder: the drive has no
  // current directory of its own here.
  std::string root = DriveCRoot();
  if (rest.empty() || rest.front() != '/') rest.insert(rest.begin(), '/');
  return root + rest;
}

}  // namespace tk
