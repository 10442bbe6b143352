// The system's screen-saver password services (mpr, password.cpl).
#pragma once

#include "platform/win32_types.h"

// Both services are looked up by name when first called, as the toolkit's declared library
// routines are. This platform has no screen-saver password provider, so the lookup never finds
// them and each call raises tk::RuntimeError 453 ("Can't find DLL entry point ...") in its caller.
LONG PwdChangePasswordA(const char* provider, HWND parent, DWORD reserved1, DWORD reserved2);
LONG VerifyScreenSavePwd(HWND window);
