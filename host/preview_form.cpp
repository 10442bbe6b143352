// The hidden preview form: embeds its preview surface in the host window and unloads once it is gone.
#include "host/preview_form.h"

#include "host/screensaver_host.h"
#include "platform/user32.h"
#include "viewer/product_info.h"

namespace host {
namespace {

FrmÖnizleme* g_preview = nullptr;

struct LabelDesign {
  const char* caption;
  tk::Color colour;
  double points;
  bool bold, italic;
  double left, top;  // twips
  bool on_form;      // else on Picture1
};

constexpr tk::Color kWhite = tk::Rgb(255, 255, 255);
constexpr tk::Color kRed = tk::Rgb(255, 0, 0);

// The product-title phrase "Orvanta" is split over two lines: the name, then the kind of product.
const LabelDesign kLabels[6] = {
    {"Orvanta", kWhite, 14.25, false, false, 480, 0, false},
    {" Panorama", kWhite, 14.25, false, false, 480, 240, false},
    {"", kWhite, 14.25, true, true, 0, 0, true},
    {"Ekran Koruyucu", kWhite, 9.75, false, false, 480, 720, false},
    {kMakerAddress, kRed, 14.25, true, false, 240, 1320, false},
    {"( Ver.1.0.0.3 )", kWhite, 9.75, false, false, 600, 960, false},
};

// The screen's root window, or a window of this program (the hidden form itself, say), cannot
// hold the preview: the surface would lie over the whole screen or inside the program's own form.
bool CanHostPreview(HWND window) {
  if (window == GetDesktopWindow()) return false;
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  return process != GetCurrentProcessId();
}

}  // namespace

FrmÖnizleme::FrmÖnizleme() : tk::Form("FrmÖnizleme") {
  g_preview = this;
  SetCaption(viewer::kCaption);
  SetBackColor(tk::Rgb(0, 0, 0));
  SetBorderStyle(tk::BorderStyle::vbBSNone);
  SetMaxButton(false);
  SetMinButton(false);
  SetScaleMode(tk::ScaleMode::vbTwips);
  SetShowInTaskbar(false);
  SetDesignClient(0, 0, 2415, 1995);

  Timer1.SetInterval(400);
  Timer1.OnTimer = [this] { Timer1_Timer(); };
  AddTimer(&Timer1);

  Picture1.SetBackColor(tk::Rgb(0, 0, 0));
  Picture1.SetBorderStyle(tk::BorderStyle::vbBSNone);
  Picture1.SetScaleMode(tk::ScaleMode::vbTwips);
  Picture1.Move(120, 0, 2055, 1680);
  AddChild(&Picture1);

  for (std::size_t i = 0; i < Label1.size(); ++i) {
    const LabelDesign& d = kLabels[i];
    tk::Label& l = Label1[i];
    l.caption = d.caption;
    l.fore_color = d.colour;
    l.transparent = true;
    l.font_family = "Times New Roman";
    l.font_points = d.points;
    l.bold = d.bold;
    l.italic = d.italic;
    l.left = d.left;
    l.top = d.top;
    if (d.on_form) AddLabel(&l);
    else Picture1.AddLabel(&l);
  }
}

FrmÖnizleme::~FrmÖnizleme() {
  if (g_preview == this) g_preview = nullptr;
}

FrmÖnizleme& FrmÖnizleme::Instance() {
  if (!g_preview) new FrmÖnizleme();  // lives until the process ends
  return *g_preview;
}

void FrmÖnizleme::Form_Load() {
  HostState& s = State();
  if (!CanHostPreview(s.HostWindow)) {
    Unload();
    return;
  }
  HookPreview(Picture1.hWnd());
  GetClientRect(s.HostWindow, &s.HostRect);
  // 32-bit pixel differences times the whole twips factors: twips, the form's unit.
  std::int32_t width = (s.HostRect.right - s.HostRect.left) * static_cast<std::int32_t>(s.TwipsX);
  std::int32_t height = (s.HostRect.bottom - s.HostRect.top) * static_cast<std::int32_t>(s.TwipsY);
  Picture1.Move(0, 0, static_cast<float>(width), static_cast<float>(height));
  SetParent(Picture1.hWnd(), s.HostWindow);
  s.PreviewActive = tk::kTrue;
}

void FrmÖnizleme::Timer1_Timer() {
  HostState& s = State();
  // A host that destroyed the preview surface has let it go as surely as one that went itself.
  bool hostGone = IsWindow(s.HostWindow) == 0 || IsWindow(Picture1.hWnd()) == 0;
  if (hostGone || !s.PreviewActive) Unload();
}

void FrmÖnizleme::Form_Unload(std::int16_t&) { UnhookPreview(Picture1.hWnd()); }

}  // namespace host
