// The system folder (kernel32 GetSystemDirectoryA): where the platform keeps installed screen savers.
#pragma once

#include "platform/win32_types.h"

// The folder is $PANORAMA_SAVER_SYSTEM_DIR when that is set and not empty, else
// $HOME/.local/share/panorama-saver/system (the home folder from the password database when
// $HOME is empty). It is a POSIX path, not created here.
// As the system call does: when the path and its terminating null fit in size characters, copies
// them and returns the path's length; otherwise copies nothing and returns the size needed,
// null included. Returns 0 when no folder can be named.
UINT GetSystemDirectoryA(char* buffer, UINT size);
