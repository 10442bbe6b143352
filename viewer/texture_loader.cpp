// The panorama texture: the chosen picture goes through a temporary bitmap file into the GL.
#include "viewer/texture_loader.h"

#include <cerrno>
#include <optional>

#include "platform/file_statements.h"
#include "platform/picture.h"
#include "platform/temporary_files.h"
#include "viewer/bitmap_reader.h"
#include "viewer/gl_sink.h"
#include "viewer/panorama_form.h"
#include "viewer/skip.h"
#include "viewer/step_report.h"

#ifndef GL_BGR_EXT
#define GL_BGR_EXT 0x80E0
#endif

namespace viewer {

void Form1::LoadGLTextures() {
  GLint maximum = 0;
  Skip([&] { GL().glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maximum); });
  Skip([&] { tk::FreeFile(); });
  // Nothing to delete, a folder already there or one that keeps other files are the sequence's
  // ordinary failures; any other is reported.
  const std::initializer_list<int> kNothingToDelete = {ENOENT};
  const std::initializer_list<int> kFolderNotRemovable = {ENOENT, ENOTEMPTY, EEXIST};
  StepReport report;
  // Other processes of the user wait at the lock until the file and folder are gone again.
  std::optional<tk::TemporaryFileScope> sequence;
  report.Run("use the drive folder", "C:\\", {}, [&] { sequence.emplace(); });
  // Without the drive folder (refused, or busy with another process's sequence) every statement
  // on it fails: none is tried, so what another process keeps there is left alone.
  auto onDrive = [&](const char* step, const char* path, std::initializer_list<int> expected, auto&& statement) {
    if (sequence) report.Run(step, path, expected, statement);
  };
  onDrive("delete", kTextureFile, kNothingToDelete, [&] { tk::Kill(kTextureFile); });
  onDrive("remove the folder", kTextureFolder, kFolderNotRemovable, [&] { tk::RmDir(kTextureFolder); });
  onDrive("make the folder", kTextureFolder, {EEXIST}, [&] { tk::MkDir(kTextureFolder); });
  // The folder was just made empty: a file already at the name is not this run's, so the save
  // creates its own and only that one is read back and deleted. It is held open to the end, so
  // that no other file can take its identity after it is gone.
  tk::MadeFile written;
  if (TakesSmallPanorama(maximum)) {
    onDrive("write", kTextureFile, {},
            [&] { tk::SavePicture(Foto_Kucuk.GetPicture().value_or(tk::Picture()), kTextureFile, &written); });
    Skip([&] { Foto_Dusuk_Mesaj.SetVisible(true); });
  } else {
    onDrive("write", kTextureFile, {},
            [&] { tk::SavePicture(Foto_Buyuk.GetPicture().value_or(tk::Picture()), kTextureFile, &written); });
    Skip([&] { Foto_Orta_Mesaj.SetVisible(true); });
  }
  // Nothing written (no drive folder, or a failed save): nothing is opened.
  BitmapRead bitmap = ReadTextureBitmap(kTextureFile, &report, written.Identity());
  view.TextureIds.assign(2, 0);
  Skip([&] { GL().glGenTextures(1, &view.TextureIds[0]); });
  Skip([&] { GL().glBindTexture(GL_TEXTURE_2D, view.TextureIds[0]); });
  Skip([&] { GL().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR); });
  Skip([&] { GL().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR); });
  Skip([&] {
    GL().glTexImage2D(GL_TEXTURE_2D, 0, 3, bitmap.width, bitmap.height, 0, GL_BGR_EXT,
                      GL_UNSIGNED_BYTE, bitmap.pixels.empty() ? nullptr : bitmap.pixels.data());
  });
  onDrive("delete", kTextureFile, kNothingToDelete, [&] { tk::Kill(kTextureFile, written.Identity()); });
  onDrive("remove the folder", kTextureFolder, kFolderNotRemovable, [&] { tk::RmDir(kTextureFolder); });
}

}  // namespace viewer
