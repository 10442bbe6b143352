// Numbered binary files and file/folder statements over POSIX calls, failing with toolkit errors.
#include "platform/file_statements.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/drive_map.h"
#include "platform/runtime_error.h"

namespace tk {
namespace {

struct FileState {
  std::map<int, int> fds;  // file number -> descriptor
};

FileState& State() {
  static FileState state;
  return state;
}

struct UniqueFd {
  int fd = -1;
  explicit UniqueFd(int f) : fd(f) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd >= 0) ::close(fd);
  }
};

void CheckNumber(int fileNumber) {
  if (fileNumber < 1 || fileNumber > kMaxFileNumber) {
    throw RuntimeError(err::kBadFileNameOrNumber,
                       "Bad file name or number: #" + std::to_string(fileNumber));
  }
}

int OpenDescriptor(int fileNumber) {
  CheckNumber(fileNumber);
  auto it = State().fds.find(fileNumber);
  if (it == State().fds.end()) {
    throw RuntimeError(err::kBadFileNameOrNumber,
                       "Bad file name or number: #" + std::to_string(fileNumber) + " is not open");
  }
  return it->second;
}

}  // namespace

// O_NONBLOCK keeps a FIFO planted at the path from blocking the open; the caller
// then refuses anything that is not a regular file.
int OpenRegularFile(const std::string& mapped, int flags, mode_t mode) {
  int fd = ::open(mapped.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
  if (fd < 0) ThrowFileError(errno, mapped);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw RuntimeError(err::kPathFileAccessError,
                       "Path/File access error: " + mapped + " is not a regular file");
  }
  return fd;
}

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

[[noreturn]] void ThrowFileError(int errnum, const std::string& what) {
  const std::string detail = what + ": " + std::strerror(errnum);
  switch (errnum) {
    case ENOENT:
    case ENOTDIR:
      throw RuntimeError(err::kPathNotFound, "Path not found: " + detail);
    case EMFILE:
    case ENFILE:
      throw RuntimeError(err::kTooManyFiles, "Too many files: " + detail);
    case ENOSPC:
    case EDQUOT:
      throw RuntimeError(err::kDiskFull, "Disk full: " + detail);
    case ENOMEM:
      throw RuntimeError(err::kOutOfMemory, "Out of memory: " + detail);
    case ENAMETOOLONG:
      throw RuntimeError(err::kBadFileNameOrNumber, "Bad file name or number: " + detail);
    default:
      throw RuntimeError(err::kPathFileAccessError, "Path/File access error: " + detail);
  }
}

int FreeFile() {
  for (int n = 1; n <= 255; ++n) {
    if (!State().fds.contains(n)) return n;
  }
  throw RuntimeError(err::kTooManyFiles, "Too many files: no free file number");
}

void OpenForBinary(const std::string& path, int fileNumber) {
  CheckNumber(fileNumber);
  if (State().fds.contains(fileNumber)) {
    throw RuntimeError(err::kFileAlreadyOpen,
                       "File already open: #" + std::to_string(fileNumber));
  }
  const std::string mapped = MapPath(path);
  State().fds[fileNumber] = OpenRegularFile(mapped, O_RDWR | O_CREAT, 0600);
}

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

long long LOF(int fileNumber) {
  struct stat st {};
  if (fstat(OpenDescriptor(fileNumber), &st) != 0) {
    ThrowFileError(errno, "#" + std::to_string(fileNumber));
  }
  return static_cast<long long>(st.st_size);
}

void Close(int fileNumber) {
  CheckNumber(fileNumber);
  auto it = State().fds.find(fileNumber);
  if (it == State().fds.end()) return;
  const int fd = it->second;
  State().fds.erase(it);
  ::close(fd);
}

void Reset() {
  for (auto& [number, fd] : State().fds) ::close(fd);
  State().fds.clear();
}

void Kill(const std::string& path) {
  const std::string mapped = MapPath(path);
  if (::unlink(mapped.c_str()) != 0) {
    if (errno == ENOENT) throw RuntimeError(err::kFileNotFound, "File not found: " + mapped);
    ThrowFileError(errno, mapped);
  }
}

void MkDir(const std::string& path) {
  const std::string mapped = MapPath(path);
  if (::mkdir(mapped.c_str(), 0700) != 0) {
    if (errno == EEXIST) {
      throw RuntimeError(err::kPathFileAccessError, "Path/File access error: " + mapped + " exists");
    }
    ThrowFileError(errno, mapped);
  }
}

void RmDir(const std::string& path) {
  const std::string mapped = MapPath(path);
  struct stat st {};
  if (lstat(mapped.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    throw RuntimeError(err::kPathFileAccessError,
                       "Path/File access error: " + mapped + " is not a folder");
  }
  if (::rmdir(mapped.c_str()) != 0) ThrowFileError(errno, mapped);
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
  const mode_t mode = (sst.st_mode & 0111) != 0 ? 0755 : 0644;

  // No O_TRUNC: the target is truncated only once it is known not to be the source.
  UniqueFd out(OpenRegularFile(to, O_WRONLY | O_CREAT, mode));
  struct stat dstat {};
  if (fstat(out.fd, &dstat) != 0) ThrowFileError(errno, to);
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
  int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) ThrowFileError(errno, to);
}

}  // namespace tk
