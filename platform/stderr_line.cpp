// Writes stderr lines without ever waiting for the reader, and shows outside names on one line.
#include "platform/stderr_line.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/utf8.h"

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

void KeepStderrPipeFromWaiting() {
  struct stat pipe_stat {};
  if (fstat(STDERR_FILENO, &pipe_stat) != 0 || !S_ISFIFO(pipe_stat.st_mode)) return;
  const int flags = fcntl(STDERR_FILENO, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK)) return;
  // Setting O_NONBLOCK on descriptor 2 itself would set it on the description the parent shares.
  // A pipe whose reader has gone cannot be opened again (ENXIO): it stays as it is, and the
  // lines meant for it are dropped anyway.
  const int own = open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) return;
  struct stat own_stat {};
  if (fstat(own, &own_stat) == 0 && own_stat.st_dev == pipe_stat.st_dev && own_stat.st_ino == pipe_stat.st_ino)
    dup2(own, STDERR_FILENO);
  close(own);
}

std::string EscapedName(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(name.size());
  auto escape = [&out](unsigned char byte) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  };
  for (std::size_t i = 0; i < name.size();) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte >= 0x80) {
      // A well-formed UTF-8 character stays as it is, but for the C1 controls (U+0080 to U+009F),
      // which a terminal obeys as it obeys ESC; a byte that starts no such character is shown as
      // bytes, since a terminal reading Latin-1 would take 0x9b for a control sequence.
      const std::size_t length = Utf8Length(name.substr(i));
      const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0;
      if (length == 0 || c1) {
        for (std::size_t k = 0; k < (c1 ? 2 : 1); ++k) escape(static_cast<unsigned char>(name[i + k]));
        i += c1 ? 2 : 1;
      } else {
        out.append(name.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (byte) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) escape(byte);
        else out += static_cast<char>(byte);
    }
    ++i;
  }
  return out;
}

}  // namespace tk
