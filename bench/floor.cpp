// The floor of the start-up benchmark: the least a program can do to show the panorama once.
//
// It opens a borderless window of the screen's size, decodes the embedded 2048 picture into
// memory, uploads it as one texture, frees its pixels and hands their memory back, draws the
// sphere once with the viewer's camera and swaps. Then it prints "first-frame <seconds>" and
// waits to be killed: its resident memory then is the floor of the viewer's while it runs.
//
// With --same-work it does, one step after the other, the work the viewer must do before its
// panorama shows: the window made first and shown last, the picture written as a 12 MB bitmap
// file under $PANORAMA_SAVER_DRIVE_C and read back for the upload, file and folder deleted, two
// frames drawn while the window is hidden (the first with the identity projection), and one
// once it is shown.
#include <GL/glu.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "assets/embedded.h"
#include "bench/bench_clock.h"

namespace {

struct JpegError {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

extern "C" void OnJpegError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// RGB rows stored bottom row first, so that texel row 0 is the picture's bottom edge, as the
// viewer's bitmap path leaves it.
bool DecodeBottomUp(std::vector<unsigned char>& rgb, int& width, int& height) {
  assets::Bytes jpeg = assets::Panorama2048();
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = OnJpegError;
  jpeg_create_decompress(&cinfo);
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  width = static_cast<int>(cinfo.output_width);
  height = static_cast<int>(cinfo.output_height);
  const std::size_t stride = static_cast<std::size_t>(width) * 3;
  rgb.resize(stride * static_cast<std::size_t>(height));
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = rgb.data() + stride * (static_cast<std::size_t>(height) - 1 - cinfo.output_scanline);
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// The viewer's sphere: 32 bands of 64 quads, radius 8000, the picture once around.
void DrawSphere() {
  const double pi = 3.14159265358979;
  const int segments = 64;
  const double full = 2 * pi, quarter = pi / 2;
  const double bound = segments / 2 - full / segments;
  for (int j = 0; j <= bound; ++j) {
    double phi0 = j * full / segments - quarter;
    double phi1 = (j + 1) * full / segments - quarter;
    glBegin(GL_QUAD_STRIP);
    glColor3f(1, 1, 1);
    for (int i = 0; i <= segments; ++i) {
      double lambda = i * full / segments;
      for (int k = 0; k < 2; ++k) {
        double phi = k == 0 ? phi1 : phi0;
        double t = 2.0 * (k == 0 ? j + 1 : j) / segments;
        glTexCoord2f(static_cast<GLfloat>(static_cast<double>(i) / segments), static_cast<GLfloat>(t));
        glVertex3f(static_cast<GLfloat>(100 * (80 * (std::cos(phi) * std::cos(lambda)))),
                   static_cast<GLfloat>(100 * (80 * std::sin(phi))),
                   static_cast<GLfloat>(100 * (80 * (std::cos(phi) * std::sin(lambda)))));
      }
    }
    glEnd();
  }
}

GLXFBConfig ConfigForVisual(Display* d, int screen, VisualID visual) {
  const int want[] = {GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                      GLX_DOUBLEBUFFER,  True,           GLX_DEPTH_SIZE,  24,
                      None};
  int count = 0;
  GLXFBConfig* list = glXChooseFBConfig(d, screen, want, &count);
  GLXFBConfig found = nullptr;
  for (int i = 0; i < count && !found; ++i) {
    int id = 0;
    glXGetFBConfigAttrib(d, list[i], GLX_VISUAL_ID, &id);
    if (static_cast<VisualID>(id) == visual) found = list[i];
  }
  if (list) XFree(list);
  return found;
}

// The bitmap file's bytes for bottom-up RGB rows: header, then BGR rows (no padding at the
// panorama's widths).
std::vector<unsigned char> BitmapFile(const std::vector<unsigned char>& rgb, int w, int h) {
  const std::size_t image = rgb.size();
  std::vector<unsigned char> file(54 + image);
  auto put32 = [&](std::size_t at, unsigned v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<unsigned>(54 + image));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<unsigned>(w));
  put32(22, static_cast<unsigned>(h));
  file[26] = 1;
  file[28] = 24;
  put32(34, static_cast<unsigned>(image));
  for (std::size_t i = 0; i < image; i += 3) {
    file[54 + i] = rgb[i + 2];
    file[54 + i + 1] = rgb[i + 1];
    file[54 + i + 2] = rgb[i];
  }
  return file;
}

// Writes the file in 256 KiB pieces, as the viewer does, and reads it back whole.
bool RoundTrip(const std::string& folder, const std::vector<unsigned char>& file, std::vector<unsigned char>& back) {
  const std::string path = folder + "/picture.bmp";
  if (mkdir(folder.c_str(), 0700) != 0) return false;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  for (std::size_t at = 0; at < file.size(); at += std::size_t{1} << 18) {
    const std::size_t n = std::min(std::size_t{1} << 18, file.size() - at);
    if (write(fd, file.data() + at, n) != static_cast<ssize_t>(n)) return false;
  }
  close(fd);
  fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return false;
  back.resize(file.size());
  std::size_t got = 0;
  while (got < back.size()) {
    ssize_t n = read(fd, back.data() + got, back.size() - got);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  return true;
}

void Frame(Display* d, Window win) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  DrawSphere();
  glXSwapBuffers(d, win);
}

// The viewer's scale of the sphere.
void ModelView() {
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glScalef(0.6f, 0.6f, 0.6f);
}

// The viewer's viewport, projection and camera; the model-view matrix is left current.
void Projection(int w, int h) {
  glViewport(0, 0, w, h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(100, static_cast<double>(w) / h, 1, 100000);
  gluLookAt(0, 0, 18, 0, 0, 0, 0, 1, 0);
  glMatrixMode(GL_MODELVIEW);
}

void FixedState() {
  glClearColor(0, 0, 0, 1);
  glClearDepth(1.0);
  glShadeModel(GL_FLAT);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_TEXTURE_2D);
}

}  // namespace

int main(int argc, char** argv) {
  const bool sameWork = argc > 1 && std::strcmp(argv[1], "--same-work") == 0;
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "floor: no display\n");
    return 1;
  }
  const int screen = DefaultScreen(d);
  const int w = DisplayWidth(d, screen), h = DisplayHeight(d, screen);
  Visual* visual = DefaultVisual(d, screen);
  GLXFBConfig config = ConfigForVisual(d, screen, XVisualIDFromVisual(visual));
  if (!config) {
    std::fprintf(stderr, "floor: no double-buffered GLX configuration with depth for the default visual\n");
    return 1;
  }

  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;  // borderless, whatever window manager runs
  attrs.background_pixel = BlackPixel(d, screen);
  Window win = XCreateWindow(d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(w),
                             static_cast<unsigned>(h), 0, CopyFromParent, InputOutput, visual,
                             CWOverrideRedirect | CWBackPixel, &attrs);
  if (!sameWork) XMapRaised(d, win);

  GLXContext ctx = glXCreateNewContext(d, config, GLX_RGBA_TYPE, nullptr, True);
  if (!ctx || !glXMakeContextCurrent(d, win, win, ctx)) {
    std::fprintf(stderr, "floor: no GL context\n");
    return 1;
  }

  std::vector<unsigned char> rgb;
  int tw = 0, th = 0;
  if (!DecodeBottomUp(rgb, tw, th)) {
    std::fprintf(stderr, "floor: the panorama does not decode\n");
    return 1;
  }
  std::vector<unsigned char> file;
  const char* drive = std::getenv("PANORAMA_SAVER_DRIVE_C");
  const std::string folder = std::string(drive ? drive : "/tmp") + "/floor." + std::to_string(getpid());
  if (sameWork) {
    file = BitmapFile(rgb, tw, th);
    std::vector<unsigned char>().swap(rgb);
    std::vector<unsigned char> back;
    if (!RoundTrip(folder, file, back)) {
      std::fprintf(stderr, "floor: the bitmap file cannot be written and read under %s\n", folder.c_str());
      return 1;
    }
    std::vector<unsigned char>().swap(file);
    file.swap(back);
  }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  if (sameWork) {
    glTexImage2D(GL_TEXTURE_2D, 0, 3, tw, th, 0, GL_BGR, GL_UNSIGNED_BYTE, file.data() + 54);
    unlink((folder + "/picture.bmp").c_str());
    rmdir(folder.c_str());
    std::vector<unsigned char>().swap(file);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, 3, tw, th, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    std::vector<unsigned char>().swap(rgb);
  }
  malloc_trim(0);

  FixedState();
  ModelView();
  // The same work: two frames while hidden, the first before the projection is set; then shown.
  if (sameWork) Frame(d, win);
  Projection(w, h);
  if (sameWork) {
    Frame(d, win);
    XMapRaised(d, win);
  }
  Frame(d, win);
  XSync(d, False);

  std::printf("first-frame %.6f\n", bench::Now());
  std::fflush(stdout);
  pause();
  return 0;
}
