// Preloaded into a started program: stamps the calls that mark the stages of its start-up.
//
// Context, decode, temporary file, upload, list recording, swaps, maps, fonts and the hand-back
// of freed memory go to stderr, in milliseconds since the fork that BENCH_FORK_TIME names.
#include <GL/glx.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdarg.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "bench/bench_clock.h"

namespace {

double ForkTime() {
  // Computed once, on the first call; without the variable, every time is measured from that first
  // stamp instead of from the fork.
  static const double t = [] {
    const char* v = std::getenv("BENCH_FORK_TIME");
    return v ? std::atof(v) : bench::Now();
  }();
  return t;
}

double SinceFork() { return (bench::Now() - ForkTime()) * 1000; }

// One line: milliseconds since the fork at which the event began, its name, its details.
void Stamp(double at, const char* what, const char* detail = "") {
  // Written with one write to descriptor 2 rather than through stdio, so each line goes out whole
  // and stamping works inside the load-time constructor and inside intercepted calls.
  char line[256];
  int n = std::snprintf(line, sizeof line, "timeline %9.1f  %-20s %s\n", at, what, detail);
  // snprintf returns the length the line would have had, so a line of 300 characters is cut to 255
  // bytes and the terminating NUL is never written.
  if (n > 0) (void)!write(2, line, static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1);
}
void Stamp(const char* what, const char* detail = "") { Stamp(SinceFork(), what, detail); }

// A call that takes time: stamped at its start with its duration.
void Span(double begin, const char* what, const char* detail = "") {
  char text[160];
  // The duration is the time now minus begin, and the line is stamped at begin, so each span sits
  // at the moment its call started.
  std::snprintf(text, sizeof text, "%7.1f ms  %s", SinceFork() - begin, detail);
  Stamp(begin, what, text);
}

// A g_listBegin of -1 means no list has been recorded since the last swap.
double g_listBegin = -1, g_listEnd = -1, g_decodeBegin = 0;

template <class F>
F Next(const char* name) {
  // RTLD_NEXT finds the next definition after this library in lookup order, so each wrapper calls
  // the real function rather than itself.
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Runs when the preloaded library is loaded, before the program's main.
__attribute__((constructor)) void Loaded() { Stamp("libraries-loaded"); }

}  // namespace

extern "C" {

Display* XOpenDisplay(const char* name) {
  // Each wrapper looks up the real function on its first call and keeps it in a function-local
  // static.
  static auto next = Next<Display* (*)(const char*)>("XOpenDisplay");
  Display* d = next(name);
  Stamp("x-display-open");
  return d;
}

int XMapWindow(Display* d, Window w) {
  static auto next = Next<int (*)(Display*, Window)>("XMapWindow");
  char detail[32];
  std::snprintf(detail, sizeof detail, "window 0x%lx", w);
  // Stamped before the call goes through, so the line marks when the map was requested.
  Stamp("x-map-window", detail);
  return next(d, w);
}

int XMapRaised(Display* d, Window w) {
  static auto next = Next<int (*)(Display*, Window)>("XMapRaised");
  Stamp("x-map-raised");
  return next(d, w);
}

int XMoveResizeWindow(Display* d, Window w, int x, int y, unsigned width, unsigned height) {
  static auto next = Next<int (*)(Display*, Window, int, int, unsigned, unsigned)>("XMoveResizeWindow");
  char detail[64];
  std::snprintf(detail, sizeof detail, "window 0x%lx to %ux%u", w, width, height);
  Stamp("x-move-resize", detail);
  return next(d, w, x, y, width, height);
}

GLXContext glXCreateNewContext(Display* d, GLXFBConfig c, int type, GLXContext share, Bool direct) {
  static auto next = Next<GLXContext (*)(Display*, GLXFBConfig, int, GLXContext, Bool)>("glXCreateNewContext");
  double t = SinceFork();
  GLXContext ctx = next(d, c, type, share, direct);
  Span(t, "glx-create-context");
  return ctx;
}

Bool glXMakeContextCurrent(Display* d, GLXDrawable draw, GLXDrawable read, GLXContext ctx) {
  static auto next = Next<Bool (*)(Display*, GLXDrawable, GLXDrawable, GLXContext)>("glXMakeContextCurrent");
  double t = SinceFork();
  Bool ok = next(d, draw, read, ctx);
  Span(t, "glx-make-current");
  return ok;
}

void glXSwapBuffers(Display* d, GLXDrawable w) {
  static auto next = Next<void (*)(Display*, GLXDrawable)>("glXSwapBuffers");
  double t = SinceFork();
  next(d, w);
  // A list recorded since the last swap makes this swap part of a full repaint, stamped as one
  // span from the start of the recording to the end of the swap.
  if (g_listBegin >= 0) {
    // The viewer's full repaint: recording of the sphere's list, then the swap.
    char detail[96];
    std::snprintf(detail, sizeof detail, "(list recorded in %.1f ms, then swap)", g_listEnd - g_listBegin);
    Span(g_listBegin, "full-repaint", detail);
    // Reset so that a later swap with no new recording is stamped as a plain swap.
    g_listBegin = -1;
  } else {
    Span(t, "swap");
  }
}

void glNewList(GLuint list, GLenum mode) {
  static auto next = Next<void (*)(GLuint, GLenum)>("glNewList");
  g_listBegin = SinceFork();
  next(list, mode);
}

void glEndList() {
  static auto next = Next<void (*)()>("glEndList");
  next();
  g_listEnd = SinceFork();
}

void glTexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum format,
                  GLenum type, const void* pixels) {
  static auto next = Next<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
      "glTexImage2D");
  char detail[64];
  // The detail is formatted before the clock is read, so formatting is not counted in the upload's
  // duration.
  std::snprintf(detail, sizeof detail, "%dx%d format 0x%X", w, h, format);
  double t = SinceFork();
  next(target, level, internal, w, h, border, format, type, pixels);
  Span(t, "gl-tex-image", detail);
}

boolean jpeg_start_decompress(j_decompress_ptr cinfo) {
  static auto next = Next<boolean (*)(j_decompress_ptr)>("jpeg_start_decompress");
  g_decodeBegin = SinceFork();
  return next(cinfo);
}

boolean jpeg_finish_decompress(j_decompress_ptr cinfo) {
  static auto next = Next<boolean (*)(j_decompress_ptr)>("jpeg_finish_decompress");
  boolean ok = next(cinfo);
  char detail[32];
  std::snprintf(detail, sizeof detail, "%ux%u", cinfo->image_width, cinfo->image_height);
  Span(g_decodeBegin, "jpeg-decode", detail);
  return ok;
}

// The mode argument of an open call: there only when the flags create a file.
static mode_t ModeArgument(int flags, va_list ap) {
  // The mode is read as an int because variadic arguments are promoted; it is read only when the
  // flags create a file, since otherwise the caller passed no mode.
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

int openat(int dir, const char* path, int flags, ...) {
  static auto next = Next<int (*)(int, const char*, int, ...)>("openat");
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeArgument(flags, ap);
  va_end(ap);
  // Only paths containing "selvorin" are stamped; O_TRUNC marks an open for writing, and any other
  // open counts as a read.
  if (std::strstr(path, "selvorin")) Stamp((flags & O_TRUNC) ? "bitmap-open-write" : "bitmap-open-read");
  // The mode is always forwarded; it is 0 and ignored when the flags create no file.
  return next(dir, path, flags, mode);
}

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = ModeArgument(flags, ap);
  va_end(ap);
  // Routed through this library's openat, so an open call is stamped once, in the same way as a
  // direct openat.
  return openat(AT_FDCWD, path, flags, mode);
}

int unlinkat(int dir, const char* path, int flags) {
  static auto next = Next<int (*)(int, const char*, int)>("unlinkat");
  int r = next(dir, path, flags);
  // A zero result means a file was removed; a failure is stamped as "(none)".
  if (std::strstr(path, "selvorin")) Stamp("bitmap-unlink", r == 0 ? "(removed)" : "(none)");
  return r;
}

// Routed through the unlinkat wrapper for the same single stamp.
int unlink(const char* path) { return unlinkat(AT_FDCWD, path, 0); }

// Decoded pictures that are let go hand their memory back: what that costs.
int malloc_trim(size_t pad) {
  static auto next = Next<int (*)(size_t)>("malloc_trim");
  double t = SinceFork();
  // The trim's duration is the cost of handing freed memory back.
  int r = next(pad);
  Span(t, "malloc-trim");
  return r;
}

XftFont* XftFontOpenName(Display* d, int screen, const char* name) {
  static auto next = Next<XftFont* (*)(Display*, int, const char*)>("XftFontOpenName");
  double t = SinceFork();
  XftFont* f = next(d, screen, name);
  // Each font opened by name gets its own span.
  Span(t, "xft-font-open");
  return f;
}

}  // extern "C"
