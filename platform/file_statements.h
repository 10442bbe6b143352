// The toolkit's file statements: numbered binary files, delete, folders, copy.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace tk {

// Every path here is a toolkit path and goes through MapPath. Below the drive folder every
// statement works relative to the drive folder's descriptor with the *at() calls and never
// follows a link, at any depth. Every statement
// throws RuntimeError on failure: 52 bad file name or number, 53 file not found,
// 55 file number already open, 67 too many files, 75 path/file access error,
// 76 path not found.

inline constexpr int kMaxFileNumber = 511;

// Which file a name or descriptor holds: device and inode. The default, {0, 0}, is no file.
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A file this process made, kept open: while it is, its inode is given to no other file, so a
// file found at its name with this identity is this one. Empty: no file, identity {0, 0}.
class MadeFile {
 public:
  MadeFile() = default;
  // Takes the descriptor.
  MadeFile(int fd, FileIdentity identity) : fd_(fd), identity_(identity) {}
  MadeFile(MadeFile&& other) noexcept;
  MadeFile& operator=(MadeFile&& other) noexcept;
  ~MadeFile();

  FileIdentity Identity() const { return identity_; }

 private:
  int fd_ = -1;
  FileIdentity identity_;
};

// Lowest file number (1..255) not in use; 67 when all are taken.
int FreeFile();

// Read and write: a missing file is made (mode 0600). Read: reading only, and a missing file is
// never made (53).
enum class Access { ReadWrite, Read };

// Opens a file for binary access. A symbolic link, a folder or any other non-regular file at the
// path is refused (75).
void OpenForBinary(const std::string& path, int fileNumber, Access access = Access::ReadWrite);

// Reads up to n bytes from the current position onward and returns how many
// arrived. Reading at or past the end of the file is not an error: a short read
// fills what was read and leaves the rest of dst unchanged.
std::size_t GetBytes(int fileNumber, void* dst, std::size_t n);

// Reads one record as its bytes lie in the file (little-endian, no gaps for
// packed records), with the short-read rule of GetBytes.
template <class T>
  requires std::is_trivially_copyable_v<T>
void Get(int fileNumber, T& record) {
  GetBytes(fileNumber, &record, sizeof(T));
}

// Fills the whole array, as many elements as it holds.
template <class T>
  requires std::is_trivially_copyable_v<T>
void Get(int fileNumber, std::vector<T>& array) {
  GetBytes(fileNumber, array.data(), array.size() * sizeof(T));
}

// Length of the open file in bytes.
long long LOF(int fileNumber);
// Which file is open under the number.
FileIdentity IdentityOf(int fileNumber);

// Closing a number that is not open does nothing, as in the classic toolkit.
void Close(int fileNumber);
// Closes every open file.
void Reset();

// Deletes a regular file: 53 when missing, 75 for anything else at the name (a folder, a link,
// which is neither followed nor removed, a FIFO). With `only`, a file other than that one at the
// name is refused (75) and stays.
void Kill(const std::string& path, std::optional<FileIdentity> only = std::nullopt);
// Makes a folder with mode 0700: 75 when the name exists, 76 when its parent is missing.
void MkDir(const std::string& path);
// Removes an empty folder: 75 when not empty or not a folder, 76 when missing.
void RmDir(const std::string& path);

// Copies the bytes of src to dst. dst gets mode 0755 when src is executable by
// anyone, else 0644; a link at dst is refused, never followed, and copying a file
// onto itself is refused (75) rather than truncating it.
void FileCopy(const std::string& src, const std::string& dst);

// Opens the file at a toolkit path, which must be a regular file: no link is followed at any
// depth below the drive folder, and O_NONBLOCK keeps a FIFO planted there from blocking the
// open. Throws the toolkit's file errors. The file's whole path, for messages, goes to *shown
// when one is given. Without O_CREAT a missing file is 53. Inside a temporary-file scope a file
// counts as this process's (removed on a stop signal) only when this call made it.
int OpenPath(const std::string& toolkitPath, int flags, mode_t mode, std::string* shown = nullptr);
// Deletes the file at a toolkit path as Kill does, ignoring every failure.
void DiscardFile(const std::string& toolkitPath, std::optional<FileIdentity> only = std::nullopt) noexcept;
// Writes every byte or throws the toolkit's file error.
void WriteAllBytes(int fd, const void* bytes, std::size_t n, const std::string& what);

// Throws the FileError that the toolkit raises for a failed file call on `what`.
[[noreturn]] void ThrowFileError(int errnum, const std::string& what);

}  // namespace tk
