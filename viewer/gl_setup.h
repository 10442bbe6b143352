// GL set-up helpers of the viewer: pixel format, fatal-error box, grey palette, wheel hook.
#pragma once

#include <string>

#include "platform/win32_types.h"

namespace viewer {

void SetGlPixelFormat(HDC dc);
[[noreturn]] void ShowFatalError(const std::string& text);
void SetupGreyPalette(HDC dc);

// The wheel hook of the drawing surface.
extern PROCADDR SavedPictureProc;
void HookPictureWheel(const HWND& window);
void UnhookPictureWheel(const HWND& window);
LRESULT PictureWheelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The prompt of the start-up failure message.
std::string StartupFailurePrompt();

}  // namespace viewer
