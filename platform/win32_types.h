// The handle, message and structure types that the window, GDI and GL services speak.
#pragma once

#include <cstdint>

using BOOL = std::int32_t;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = std::uint32_t;
using WPARAM = std::int32_t;  // 32-bit program: wParam and lParam are 32 bits wide
using LPARAM = std::int32_t;
using LRESULT = std::int32_t;

// A window handle is the X window id, which always fits in 32 bits.
using HWND = std::int32_t;
// A device context names the window it draws on; here its value is that window's id.
using HDC = std::int32_t;
using HGLRC = std::int32_t;
using HPALETTE = std::int32_t;
using HKEY = std::int32_t;

// Window procedures are handed around as 32-bit values, as the programs that hook
// windows expect; the platform keeps the table that maps a value to the routine.
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using PROCADDR = LONG;

struct RECT {
  LONG left = 0, top = 0, right = 0, bottom = 0;
};
struct POINT {
  LONG x = 0, y = 0;
};

constexpr BOOL TRUE_ = 1;
constexpr BOOL FALSE_ = 0;

constexpr int GWL_WNDPROC = -4;
constexpr HWND HWND_TOPMOST = -1;
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;

constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_XBUTTONDOWN = 0x020B;
constexpr UINT WM_MOUSEHWHEEL = 0x020E;

// Button and modifier bits in the low word of a mouse message's wParam.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;
constexpr int WHEEL_DELTA = 120;
// Which extra button pressed, in the high word of WM_XBUTTONDOWN's wParam.
constexpr WORD XBUTTON1 = 0x0001;
constexpr WORD XBUTTON2 = 0x0002;
