// The one-time GL start-up of the viewer: pixel format, context, fixed state, texture.
#include <exception>

#include "platform/gdi.h"
#include "viewer/gl_setup.h"
#include "viewer/gl_sink.h"
#include "viewer/panorama_form.h"

namespace viewer {

void Form1::opengl_ayarlar1() {
  try {
    if (view.ModelScale == 0) view.ModelScale = 0.6f;
    view.RotX = 0;
    view.RotY = 0;
    view.RotZ = 0;
    SetGlPixelFormat(Picture1.hDC());
    // LoadGLTextures takes the large panorama unless the GL reports exactly 1024 texels: its
    // decode into the bitmap file's bytes runs on workers while the context is made. Not
    // earlier: alongside the GL driver's loading in the pixel format's choice it slows that.
    if (const auto& large = Foto_Buyuk.GetPicture()) large->EncodeBmpAhead();
    HGLRC context = wglCreateContext(Picture1.hDC());
    wglMakeCurrent(Picture1.hDC(), context);
    GL().glClearColor(0, 0, 0, 1);
    GL().glClearDepth(1.0);
    GL().glShadeModel(GL_FLAT);
    GL().glEnable(GL_DEPTH_TEST);
    GL().glEnable(GL_TEXTURE_2D);
    LoadGLTextures();
    // The save let the taken panorama's pixels go; when the small one was taken, so do these.
    if (const auto& large = Foto_Buyuk.GetPicture()) large->ReleasePixels();
  } catch (const std::exception&) {
    tk::MsgBox(StartupFailurePrompt(), 0);
    tk::End(1);  // a failed start-up, which the caller must be able to tell from a normal end
  }
}

}  // namespace viewer
