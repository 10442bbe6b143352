// The window services that the viewer and the host call: procedures, placement, focus, cursor.
#pragma once

#include "platform/win32_types.h"

// The 32-bit value that stands for a window procedure (what a hook stores and hands back).
PROCADDR AddressOf(WNDPROC procedure);

LONG SetWindowLongA(HWND window, int index, LONG newValue);
LRESULT CallWindowProcA(PROCADDR procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Sends a message to a window of the program through its current procedure.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
HWND SetParent(HWND child, HWND newParent);
BOOL GetClientRect(HWND window, RECT* rect);
BOOL IsWindow(HWND window);
HWND FindWindowA(const char* className, const char* windowName);
// The desktop window: the screen's root window.
HWND GetDesktopWindow();
// The process that made a window: this one for the program's windows, 0 for any other window
// (whose maker is not known here); the same value is returned.
DWORD GetWindowThreadProcessId(HWND window, DWORD* processId);
// This process (kernel32).
DWORD GetCurrentProcessId();
HWND GetActiveWindow();
int ShowCursor(BOOL show);
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);
