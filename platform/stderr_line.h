// The one way a line reaches stderr: at once or not at all, so a reader that stalls never stalls the run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tk {

// Writes `length` bytes of `text` and a line feed on descriptor 2 with one write(2), but only
// when the descriptor takes output at once; otherwise, and on any failure, the line is dropped.
// Never blocks and never allocates: the X connection's I/O-error handler calls it too.
// A line longer than PIPE_BUF - 1 bytes is cut to that length (at a UTF-8 character's start).
void WriteStderrLine(const char* text, std::size_t length);
void WriteStderrLine(std::string_view line);

// When stderr is a pipe, it is opened anew for this process alone (a description of its own on
// the same pipe) and set not to wait: then the GL and font libraries' own lines on stderr, which
// go out through stdio and are not ours to route, cannot stall the run on a full pipe either.
// The parent's description of the pipe is left as it was. Once, at start, before any thread.
void KeepStderrPipeFromWaiting();

// A name from outside (a path, a setting's value) as a line shows it: a line feed, carriage return
// and tab as "\n", "\r" and "\t", every other control character below 0x20 and DEL as "\xNN",
// and a backslash as "\\"; every other byte stays. The result never holds a line break.
std::string EscapedName(std::string_view name);

}  // namespace tk
