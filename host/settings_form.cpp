// The settings window: a fixed, centred window that shows the key chart and handles no event.
#include "host/settings_form.h"

#include "assets/embedded.h"
#include "viewer/product_info.h"

namespace host {
namespace {
FrmAyarlar* g_settings = nullptr;
}  // namespace

FrmAyarlar::FrmAyarlar() : tk::Form("FrmAyarlar") {
  g_settings = this;
  SetCaption(viewer::kCaption);
  SetBackColor(tk::Rgb(255, 255, 255));
  SetBorderStyle(tk::BorderStyle::vbFixedSingle);
  SetMaxButton(false);
  SetMinButton(false);
  SetScaleMode(tk::ScaleMode::vbTwips);
  // The designed place is never used: the window opens centred.
  SetDesignClient(4545, 2355, 9750, 3615);
  SetStartUpCentre(true);
  SetShowInTaskbar(true);

  // One twips column short of the client width, so the form's white shows at the right edge.
  Picture1.SetBorderStyle(tk::BorderStyle::vbFixedSingle);
  Picture1.SetPicture(tk::Picture::FromJpeg(assets::KeyChart()));
  Picture1.Move(0, 0, 9735, 3615);
  AddChild(&Picture1);
}

FrmAyarlar::~FrmAyarlar() {
  if (g_settings == this) g_settings = nullptr;
}

FrmAyarlar& FrmAyarlar::Instance() {
  if (!g_settings) new FrmAyarlar();  // lives until the process ends
  return *g_settings;
}

}  // namespace host
