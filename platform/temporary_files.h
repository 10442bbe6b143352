// The temporary-file sequence on drive C:: one process of the user at a time, undone by a stop signal.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>

namespace tk {

// While one is open: the drive folder's descriptor is held under an exclusive flock (the
// constructor waits up to about two seconds while another process holds it), drive-C paths are
// resolved relative to that descriptor, and what the file statements make on drive C: is removed
// again (files first, then folders) when SIGTERM, SIGINT or SIGHUP ends the process, where it still
// stands at its name (another file or folder put there in its place stays); the signal then takes
// its default action, so the parent still sees it. Throws FileError when the drive folder cannot
// be opened, and FileError 75 (EBUSY, reason "busy (another process holds its lock)") when its
// lock is still held at the end of the wait.
class TemporaryFileScope {
 public:
  TemporaryFileScope();
  ~TemporaryFileScope();
  TemporaryFileScope(const TemporaryFileScope&) = delete;
  TemporaryFileScope& operator=(const TemporaryFileScope&) = delete;
};

// For the file statements. The open scope's drive descriptor and folder path, or -1.
int ScopedDriveC(std::string* rootPath);
// Told, just before the call that may make it, of a file or folder of that name in the folder
// `dirfd`. A stop signal removes it only once Made() has said that this call made it and only
// while what stands at the name is still that (device and inode); until the note ends, the stop
// signals wait on this thread, so that one arriving meanwhile finds the name either unknown or
// known with what was made. Does nothing outside a scope.
class MakingNote {
 public:
  MakingNote(int dirfd, const std::string& name, bool folder);
  ~MakingNote();
  MakingNote(const MakingNote&) = delete;
  MakingNote& operator=(const MakingNote&) = delete;

  // Whether a stop signal would remove what the call makes.
  bool Active() const { return slot_ >= 0; }
  // The call made it, and this is what it made.
  void Made(dev_t dev, ino_t ino);

 private:
  int slot_ = -1;
  sigset_t held_{};
};
// The name in that folder is gone; nothing is left to remove on a signal.
void NoteRemoved(int dirfd, const std::string& name);

// A test's seam: called inside a scope once a name about to be made is noted, before the call
// that makes it (to plant something at the name at that very moment; a stop signal raised there
// lands once the note ends). nullptr: none.
using MakingHook = void (*)(int dirfd, const char* name, bool folder);
void SetMakingHookForTests(MakingHook hook);

}  // namespace tk
