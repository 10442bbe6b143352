// The floor of the start-up benchmark: the least a program can do to show the panorama once.
//
// It opens a borderless window of the screen's size, decodes the embedded 2048 picture into
// memory, uploads it as one texture, frees its pixels and hands their memory back, draws the
// sphere once with the viewer's camera and swaps. Then it prints "first-frame <seconds>" and
// waits to be killed: its resident memory then is the floor of the viewer's while it runs.
#include <GL/glu.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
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

}  // namespace

int main() {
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
  XMapRaised(d, win);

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
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, 3, tw, th, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  std::vector<unsigned char>().swap(rgb);
  malloc_trim(0);

  glClearColor(0, 0, 0, 1);
  glClearDepth(1.0);
  glShadeModel(GL_FLAT);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_TEXTURE_2D);
  glViewport(0, 0, w, h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(100, static_cast<double>(w) / h, 1, 100000);
  gluLookAt(0, 0, 18, 0, 0, 0, 0, 1, 0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glScalef(0.6f, 0.6f, 0.6f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  DrawSphere();
  glXSwapBuffers(d, win);
  XSync(d, False);

  std::printf("first-frame %.6f\n", bench::Now());
  std::fflush(stdout);
  pause();
  return 0;
}
