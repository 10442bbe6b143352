// Maps the toolkit's drive paths ("C:\folder\file") onto a private folder of the user.
#pragma once

#include <optional>
#include <string>

namespace tk {

// Environment setting that points drive C: elsewhere (tests use it).
inline constexpr const char* kDriveCSetting = "PANORAMA_SAVER_DRIVE_C";

// The folder that stands for "C:\": $PANORAMA_SAVER_DRIVE_C, else
// $XDG_RUNTIME_DIR/panorama-saver when $XDG_RUNTIME_DIR names an existing folder, else
// $HOME/.cache/panorama-saver (the home folder from the password database when $HOME is
// unset). It is made with mode 0700 when missing; an existing one must be a real directory
// (not a link) owned by the user and writable by nobody else. Throws FileError 76 when it
// cannot be made or named, 75 when it is not safe.
std::string DriveCRoot();

// The drive folder opened as a directory (O_DIRECTORY | O_NOFOLLOW, close-on-exec), with its
// owner and mode checked on the descriptor itself; the caller closes it. Throws as DriveCRoot.
// The folder's path goes to *rootPath when one is given.
int OpenDriveC(std::string* rootPath = nullptr);

// "C:\a\b" -> DriveCRoot() + "/a/b"; backslashes become '/'. A path without a
// drive letter is used as it stands (relative ones stay relative to the current
// directory). Empty paths, other drive letters, ".." components and embedded NUL
// characters throw RuntimeError 52 (bad file name).
std::string MapPath(const std::string& toolkitPath);

// The part of a drive-C path below the drive folder ("C:\a\b" -> "a/b", "C:\" -> ""), or
// nullopt for a path without a drive letter. Checks the path as MapPath does, without
// touching the drive folder.
std::optional<std::string> DriveCRelative(const std::string& toolkitPath);

}  // namespace tk
