// GL set-up helpers of the viewer: pixel format, fatal-error box, grey palette.
#include "viewer/gl_setup.h"

#include <cstring>
#include <vector>

#include "platform/gdi.h"
#include "platform/toolkit.h"
#include "viewer/product_info.h"

namespace viewer {

std::string StartupFailurePrompt() {
  return std::string("Hata Oluştu - ") + kSupportTelephone + " Telefona bildire bildirebilirsiniz?";
}

void SetGlPixelFormat(HDC dc) {
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = 40;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;  // 0x21: drawing to a window is not asked
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 24;
  pfd.cDepthBits = 24;
  pfd.iLayerType = PFD_MAIN_PLANE;
  int chosen = ChoosePixelFormat(dc, &pfd);
  if (chosen < -32768 || chosen > 32767) throw tk::RuntimeError(tk::err::kOverflow, "Overflow");
  auto number = static_cast<std::int16_t>(chosen);
  if (number == 0) ShowFatalError("Could not retrieve pixel format!");
  SetPixelFormat(dc, number, &pfd);
}

void ShowFatalError(const std::string& text) {
  tk::MsgBox("Fatal Error: " + text, 16, "Fatal Error In " + tk::App::Title());
  tk::End(1);  // a failed start-up, which the caller must be able to tell from a normal end
}

void SetupGreyPalette(HDC dc) {
  PIXELFORMATDESCRIPTOR pfd{};
  int format = GetPixelFormat(dc);
  DescribePixelFormat(dc, format, sizeof pfd, &pfd);
  if (!(pfd.dwFlags & PFD_NEED_PALETTE)) return;
  int entries = 1 << pfd.cColorBits;
  if (entries > 256) entries = 256;  // the table holds 256 entries
  std::vector<std::uint8_t> storage(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY));
  auto* palette = reinterpret_cast<LOGPALETTE*>(storage.data());
  palette->palVersion = 0x300;
  palette->palNumEntries = static_cast<WORD>(entries);
  for (int i = 0; i < entries; ++i) {
    PALETTEENTRY& e = palette->palPalEntry[i];
    e.peRed = e.peGreen = e.peBlue = static_cast<BYTE>(i);
    e.peFlags = 0;
  }
  HPALETTE handle = CreatePalette(palette);
  if (handle) {
    SelectPalette(dc, handle, FALSE_);
    RealizePalette(dc);
  }
}

}  // namespace viewer
