// Drive C: lives in a folder only the user can write, so fixed toolkit paths cannot be hijacked.
#include "platform/drive_map.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/runtime_error.h"

namespace tk {
namespace {

std::string EnvValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

[[noreturn]] void Refuse(int number, int errnum, const std::string& dir, const std::string& reason) {
  const char* kind = number == err::kPathNotFound ? "Path not found: " : "Path/File access error: ";
  const std::string shown = dir.empty() ? "drive C:" : dir;
  throw FileError(number, kind + shown + ": " + reason, errnum, dir, reason);
}

std::string HomeFolder() {
  std::string home = EnvValue("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  Refuse(err::kPathNotFound, ENOENT, "", "no HOME and no home folder in the password database");
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The spelling of `dir` that ends in its last named component: trailing '/' and "/." dropped
// ("a/b/./" -> "a/b"). O_NOFOLLOW guards only the last component, and after a trailing '/' the
// system follows a link at the name before it.
std::string LastNamed(std::string dir) {
  for (;;) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.size() < 3 || !dir.ends_with("/.")) return dir;
    dir.pop_back();
  }
}

void MakeFolder(const std::string& dir) {
  if (mkdir(LastNamed(dir).c_str(), 0700) != 0 && errno != EEXIST) {
    Refuse(err::kPathNotFound, errno, dir, std::strerror(errno));
  }
}

// Opens `dir` without following a link, however it is spelled, and insists, on the descriptor,
// that it is safe to keep files in.
int OpenPrivateFolder(const std::string& dir) {
  const std::string named = LastNamed(dir);
  int fd = open(named.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int failure = errno;
    struct stat st {};
    if (lstat(named.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      Refuse(err::kPathFileAccessError, ELOOP, dir, "is a symbolic link");
    }
    if (failure == ENOTDIR) Refuse(err::kPathFileAccessError, failure, dir, "is not a folder");
    Refuse(failure == ENOENT ? err::kPathNotFound : err::kPathFileAccessError, failure, dir,
           std::strerror(failure));
  }
  struct stat st {};
  const char* unsafe = nullptr;
  if (fstat(fd, &st) != 0) unsafe = std::strerror(errno);
  else if (st.st_uid != geteuid()) unsafe = "owned by another user";
  else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) unsafe = "writable by other users";
  if (unsafe) {
    close(fd);
    Refuse(err::kPathFileAccessError, EPERM, dir, unsafe);
  }
  return fd;
}

// Names the drive folder and makes it (and a missing cache folder) when it is not there.
std::string MadeRoot() {
  if (std::string over = EnvValue(kDriveCSetting); !over.empty()) {
    MakeFolder(over);
    return over;
  }
  // A runtime folder that does not exist (a stale setting) is passed over like an unset one.
  if (std::string run = EnvValue("XDG_RUNTIME_DIR"); !run.empty() && run.front() == '/' && IsFolder(run)) {
    std::string dir = run + "/panorama-saver";
    MakeFolder(dir);
    return dir;
  }
  // The cache folder is shared with other programs: make it if missing, but only
  // our own folder inside it needs to be private.
  std::string cache = HomeFolder() + "/.cache";
  MakeFolder(cache);
  std::string dir = cache + "/panorama-saver";
  MakeFolder(dir);
  return dir;
}

// Checks a toolkit path and splits it into whether it names drive C: and the rest, with '/'.
std::string Parse(const std::string& toolkitPath, bool& onDriveC) {
  auto bad = [&](const char* why) {
    return RuntimeError(err::kBadFileNameOrNumber, std::string("Bad file name or number: ") + why);
  };
  if (toolkitPath.empty()) throw bad("empty path");
  if (toolkitPath.find('\0') != std::string::npos) throw bad("NUL character in path");

  std::string rest = toolkitPath;
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  onDriveC = false;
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
  // "C:name" and "C:\name" both name the drive's top folder: the drive has no
  // current directory of its own here.
  if (onDriveC && (rest.empty() || rest.front() != '/')) rest.insert(rest.begin(), '/');
  return rest;
}

}  // namespace

std::string DriveCRoot() {
  std::string dir = MadeRoot();
  close(OpenPrivateFolder(dir));
  return dir;
}

int OpenDriveC(std::string* rootPath) {
  std::string dir = MadeRoot();
  const int fd = OpenPrivateFolder(dir);
  if (rootPath) *rootPath = std::move(dir);
  return fd;
}

std::string MapPath(const std::string& toolkitPath) {
  bool onDriveC = false;
  std::string rest = Parse(toolkitPath, onDriveC);
  return onDriveC ? DriveCRoot() + rest : rest;
}

std::optional<std::string> DriveCRelative(const std::string& toolkitPath) {
  bool onDriveC = false;
  std::string rest = Parse(toolkitPath, onDriveC);
  if (!onDriveC) return std::nullopt;
  return rest.substr(1);
}

}  // namespace tk
