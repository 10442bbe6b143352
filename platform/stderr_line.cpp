// Writes stderr lines without ever waiting for the reader, and shows outside names on one line.
#include "platform/stderr_line.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

namespace tk {
namespace {

// Up to PIPE_BUF bytes go into a pipe in one piece: no other writer's bytes land inside the line,
// and a pipe that poll() calls writable has room for all of it, so the write does not wait.
constexpr std::size_t kMostInOneWrite = PIPE_BUF;

// Where a cut at `limit` leaves whole UTF-8 characters: back over continuation bytes to a start.
std::size_t CutAtCharacter(const char* text, std::size_t limit) {
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace

void WriteStderrLine(const char* text, std::size_t length) {
  // A longer line is cut rather than dropped: its head names the program and the failed step,
  // which is what the reader needs; sent in pieces it could be split by another writer's bytes.
  if (length > kMostInOneWrite - 1) length = CutAtCharacter(text, kMostInOneWrite - 1);
  // Built on the stack, so the line and its line feed go in one write with no allocation.
  char line[kMostInOneWrite];
  for (std::size_t i = 0; i < length; ++i) line[i] = text[i];
  line[length] = '\n';

  // No wait at all: a full pipe or a stalled terminal costs this line, never the run. stdio is
  // not used, so nothing of a dropped line stays buffered to come out half later. A pipe whose
  // reader has gone shows an error here and is not written, so it raises no SIGPIPE either.
  pollfd out{STDERR_FILENO, POLLOUT, 0};
  if (poll(&out, 1, 0) != 1 || out.revents != POLLOUT) return;
  // Any failure (EAGAIN, EPIPE, EFBIG, EINTR) drops the line.
  const ssize_t written = write(STDERR_FILENO, line, length + 1);
  (void)written;
}

void WriteStderrLine(std::string_view line) { WriteStderrLine(line.data(), line.size()); }

std::string EscapedName(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace tk
