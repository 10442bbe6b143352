// Maps the toolkit's drive paths ("C:\folder\file") onto a private folder of the user.
#pragma once

#include <string>

namespace tk {

// Environment setting that points drive C: elsewhere (tests use it).
inline constexpr const char* kDriveCSetting = "PANORAMA_SAVER_DRIVE_C";

// The folder that stands for "C:\": $PANORAMA_SAVER_DRIVE_C, else
// $XDG_RUNTIME_DIR/panorama-saver, else $HOME/.cache/panorama-saver. It is made
// with mode 0700 when missing; an existing one must be a real directory (not a
// link) owned by the user and writable by nobody else. Throws RuntimeError 76
// when it cannot be made, 75 when it is not safe.
std::string DriveCRoot();

// "C:\a\b" -> DriveCRoot() + "/a/b"; backslashes become '/'. A path without a
// drive letter is used as it stands (relative ones stay relative to the current
// directory). Empty paths, other drive letters, ".." components and embedded NUL
// characters throw RuntimeError 52 (bad file name).
std::string MapPath(const std::string& toolkitPath);

}  // namespace tk
