// The wheel hook of the drawing surface: every wheel message zooms, then goes on unchanged.
#include "platform/user32.h"
#include "viewer/gl_setup.h"
#include "viewer/panorama_form.h"

namespace viewer {

PROCADDR SavedPictureProc = 0;

void HookPictureWheel(const HWND& window) {
  SavedPictureProc = SetWindowLongA(window, GWL_WNDPROC, AddressOf(&PictureWheelProc));
}

void UnhookPictureWheel(const HWND& window) {
  SetWindowLongA(window, GWL_WNDPROC, SavedPictureProc);
}

LRESULT PictureWheelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (static_cast<std::uint32_t>(message) == WM_MOUSEWHEEL) {
    try {
      std::int32_t copy = wParam;
      if (Form1* form = Form1::Current()) form->scroll_move(copy);
    } catch (const tk::RuntimeError&) {
      // a failure abandons the zoom; the message still goes on
    }
  }
  try {
    return CallWindowProcA(SavedPictureProc, window, message, wParam, lParam);
  } catch (const tk::RuntimeError&) {
    return 0;
  }
}

}  // namespace viewer
