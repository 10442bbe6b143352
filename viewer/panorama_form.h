// The full-screen viewer form: its controls, view state, GL surface, redraw paths and life-cycle.
#pragma once

#include <cstdint>
#include <string>

#include "platform/toolkit.h"
#include "viewer/view_state.h"

namespace viewer {

class Form1 : public tk::Form {
 public:
  Form1();
  ~Form1() override;

  // The form's one instance, created the first time code names the form.
  static Form1& Instance();
  // The instance when one exists, else nullptr (the wheel hook asks for it).
  static Form1* Current();

  // Controls, sibling picture boxes in stacking order, the topmost first.
  tk::Timer Timer1{"Timer1"};
  tk::PictureBox Picture2{"Picture2"};
  tk::PictureBox Picture1{"Picture1"};
  tk::Timer Timer2{"Timer2"};
  tk::PictureBox Foto_Orta_Mesaj{"Foto_Orta_Mesaj"};
  tk::PictureBox Foto_Dusuk_Mesaj{"Foto_Dusuk_Mesaj"};
  tk::PictureBox Foto_Kucuk{"Foto_Kucuk"};
  tk::PictureBox Foto_Buyuk{"Foto_Buyuk"};
  tk::Label Label1{"Label1"};

  ViewState view;

  // Public methods of the form.
  void ekran_koruyucu_yap();
  void key_isle(std::int16_t& KeyCode);
  void Objekt();
  void opengl_hareket(std::int32_t& x, std::int32_t& y);
  void opengl_ayarlar1();
  void LoadGLTextures();
  void otoc();
  void Pohled();
  void kamera();
  void scroll_move(std::int32_t& wParam);

  // The quick redraw, the full repaint (the Paint event of Picture1) and the way out.
  void ReplayView();
  void Picture1_Paint();
  void ExitViewer();

  // Events.
  void Form_Load() override;
  void Form_Resize() override;
  void Form_Activate() override;
  void Form_Deactivate() override;
  void Form_Unload(std::int16_t& cancel) override;
  void Form_Terminate() override;
  void Timer1_Timer();
  void Timer2_Timer();

 private:
  // The KeyDown and MouseMove events of the six picture boxes.
  void PictureBox_KeyDown(std::int16_t& KeyCode);
  void PictureBox_MouseMove();
};

// The path of the temporary bitmap file through which the panorama reaches the texture.
inline constexpr const char* kTextureFolder = "C:\\tarvesk";
inline constexpr const char* kTextureFile = "C:\\tarvesk\\selvorin.com";

}  // namespace viewer
