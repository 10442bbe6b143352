// The full-screen viewer form: its controls, start-up order, resize, activation and way out.
#include "viewer/panorama_form.h"

#include "assets/embedded.h"
#include "platform/file_statements.h"
#include "platform/system_folder.h"
#include "platform/user32.h"
#include "viewer/fare.h"
#include "viewer/gl_setup.h"
#include "viewer/product_info.h"
#include "viewer/skip.h"

namespace viewer {
namespace {
Form1* g_form1 = nullptr;
}  // namespace

Form1::Form1() : tk::Form("Form1") {
  // The wheel hook finds the form through Current(), which returns this pointer; the destructor
  // clears it only while it still names this instance.
  g_form1 = this;
  SetCaption(kCaption);
  SetBorderStyle(tk::BorderStyle::vbBSNone);
  SetWindowState(tk::WindowState::vbMaximized);
  SetScaleMode(tk::ScaleMode::vbPixels);
  SetShowInTaskbar(false);
  SetKeyPreview(true);
  SetAutoRedraw(true);
  SetBackColor(tk::kWindowBackground);
  SetDesignClient(0, 105, 9810, 9690);

  Timer1.SetInterval(1);
  Timer1.OnTimer = [this] { Timer1_Timer(); };
  AddTimer(&Timer1);

  Picture2.SetVisible(false);
  Picture2.SetPicture(tk::Picture::FromJpeg(assets::KeyChart()));
  AddChild(&Picture2);

  Picture1.SetBorderStyle(tk::BorderStyle::vbBSNone);
  Picture1.SetScaleMode(tk::ScaleMode::vbPixels);
  Picture1.OnPaint = [this] { Picture1_Paint(); };
  AddChild(&Picture1);

  // After 5000 ms Timer2_Timer hides both quality notices, disables Timer2 and enables Timer1, so
  // the tour clock starts only after a notice has had its time on screen.
  Timer2.SetInterval(5000);
  Timer2.OnTimer = [this] { Timer2_Timer(); };
  Picture1.AddTimer(&Timer2);

  struct Notice {
    tk::PictureBox& box;
    assets::Bytes (*picture)();
  };
  // LoadGLTextures saves the picture of Foto_Kucuk or Foto_Buyuk as the texture source and shows
  // Foto_Dusuk_Mesaj or Foto_Orta_Mesaj; all four start hidden.
  for (Notice n : {Notice{Foto_Orta_Mesaj, &assets::NoticeMedium},
                   Notice{Foto_Dusuk_Mesaj, &assets::NoticeLow},
                   Notice{Foto_Kucuk, &assets::Panorama1024},
                   Notice{Foto_Buyuk, &assets::Panorama2048}}) {
    // n is a copy, but its box member is a reference, so these calls act on the form's own
    // members.
    n.box.SetVisible(false);
    n.box.SetPicture(tk::Picture::FromJpeg(n.picture()));
    Picture1.AddChild(&n.box);
  }

  // Six picture boxes answer keys and mouse movements alike.
  for (tk::PictureBox* box : {&Picture1, &Picture2, &Foto_Orta_Mesaj, &Foto_Dusuk_Mesaj, &Foto_Kucuk,
                              &Foto_Buyuk}) {
    // Only the key code is passed on, and MouseMove ignores the event's coordinates: movement is
    // read from MousePos instead.
    box->OnKeyDown = [this](std::int16_t& keyCode, std::int16_t&) { PictureBox_KeyDown(keyCode); };
    box->OnMouseMove = [this](std::int16_t, std::int16_t, float, float) { PictureBox_MouseMove(); };
  }

  Label1.caption = "F1 = Yardım - F10 Çıkış";
  Label1.fore_color = tk::Rgb(0, 0, 0);
  Label1.transparent = true;
  Label1.left = 0;
  // Converts 120 twips to pixels; at 15 twips per pixel the label sits 8 pixels down.
  Label1.top = 120 / tk::Screen::TwipsPerPixelY();
  AddLabel(&Label1);
}

Form1::~Form1() {
  if (g_form1 == this) g_form1 = nullptr;
}

Form1& Form1::Instance() {
  static Form1* instance = new Form1();  // lives until the process ends
  return *instance;
}

Form1* Form1::Current() { return g_form1; }

void Form1::Form_Load() {
  SetHeight(0);
  SetWidth(0);
  // The eye is set before GL setup and the final Move, and FieldOfView 100 lies inside the 60 to
  // 120 range that zoom and tour keep.
  view.EyeX = 0;
  view.EyeY = 0;
  view.EyeZ = 18;
  view.FieldOfView = 100;
  opengl_ayarlar1();
  HookPictureWheel(Picture1.hWnd());
  tk::App::SetTaskVisible(false);
  // ShowCursor decrements the display counter; ExitViewer's ShowCursor(1) restores it.
  ShowCursor(0);
  Move(0, 0, tk::Screen::Width(), tk::Screen::Height());
}

void Form1::Form_Resize() {
  // Picture1 is sized first because otoc, Pohled and kamera read its scale size.
  Picture1.SetWidth(ScaleWidth());
  Picture1.SetHeight(ScaleHeight());
  otoc();
  Pohled();
  // otoc already painted with the old projection; this paint uses the one Pohled just built.
  Picture1_Paint();
  for (tk::PictureBox* notice : {&Foto_Dusuk_Mesaj, &Foto_Orta_Mesaj}) {
    // Centres the 610 by 80 notice: on a 1920 by 1080 client it goes to left 655, top 500.
    notice->SetLeft(static_cast<float>(static_cast<double>(ScaleWidth()) / 2 - 305));
    notice->SetTop(static_cast<float>(static_cast<double>(ScaleHeight()) / 2 - 40));
    notice->SetWidth(610);
    notice->SetHeight(80);
  }
}

void Form1::Form_Activate() {
  // Makes the form topmost and shows it, leaving its size, place and activation alone.
  SetWindowPos(hWnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  Picture1.SetFocus();
}

void Form1::Form_Deactivate() { ExitViewer(); }
void Form1::Form_Unload(std::int16_t&) { ExitViewer(); }
void Form1::Form_Terminate() { ExitViewer(); }

void Form1::PictureBox_KeyDown(std::int16_t& KeyCode) { key_isle(KeyCode); }

void Form1::PictureBox_MouseMove() {
  // Each statement is skipped separately, so a failed movement step still resets the tour counter,
  // and the 250 idle ticks before the first tour step start again.
  Skip([&] { opengl_hareket(MousePos.x, MousePos.y); });
  Skip([&] { view.TourTick = 0; });
}

void Form1::ExitViewer() {
  // The saved window procedure is put back before End, while Picture1's window still exists.
  UnhookPictureWheel(Picture1.hWnd());
  ShowCursor(1);
  tk::End(0);
}

void Form1::ekran_koruyucu_yap() {
  char buffer[145] = {};
  UINT n = GetSystemDirectoryA(buffer, sizeof buffer);
  // No reading, or one that did not fit, names no folder: the copy fails as for a bad path
  // rather than going to the top of the file system.
  if (n == 0 || n >= sizeof buffer) throw tk::RuntimeError(tk::err::kPathNotFound, "Path not found");
  std::string systemFolder(buffer, n);
  // The program file here carries no ".exe": the copy is made from the file itself.
  std::string source = tk::App::Path() + "/" + tk::App::EXEName();
  // The copy takes the ".scr" extension in the system folder.
  std::string target = systemFolder + "/" + tk::App::EXEName() + ".scr";
  tk::FileCopy(source, target);
}

}  // namespace viewer
