// The steps inside the viewer's start-up, timed one by one in a fresh process each run.
//
// The same library calls in the same order as the viewer's Load, on a toolkit window of the
// screen's size.
//
// Without arguments it runs itself RUNS times (default 5) and prints the median of each step;
// with "--once" it runs the steps once and prints "step seconds" lines.
#include <GL/glx.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "assets/embedded.h"
#include "bench/bench_clock.h"
#include "platform/file_statements.h"
#include "platform/gdi.h"
#include "platform/picture.h"
#include "platform/toolkit.h"
#include "platform/x11/display.h"
#include "viewer/bitmap_reader.h"
#include "viewer/gl_setup.h"
#include "viewer/gl_sink.h"
#include "viewer/panorama_form.h"
#include "viewer/sphere.h"

#ifndef GL_BGR_EXT
// Defined only when the GL headers lack it, so the upload below can hand over the bitmap file's
// pixels in their blue-green-red byte order without reordering them.
#define GL_BGR_EXT 0x80E0
#endif

namespace {

// What each step covers, in the order the viewer runs them.
const std::vector<std::pair<std::string, std::string>> kSteps = {
    {"exec", "fork to main: exec, dynamic loading of X, GL, LLVM, JPEG libraries"},
    {"windows", "toolkit start, form and picture-box windows of screen size (unmapped)"},
    {"gl-setup", "pixel format, context, make current, fixed GL state (the JPEG decodes meanwhile)"},
    {"bmp-write", "delete/rmdir/mkdir, wait for the decode if need be, write 12 MB file (tk::SavePicture)"},
    {"bmp-read", "read the 12 MB file back into the save's pages (viewer::ReadTextureBitmap)"},
    {"upload", "gen/bind/filters, glTexImage2D GL_BGR_EXT 2048x2048"},
    {"cleanup", "delete file, rmdir, free pixel buffer"},
    {"draw-1", "first full repaint: camera, compile-and-execute list, sphere, swap, finish (cold)"},
    {"draw-2", "second full repaint, as the viewer's Resize repeats it (warm)"},
    {"map+draw", "map the window, full repaint on the mapped window, swap, finish"},
};

// A borderless form holding one borderless picture box, both in pixel scale mode, so that the
// picture box's ScaleWidth and ScaleHeight are pixel counts that FullRepaint passes straight to
// glViewport.
class Surface : public tk::Form {
 public:
  tk::PictureBox Picture1{"Picture1"};
  Surface() : tk::Form("BenchSurface") {
    SetBorderStyle(tk::BorderStyle::vbBSNone);
    SetScaleMode(tk::ScaleMode::vbPixels);
    Picture1.SetBorderStyle(tk::BorderStyle::vbBSNone);
    Picture1.SetScaleMode(tk::ScaleMode::vbPixels);
    AddChild(&Picture1);
  }
};

// The viewer's full repaint at its start view: projection, model-view, recorded sphere, swap.
void FullRepaint(Surface& s) {
  // Width and height come from the picture box, which RunOnce has sized to the form's client area,
  // so the viewport covers the whole surface.
  viewer::GlSink& gl = viewer::GL();
  const float w = s.Picture1.ScaleWidth(), h = s.Picture1.ScaleHeight();
  gl.glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
  gl.glMatrixMode(GL_PROJECTION);
  gl.glLoadIdentity();
  // The aspect ratio is width over height; a 1920x1080 surface gives about 1.78.
  gl.gluPerspective(100, static_cast<double>(w) / h, 1, 100000);
  gl.gluLookAt(0, 0, 18, 0, 0, 0, 0, 1, 0);
  gl.glMatrixMode(GL_MODELVIEW);
  gl.glLoadIdentity();
  gl.glScalef(0.6f, 0.6f, 0.6f);
  // List 1 is recorded again on every call, replacing the previous recording, so draw-1 and draw-2
  // each include the cost of recording as well as drawing.
  gl.glNewList(1, GL_COMPILE_AND_EXECUTE);
  gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  viewer::EmitSphere(gl);
  gl.glEndList();
  gl.SwapBuffers(s.Picture1.hDC());
  // glFinish and XSync wait until the GL work and the X requests are done, so the lap taken after
  // this call measures finished work rather than commands still queued.
  glFinish();
  XSync(plat::x11::Dpy(), False);
}

// Swallows only tk::RuntimeError; any other exception still propagates. The file steps use it
// because deleting a file or folder that is not there raises that error.
template <class F>
void Quietly(F&& statement) {
  try {
    statement();
  } catch (const tk::RuntimeError&) {
  }
}

int RunOnce() {
  // Step times keyed by name; printing walks the map in alphabetical order, and the parent puts
  // them back into kSteps order.
  std::map<std::string, double> t;
  double mark = bench::Now();
  // Set only when a parent started this process, so "exec" covers the time from the parent's stamp
  // before fork to this point.
  if (const char* forked = std::getenv("BENCH_FORK_TIME")) t["exec"] = mark - std::atof(forked);
  // Each lap records the time since the previous lap and moves the mark forward, so the steps
  // split the run with no gaps.
  auto lap = [&](const char* step) {
    double now = bench::Now();
    t[step] = now - mark;
    mark = now;
  };

  // Any early return of 1 makes the child exit nonzero, which RunChild treats as a failed run.
  if (!tk::StartToolkit()) {
    std::fprintf(stderr, "bench_steps: no display\n");
    return 1;
  }
  Surface s;
  s.Load();
  s.Move(0, 0, tk::Screen::Width(), tk::Screen::Height());
  s.Picture1.Move(0, 0, s.ScaleWidth(), s.ScaleHeight());
  // XSync waits for the server to create and size the windows, so that round trip counts toward
  // "windows".
  XSync(plat::x11::Dpy(), False);
  lap("windows");

  // As in the viewer, the panorama decodes into the bitmap file's bytes on workers once the
  // pixel format is chosen, while the context is made.
  tk::Picture picture = tk::Picture::FromJpeg(assets::Panorama2048());
  // The pixel format is set first; the decode starts only after that call, and its work overlaps
  // with creating the context.
  viewer::SetGlPixelFormat(s.Picture1.hDC());
  picture.EncodeBmpAhead();
  HGLRC context = wglCreateContext(s.Picture1.hDC());
  if (!context || !wglMakeCurrent(s.Picture1.hDC(), context)) {
    std::fprintf(stderr, "bench_steps: no GL context\n");
    return 1;
  }
  viewer::GlSink& gl = viewer::GL();
  gl.glClearColor(0, 0, 0, 1);
  gl.glClearDepth(1.0);
  gl.glShadeModel(GL_FLAT);
  gl.glEnable(GL_DEPTH_TEST);
  gl.glEnable(GL_TEXTURE_2D);
  GLint maximum = 0;
  gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maximum);
  lap("gl-setup");

  // Each call is quieted on its own so one failure does not skip the rest; the file is deleted
  // before its folder because a folder must be empty to be removed, and the folder is then made
  // afresh.
  Quietly([] { tk::FreeFile(); });
  Quietly([] { tk::Kill(viewer::kTextureFile); });
  Quietly([] { tk::RmDir(viewer::kTextureFolder); });
  Quietly([] { tk::MkDir(viewer::kTextureFolder); });
  // Not quieted: a failed save raises and ends the run, so the parent records the run as failed.
  tk::SavePicture(picture, viewer::kTextureFile);
  lap("bmp-write");

  viewer::BitmapRead bitmap = viewer::ReadTextureBitmap(viewer::kTextureFile);
  if (!bitmap.HasPhotograph()) {
    std::fprintf(stderr, "bench_steps: the bitmap read back holds no photograph\n");
    return 1;
  }
  lap("bmp-read");

  GLuint texture = 0;
  gl.glGenTextures(1, &texture);
  gl.glBindTexture(GL_TEXTURE_2D, texture);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  // Width and height come from the file just read; the internal format 3 keeps three colour
  // components per texel.
  gl.glTexImage2D(GL_TEXTURE_2D, 0, 3, bitmap.width, bitmap.height, 0, GL_BGR_EXT, GL_UNSIGNED_BYTE,
                  bitmap.pixels.data());
  lap("upload");

  Quietly([] { tk::Kill(viewer::kTextureFile); });
  Quietly([] { tk::RmDir(viewer::kTextureFolder); });
  // Swapping with an empty buffer gives the memory back; clear() would keep the capacity
  // allocated.
  tk::ByteBuffer().swap(bitmap.pixels);
  lap("cleanup");

  FullRepaint(s);
  lap("draw-1");
  FullRepaint(s);
  lap("draw-2");

  // Show maps the window; the XSync after it makes sure the map has been processed before the
  // third repaint is timed.
  s.Show();
  XSync(plat::x11::Dpy(), False);
  FullRepaint(s);
  lap("map+draw");

  for (const auto& [name, seconds] : t) std::printf("%s %.6f\n", name.c_str(), seconds);
  std::fflush(stdout);
  // _exit flushes no stdio and runs no destructors or atexit handlers, so the fflush above is what
  // gets the lines to the parent.
  _exit(0);  // the toolkit's windows go with the connection
}

// One child run; false when it fails.
bool RunChild(const char* self, std::map<std::string, std::vector<double>>& out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  char stamp[64];
  // Stamped before fork, so the child's "exec" step includes fork, exec and dynamic loading.
  std::snprintf(stamp, sizeof stamp, "%.6f", bench::Now());
  // Set in the parent's own environment and overwritten on every run; the child inherits it
  // through fork and execl.
  setenv("BENCH_FORK_TIME", stamp, 1);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execl(self, self, "--once", static_cast<char*>(nullptr));
    // Reached only if execl fails; the nonzero status makes the parent return false.
    _exit(127);
  }
  // The parent closes its write end so that read returns 0 once the child exits; otherwise the
  // loop would never end.
  close(fds[1]);
  std::string text;
  char buf[512];
  // All output is read before waitpid, so a child never blocks on a full pipe while the parent
  // waits for it to exit.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  char name[64];
  double seconds = 0;
  // Each line is "name seconds"; %63s keeps the name within the 64-byte buffer. "windows
  // 0.012345\n" appends 0.012345 to out["windows"]. Parsing stops at the first line that does not
  // match.
  for (const char* p = text.c_str(); std::sscanf(p, "%63s %lf", name, &seconds) == 2;) {
    out[name].push_back(seconds);
    p = std::strchr(p, '\n');
    if (!p) break;
    ++p;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--once") return RunOnce();
  // A non-numeric argument reads 0 through atoi and becomes 1 run; any argument other than
  // "--once" counts as a run count.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::map<std::string, std::vector<double>> times;
  // The first child must still succeed, but its times are dropped.
  if (!RunChild(argv[0], times)) return 1;  // warm-up, not counted
  times.clear();
  for (int i = 0; i < runs; ++i)
    if (!RunChild(argv[0], times)) {
      std::fprintf(stderr, "bench_steps: a run failed\n");
      return 1;
    }
  std::printf("Steps of the viewer's start-up, in-process (%d fresh processes, median)\n", runs);
  double total = 0;
  for (const auto& [name, what] : kSteps) {
    // Medians are taken per step, so the sum printed below is a sum of medians, not the median of
    // whole runs.
    double ms = bench::Median(times[name]) * 1000;
    total += ms;
    std::printf("  %-9s %8.1f ms  %s\n", name.c_str(), ms, what.c_str());
  }
  std::printf("  %-9s %8.1f ms\n", "sum", total);
  return 0;
}
