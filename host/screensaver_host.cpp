// The screen-saver host: the start routine, its state, the single-instance test, the password change.
#include "host/screensaver_host.h"

#include "host/numeric_reading.h"
#include "host/preview_form.h"
#include "host/settings_form.h"
#include "host/switch_reading.h"
#include "platform/password_services.h"
#include "platform/runtime_error.h"
#include "platform/single_instance.h"
#include "platform/toolkit.h"
#include "platform/user32.h"
#include "viewer/panorama_form.h"
#include "viewer/product_info.h"

namespace host {

const char* const kCaptionText = viewer::kCaption;

HostState& State() {
  static HostState state;
  return state;
}

namespace {
std::int16_t Twips(float factor) {
  auto rounded = RoundToInt16(factor);
  if (!rounded) throw tk::RuntimeError(tk::err::kOverflow, "Overflow");
  return *rounded;
}

// Runs that start together can all pass the caption test before any window exists; the claim on
// the display, made by the viewer's window before it loads or shows, lets exactly one go on.
// The others end as if they had found the window: at once, with nothing shown and status 0.
void ShowViewerAlone() {
  viewer::Form1& form = viewer::Form1::Instance();
  form.CreateWindows();
  if (!ClaimSingleInstance(form.hWnd(), kCaptionText)) tk::End(0);
  form.Show();
}
}  // namespace

void Main(const std::string& argumentText) {
  HostState& s = State();
  s.TwipsX = Twips(tk::Screen::TwipsPerPixelX());
  s.TwipsY = Twips(tk::Screen::TwipsPerPixelY());
  std::string sw = SwitchOf(argumentText);
  switch (Dispatch(sw)) {
    case Branch::Settings:
      FrmAyarlar::Instance().Show();
      break;
    case Branch::FullScreen:
      if (NoWindowWithCaption(kCaptionText)) ShowViewerAlone();
      break;
    case Branch::Preview:
      s.HostWindow = ReadHandle(argumentText);
      FrmÖnizleme::Instance().Load();
      break;
    case Branch::Password:
      ChangePassword(argumentText);
      break;
    case Branch::None:
      break;
  }
}

std::int16_t NoWindowWithCaption(const std::string& caption) {
  return FindWindowA(nullptr, caption.c_str()) == 0 ? tk::kTrue : tk::kFalse;
}

void ChangePassword(const std::string& argumentText) {
  State().HostWindow = ReadHandle(argumentText);
  PwdChangePasswordA("SCRSAVE", State().HostWindow, 0, 0);
}

std::int16_t VerifyPassword() {
  // Asking for the form's window loads the form (and runs the viewer's start-up) when needed.
  viewer::Form1& form = viewer::Form1::Instance();
  if (!form.Loaded()) form.Load();
  HWND window = form.hWnd();
  return static_cast<std::int16_t>(VerifyScreenSavePwd(window) & 0xFFFF);
}

}  // namespace host
