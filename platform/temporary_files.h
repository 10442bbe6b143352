// The temporary-file sequence on drive C:: one process of the user at a time, undone by a stop signal.
#pragma once

#include <string>

namespace tk {

// While one is open: the drive folder's descriptor is held under an exclusive flock (the
// constructor waits up to about two seconds while another process holds it), drive-C paths are
// resolved relative to that descriptor, and what the file statements make on drive C: is removed
// again (files first, then folders) when SIGTERM, SIGINT or SIGHUP ends the process; the signal
// then takes its default action, so the parent still sees it. Throws FileError when the drive
// folder cannot be opened, and FileError 75 (EBUSY, reason "busy (another process holds its
// lock)") when its lock is still held at the end of the wait.
class TemporaryFileScope {
 public:
  TemporaryFileScope();
  ~TemporaryFileScope();
  TemporaryFileScope(const TemporaryFileScope&) = delete;
  TemporaryFileScope& operator=(const TemporaryFileScope&) = delete;
};

// For the file statements. The open scope's drive descriptor and folder path, or -1.
int ScopedDriveC(std::string* rootPath);
// Notes, before the call that may make it, a file or folder of that name in the folder `dirfd`
// as this process's; returns a token, -1 outside a scope.
int NoteMaking(int dirfd, const std::string& name, bool folder);
// The call did not make it after all.
void NoteNotMade(int token);
// The name in that folder is gone; nothing is left to remove on a signal.
void NoteRemoved(int dirfd, const std::string& name);

// A test's seam: called inside a scope once a name about to be made is noted, before the call
// that makes it (to plant something at the name at that very moment). nullptr: none.
using MakingHook = void (*)(int dirfd, const char* name, bool folder);
void SetMakingHookForTests(MakingHook hook);

}  // namespace tk
