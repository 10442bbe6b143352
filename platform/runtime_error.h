// The toolkit's trappable run-time error, numbered like the classic BASIC errors.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace tk {

// Statements that fail throw this; routines that skip failing statements catch it.
struct RuntimeError : std::runtime_error {
  int number;
  RuntimeError(int number, const std::string& what) : std::runtime_error(what), number(number) {}
};

// A failed file or folder call: also keeps the system's error number, the path it named and the
// system's text for the failure, for a report that names all three.
struct FileError : RuntimeError {
  int errnum;
  std::string path;
  std::string reason;
  FileError(int number, const std::string& what, int errnum, std::string path, std::string reason)
      : RuntimeError(number, what), errnum(errnum), path(std::move(path)), reason(std::move(reason)) {}
};

namespace err {
constexpr int kOverflow = 6;
constexpr int kOutOfMemory = 7;
constexpr int kBadFileNameOrNumber = 52;
constexpr int kFileNotFound = 53;
constexpr int kFileAlreadyOpen = 55;
constexpr int kDiskFull = 61;
constexpr int kInputPastEndOfFile = 62;
constexpr int kTooManyFiles = 67;
constexpr int kPathFileAccessError = 75;
constexpr int kPathNotFound = 76;
constexpr int kInvalidPicture = 481;
}  // namespace err

}  // namespace tk
