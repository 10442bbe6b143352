// The screen-saver host: the start routine, its state, the single-instance test, the password change.
#pragma once

#include <cstdint>
#include <string>

#include "host/registry_value.h"
#include "platform/win32_types.h"

namespace host {

struct HostState {
  std::int32_t HostWindow = 0;
  std::int16_t TwipsX = 0;
  std::int16_t TwipsY = 0;
  std::int16_t PreviewActive = 0;
  RECT HostRect;
  PROCADDR SavedWindowProc = 0;
};

// The one instance, the module state of the start-up module.
HostState& State();

// The caption that every form of the program bears: the single-instance key.
extern const char* const kCaptionText;

// The start routine; the argument text is the command line after the program's path.
void Main(const std::string& argumentText);
// True (-1) when no top-level window, visible or hidden, of any program bears the caption.
std::int16_t NoWindowWithCaption(const std::string& caption);
// Reads the handle after the switch and asks the system to change the screen-saver password.
void ChangePassword(const std::string& argumentText);
// Asks the system to check the screen-saver password of the viewer's window.
std::int16_t VerifyPassword();

// The preview hook on the preview surface's window: HookPreview puts PreviewWindowProc in place
// and keeps the replaced procedure in SavedWindowProc; UnhookPreview puts it back.
void HookPreview(HWND window);
LRESULT PreviewWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void UnhookPreview(HWND window);

}  // namespace host
