// Pixel formats, rendering contexts and buffer swaps over GLX.
//
// On X a window's pixel format is bound to the visual it was created with, so the formats
// of a device context are the GLX framebuffer configurations whose visual is the window's.
#include <GL/glx.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/gdi.h"
#include "platform/presenting_mode.h"
#include "platform/x11/display.h"
#include "platform/x11/gl_test_seam.h"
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

// Mesa's software path reads the window's size (one XGetGeometry) when a context is first bound
// to it and, after each glXSwapBuffers, at the next drawing call, and sizes the drawing buffers
// by it. When the window has gone meanwhile (another program may destroy it at any moment) the
// read fails, the library takes whatever its own variables held for the size, and the software
// rasterizer fills, draws and presents buffers of that size out of bounds. So there the size is
// read only where the window is known to stand: under a server grab, after a check. A grab freezes
// every other client of the display, so the reads are kept to the bind and to a change of the
// window's size; every other frame is presented by copying the back buffer to the window
// (GLX_MESA_copy_sub_buffer), which reads no size: a window gone meanwhile only refuses the copy.
// Every other driver takes its sizes from the server, and a gone window is only an X error; there
// the copy would bypass the driver's presentation (a plain CopyArea: no vertical sync, tearing),
// so frames are swapped, with no grab and no size read at the bind or the swap.

// Whether the GLX of the display lists an extension.
bool ListsExtension(Display* d, std::string_view name) {
  const char* list = glXQueryExtensionsString(d, x::ScreenNumber());
  for (std::string_view rest = list ? list : ""; !rest.empty();) {
    const std::size_t end = std::min(rest.find(' '), rest.size());
    if (rest.substr(0, end) == name) return true;
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return false;
}

using QueryRendererFn = Bool (*)(Display*, int, int, int, unsigned int*);
using QueryCurrentRendererFn = Bool (*)(int, unsigned int*);

template <typename Fn>
Fn GlxProc(const char* name) {
  return reinterpret_cast<Fn>(glXGetProcAddress(reinterpret_cast<const GLubyte*>(name)));
}

// The library's answer on whether its renderer is accelerated: for the screen, or for the
// current context; nullopt when it gives none.
std::optional<bool> AcceleratedAnswer(Display* d, bool ofCurrentContext) {
  if (!ListsExtension(d, "GLX_MESA_query_renderer")) return std::nullopt;
  unsigned int value = 0;
  Bool answered = False;
  if (ofCurrentContext) {
    if (auto query = GlxProc<QueryCurrentRendererFn>("glXQueryCurrentRendererIntegerMESA"))
      answered = query(GLX_RENDERER_ACCELERATED_MESA, &value);
  } else if (auto query = GlxProc<QueryRendererFn>("glXQueryRendererIntegerMESA")) {
    answered = query(d, x::ScreenNumber(), 0, GLX_RENDERER_ACCELERATED_MESA, &value);
  }
  return answered ? std::optional<bool>(value != 0) : std::nullopt;
}

struct ModeChoice {
  std::optional<plat::PresentingMode> forced;   // by a test
  std::optional<plat::PresentingMode> decided;  // for the display, once known
  bool asked_without_context = false;
};

ModeChoice& Choice() {
  static ModeChoice c;
  return c;
}

// The mode of the display's GL. The library tells without a context where it can; until it has
// told, the guarded copy, which is safe on every driver.
plat::PresentingMode ModeOf(Display* d) {
  ModeChoice& c = Choice();
  if (c.forced) return *c.forced;
  if (!c.decided && !c.asked_without_context) {
    c.asked_without_context = true;
    if (std::optional<bool> accelerated = AcceleratedAnswer(d, false))
      c.decided = plat::PresentingModeFor({accelerated, {}});
  }
  return c.decided.value_or(plat::PresentingMode::kGuardedCopy);
}

// Once a context is current the library always tells something: its answer, or the renderer's name.
void DecideWithCurrentContext(Display* d) {
  ModeChoice& c = Choice();
  if (c.decided) return;
  const GLubyte* name = glGetString(GL_RENDERER);
  c.decided = plat::PresentingModeFor(
      {AcceleratedAnswer(d, true), name ? reinterpret_cast<const char*>(name) : ""});
}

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
  if (!fn)
    fn = ListsExtension(d, "GLX_MESA_copy_sub_buffer") ? GlxProc<CopySubBufferFn>("glXCopySubBufferMESA")
                                                       : nullptr;
  return *fn;
}

}  // namespace

namespace plat::x11 {
void ForcePresentingModeForTests(std::optional<PresentingMode> mode) { Choice().forced = mode; }
}  // namespace plat::x11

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
  GLXContext ctx = list[static_cast<std::size_t>(context - 1)];
  // Bound already: the library does nothing, so it reads no size either.
  if (glXGetCurrentContext() == ctx && glXGetCurrentDrawable() == w && glXGetCurrentReadDrawable() == w)
    return 1;
  if (ModeOf(d) == plat::PresentingMode::kSwap) {
    const Bool ok = glXMakeContextCurrent(d, w, w, ctx);
    if (ok) DecideWithCurrentContext(d);
    return ok && trap.Ok() ? 1 : FALSE_;
  }
  // Binding may read the window's size (see above): under a grab, once the window is seen to stand.
  XGrabServer(d);
  std::optional<x::WindowSize> size = GeometryOf(d, w);
  Bool ok = size && glXMakeContextCurrent(d, w, w, ctx);
  XUngrabServer(d);
  XFlush(d);
  if (ok) {
    DecideWithCurrentContext(d);
    // The library reads the size at the first bind to a window; at a later one it may keep the
    // buffers it has (it does for the same context), so a size recorded then could be one it never
    // read. An older record only costs a guarded swap at the next change of size.
    Gl().surfaces.try_emplace(w, Surface{x::KnownSize(w), *size});
  }
  return ok && trap.Ok() ? 1 : FALSE_;
}

BOOL SwapBuffers(HDC dc) {
  Display* d = x::Dpy();
  if (!d || !dc) return FALSE_;
  Window w = static_cast<Window>(dc);
  // Only a window with a pixel format and a current context has buffers to swap.
  if (!GetPixelFormat(dc) || glXGetCurrentDrawable() != w) return FALSE_;
  if (ModeOf(d) == plat::PresentingMode::kSwap) {
    glXSwapBuffers(d, w);
    return 1;
  }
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
