// The display-wide claim that lets only one full-screen run go on when several start at once.
#pragma once

#include <string>

#include "platform/win32_types.h"

// The name of the X selection that stands for a caption: "_" followed by the caption in upper
// case, every character other than an ASCII letter or digit written as "_".
std::string SingleInstanceSelectionName(const std::string& caption);

// Makes `owner` the owner of the caption's selection unless another window holds it; the test and
// the setting happen inside one server grab, so two runs can never both succeed. True when
// `owner` holds it afterwards (also when it already did); false when another window holds it.
// With no display there is no one to share it with: true. The server drops the claim when the
// owner window is destroyed, so the claim lasts exactly as long as the window.
bool ClaimSingleInstance(HWND owner, const std::string& caption);
