// Numbered binary files and file/folder statements over POSIX calls, failing with toolkit errors.
#include "platform/file_statements.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/drive_map.h"
#include "platform/runtime_error.h"
#include "platform/temporary_files.h"

namespace tk {
namespace {

// The table of open toolkit files: file number to descriptor. OpenForBinary adds entries; Close
// and Reset remove them and close the descriptors.
struct FileState {
  std::map<int, int> fds;  // file number -> descriptor
};

FileState& State() {
  static FileState state;
  return state;
}

// Owns one descriptor and closes it on destruction unless it is -1; a move leaves the source at
// -1, so a vector of them can grow without closing anything twice.
struct UniqueFd {
  int fd = -1;
  explicit UniqueFd(int f) : fd(f) {}
  UniqueFd(UniqueFd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd >= 0) ::close(fd);
  }
};

// Valid file numbers run from 1 to kMaxFileNumber; anything else is error 52.
void CheckNumber(int fileNumber) {
  if (fileNumber < 1 || fileNumber > kMaxFileNumber) {
    throw RuntimeError(err::kBadFileNameOrNumber,
                       "Bad file name or number: #" + std::to_string(fileNumber));
  }
}

// A number in range that is not open is also error 52, with "is not open" in the message.
int OpenDescriptor(int fileNumber) {
  CheckNumber(fileNumber);
  auto it = State().fds.find(fileNumber);
  if (it == State().fds.end()) {
    throw RuntimeError(err::kBadFileNameOrNumber,
                       "Bad file name or number: #" + std::to_string(fileNumber) + " is not open");
  }
  return it->second;
}

// Where a toolkit path leads: the folder descriptor holding its last name, and that name. Drive-C
// paths are walked from the drive folder's descriptor one folder at a time, never through a link;
// other paths are used as they stand, from the current directory.
struct Location {
  // AT_FDCWD makes openat resolve a path without a drive letter from the current directory, as it
  // stands.
  int dirfd = AT_FDCWD;
  std::string name;
  std::string shown;  // the whole path, for messages
  // Holds every folder descriptor Locate opened, so they stay open as long as the Location; dirfd
  // points at the last of them, or at a descriptor from ScopedDriveC that this Location does not
  // own.
  std::vector<UniqueFd> held;
};

Location Locate(const std::string& toolkitPath) {
  Location at;
  std::optional<std::string> rel = DriveCRelative(toolkitPath);
  if (!rel) {
    at.name = at.shown = toolkitPath;
    return at;
  }
  std::string root;
  // A negative result means no descriptor is available there; the drive folder is then opened here
  // and kept in held.
  at.dirfd = ScopedDriveC(&root);
  if (at.dirfd < 0) {
    at.held.emplace_back(OpenDriveC(&root));
    at.dirfd = at.held.back().fd;
  }
  at.shown = root + "/" + *rel;
  std::vector<std::string> names;
  // Empty components are skipped, so "a//b/" gives {"a", "b"}; for "C:\" the list stays empty and
  // "." then names the drive folder itself.
  for (std::size_t start = 0; start <= rel->size();) {
    std::size_t end = rel->find('/', start);
    if (end == std::string::npos) end = rel->size();
    if (end > start) names.push_back(rel->substr(start, end - start));
    start = end + 1;
  }
  if (names.empty()) names.push_back(".");
  // Every name but the last is opened as a folder relative to the previous one. For "a/b/c.txt",
  // "a" and then "b" are opened, and name becomes "c.txt".
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    int fd = ::openat(at.dirfd, names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      int failure = errno;
      struct stat st {};
      // A link refused by O_DIRECTORY | O_NOFOLLOW can fail as ENOTDIR; fstatat sees the link, and
      // the failure is reported as ELOOP.
      if (failure == ENOTDIR && fstatat(at.dirfd, names[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode)) {
        failure = ELOOP;
      }
      ThrowFileError(failure, at.shown);
    }
    at.held.emplace_back(fd);
    at.dirfd = fd;
  }
  at.name = names.back();
  return at;
}

[[noreturn]] void ThrowFileNotFound(const std::string& shown) {
  throw FileError(err::kFileNotFound, "File not found: " + shown, ENOENT, shown, std::strerror(ENOENT));
}

}  // namespace

// O_NONBLOCK keeps a FIFO planted at the path from blocking the open; anything that is not a
// regular file is then refused.
int OpenPath(const std::string& toolkitPath, int flags, mode_t mode, std::string* shown) {
  // shown is filled before any failure, so the caller has the full path for its own messages.
  Location at = Locate(toolkitPath);
  if (shown) *shown = at.shown;
  const int always = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  std::optional<MakingNote> note;
  // Only an open that may create a file gets a note; the note is used only when it reports itself
  // active.
  if ((flags & O_CREAT) != 0) note.emplace(at.dirfd, at.name, false);
  const bool noted = note && note->Active();
  // A file that is there already is not this process's: a stop signal must not remove it.
  int fd = ::openat(at.dirfd, at.name.c_str(), flags | always | (noted ? O_EXCL : 0), mode);
  const bool made = fd >= 0 && noted;
  // The file was there already and the caller did not demand a new one, so it is opened again
  // without O_EXCL; made stays false, and the note never records it.
  if (fd < 0 && errno == EEXIST && noted && (flags & O_EXCL) == 0) {
    fd = ::openat(at.dirfd, at.name.c_str(), flags | always, mode);
  }
  int failure = fd < 0 ? errno : 0;
  struct stat st {};
  if (fd >= 0 && fstat(fd, &st) != 0) failure = errno;
  if (made && failure == 0) note->Made(st.st_dev, st.st_ino);
  // The note ends here, before any of the returns or throws below.
  note.reset();
  if (fd < 0) {
    // A missing file is error 53 only when nothing was to be created; every other failure goes
    // through ThrowFileError.
    if (failure == ENOENT && (flags & O_CREAT) == 0) ThrowFileNotFound(at.shown);
    ThrowFileError(failure, at.shown);
  }
  if (failure != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw FileError(err::kPathFileAccessError, "Path/File access error: " + at.shown + " is not a regular file",
                    EINVAL, at.shown, "not a regular file");
  }
  return fd;
}

// Swallows every exception from Kill, so it can run where nothing may throw.
void DiscardFile(const std::string& toolkitPath, std::optional<FileIdentity> only) noexcept {
  try {
    Kill(toolkitPath, only);
  } catch (...) {
  }
}

// Loops over partial writes and retries writes interrupted by a signal; any other failure throws
// with `what` as the name.
void WriteAllBytes(int fd, const void* bytes, std::size_t n, const std::string& what) {
  const char* p = static_cast<const char*>(bytes);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      ThrowFileError(errno, what);
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Maps errno to a toolkit error number and message prefix. ENOSPC gives "Disk full"; an errno not
// listed, such as EACCES, gives "Path/File access error".
[[noreturn]] void ThrowFileError(int errnum, const std::string& what) {
  int number = err::kPathFileAccessError;
  const char* kind = "Path/File access error: ";
  switch (errnum) {
    case ENOENT:
    case ENOTDIR:
      number = err::kPathNotFound, kind = "Path not found: ";
      break;
    case EMFILE:
    case ENFILE:
      number = err::kTooManyFiles, kind = "Too many files: ";
      break;
    case ENOSPC:
    case EDQUOT:
      number = err::kDiskFull, kind = "Disk full: ";
      break;
    case ENOMEM:
      number = err::kOutOfMemory, kind = "Out of memory: ";
      break;
    case ENAMETOOLONG:
      number = err::kBadFileNameOrNumber, kind = "Bad file name or number: ";
      break;
    default:
      break;
  }
  const std::string reason = std::strerror(errnum);
  throw FileError(number, kind + what + ": " + reason, errnum, what, reason);
}

// The source is left with -1 and an empty identity, so its destructor closes nothing.
MadeFile::MadeFile(MadeFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), identity_(std::exchange(other.identity_, {})) {}

// Closes its own descriptor before taking the other's; assigning an object to itself changes
// nothing.
MadeFile& MadeFile::operator=(MadeFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    identity_ = std::exchange(other.identity_, {});
  }
  return *this;
}

MadeFile::~MadeFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Gives the lowest number from 1 to 255 not in the table; it does not reserve it.
int FreeFile() {
  for (int n = 1; n <= 255; ++n) {
    if (!State().fds.contains(n)) return n;
  }
  throw RuntimeError(err::kTooManyFiles, "Too many files: no free file number");
}

// Read access opens read-only. Any other access opens read-write and creates a missing file with
// mode 0600, without truncating an existing one.
void OpenForBinary(const std::string& path, int fileNumber, Access access) {
  CheckNumber(fileNumber);
  if (State().fds.contains(fileNumber)) {
    throw RuntimeError(err::kFileAlreadyOpen,
                       "File already open: #" + std::to_string(fileNumber));
  }
  State().fds[fileNumber] = OpenPath(path, access == Access::Read ? O_RDONLY : O_RDWR | O_CREAT, 0600);
}

// Reads until n bytes are in or the file ends, so it returns fewer than n only at the end, and 0
// when already there. Errors name the file as "#n".
std::size_t GetBytes(int fileNumber, void* dst, std::size_t n) {
  const int fd = OpenDescriptor(fileNumber);
  auto* p = static_cast<char*>(dst);
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, p + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      std::string name = std::to_string(fileNumber);
      name.insert(name.begin(), '#');
      ThrowFileError(errno, name);
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

// The size comes from fstat on the open descriptor, not from the path.
long long LOF(int fileNumber) {
  struct stat st {};
  if (fstat(OpenDescriptor(fileNumber), &st) != 0) {
    ThrowFileError(errno, "#" + std::to_string(fileNumber));
  }
  return static_cast<long long>(st.st_size);
}

FileIdentity IdentityOf(int fileNumber) {
  struct stat st {};
  if (fstat(OpenDescriptor(fileNumber), &st) != 0) {
    ThrowFileError(errno, "#" + std::to_string(fileNumber));
  }
  return {st.st_dev, st.st_ino};
}

// A number in range that is not open is ignored; one out of range throws 52. The entry is erased
// before the descriptor is closed.
void Close(int fileNumber) {
  CheckNumber(fileNumber);
  auto it = State().fds.find(fileNumber);
  if (it == State().fds.end()) return;
  const int fd = it->second;
  State().fds.erase(it);
  ::close(fd);
}

// Closes every open file and empties the table.
void Reset() {
  for (auto& [number, fd] : State().fds) ::close(fd);
  State().fds.clear();
}

// Deletes only a regular file and, when `only` is given, only the file with that device and inode.
void Kill(const std::string& path, std::optional<FileIdentity> only) {
  Location at = Locate(path);
  // Only a regular file is deleted: a link, a FIFO or a folder planted at the name stays as it is,
  // and so does another file where only one file is to go.
  struct stat st {};
  if (fstatat(at.dirfd, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      (!S_ISREG(st.st_mode) || (only && *only != FileIdentity{st.st_dev, st.st_ino}))) {
    // A link is refused as ELOOP, a folder as EISDIR, and anything else as EINVAL, including a
    // regular file that is not the expected one.
    const int refusal = S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    const std::string reason = S_ISREG(st.st_mode)  ? "not the file this run wrote"
                               : refusal == EINVAL ? "not a regular file"
                                                   : std::strerror(refusal);
    throw FileError(err::kPathFileAccessError, "Path/File access error: " + at.shown + ": " + reason, refusal,
                    at.shown, reason);
  }
  // A name fstatat could not see is not refused above; unlinkat then reports it, and a missing
  // name becomes error 53.
  if (::unlinkat(at.dirfd, at.name.c_str(), 0) != 0) {
    if (errno == ENOENT) ThrowFileNotFound(at.shown);
    ThrowFileError(errno, at.shown);
  }
  NoteRemoved(at.dirfd, at.name);
}

void MkDir(const std::string& path) {
  Location at = Locate(path);
  // A folder that is there already is not this process's: a stop signal must not remove it.
  MakingNote note(at.dirfd, at.name, true);
  // The new folder gets mode 0700. A name that already exists is error 75, not 76.
  if (::mkdirat(at.dirfd, at.name.c_str(), 0700) != 0) {
    const int failure = errno;
    if (failure == EEXIST) {
      throw FileError(err::kPathFileAccessError, "Path/File access error: " + at.shown + " exists", EEXIST,
                      at.shown, std::strerror(EEXIST));
    }
    ThrowFileError(failure, at.shown);
  }
  struct stat st {};
  // The note records the folder only when a folder is found at the name.
  if (fstatat(at.dirfd, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
    note.Made(st.st_dev, st.st_ino);
  }
}

void RmDir(const std::string& path) {
  Location at = Locate(path);
  struct stat st {};
  // A name that exists but is not a folder is refused as ENOTDIR; a missing one fails in unlinkat,
  // and ENOENT maps to error 76.
  if (fstatat(at.dirfd, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
    throw FileError(err::kPathFileAccessError, "Path/File access error: " + at.shown + " is not a folder",
                    ENOTDIR, at.shown, std::strerror(ENOTDIR));
  }
  if (::unlinkat(at.dirfd, at.name.c_str(), AT_REMOVEDIR) != 0) ThrowFileError(errno, at.shown);
  NoteRemoved(at.dirfd, at.name);
}

void FileCopy(const std::string& src, const std::string& dst) {
  const std::string from = MapPath(src);
  const std::string to = MapPath(dst);

  int raw = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (raw < 0) {
    if (errno == ENOENT) throw RuntimeError(err::kFileNotFound, "File not found: " + from);
    ThrowFileError(errno, from);
  }
  UniqueFd in(raw);
  struct stat sst {};
  if (fstat(in.fd, &sst) != 0 || !S_ISREG(sst.st_mode)) {
    throw RuntimeError(err::kPathFileAccessError,
                       "Path/File access error: " + from + " is not a regular file");
  }
  // Any execute bit on the source gives the copy 0755; otherwise it gets 0644.
  const mode_t mode = (sst.st_mode & 0111) != 0 ? 0755 : 0644;

  // No O_TRUNC: the target is truncated only once it is known not to be the source.
  UniqueFd out(OpenPath(dst, O_WRONLY | O_CREAT, mode));
  struct stat dstat {};
  if (fstat(out.fd, &dstat) != 0) ThrowFileError(errno, to);
  // Without this check, copying a file onto itself would truncate the source before a single byte
  // is read.
  if (dstat.st_dev == sst.st_dev && dstat.st_ino == sst.st_ino) {
    throw RuntimeError(err::kPathFileAccessError,
                       "Path/File access error: " + to + " is the source file itself");
  }
  if (::ftruncate(out.fd, 0) != 0) ThrowFileError(errno, to);
  if (::fchmod(out.fd, mode) != 0) ThrowFileError(errno, to);

  char buf[1 << 16];
  for (;;) {
    ssize_t r = ::read(in.fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      ThrowFileError(errno, from);
    }
    if (r == 0) break;
    WriteAllBytes(out.fd, buf, static_cast<std::size_t>(r), to);
  }
  // The descriptor is taken from `out` so that close runs only once, here, where its failure can
  // be reported.
  int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) ThrowFileError(errno, to);
}

}  // namespace tk
