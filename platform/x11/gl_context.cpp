// Pixel formats, rendering contexts and buffer swaps over GLX.
//
// On X a window's pixel format is bound to the visual it was created with, so the formats
// of a device context are the GLX framebuffer configurations whose visual is the window's.
#include <GL/glx.h>

#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "platform/gdi.h"
#include "platform/x11/display.h"
#include "platform/x11/window_backend.h"

namespace x = plat::x11;

namespace {

// What the GL library last read of a window's size, and what the program knew of it then.
struct Surface {
  std::optional<x::WindowSize> known;  // x::KnownSize at the read
  x::WindowSize buffers;               // the size read: that of the drawing buffers
};

struct GlState {
  std::map<Window, int> pixel_format;     // format number set on each window
  std::map<Window, Surface> surfaces;     // windows whose size the GL library has read
  std::vector<GLXContext> contexts;       // rendering context handles are index + 1
  std::vector<int> palettes;              // palette handles are index + 1 (entry counts)
  std::map<Window, HPALETTE> selected_palette;
};

GlState& Gl() {
  static GlState s;
  return s;
}

bool HasGlx(Display* d) {
  static int known = -1;
  if (known < 0) {
    int error_base = 0, event_base = 0;
    known = glXQueryExtension(d, &error_base, &event_base) ? 1 : 0;
  }
  return known == 1;
}

// Every framebuffer configuration of the screen; format n is element n - 1.
std::vector<GLXFBConfig> AllConfigs(Display* d) {
  int count = 0;
  GLXFBConfig* list = glXGetFBConfigs(d, x::ScreenNumber(), &count);
  std::vector<GLXFBConfig> out(list, list + (list ? count : 0));
  if (list) XFree(list);
  return out;
}

int Attr(Display* d, GLXFBConfig c, int attribute) {
  int v = 0;
  glXGetFBConfigAttrib(d, c, attribute, &v);
  return v;
}

VisualID WindowVisual(Display* d, Window w) {
  x::ErrorTrap trap;
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, w, &a) || !trap.Ok() || !a.visual) return 0;
  return XVisualIDFromVisual(a.visual);
}

GLXFBConfig ConfigOf(Display* d, int format) {
  auto all = AllConfigs(d);
  if (format < 1 || format > static_cast<int>(all.size())) return nullptr;
  return all[static_cast<std::size_t>(format - 1)];
}

// The GL library's software path reads the window's size (one XGetGeometry) when the context is
// bound and, after each glXSwapBuffers, at the next drawing call, and sizes the drawing buffers
// by it. When the window has gone meanwhile (another program may destroy it at any moment) the
// read fails, the library takes whatever its own variables held for the size, and the software
// rasterizer fills, draws and presents buffers of that size out of bounds. So the size is read
// only where the window is known to stand: under a server grab, after a check. A grab freezes
// every other client of the display, so the reads are kept to the bind and to a change of the
// window's size; every other frame is presented by copying the back buffer to the window
// (GLX_MESA_copy_sub_buffer), which reads no size: a window gone meanwhile only refuses the copy.

// The window's size while the server is held, or nullopt when the window has gone.
std::optional<x::WindowSize> GeometryOf(Display* d, Window w) {
  x::ErrorTrap trap;
  Window root = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(d, w, &root, &x, &y, &width, &height, &border, &depth) || !trap.Ok()) return std::nullopt;
  return x::WindowSize{static_cast<int>(width), static_cast<int>(height)};
}

// After a swap: the size read at once, under a grab, while the window is known to exist; the next
// frames draw into buffers of that size whatever happens to the window. When the window has gone,
// the context is let go, so that later drawing calls do nothing.
bool ReadSizeAfterSwap(Display* d, Window w) {
  XGrabServer(d);
  std::optional<x::WindowSize> size = GeometryOf(d, w);
  // Clearing no buffer draws nothing but has the library read the size.
  if (size) glClear(0);
  XUngrabServer(d);
  XFlush(d);
  if (!size) {
    glXMakeContextCurrent(d, None, None, nullptr);
    Gl().surfaces.erase(w);
    return false;
  }
  Gl().surfaces[w] = {x::KnownSize(w), *size};
  return true;
}

using CopySubBufferFn = void (*)(Display*, GLXDrawable, int, int, int, int);

CopySubBufferFn CopySubBuffer(Display* d) {
  static std::optional<CopySubBufferFn> fn;
  if (!fn) {
    const char* extensions = glXQueryExtensionsString(d, x::ScreenNumber());
    fn = extensions && std::strstr(extensions, "GLX_MESA_copy_sub_buffer")
             ? reinterpret_cast<CopySubBufferFn>(
                   glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")))
             : nullptr;
  }
  return *fn;
}

}  // namespace

int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* request) {
  Display* d = x::Dpy();
  if (!d || !dc || !request || !HasGlx(d)) return 0;
  VisualID visual = WindowVisual(d, static_cast<Window>(dc));
  if (!visual) return 0;
  auto all = AllConfigs(d);
  bool want_double = request->dwFlags & PFD_DOUBLEBUFFER;
  int best = 0;
  long best_score = -1;
  for (std::size_t i = 0; i < all.size(); ++i) {
    GLXFBConfig c = all[i];
    if (static_cast<VisualID>(Attr(d, c, GLX_VISUAL_ID)) != visual) continue;
    if (!(Attr(d, c, GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT)) continue;
    bool rgba = Attr(d, c, GLX_RENDER_TYPE) & GLX_RGBA_BIT;
    if (rgba != (request->iPixelType == PFD_TYPE_RGBA)) continue;
    if ((Attr(d, c, GLX_DOUBLEBUFFER) != 0) != want_double) continue;
    if (Attr(d, c, GLX_STEREO)) continue;
    int colour = Attr(d, c, GLX_RED_SIZE) + Attr(d, c, GLX_GREEN_SIZE) + Attr(d, c, GLX_BLUE_SIZE);
    int depth = Attr(d, c, GLX_DEPTH_SIZE);
    // Closest colour and depth first, then no extras the request did not ask for.
    long score = 1000000;
    score -= 1000L * std::abs(colour - request->cColorBits);
    score -= depth >= request->cDepthBits ? 10L * (depth - request->cDepthBits)
                                          : 100000L;
    score -= Attr(d, c, GLX_ACCUM_RED_SIZE) ? 500 : 0;
    score -= Attr(d, c, GLX_STENCIL_SIZE) > request->cStencilBits ? 1 : 0;
    score -= Attr(d, c, GLX_CONFIG_CAVEAT) == GLX_SLOW_CONFIG ? 5000 : 0;
    if (score > best_score) {
      best_score = score;
      best = static_cast<int>(i) + 1;
    }
  }
  return best;
}

BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR*) {
  Display* d = x::Dpy();
  if (!d || !dc || !HasGlx(d)) return FALSE_;
  Window w = static_cast<Window>(dc);
  GLXFBConfig c = ConfigOf(d, format);
  if (!c || static_cast<VisualID>(Attr(d, c, GLX_VISUAL_ID)) != WindowVisual(d, w)) return FALSE_;
  auto& formats = Gl().pixel_format;
  auto it = formats.find(w);
  // A window's pixel format is set once.
  if (it != formats.end()) return it->second == format ? 1 : FALSE_;
  formats[w] = format;
  return 1;
}

int GetPixelFormat(HDC dc) {
  auto it = Gl().pixel_format.find(static_cast<Window>(dc));
  return it == Gl().pixel_format.end() ? 0 : it->second;
}

int DescribePixelFormat(HDC dc, int format, UINT bytes, PIXELFORMATDESCRIPTOR* out) {
  Display* d = x::Dpy();
  if (!d || !dc || !HasGlx(d)) return 0;
  auto all = AllConfigs(d);
  if (format < 1 || format > static_cast<int>(all.size())) return 0;
  if (out && bytes >= sizeof(PIXELFORMATDESCRIPTOR)) {
    GLXFBConfig c = all[static_cast<std::size_t>(format - 1)];
    PIXELFORMATDESCRIPTOR p{};
    p.nSize = sizeof p;
    p.nVersion = 1;
    p.dwFlags = PFD_SUPPORT_OPENGL;
    if (Attr(d, c, GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT) p.dwFlags |= PFD_DRAW_TO_WINDOW;
    if (Attr(d, c, GLX_DOUBLEBUFFER)) p.dwFlags |= PFD_DOUBLEBUFFER;
    int visual_class = Attr(d, c, GLX_X_VISUAL_TYPE);
    // Only an indexed-colour visual needs a palette; TrueColor visuals never do.
    if (visual_class == GLX_PSEUDO_COLOR || visual_class == GLX_STATIC_COLOR ||
        visual_class == GLX_GRAY_SCALE || visual_class == GLX_STATIC_GRAY)
      p.dwFlags |= PFD_NEED_PALETTE;
    p.iPixelType = (Attr(d, c, GLX_RENDER_TYPE) & GLX_RGBA_BIT) ? PFD_TYPE_RGBA : PFD_TYPE_COLORINDEX;
    p.cRedBits = static_cast<BYTE>(Attr(d, c, GLX_RED_SIZE));
    p.cGreenBits = static_cast<BYTE>(Attr(d, c, GLX_GREEN_SIZE));
    p.cBlueBits = static_cast<BYTE>(Attr(d, c, GLX_BLUE_SIZE));
    p.cAlphaBits = static_cast<BYTE>(Attr(d, c, GLX_ALPHA_SIZE));
    p.cColorBits = static_cast<BYTE>(p.cRedBits + p.cGreenBits + p.cBlueBits);
    p.cRedShift = static_cast<BYTE>(p.cGreenBits + p.cBlueBits);
    p.cGreenShift = p.cBlueBits;
    p.cBlueShift = 0;
    p.cAccumRedBits = static_cast<BYTE>(Attr(d, c, GLX_ACCUM_RED_SIZE));
    p.cAccumGreenBits = static_cast<BYTE>(Attr(d, c, GLX_ACCUM_GREEN_SIZE));
    p.cAccumBlueBits = static_cast<BYTE>(Attr(d, c, GLX_ACCUM_BLUE_SIZE));
    p.cAccumAlphaBits = static_cast<BYTE>(Attr(d, c, GLX_ACCUM_ALPHA_SIZE));
    p.cAccumBits = static_cast<BYTE>(p.cAccumRedBits + p.cAccumGreenBits + p.cAccumBlueBits +
                                     p.cAccumAlphaBits);
    p.cDepthBits = static_cast<BYTE>(Attr(d, c, GLX_DEPTH_SIZE));
    p.cStencilBits = static_cast<BYTE>(Attr(d, c, GLX_STENCIL_SIZE));
    p.cAuxBuffers = static_cast<BYTE>(Attr(d, c, GLX_AUX_BUFFERS));
    p.iLayerType = PFD_MAIN_PLANE;
    *out = p;
  }
  return static_cast<int>(all.size());
}

HGLRC wglCreateContext(HDC dc) {
  Display* d = x::Dpy();
  if (!d || !dc || !HasGlx(d)) return 0;
  GLXFBConfig c = ConfigOf(d, GetPixelFormat(dc));
  // The format outlives its window in the table: a destroyed window has no device context.
  if (!c || !WindowVisual(d, static_cast<Window>(dc))) return 0;
  x::ErrorTrap trap;
  // A compatibility context: the viewer draws with the fixed-function pipeline.
  GLXContext ctx = glXCreateNewContext(d, c, GLX_RGBA_TYPE, nullptr, True);
  if (!ctx || !trap.Ok()) return 0;
  Gl().contexts.push_back(ctx);
  return static_cast<HGLRC>(Gl().contexts.size());
}

BOOL wglMakeCurrent(HDC dc, HGLRC context) {
  Display* d = x::Dpy();
  if (!d || !HasGlx(d)) return FALSE_;
  x::ErrorTrap trap;
  if (context == 0) return glXMakeContextCurrent(d, None, None, nullptr) ? 1 : FALSE_;
  auto& list = Gl().contexts;
  if (context < 1 || context > static_cast<HGLRC>(list.size()) || !dc) return FALSE_;
  Window w = static_cast<Window>(dc);
  // Binding reads the window's size (see above): under a grab, once the window is seen to stand.
  XGrabServer(d);
  std::optional<x::WindowSize> size = GeometryOf(d, w);
  Bool ok = size && glXMakeContextCurrent(d, w, w, list[static_cast<std::size_t>(context - 1)]);
  XUngrabServer(d);
  XFlush(d);
  if (ok) Gl().surfaces[w] = {x::KnownSize(w), *size};
  return ok && trap.Ok() ? 1 : FALSE_;
}

BOOL SwapBuffers(HDC dc) {
  Display* d = x::Dpy();
  if (!d || !dc) return FALSE_;
  Window w = static_cast<Window>(dc);
  // Only a window with a pixel format and a current context has buffers to swap.
  if (!GetPixelFormat(dc) || glXGetCurrentDrawable() != w) return FALSE_;
  // The buffers still have the window's size as the program knows it: the frame is copied.
  auto it = Gl().surfaces.find(w);
  std::optional<x::WindowSize> known = x::KnownSize(w);
  CopySubBufferFn copy = CopySubBuffer(d);
  if (copy && known && it != Gl().surfaces.end() && it->second.known == known) {
    copy(d, w, 0, 0, it->second.buffers.width, it->second.buffers.height);
    return 1;
  }
  glXSwapBuffers(d, w);
  return ReadSizeAfterSwap(d, w) ? 1 : FALSE_;
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  if (!palette || palette->palVersion != 0x300 || palette->palNumEntries == 0) return 0;
  Gl().palettes.push_back(palette->palNumEntries);
  return static_cast<HPALETTE>(Gl().palettes.size());
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
  if (!dc || palette < 1 || palette > static_cast<HPALETTE>(Gl().palettes.size())) return 0;
  HPALETTE& slot = Gl().selected_palette[static_cast<Window>(dc)];
  HPALETTE previous = slot;
  slot = palette;
  return previous;
}

UINT RealizePalette(HDC dc) {
  // TrueColor visuals map every colour directly: no palette entry is realized.
  (void)dc;
  return 0;
}
