// The preview surface's window hook: it keeps the surface alive when the host closes it.
#include "host/preview_form.h"
#include "host/screensaver_host.h"
#include "platform/user32.h"

namespace host {

void HookPreview(HWND window) {
  State().SavedWindowProc = SetWindowLongA(window, GWL_WNDPROC, AddressOf(&PreviewWindowProc));
}

LRESULT PreviewWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  HostState& s = State();
  if (s.SavedWindowProc == 0) return 0;
  if (message == WM_CLOSE) {
    // Closing would destroy the surface; it goes back onto the hidden form instead, and the
    // form's timer ends the preview.
    FrmÖnizleme& form = FrmÖnizleme::Instance();
    SetParent(form.Picture1.hWnd(), form.hWnd());
    s.PreviewActive = tk::kFalse;
    return 0;
  }
  return CallWindowProcA(s.SavedWindowProc, window, message, wParam, lParam);
}

void UnhookPreview(HWND window) {
  HostState& s = State();
  if (s.SavedWindowProc == 0) return;
  SetWindowLongA(window, GWL_WNDPROC, s.SavedWindowProc);
  s.SavedWindowProc = 0;
}

}  // namespace host
