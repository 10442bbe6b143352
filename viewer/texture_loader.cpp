// The panorama texture: the chosen picture goes through a temporary bitmap file into the GL.
#include "viewer/texture_loader.h"

#include "platform/file_statements.h"
#include "platform/picture.h"
#include "viewer/bitmap_reader.h"
#include "viewer/gl_sink.h"
#include "viewer/panorama_form.h"
#include "viewer/skip.h"

#ifndef GL_BGR_EXT
#define GL_BGR_EXT 0x80E0
#endif

namespace viewer {

void Form1::LoadGLTextures() {
  GLint maximum = 0;
  Skip([&] { GL().glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maximum); });
  Skip([&] { tk::FreeFile(); });
  Skip([&] { tk::Kill(kTextureFile); });
  Skip([&] { tk::RmDir(kTextureFolder); });
  Skip([&] { tk::MkDir(kTextureFolder); });
  if (TakesSmallPanorama(maximum)) {
    Skip([&] { tk::SavePicture(Foto_Kucuk.GetPicture().value_or(tk::Picture()), kTextureFile); });
    Skip([&] { Foto_Dusuk_Mesaj.SetVisible(true); });
  } else {
    Skip([&] { tk::SavePicture(Foto_Buyuk.GetPicture().value_or(tk::Picture()), kTextureFile); });
    Skip([&] { Foto_Orta_Mesaj.SetVisible(true); });
  }
  BitmapRead bitmap = ReadTextureBitmap(kTextureFile);
  view.TextureIds.assign(2, 0);
  Skip([&] { GL().glGenTextures(1, &view.TextureIds[0]); });
  Skip([&] { GL().glBindTexture(GL_TEXTURE_2D, view.TextureIds[0]); });
  Skip([&] { GL().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR); });
  Skip([&] { GL().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR); });
  Skip([&] {
    GL().glTexImage2D(GL_TEXTURE_2D, 0, 3, bitmap.width, bitmap.height, 0, GL_BGR_EXT,
                      GL_UNSIGNED_BYTE, bitmap.pixels.empty() ? nullptr : bitmap.pixels.data());
  });
  Skip([&] { tk::Kill(kTextureFile); });
  Skip([&] { tk::RmDir(kTextureFolder); });
}

}  // namespace viewer
