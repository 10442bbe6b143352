// Serialises the temporary-file sequence with flock and removes what it made when a stop signal arrives.
#include "platform/temporary_files.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "platform/drive_map.h"
#include "platform/runtime_error.h"

namespace tk {
namespace {

// What the signal handler may remove. A slot is filled while `state` is kFilling and only read by
// the handler once it is kLive, so the handler never sees half a record; it turns live only once
// the call that makes its name has made it.
enum : int { kFree, kFilling, kLive };
struct Slot {
  std::atomic<int> state{kFree};
  int dirfd = -1;  // owned while not free
  bool folder = false;
  dev_t folderDev = 0;  // the folder holding the name
  ino_t folderIno = 0;
  dev_t dev = 0;  // what the call made at the name
  ino_t ino = 0;
  char name[NAME_MAX + 1] = {};
};
constexpr int kSlots = 8;
Slot slots[kSlots];

int scopeFd = -1;
std::string scopeRoot;

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kStopSignals) sigaddset(&set, sig);
  return set;
}

// Only async-signal-safe calls: fstatat, unlinkat, signal, raise. What stands at a name now may
// be another's, put there after the run's own was moved away: only the run's own goes.
void OnStopSignal(int sig) {
  const int saved = errno;
  for (bool folders : {false, true}) {
    for (int i = kSlots - 1; i >= 0; --i) {
      Slot& s = slots[i];
      if (s.state.load() != kLive || s.folder != folders) continue;
      struct stat st {};
      if (fstatat(s.dirfd, s.name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (st.st_dev != s.dev || st.st_ino != s.ino) continue;
      unlinkat(s.dirfd, s.name, folders ? AT_REMOVEDIR : 0);
    }
  }
  signal(sig, SIG_DFL);
  raise(sig);
  errno = saved;
}

void InstallStopHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : kStopSignals) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // a stop the parent asked us to ignore stays ignored
    struct sigaction act {};
    act.sa_handler = OnStopSignal;
    act.sa_mask = StopSignalSet();
    act.sa_flags = SA_RESTART;
    sigaction(sig, &act, nullptr);
  }
}

void Release(Slot& s) {
  const int fd = s.dirfd;
  s.state.store(kFree);
  close(fd);
}

constexpr std::chrono::milliseconds kLockWait{2000};
constexpr std::chrono::milliseconds kLockPoll{20};
constexpr const char* kBusy = "busy (another process holds its lock)";

MakingHook makingHook = nullptr;

// Waits up to kLockWait for the drive folder's lock, asking without blocking: a holder that
// never lets go (a run stopped by a debugger or SIGSTOP) must not keep this run from its window.
// False when the lock is still held at the end; a file system without locks is used unlocked,
// as before.
bool LockWithin(int fd) {
  const auto end = std::chrono::steady_clock::now() + kLockWait;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(kLockPoll);
  }
}

}  // namespace

TemporaryFileScope::TemporaryFileScope() {
  std::string root;
  const int fd = OpenDriveC(&root);
  if (!LockWithin(fd)) {
    close(fd);
    throw FileError(err::kPathFileAccessError, "Path/File access error: " + root + ": " + kBusy, EBUSY, root, kBusy);
  }
  InstallStopHandlers();
  scopeFd = fd;
  scopeRoot = root;
}

TemporaryFileScope::~TemporaryFileScope() {
  for (Slot& s : slots)
    if (s.state.load() == kLive) Release(s);
  const int fd = scopeFd;
  scopeFd = -1;
  flock(fd, LOCK_UN);
  close(fd);
}

int ScopedDriveC(std::string* rootPath) {
  if (scopeFd >= 0 && rootPath) *rootPath = scopeRoot;
  return scopeFd;
}

MakingNote::MakingNote(int dirfd, const std::string& name, bool folder) {
  if (scopeFd < 0 || name.size() > NAME_MAX) return;
  struct stat st {};
  if (fstat(dirfd, &st) != 0) return;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    Slot& s = slots[i];
    s.dirfd = fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    if (s.dirfd < 0) {
      s.state.store(kFree);
      return;
    }
    s.folder = folder;
    s.folderDev = st.st_dev;
    s.folderIno = st.st_ino;
    s.dev = 0;
    s.ino = 0;
    std::memcpy(s.name, name.c_str(), name.size() + 1);
    slot_ = i;
    const sigset_t stops = StopSignalSet();
    pthread_sigmask(SIG_BLOCK, &stops, &held_);
    if (makingHook) makingHook(dirfd, s.name, folder);
    return;
  }
}

MakingNote::~MakingNote() {
  if (slot_ < 0) return;
  const int saved = errno;
  if (slots[slot_].state.load() == kFilling) Release(slots[slot_]);
  pthread_sigmask(SIG_SETMASK, &held_, nullptr);  // a stop signal that came meanwhile lands here
  errno = saved;
}

void MakingNote::Made(dev_t dev, ino_t ino) {
  if (slot_ < 0) return;
  Slot& s = slots[slot_];
  s.dev = dev;
  s.ino = ino;
  s.state.store(kLive);
}

void NoteRemoved(int dirfd, const std::string& name) {
  if (scopeFd < 0) return;
  struct stat st {};
  if (fstat(dirfd, &st) != 0) return;
  for (Slot& s : slots) {
    if (s.state.load() == kLive && s.folderDev == st.st_dev && s.folderIno == st.st_ino && name == s.name) Release(s);
  }
}

void SetMakingHookForTests(MakingHook hook) { makingHook = hook; }

}  // namespace tk
