// End-to-end test harness: process control, window inspection, screenshots and XTest input.
#include "tests/e2e/harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

// environ is the live environment of the test process; Start copies it as the base of every
// child's environment.
extern char** environ;

#ifndef PANO_SAVER_EXE
#error "PANO_SAVER_EXE must name the executable under test"
#endif

namespace e2e {

// Creates a private directory from the template with mkdtemp; if that fails, path stays empty, and
// the destructor checks for that before removing anything.
DriveFolder::DriveFolder() {
  char templ[] = "/tmp/e2e-drive-c-XXXXXX";
  if (mkdtemp(templ)) path = templ;
}

// Removes the whole tree recursively; the error_code overload keeps a failed removal from throwing
// out of a destructor.
DriveFolder::~DriveFolder() {
  std::error_code ec;
  if (!path.empty()) std::filesystem::remove_all(path, ec);
}

// The path is fixed at build time by the PANO_SAVER_EXE macro; the #error above stops the build
// when it is not defined.
const char* SaverPath() { return PANO_SAVER_EXE; }

namespace {

using Clock = std::chrono::steady_clock;
// Interval between checks in WaitForWindow and WaitUntil; a 1000 ms timeout gives about 100
// checks.
constexpr Millis kPollStep{10};

// Formats a window id or keysym for messages, e.g. 4194305 becomes "0x400001".
std::string Hex(unsigned long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%lx", v);
  return buf;
}

// Reads in binary so captured child output comes back byte for byte; an empty path, as before any
// Start, yields an empty string without opening anything.
std::string ReadWholeFile(const std::string& path) {
  if (path.empty()) return {};
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Example: a 5000-byte string with max 4000 becomes its first 4000 bytes followed by "...[1000
// more bytes]"; strings at or under max come back unchanged.
std::string Clip(const std::string& s, size_t max) {
  return s.size() <= max ? s : s.substr(0, max) + "...[" + std::to_string(s.size() - max) + " more bytes]";
}

// Returns an open fd of a fresh temporary file and its path.
int MakeTempFile(const char* stem, std::string* path) {
  // TMPDIR is used only when set and non-empty; otherwise the file goes under /tmp.
  const char* dir = std::getenv("TMPDIR");
  std::string templ = std::string(dir && *dir ? dir : "/tmp") + "/" + stem + "-XXXXXX";
  // mkostemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated buffer rather
  // than the string's own storage.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  // O_CLOEXEC keeps this fd out of later execs; the child gets the file through dup2 onto 1 or 2,
  // and the copy dup2 makes does not carry the flag.
  int fd = mkostemp(buf.data(), O_CLOEXEC);
  if (fd >= 0) *path = buf.data();
  return fd;
}

// Every descriptor above 2 closes at exec, so the child inherits no X connection or pipe of ours.
void MarkAllCloseOnExec() {
  // One call flags every fd from 3 upward; if the kernel refuses close_range, the loop sets the
  // flag fd by fd, up to 4095.
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  for (int fd = 3; fd < 4096; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Folds a wait status into one int: the exit code 0..255 for a normal exit, the negated signal
// number for a kill (SIGKILL gives -9), and -1000 for anything else.
int DecodeStatus(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return -WTERMSIG(st);
  return -1000;
}

void SleepFor(Millis m) { std::this_thread::sleep_for(m); }

// ---- Xlib error trapping: one handler per process, shared by every connection.
int g_x_error = 0;
// Keeps only the first error code since the last BeginTrap, so EndTrap reports the earliest
// failure; installing any handler keeps Xlib from exiting on an error.
int TrapHandler(Display*, XErrorEvent* e) {
  if (g_x_error == 0) g_x_error = e->error_code;
  return 0;
}

// A copy of a property value, so the Xlib buffer can be freed at once; bytes is filled for format
// 8, longs for format 32, and neither for format 16.
struct Property {
  Atom type = 0;
  int format = 0;
  std::vector<unsigned char> bytes;  // format 8
  std::vector<long> longs;           // format 32 (Xlib hands them out as longs)
};

// Caller traps errors; nullopt when the property is absent or the window is gone.
std::optional<Property> GetProperty(Display* dpy, Window w, Atom name) {
  // Both the result and the out-parameters start zeroed, so a failed call leaves nothing to free.
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Asks for up to 1 << 20 32-bit units from offset 0 of any type, with delete False, so reading
  // never removes the property.
  if (XGetWindowProperty(dpy, w, name, 0, 1 << 20, False, AnyPropertyType, &type, &format, &count, &after, &data) !=
      Success)
    return std::nullopt;
  // A type of None means the property is absent; any buffer Xlib still handed back is freed before
  // returning.
  if (type == None) {
    if (data) XFree(data);
    return std::nullopt;
  }
  Property p;
  p.type = type;
  p.format = format;
  // count is in items, not bytes, so for format 32 it is the number of longs to copy.
  if (format == 8) {
    p.bytes.assign(data, data + count);
  } else if (format == 32) {
    // For format 32 Xlib stores each item in a C long, which is 8 bytes on LP64, so the buffer
    // must be walked as longs and not as 32-bit ints.
    const long* l = reinterpret_cast<const long*>(data);
    p.longs.assign(l, l + count);
  }
  if (data) XFree(data);
  return p;
}

// Latin-1 bytes equal their code points, so bytes from 0x80 up become two-byte UTF-8: 0xE9 becomes
// 0xC3 0xA9, while ASCII passes through unchanged.
std::string Latin1ToUtf8(const std::vector<unsigned char>& in) {
  std::string out;
  for (unsigned char c : in) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Scales a masked channel of a pixel to 0..255.
uint8_t Channel(unsigned long pixel, unsigned long mask) {
  // A zero mask would make the shift loop below run forever and divide by zero, so it yields 0
  // first.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1UL) == 0) ++shift;
  // bits is the channel's maximum raw value once shifted down, e.g. 0x1F for a 5-bit field.
  unsigned long bits = mask >> shift;
  unsigned long v = (pixel & mask) >> shift;
  // Rounds to nearest: for mask 0xF800, shift is 11 and bits 31; a raw value of 16 gives (16 * 255
  // + 15) / 31 = 132, and 31 gives 255.
  return static_cast<uint8_t>((v * 255 + bits / 2) / bits);
}

}  // namespace

// =============================================================================================
// Process

StartGate::StartGate() {
  // On failure both ends become -1; Ready then reports it, and Open and the destructor skip the
  // closes.
  if (pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
}

// Opening before closing the read end releases any children still waiting, so a gate that goes out
// of scope never leaves them blocked.
StartGate::~StartGate() {
  Open();
  if (fds_[0] >= 0) close(fds_[0]);
}

::testing::AssertionResult StartGate::Ready() const {
  if (fds_[0] < 0) return ::testing::AssertionFailure() << "no pipe for the start gate";
  return ::testing::AssertionSuccess();
}

// Open can be called again: the write end is set to -1 after the first close.
void StartGate::Open() {
  // The waiting children read until end of file, which comes once no write end is left.
  if (fds_[1] >= 0) close(fds_[1]);
  fds_[1] = -1;
}

// Destroying a Process kills a child not yet reaped and deletes its capture files.
Process::~Process() { Reset(); }

// Delegates to move assignment, which runs Reset on this object and then takes over the other's
// pid, status, capture paths and setup callback.
Process::Process(Process&& other) noexcept { *this = std::move(other); }

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    Reset();
    // The source is left with pid -1 and empty paths, so its destructor neither kills the child
    // nor unlinks the files it handed over.
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
    out_path_ = std::exchange(other.out_path_, {});
    err_path_ = std::exchange(other.err_path_, {});
    child_setup_ = std::exchange(other.child_setup_, {});
  }
  return *this;
}

// Kills only a child whose status is not yet known; a reaped one is left alone. It then unlinks
// the capture files and clears pid and status so Start can run again; child_setup_ is kept.
void Process::Reset() {
  if (pid_ > 0 && !status_) Kill();
  if (!out_path_.empty()) unlink(out_path_.c_str());
  if (!err_path_.empty()) unlink(err_path_.c_str());
  pid_ = -1;
  status_.reset();
  out_path_.clear();
  err_path_.clear();
}

::testing::AssertionResult Process::Start(const std::string& path, const std::vector<std::string>& args,
                                          const EnvChanges& env, const StartGate* gate) {
  // A second Start without Reset is refused; after Reset or a move, pid_ is -1 again.
  if (pid_ > 0) return ::testing::AssertionFailure() << "process already started (pid " << pid_ << ")";

  // argv[0] is the path itself, followed by the caller's arguments.
  std::vector<std::string> argv_s{path};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  // env_map holds the current value of each name, and env_order the order in which names were
  // first seen, so the child gets the parent's order with new names appended.
  std::map<std::string, std::string> env_map;
  std::vector<std::string> env_order;
  for (char** e = environ; e && *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    std::string name = kv.substr(0, eq);
    if (!env_map.count(name)) env_order.push_back(name);
    // An entry with no '=' becomes a name with an empty value.
    env_map[name] = eq == std::string::npos ? "" : kv.substr(eq + 1);
  }
  // A set value adds or overrides the name; an unset one removes it, e.g. DISPLAY set to ":151"
  // replaces the inherited value and an unset HOME drops it.
  for (const EnvVar& v : env) {
    if (v.value) {
      if (!env_map.count(v.name)) env_order.push_back(v.name);
      env_map[v.name] = *v.value;
    } else {
      env_map.erase(v.name);
    }
  }
  std::vector<std::string> env_s;
  // Erased names are still listed in env_order; the count check skips them.
  for (const auto& name : env_order)
    if (env_map.count(name)) env_s.push_back(name + "=" + env_map[name]);
  // These pointers point into argv_s and env_s, which stay alive and unchanged until execve in the
  // child, because both live until this function returns.
  std::vector<char*> argv, envp;
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (auto& s : env_s) envp.push_back(s.data());
  envp.push_back(nullptr);

  int out_fd = MakeTempFile("e2e-stdout", &out_path_);
  int err_fd = MakeTempFile("e2e-stderr", &err_path_);
  // exec_pipe carries the child's errno when execve fails; its O_CLOEXEC closes the child's write
  // end on a successful exec, so the parent then reads end of file.
  int exec_pipe[2] = {-1, -1};
  if (out_fd < 0 || err_fd < 0 || pipe2(exec_pipe, O_CLOEXEC) != 0) {
    int e = errno;
    if (out_fd >= 0) close(out_fd);
    if (err_fd >= 0) close(err_fd);
    return ::testing::AssertionFailure() << "cannot prepare to run " << path << ": " << std::strerror(e);
  }

  // Flushes stdio before forking so output still buffered here is not written a second time by the
  // child.
  std::fflush(nullptr);
  // Taken before the fork so the child can tell whether the parent died before PR_SET_PDEATHSIG
  // took hold.
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    int e = errno;
    close(out_fd);
    close(err_fd);
    close(exec_pipe[0]);
    close(exec_pipe[1]);
    return ::testing::AssertionFailure() << "fork failed: " << std::strerror(e);
  }
  if (pid == 0) {
    // A crashed test must not leave a saver window behind for the next test to trip over.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent was already gone before prctl ran, the death signal will never come, so the
    // child leaves at once with 127.
    if (getppid() != parent) _exit(127);
    // stdin reads /dev/null, so the program under test never waits on the test's terminal.
    int in_fd = open("/dev/null", O_RDONLY);
    if (in_fd >= 0) dup2(in_fd, 0);
    // The dup2 copies lack close-on-exec and so survive the exec, even though out_fd and err_fd
    // carry the flag.
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    // Runs after the dup2 calls so fds 0 to 2 stay open across exec.
    MarkAllCloseOnExec();
    sigset_t none;
    sigemptyset(&none);
    // The signal mask is inherited through fork and exec; clearing it gives the program an empty
    // mask whatever the forking thread had blocked.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The setup callback runs in the child after redirection, and before the gate wait and the
    // exec.
    if (child_setup_) child_setup_();
    if (gate) {
      // The child's inherited copy of the write end must go, or the child itself would keep the
      // pipe open and never see end of file when the gate opens.
      if (gate->write_fd() >= 0) close(gate->write_fd());
      for (;;) {
        char c;
        // Reads until end of file (r == 0) or a real error; EINTR retries. Every child behind the
        // same gate is released when the last write end closes.
        ssize_t r = read(gate->read_fd(), &c, 1);
        if (r == 0 || (r < 0 && errno != EINTR)) break;
      }
    }
    // On success nothing below runs, and the O_CLOEXEC write end of exec_pipe closes.
    execve(argv[0], argv.data(), envp.data());
    int e = errno;
    if (!gate) {  // behind a gate no one reads the pipe any more
      // The errno goes to the parent, which is blocked reading exec_pipe.
      ssize_t ignored = write(exec_pipe[1], &e, sizeof e);
      (void)ignored;
    }
    // _exit, not exit, so the forked copy runs none of the parent's atexit handlers and flushes
    // none of its stdio buffers.
    _exit(127);
  }
  close(out_fd);
  close(err_fd);
  // The parent's write end must close, or the read below would never see end of file after a
  // successful exec.
  close(exec_pipe[1]);
  if (gate) {
    // The child execs only once the gate opens: waiting for it here would never end.
    close(exec_pipe[0]);
    pid_ = pid;
    return ::testing::AssertionSuccess() << "started " << path << " as pid " << pid_ << " behind a gate";
  }
  // A full sizeof(int) read means exec failed and this is its errno; a read of 0 means the pipe
  // closed at a successful exec.
  int child_errno = 0;
  ssize_t n;
  do {
    n = read(exec_pipe[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  close(exec_pipe[0]);
  pid_ = pid;
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    // Reaps the failed child, which exits with 127, so no zombie is left and status_ records the
    // exit.
    WaitExit(Millis(5000));
    return ::testing::AssertionFailure() << "cannot execute " << path << ": " << std::strerror(child_errno);
  }
  return ::testing::AssertionSuccess() << "started " << path << " as pid " << pid_;
}

// Polls waitpid with WNOHANG every 5 ms until the deadline; once status_ is known it is returned
// from cache without calling waitpid again. A zero timeout gives exactly one check.
std::optional<int> Process::WaitExit(Millis timeout) {
  if (status_ || pid_ <= 0) return status_;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = DecodeStatus(st);
      return status_;
    }
    // Any other error, such as the child having been reaped elsewhere, ends the wait with no
    // status.
    if (r < 0 && errno != EINTR) return std::nullopt;  // not our child any more; nothing to report
    if (Clock::now() >= deadline) return std::nullopt;
    SleepFor(Millis(5));
  }
}

// Non-blocking: false for a Process never started, and false once the child has been reaped.
bool Process::Running() { return pid_ > 0 && !WaitExit(Millis(0)); }

// The signal is sent only while the child is still unreaped, so the pid of a reaped child is never
// signalled.
bool Process::Signal(int sig) { return Running() && kill(pid_, sig) == 0; }

// SIGKILL then a blocking waitpid; SIGKILL cannot be caught, so the wait ends once the kernel has
// killed the child. An already-known status is returned without signalling.
std::optional<int> Process::Kill() {
  if (pid_ <= 0 || status_) return status_;
  kill(pid_, SIGKILL);
  int st = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &st, 0);
  } while (r < 0 && errno == EINTR);
  if (r == pid_) status_ = DecodeStatus(st);
  return status_;
}

std::string Process::Stdout() const { return ReadWholeFile(out_path_); }
std::string Process::Stderr() const { return ReadWholeFile(err_path_); }

// Builds a failure message with pid, status and both captured streams, each clipped to 4000 bytes.
std::string Process::Describe() const {
  std::ostringstream os;
  os << "pid " << pid_ << ", status ";
  if (status_)
    os << *status_;
  else
    os << "running";
  os << "\n--- stdout:\n" << Clip(Stdout(), 4000) << "\n--- stderr:\n" << Clip(Stderr(), 4000) << "\n---";
  return os.str();
}

ExtraServer::~ExtraServer() {
  // A killed server leaves its socket and lock behind and would use up the display numbers.
  if (server_.Signal(SIGTERM) && !server_.WaitExit(Millis(5000))) server_.Kill();
  if (!name_.empty()) {
    std::error_code ec;
    // For name ":151", substr(1) is "151", giving /tmp/.X11-unix/X151 and /tmp/.X151-lock.
    std::filesystem::remove("/tmp/.X11-unix/X" + name_.substr(1), ec);
    std::filesystem::remove("/tmp/.X" + name_.substr(1) + "-lock", ec);
  }
}

::testing::AssertionResult ExtraServer::Start(const std::string& screen, const std::vector<std::string>& extra) {
  // Tries display numbers 150 to 199 in turn, skipping any that already has a socket or a lock
  // file.
  for (int n = 150; n < 200; ++n) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    if (std::filesystem::exists(socket) || std::filesystem::exists(lock)) continue;
    const std::string name = ":" + std::to_string(n);
    // -noreset keeps the server from resetting when its last client leaves; -nolisten tcp leaves
    // only the unix socket that the loop below waits for.
    std::vector<std::string> args = {name, "-screen", "0", screen, "-dpi", "96", "-noreset", "-nolisten", "tcp"};
    args.insert(args.end(), extra.begin(), extra.end());
    // Started without a gate, so a missing or unrunnable Xvfb is reported at once.
    auto started = server_.Start("/usr/bin/Xvfb", args);
    if (!started) return started;
    // The socket appears once Xvfb accepts connections; up to 20 s is allowed for that.
    const auto deadline = Clock::now() + Millis(20000);
    while (Clock::now() < deadline) {
      if (!server_.Running()) break;  // lost a race for the number: try the next one
      if (std::filesystem::exists(socket)) {
        name_ = name;
        return ::testing::AssertionSuccess() << "Xvfb on " << name;
      }
      SleepFor(Millis(20));
    }
    if (server_.Running()) return ::testing::AssertionFailure() << "Xvfb " << name << " made no socket";
    // Assigning a fresh Process runs Reset on the exited server, deleting its capture files before
    // the next number is tried.
    server_ = Process();
  }
  return ::testing::AssertionFailure() << "no free display number between 150 and 199";
}

// Records the previous DISPLAY, or that there was none, so the destructor can restore it exactly;
// processes started and XSessions built meanwhile read the new value.
DisplayOverride::DisplayOverride(const std::string& name) {
  if (const char* old = getenv("DISPLAY")) old_ = old;
  setenv("DISPLAY", name.c_str(), 1);
}

DisplayOverride::~DisplayOverride() {
  if (old_)
    setenv("DISPLAY", old_->c_str(), 1);
  else
    unsetenv("DISPLAY");
}

// =============================================================================================
// Colours and images

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  char buf[16];
  // E.g. Rgb{255, 128, 0} prints as "#ff8000".
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
  return os << buf;
}

std::ostream& operator<<(std::ostream& os, const Rect& r) {
  // X geometry notation: a 640 by 480 rectangle at 10,20 prints as "640x480+10+20".
  return os << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

Rgb RgbOf(uint32_t v) {
  // Reads 0x00RRGGBB; the top byte is dropped, e.g. 0xff8000 gives {255, 128, 0}.
  return Rgb{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

bool Near(Rgb a, Rgb b, int tolerance) {
  // The tolerance applies to each channel alone: {100,100,100} and {104,96,100} are near at
  // tolerance 4 but not at 3.
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

Rgb Image::At(int x, int y) const {
  // Coordinates outside the image give a default Rgb instead of reading out of bounds; pixels are
  // stored row by row, at index y * w + x.
  if (x < 0 || y < 0 || x >= w || y >= h) return Rgb{};
  return RgbOf(rgb[static_cast<size_t>(y) * w + x]);
}

size_t Image::CountIf(const std::function<bool(Rgb)>& pred) const {
  size_t n = 0;
  for (uint32_t v : rgb)
    if (pred(RgbOf(v))) ++n;
  return n;
}

bool Image::MostlyBlack() const {
  // True only when more than half of the pixels have every channel below 16; exactly half is not
  // enough.
  return CountIf([](Rgb c) { return c.r < 16 && c.g < 16 && c.b < 16; }) > rgb.size() / 2;
}

bool Image::ShowsAPicture() const {
  // An empty or mostly black image never counts as a picture.
  if (rgb.empty() || MostlyBlack()) return false;
  // A background fills the corners and the middle alike; one of them holds its colour.
  for (size_t i : {size_t{0}, static_cast<size_t>(w - 1), rgb.size() / 2 + w / 2, rgb.size() - w, rgb.size() - 1}) {
    const uint32_t colour = rgb[i];
    // Each sample is counted over the whole image, so one colour covering more than half of it
    // rejects the image.
    if (static_cast<size_t>(std::count(rgb.begin(), rgb.end(), colour)) > rgb.size() / 2) return false;
  }
  return true;
}

// Writes a binary P6 PPM: a header, then three bytes R, G, B per pixel, rows top to bottom; false
// when the file cannot be opened or any write failed.
bool Image::SavePpm(const std::string& path) const {
  std::ofstream out(path, std::ios::binary);
  if (!out) return false;
  out << "P6\n" << w << " " << h << "\n255\n";
  for (uint32_t v : rgb) {
    const char px[3] = {static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
    out.write(px, 3);
  }
  return static_cast<bool>(out);
}

// =============================================================================================
// XSession

XSession::XSession() {
  // The constructor never throws: each problem is stored in open_failure_, which Connected
  // reports.
  const char* name = std::getenv("DISPLAY");
  display_name_ = name ? name : "";
  if (display_name_.empty()) {
    open_failure_ = "DISPLAY is not set; the end-to-end tests need an X server (Xvfb)";
    return;
  }
  dpy_ = XOpenDisplay(display_name_.c_str());
  if (!dpy_) {
    open_failure_ = "cannot open X display '" + display_name_ + "'";
    return;
  }
  // Installs the shared TrapHandler for the whole process; errors outside a BeginTrap/EndTrap pair
  // also land in g_x_error until the next BeginTrap clears it.
  XSetErrorHandler(TrapHandler);
  root_ = DefaultRootWindow(dpy_);
  // Screen size is read once here; Screenshot's bounds check and StackingTopIs use these values.
  screen_w_ = DisplayWidth(dpy_, DefaultScreen(dpy_));
  screen_h_ = DisplayHeight(dpy_, DefaultScreen(dpy_));
  int ev = 0, err = 0, major = 0, minor = 0;
  // XTest is needed for faked input and XFixes for the cursor image; only the first missing
  // extension is reported, and the display stays open either way.
  if (!XTestQueryExtension(dpy_, &ev, &err, &major, &minor))
    open_failure_ = "X display '" + display_name_ + "' lacks the XTEST extension";
  else if (!XFixesQueryExtension(dpy_, &ev, &err))
    open_failure_ = "X display '" + display_name_ + "' lacks the XFIXES extension";
}

XSession::~XSession() {
  if (dpy_) XCloseDisplay(dpy_);
}

::testing::AssertionResult XSession::Connected() const {
  if (dpy_ && open_failure_.empty())
    return ::testing::AssertionSuccess() << "connected to '" << display_name_ << "'";
  return ::testing::AssertionFailure() << open_failure_;
}

// Stores the reason in last_failure_ and returns false, so callers can write return Fail(...).
bool XSession::Fail(const std::string& why) {
  last_failure_ = why;
  return false;
}

// The first XSync makes the server process all earlier requests, so their errors are not charged
// to the section being trapped; the code is cleared after that.
void XSession::BeginTrap() {
  XSync(dpy_, False);
  g_x_error = 0;
}

// XSync forces replies to every request since BeginTrap, so their errors have arrived before
// g_x_error is read; the code is cleared again for the next trap.
bool XSession::EndTrap(const std::string& what) {
  XSync(dpy_, False);
  if (g_x_error == 0) return true;
  char text[256] = {};
  XGetErrorText(dpy_, g_x_error, text, sizeof text);
  g_x_error = 0;
  return Fail(what + ": X error " + text);
}

// only_if_exists is False, so the atom is created on the server when it does not yet exist.
WindowId XSession::InternAtom(const char* name) { return XInternAtom(dpy_, name, False); }

// Prefers _NET_WM_NAME of type UTF8_STRING and falls back to WM_NAME, converted by its type; both
// are read in one trap, so a vanished window gives nullopt.
std::optional<std::string> XSession::Title(WindowId w) {
  if (!dpy_) return std::nullopt;
  BeginTrap();
  auto net = GetProperty(dpy_, w, InternAtom("_NET_WM_NAME"));
  auto old = GetProperty(dpy_, w, XA_WM_NAME);
  if (!EndTrap("reading the title of window " + Hex(w))) return std::nullopt;
  const Atom utf8 = InternAtom("UTF8_STRING");
  // UTF-8 bytes are returned as they are.
  if (net && net->format == 8 && net->type == utf8) return std::string(net->bytes.begin(), net->bytes.end());
  if (!old || old->format != 8) return std::nullopt;
  if (old->type == XA_STRING) return Latin1ToUtf8(old->bytes);
  if (old->type == utf8) return std::string(old->bytes.begin(), old->bytes.end());
  // COMPOUND_TEXT and the like: let Xlib convert.
  XTextProperty tp{};
  tp.value = old->bytes.data();
  tp.encoding = old->type;
  tp.format = 8;
  tp.nitems = old->bytes.size();
  char** list = nullptr;
  int count = 0;
  std::optional<std::string> result;
  // Xutf8TextPropertyToTextList returns negative codes on failure and Success or a count of
  // unconvertible characters otherwise, hence >= Success; only the first string is kept.
  if (Xutf8TextPropertyToTextList(dpy_, &tp, &list, &count) >= Success && count > 0 && list) result = list[0];
  if (list) XFreeStringList(list);
  return result;
}

// XQueryTree lists children in stacking order, bottom-most first; StackingTopIs walks this list in
// reverse for that reason.
std::optional<std::vector<WindowId>> XSession::Children(WindowId w) {
  if (!dpy_) return std::nullopt;
  Window root_ret = 0, parent = 0;
  Window* kids = nullptr;
  unsigned n = 0;
  BeginTrap();
  Status ok = XQueryTree(dpy_, w, &root_ret, &parent, &kids, &n);
  // EndTrap sets last_failure_ on an X error; the Fail below covers the case of XQueryTree failing
  // without one.
  bool clean = EndTrap("listing the children of window " + Hex(w));
  std::vector<WindowId> out;
  if (ok && kids) out.assign(kids, kids + n);
  if (kids) XFree(kids);
  if (!ok || !clean) {
    if (clean) Fail("XQueryTree failed on window " + Hex(w));
    return std::nullopt;
  }
  return out;
}

// Breadth-first search from frame for the first window carrying WM_STATE, the property window
// managers put on client windows; frame itself comes back when none has it, and at once when frame
// carries it.
WindowId XSession::ClientIn(WindowId frame) {
  const Atom wm_state = InternAtom("WM_STATE");
  std::vector<WindowId> queue{frame};
  for (size_t i = 0; i < queue.size(); ++i) {
    BeginTrap();
    auto p = GetProperty(dpy_, queue[i], wm_state);
    // A window destroyed during the search is skipped, and its children are never queued.
    if (!EndTrap("reading WM_STATE")) continue;  // gone meanwhile
    if (p) return queue[i];
    // When listing fails, the window adds no children to the queue.
    for (WindowId c : Children(queue[i]).value_or(std::vector<WindowId>{})) queue.push_back(c);
  }
  return frame;
}

// Maps each child of the root to its client window and keeps exact title matches; several can
// match, and they come back in stacking order, bottom first.
std::vector<WindowId> XSession::TopLevelsWithTitle(const std::string& title) {
  std::vector<WindowId> found;
  auto kids = Children(root_);
  if (!kids) return found;
  for (WindowId child : *kids) {
    const WindowId w = ClientIn(child);
    auto t = Title(w);  // a window may vanish while we look; it simply does not count
    if (t && *t == title) found.push_back(w);
  }
  return found;
}

// Returns the bottom-most match; 0 and a last_failure_ message when there is none.
WindowId XSession::FindTopLevelByTitle(const std::string& title) {
  auto found = TopLevelsWithTitle(title);
  if (found.empty()) {
    Fail("no top-level window titled \"" + title + "\"");
    return 0;
  }
  return found.front();
}

// Rescans every 10 ms; seen records whether a matching window ever appeared, which chooses between
// the two failure messages.
WindowId XSession::WaitForWindow(const std::string& title, Millis timeout, bool mustBeViewable) {
  const auto deadline = Clock::now() + timeout;
  bool seen = false;
  for (;;) {
    for (WindowId w : TopLevelsWithTitle(title)) {
      seen = true;
      if (!mustBeViewable || Viewable(w).value_or(false)) return w;
    }
    // The deadline is checked after a scan, so a zero timeout still scans once.
    if (Clock::now() >= deadline) break;
    SleepFor(kPollStep);
  }
  Fail(std::string(seen ? "a window titled \"" + title + "\" exists but did not become viewable"
                        : "no window titled \"" + title + "\" appeared") +
       " within " + std::to_string(timeout.count()) + " ms");
  return 0;
}

// The position is translated to root coordinates, so a reparented client gets its absolute place
// and not its offset in the frame; width and height exclude the border.
std::optional<Rect> XSession::WindowGeometry(WindowId w) {
  if (!dpy_) return std::nullopt;
  XWindowAttributes a{};
  int rx = 0, ry = 0;
  Window child = 0;
  BeginTrap();
  Status ok = XGetWindowAttributes(dpy_, w, &a);
  // Translation only runs when the attributes were read.
  if (ok) XTranslateCoordinates(dpy_, w, root_, 0, 0, &rx, &ry, &child);
  if (!EndTrap("reading the geometry of window " + Hex(w)) || !ok) return std::nullopt;
  return Rect{rx, ry, a.width, a.height};
}

// Climbs parents until the one whose parent is the root, which is the frame under a reparenting
// window manager or w itself otherwise; 0 on any error, including when called on the root.
WindowId XSession::FrameOf(WindowId w) {
  for (;;) {
    Window root_ret = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    BeginTrap();
    const Status ok = XQueryTree(dpy_, w, &root_ret, &parent, &kids, &n);
    const bool clean = EndTrap("finding the frame of window " + Hex(w));
    if (kids) XFree(kids);
    if (!ok || !clean) return 0;
    if (parent == root_) return w;
    w = parent;
  }
}

// IsViewable needs the window and all its ancestors mapped; a mapped window under an unmapped
// frame reports false.
std::optional<bool> XSession::Viewable(WindowId w) {
  if (!dpy_) return std::nullopt;
  XWindowAttributes a{};
  BeginTrap();
  Status ok = XGetWindowAttributes(dpy_, w, &a);
  if (!EndTrap("reading the attributes of window " + Hex(w)) || !ok) return std::nullopt;
  return a.map_state == IsViewable;
}

// Override-redirect windows are placed without the window manager's involvement.
std::optional<bool> XSession::IsOverrideRedirect(WindowId w) {
  if (!dpy_) return std::nullopt;
  XWindowAttributes a{};
  BeginTrap();
  Status ok = XGetWindowAttributes(dpy_, w, &a);
  if (!EndTrap("reading the attributes of window " + Hex(w)) || !ok) return std::nullopt;
  return a.override_redirect != 0;
}

// Returns the names of the atoms in _NET_WM_STATE; an absent property gives an empty list, and
// names are looked up inside the same trap, so a bad atom fails the whole call.
std::optional<std::vector<std::string>> XSession::WmStateAtoms(WindowId w) {
  if (!dpy_) return std::nullopt;
  BeginTrap();
  auto p = GetProperty(dpy_, w, InternAtom("_NET_WM_STATE"));
  std::vector<std::string> names;
  if (p && p->format == 32) {
    for (long a : p->longs) {
      char* s = XGetAtomName(dpy_, static_cast<Atom>(a));
      names.push_back(s ? s : "?");
      if (s) XFree(s);
    }
  }
  if (!EndTrap("reading _NET_WM_STATE of window " + Hex(w))) return std::nullopt;
  return names;
}

::testing::AssertionResult XSession::MotifHasNoDecorations(WindowId w) {
  if (!dpy_) return ::testing::AssertionFailure() << open_failure_;
  // The hints are five longs: flags, functions, decorations, input mode, status; the checks read
  // item 0 and item 2.
  const Atom motif = InternAtom("_MOTIF_WM_HINTS");
  BeginTrap();
  auto p = GetProperty(dpy_, w, motif);
  if (!EndTrap("reading _MOTIF_WM_HINTS")) return ::testing::AssertionFailure() << last_failure_;
  if (!p) return ::testing::AssertionFailure() << "window " << Hex(w) << " has no _MOTIF_WM_HINTS";
  // Fewer than 3 items cannot hold the decorations field.
  if (p->format != 32 || p->longs.size() < 3)
    return ::testing::AssertionFailure() << "_MOTIF_WM_HINTS of window " << Hex(w) << " is malformed (format "
                                         << p->format << ", " << p->longs.size() << " items)";
  // Bit 1 of flags says the decorations field is present; without it a zero decorations value
  // means nothing.
  constexpr long kDecorationsFlag = 1L << 1;
  const long flags = p->longs[0], decorations = p->longs[2];
  if (!(flags & kDecorationsFlag))
    return ::testing::AssertionFailure() << "_MOTIF_WM_HINTS of window " << Hex(w)
                                         << " does not set the decorations field (flags " << flags << ")";
  if (decorations != 0)
    return ::testing::AssertionFailure() << "_MOTIF_WM_HINTS of window " << Hex(w) << " asks for decorations "
                                         << decorations;
  return ::testing::AssertionSuccess() << "window " << Hex(w) << " asks for no decorations";
}

::testing::AssertionResult XSession::OwnedBy(WindowId w, pid_t pid) {
  if (!dpy_) return ::testing::AssertionFailure() << open_failure_;
  BeginTrap();
  auto owner = GetProperty(dpy_, w, InternAtom("_NET_WM_PID"));
  auto machine = GetProperty(dpy_, w, XA_WM_CLIENT_MACHINE);
  if (!EndTrap("reading the owner of window " + Hex(w))) return ::testing::AssertionFailure() << last_failure_;
  // Needs exactly one CARDINAL of format 32.
  if (!owner || owner->type != XA_CARDINAL || owner->format != 32 || owner->longs.size() != 1)
    return ::testing::AssertionFailure() << "window " << Hex(w) << " has no _NET_WM_PID of one CARDINAL";
  if (owner->longs[0] != static_cast<long>(pid))
    return ::testing::AssertionFailure() << "_NET_WM_PID of window " << Hex(w) << " is " << owner->longs[0]
                                         << ", not " << pid;
  char host[256] = {};
  // Passing size - 1 keeps the zeroed last byte as a terminator even when a long name is
  // truncated.
  if (gethostname(host, sizeof host - 1) != 0) return ::testing::AssertionFailure() << "gethostname failed";
  if (!machine || machine->type != XA_STRING || machine->format != 8)
    return ::testing::AssertionFailure() << "window " << Hex(w) << " has no WM_CLIENT_MACHINE of type STRING";
  // The property bytes are compared with the local host name as a whole string.
  const std::string named(machine->bytes.begin(), machine->bytes.end());
  if (named != host)
    return ::testing::AssertionFailure() << "WM_CLIENT_MACHINE of window " << Hex(w) << " is \"" << named
                                         << "\", not \"" << host << "\"";
  return ::testing::AssertionSuccess() << "window " << Hex(w) << " is owned by process " << pid << " on " << host;
}

::testing::AssertionResult XSession::StackingTopIs(WindowId client) {
  // Compares the client's frame with the topmost viewable on-screen child of the root, checking
  // children from the top of the stack down.
  const WindowId w = FrameOf(client);
  auto kids = Children(root_);
  if (!kids) return ::testing::AssertionFailure() << last_failure_;
  for (auto it = kids->rbegin(); it != kids->rend(); ++it) {
    if (!Viewable(*it).value_or(false)) continue;
    // A window manager keeps helper windows mapped off the screen, where they cover nothing.
    const Rect g = WindowGeometry(*it).value_or(Rect{});
    // On a 1024x768 screen, a window at x = -200 with width 200 ends at 0 and is skipped, as is
    // one at x = 1024; missing geometry gives a zero Rect, which is skipped too.
    if (g.x + g.width <= 0 || g.y + g.height <= 0 || g.x >= screen_w_ || g.y >= screen_h_) continue;
    if (*it == w) return ::testing::AssertionSuccess() << "window " << Hex(w) << " is the topmost viewable window";
    return ::testing::AssertionFailure() << "topmost viewable window is " << Hex(*it) << " (\""
                                         << Title(*it).value_or("") << "\"), not " << Hex(w);
  }
  return ::testing::AssertionFailure() << "no viewable top-level window at all (looked for " << Hex(w) << ")";
}

// Follows the EWMH check: the root's property names a window whose own property must name itself;
// that window's title is the manager's name, or "" when untitled.
std::optional<std::string> XSession::WindowManagerName() {
  if (!dpy_) return std::nullopt;
  const Atom check = InternAtom("_NET_SUPPORTING_WM_CHECK");
  // Gives 0 when the property is missing, malformed or unreadable.
  auto pointee = [&](Window w) -> Window {
    BeginTrap();
    auto p = GetProperty(dpy_, w, check);
    if (!EndTrap("reading _NET_SUPPORTING_WM_CHECK") || !p || p->format != 32 || p->longs.empty()) return 0;
    return static_cast<Window>(p->longs[0]);
  };
  // A manager that has gone leaves the property on the root naming a window that is gone too.
  const Window child = pointee(root_);
  if (child == 0 || pointee(child) != child) return std::nullopt;
  return Title(child).value_or("");
}

::testing::AssertionResult XSession::RequestActivation(WindowId w) {
  if (!dpy_) return ::testing::AssertionFailure() << open_failure_;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = InternAtom("_NET_ACTIVE_WINDOW");
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 2;  // the request comes from a pager
  // CurrentTime serves as the timestamp of the request.
  ev.xclient.data.l[1] = CurrentTime;
  BeginTrap();
  // Sent to the root with the substructure masks, the way EWMH requests reach the window manager;
  // success only means the message was delivered, not that the window was activated.
  XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  if (!EndTrap("asking to activate window " + Hex(w))) return ::testing::AssertionFailure() << last_failure_;
  return ::testing::AssertionSuccess() << "asked the window manager to activate " << Hex(w);
}

// Returns what XGetInputFocus reports, which can be the special values None or PointerRoot as well
// as a window; no trap is set.
WindowId XSession::FocusedWindow() {
  if (!dpy_) return 0;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy_, &focus, &revert);
  return focus;
}

std::optional<Image> XSession::Screenshot(int x, int y, int w, int h) {
  if (!dpy_) return std::nullopt;
  // The region must lie wholly inside the screen, e.g. on 1024x768 a width of 100 at x = 930 is
  // refused.
  if (w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > screen_w_ || y + h > screen_h_) {
    std::ostringstream os;
    os << "screenshot region " << Rect{x, y, w, h} << " is not within the " << screen_w_ << "x" << screen_h_
       << " screen";
    Fail(os.str());
    return std::nullopt;
  }
  BeginTrap();
  // Reads the root window, which holds whatever is visible on screen in the region, whichever
  // windows draw it.
  XImage* img = XGetImage(dpy_, root_, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  bool clean = EndTrap("XGetImage of the root window");
  if (!img || !clean) {
    if (img) XDestroyImage(img);
    if (clean) Fail("XGetImage of the root window returned nothing");
    return std::nullopt;
  }
  Image out;
  out.w = w;
  out.h = h;
  out.rgb.resize(static_cast<size_t>(w) * h);
  // Fast path for 32-bit little-endian 0xRRGGBB pixels: a copy with the top byte masked off. Any
  // other layout goes through XGetPixel and Channel, e.g. a 16-bit 5-6-5 visual.
  const bool direct = img->bits_per_pixel == 32 && img->red_mask == 0xff0000 && img->green_mask == 0xff00 &&
                      img->blue_mask == 0xff && img->byte_order == LSBFirst;
  for (int row = 0; row < h; ++row) {
    uint32_t* dst = out.rgb.data() + static_cast<size_t>(row) * w;
    if (direct) {
      // Each row starts at row * bytes_per_line, since rows can be padded beyond w * 4 bytes.
      const auto* src = reinterpret_cast<const uint32_t*>(img->data + static_cast<size_t>(row) * img->bytes_per_line);
      for (int col = 0; col < w; ++col) dst[col] = src[col] & 0xffffff;
    } else {
      for (int col = 0; col < w; ++col) {
        unsigned long p = XGetPixel(img, col, row);
        dst[col] = (uint32_t{Channel(p, img->red_mask)} << 16) | (uint32_t{Channel(p, img->green_mask)} << 8) |
                   Channel(p, img->blue_mask);
      }
    }
  }
  XDestroyImage(img);
  return out;
}

::testing::AssertionResult XSession::WaitUntil(const std::function<bool()>& pred, Millis timeout,
                                               const std::string& what) {
  // Checks pred every 10 ms until it holds or the deadline passes; pred may run many times, so it
  // should have no side effects a test relies on.
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (pred()) return ::testing::AssertionSuccess() << what << " holds";
    if (Clock::now() >= deadline) break;
    SleepFor(kPollStep);
  }
  // One last check after the deadline, so a condition that became true during the final sleep
  // still counts.
  if (pred()) return ::testing::AssertionSuccess() << what << " holds";
  return ::testing::AssertionFailure() << "timed out after " << timeout.count() << " ms waiting for " << what;
}

::testing::AssertionResult XSession::WaitUntilStable(int x, int y, int w, int h, Millis quiet, Millis timeout) {
  // Succeeds when two screenshots taken quiet apart are identical; the deadline is checked only
  // after a comparison, so with quiet 500 and timeout 2000 about four comparisons run.
  const auto deadline = Clock::now() + timeout;
  auto before = Screenshot(x, y, w, h);
  if (!before) return ::testing::AssertionFailure() << last_failure_;
  for (;;) {
    SleepFor(quiet);
    auto now = Screenshot(x, y, w, h);
    if (!now) return ::testing::AssertionFailure() << last_failure_;
    if (now->rgb == before->rgb) return ::testing::AssertionSuccess() << "region " << Rect{x, y, w, h} << " is still";
    if (Clock::now() >= deadline)
      return ::testing::AssertionFailure() << "region " << Rect{x, y, w, h} << " kept changing for "
                                           << timeout.count() << " ms";
    // Each new shot is compared with the one just before it, not with the first, so a slow change
    // followed by stillness still succeeds.
    before = std::move(now);
  }
}

::testing::AssertionResult XSession::CursorIsInvisible() {
  if (!dpy_) return ::testing::AssertionFailure() << open_failure_;
  // XFixes hands back the current cursor as ARGB, with alpha in bits 24 to 31 of each pixel; any
  // pixel with non-zero alpha counts as visible.
  XFixesCursorImage* c = XFixesGetCursorImage(dpy_);
  if (!c) return ::testing::AssertionFailure() << "XFixesGetCursorImage returned nothing";
  const size_t n = static_cast<size_t>(c->width) * c->height;
  size_t opaque = 0;
  for (size_t i = 0; i < n; ++i)
    if ((c->pixels[i] >> 24) & 0xff) ++opaque;
  // Width and height are copied out before XFree releases the image.
  const unsigned width = c->width, height = c->height;
  XFree(c);
  if (opaque == 0)
    return ::testing::AssertionSuccess() << "cursor image " << width << "x" << height << " is fully transparent";
  return ::testing::AssertionFailure() << "cursor image " << width << "x" << height << " has " << opaque
                                       << " visible pixels";
}

std::optional<std::pair<int, int>> XSession::PointerPosition() {
  if (!dpy_) return std::nullopt;
  Window r = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  // Coordinates are relative to the root; XQueryPointer returns false when the pointer is on
  // another screen.
  if (!XQueryPointer(dpy_, root_, &r, &child, &rx, &ry, &wx, &wy, &mask)) return std::nullopt;
  return std::make_pair(rx, ry);
}

::testing::AssertionResult XSession::PressKey(KeySymbol keysym) {
  if (!dpy_) return ::testing::AssertionFailure() << open_failure_;
  // NoSymbol "maps" to any keycode with an empty slot, so it must be refused by name.
  KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(dpy_, keysym);
  const char* name = XKeysymToString(keysym);
  // Keycode 0 means the keysym is not in the current keymap.
  if (code == 0)
    return ::testing::AssertionFailure() << "no keycode for keysym " << (name ? name : Hex(keysym).c_str());
  BeginTrap();
  // Press and release go back to back with CurrentTime, so there is no delay between them.
  XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
  XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
  if (!EndTrap("XTest key event")) return ::testing::AssertionFailure() << last_failure_;
  return ::testing::AssertionSuccess() << "pressed " << (name ? name : Hex(keysym).c_str());
}

::testing::AssertionResult XSession::MovePointer(int x, int y) {
  if (!dpy_) return ::testing::AssertionFailure() << open_failure_;
  BeginTrap();
  // An absolute move on the default screen, in root coordinates.
  XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), x, y, CurrentTime);
  if (!EndTrap("XTest motion event")) return ::testing::AssertionFailure() << last_failure_;
  return ::testing::AssertionSuccess() << "moved the pointer to " << x << "," << y;
}

::testing::AssertionResult XSession::Wheel(WheelDirection direction) {
  if (!dpy_) return ::testing::AssertionFailure() << open_failure_;
  // Core buttons 4 and 5 are wheel up and down by convention; each call is one notch.
  const unsigned button = direction == WheelDirection::Up ? 4 : 5;
  BeginTrap();
  XTestFakeButtonEvent(dpy_, button, True, CurrentTime);
  XTestFakeButtonEvent(dpy_, button, False, CurrentTime);
  if (!EndTrap("XTest button event")) return ::testing::AssertionFailure() << last_failure_;
  return ::testing::AssertionSuccess() << "clicked button " << button;
}

::testing::AssertionResult XSession::SetFocus(WindowId w) {
  if (!dpy_) return ::testing::AssertionFailure() << open_failure_;
  BeginTrap();
  // RevertToParent moves focus to the parent if w later becomes unviewable.
  XSetInputFocus(dpy_, w, RevertToParent, CurrentTime);
  if (!EndTrap("focusing window " + Hex(w))) return ::testing::AssertionFailure() << last_failure_;
  return ::testing::AssertionSuccess() << "focused window " << Hex(w);
}

// =============================================================================================
// OtherClient: the child side

namespace {

// Loops over partial sends; MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE, and
// the child then exits with 4.
void SendLine(int fd, const std::string& line) {
  std::string s = line + "\n";
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(4);  // the test is gone
    off += static_cast<size_t>(n);
  }
}

// The child ignores X errors, so a request on an unmapped or destroyed window does not end it.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }
// A lost server connection ends the child with 3, since Xlib would exit after this handler returns
// anyway.
int DieOnIoError(Display*) { _exit(3); }

// Reports what the window receives; returns true for the MapNotify of our window.
bool ReportEvent(int fd, Window win, const XEvent& ev) {
  // Sends one line to the test for each input or focus event; the test waits for these exact
  // strings in WaitForReport.
  switch (ev.type) {
    case KeyPress: {
      XKeyEvent k = ev.xkey;
      // Index 0 is the keycode's unshifted keysym, so Shift+a still reports "key a".
      const char* name = XKeysymToString(XLookupKeysym(&k, 0));
      SendLine(fd, std::string("key ") + (name ? name : "?"));
      return false;
    }
    case ButtonPress:
      SendLine(fd, "button " + std::to_string(ev.xbutton.button));
      return false;
    case MotionNotify:
      SendLine(fd, "motion " + std::to_string(ev.xmotion.x_root) + " " + std::to_string(ev.xmotion.y_root));
      return false;
    case FocusIn:
      SendLine(fd, "focusin");
      return false;
    case FocusOut:
      SendLine(fd, "focusout");
      return false;
    case MapNotify:
      // StructureNotifyMask on win delivers its own MapNotify; only that one ends MapAndWait.
      return ev.xmap.window == win;
    default:
      return false;
  }
}

// Blocks until the server confirms the map; events arriving meanwhile are reported, not dropped.
// The window is then cleared to its background colour.
void MapAndWait(Display* dpy, int fd, Window win) {
  XMapRaised(dpy, win);
  XEvent ev;
  do {
    XNextEvent(dpy, &ev);
  } while (!ReportEvent(fd, win, ev));
  XClearWindow(dpy, win);
}

// Runs in the forked child on fd 3 with its own display connection. It writes "window <id>", event
// lines, "ok <c>" and "error ..." lines, and reads one-byte commands: f, m, u, d.
[[noreturn]] void RunOtherClient(const OtherClientOptions& o, int fd) {
  XSetErrorHandler(IgnoreXError);
  XSetIOErrorHandler(DieOnIoError);
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    SendLine(fd, "error cannot open the display");
    _exit(2);
  }
  const int screen = DefaultScreen(dpy);
  const Window root = RootWindow(dpy, screen);
  XColor colour{};
  // Scales 8 bits to 16 by multiplying by 257: 0xff gives 0xffff and 0x80 gives 0x8080.
  colour.red = static_cast<unsigned short>(((o.background >> 16) & 0xff) * 257);
  colour.green = static_cast<unsigned short>(((o.background >> 8) & 0xff) * 257);
  colour.blue = static_cast<unsigned short>((o.background & 0xff) * 257);
  colour.flags = DoRed | DoGreen | DoBlue;
  // Falls back to black when the colour cannot be allocated.
  if (!XAllocColor(dpy, DefaultColormap(dpy, screen), &colour)) colour.pixel = BlackPixel(dpy, screen);

  XSetWindowAttributes a{};
  a.background_pixel = colour.pixel;
  a.override_redirect = o.override_redirect ? True : False;
  a.event_mask = StructureNotifyMask | KeyPressMask | ButtonPressMask | PointerMotionMask | FocusChangeMask;
  const Window win = XCreateWindow(dpy, root, o.x, o.y, static_cast<unsigned>(o.width),
                                   static_cast<unsigned>(o.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWBackPixel | CWOverrideRedirect | CWEventMask, &a);
  const auto* title = reinterpret_cast<const unsigned char*>(o.title.data());
  const int title_len = static_cast<int>(o.title.size());
  // WmNameOnly skips _NET_WM_NAME, NetWmNameOnly skips WM_NAME, and any other choice sets both,
  // with the same bytes.
  if (o.title_property != TitleProperty::WmNameOnly)
    XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_NAME", False), XInternAtom(dpy, "UTF8_STRING", False), 8,
                    PropModeReplace, title, title_len);
  if (o.title_property != TitleProperty::NetWmNameOnly)
    XChangeProperty(dpy, win, XA_WM_NAME, XA_STRING, 8, PropModeReplace, title, title_len);
  if (!o.wm_state.empty()) {
    std::vector<long> atoms;
    // Format 32 data is passed to Xlib as an array of long, one per item.
    for (const auto& name : o.wm_state) atoms.push_back(static_cast<long>(XInternAtom(dpy, name.c_str(), False)));
    XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
  }
  if (o.motif_no_decorations) {
    // Flags with bit 1 set and decorations 0: exactly the shape MotifHasNoDecorations accepts.
    const long hints[5] = {1L << 1, 0, 0, 0, 0};
    const Atom motif = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
    XChangeProperty(dpy, win, motif, motif, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(hints), 5);
  }
  // Marks the window as a dock and reserves dock_strut_top rows at the top of the screen.
  if (o.dock_strut_top > 0) {
    const Atom type = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
    const long dock = static_cast<long>(XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DOCK", False));
    XChangeProperty(dpy, win, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&dock), 1);
    // Items are left, right, top, bottom, then start and end ranges; top_start_x is o.x and
    // top_end_x is o.x + width - 1, e.g. 0 and 1023 for a 1024-wide window at x = 0.
    const long strut[12] = {0, 0, o.dock_strut_top, 0, 0, 0, 0, 0, o.x, o.x + o.width - 1, 0, 0};
    // _NET_WM_STRUT takes only the first 4 items of the same array.
    XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(strut), 4);
    XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(strut), 12);
  }
  if (o.invisible_cursor) {
    const char zero = 0;
    // A 1x1 all-zero bitmap serves as both source and mask; a zero mask draws no pixel.
    Pixmap blank = XCreateBitmapFromData(dpy, win, &zero, 1, 1);
    XColor black{};
    Cursor cursor = XCreatePixmapCursor(dpy, blank, blank, &black, &black, 0, 0);
    XDefineCursor(dpy, win, cursor);
  }
  if (o.map) {
    MapAndWait(dpy, fd, win);
    // Focus is set only after the map, since an unviewable window cannot take focus.
    if (o.focus) XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
  }
  // XSync puts the properties and map on the server before the test hears "window", so its
  // inspections see them.
  XSync(dpy, False);
  SendLine(fd, "window " + std::to_string(win));

  for (;;) {
    // Events already in Xlib's queue would not wake poll, so they are reported first.
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      ReportEvent(fd, win, ev);
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {ConnectionNumber(dpy), POLLIN, 0}};
    // Waits without a timeout; a failed poll, such as one interrupted by a signal, is simply
    // retried.
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents) {
      char c = 0;
      ssize_t n = recv(fd, &c, 1, 0);
      if (n < 0 && errno == EINTR) continue;
      // End of file on the socket means the test closed its end or died, and the child exits with
      // 0.
      if (n <= 0) _exit(0);  // the test closed its end
      switch (c) {
        case 'f':
          XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
          break;
        case 'm': {
          XWindowAttributes wa{};
          // Maps only when unmapped, because mapping a mapped window yields no MapNotify and
          // MapAndWait would block forever.
          if (XGetWindowAttributes(dpy, win, &wa) && wa.map_state == IsUnmapped) MapAndWait(dpy, fd, win);
          break;
        }
        case 'u':
          XUnmapWindow(dpy, win);
          break;
        case 'd':
          XDestroyWindow(dpy, win);
          break;
        default:
          SendLine(fd, std::string("error unknown command ") + c);
          // An unknown command gets an error line and no ok, and skips the sync below.
          continue;
      }
      // XSync makes the server act on the request before "ok" goes out, so the test sees its
      // effect once it has the ack.
      XSync(dpy, False);
      SendLine(fd, std::string("ok ") + c);
    }
  }
}

}  // namespace

// =============================================================================================
// OtherClient: the test side

OtherClient::~OtherClient() { Stop(); }

::testing::AssertionResult OtherClient::Start(const OtherClientOptions& options) {
  // A second Start without Stop is refused.
  if (pid_ > 0) return ::testing::AssertionFailure() << "other client already started (pid " << pid_ << ")";
  int sv[2];
  // SOCK_CLOEXEC keeps both ends out of any program a later fork execs.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
    return ::testing::AssertionFailure() << "socketpair failed: " << std::strerror(errno);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    int e = errno;
    close(sv[0]);
    close(sv[1]);
    return ::testing::AssertionFailure() << "fork failed: " << std::strerror(e);
  }
  if (pid == 0) {
    // No parent-death signal here: it would fire when the forking thread ends. The child leaves at
    // EOF on its socket instead, which also happens when the test process dies.
    // Keep only our end: sockets of other clients held here would hide their EOF from them.
    if (sv[1] != 3) {
      // The child's end is moved to fd 3, where RunOtherClient expects it.
      dup2(sv[1], 3);
    }
    // Flags 0 really closes every fd from 4 up, including the parent's X connection and sv[0]; the
    // loop closes them one by one when close_range is refused.
    if (close_range(4, ~0U, 0) != 0)
      for (int fd = 4; fd < 4096; ++fd) close(fd);
    // Never returns: the child exits from inside RunOtherClient.
    RunOtherClient(options, 3);
  }
  // The parent closes the child's end, so its own reads see end of file when the child dies.
  close(sv[1]);
  pid_ = pid;
  sock_ = sv[0];

  // Waits up to 10 s for a "window" or "error" line; other lines, such as focus reports during the
  // map, stay in lines_.
  const auto deadline = Clock::now() + Millis(10000);
  for (;;) {
    for (auto it = lines_.begin(); it != lines_.end(); ++it) {
      if (it->rfind("window ", 0) == 0) {
        // Parses the decimal id the child sent: "window 4194305" gives 4194305. The erase is
        // followed by an immediate return, so the loop never uses the erased iterator.
        window_ = std::stoul(it->substr(7));
        lines_.erase(it);
        return ::testing::AssertionSuccess() << "other client pid " << pid_ << " has window " << Hex(window_);
      }
      if (it->rfind("error ", 0) == 0) {
        std::string msg = *it;
        Stop();
        return ::testing::AssertionFailure() << "other client failed: " << msg;
      }
    }
    // Pump blocks no longer than the time left.
    const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
    if (left <= Millis(0) || !Pump(left)) {
      Stop();
      return ::testing::AssertionFailure() << "other client \"" << options.title << "\" did not report its window";
    }
  }
}

// One poll and at most one recv of up to 4096 bytes; complete lines go to lines_, and a trailing
// fragment waits in partial_ for the rest. False only on end of file, a closed socket or a real
// error; a timeout gives true.
bool OtherClient::Pump(Millis timeout) {
  if (sock_ < 0) return false;
  pollfd p{sock_, POLLIN, 0};
  int r = poll(&p, 1, static_cast<int>(std::max<Millis::rep>(0, timeout.count())));
  // r == 0 is a timeout and EINTR an interruption, both worth another try.
  if (r <= 0) return r == 0 || errno == EINTR;
  char buf[4096];
  // MSG_DONTWAIT keeps a spurious wake-up from blocking.
  ssize_t n = recv(sock_, buf, sizeof buf, MSG_DONTWAIT);
  if (n == 0) return false;
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  partial_.append(buf, static_cast<size_t>(n));
  size_t nl;
  while ((nl = partial_.find('\n')) != std::string::npos) {
    lines_.push_back(partial_.substr(0, nl));
    partial_.erase(0, nl + 1);
  }
  return true;
}

::testing::AssertionResult OtherClient::WaitForReport(const std::string& line, Millis timeout) {
  // Removes only the first matching line; others stay, and on failure they are listed as pending.
  const auto deadline = Clock::now() + timeout;
  auto pending = [this] {
    std::ostringstream os;
    for (const auto& l : lines_) os << " [" << l << "]";
    return os.str();
  };
  for (;;) {
    auto it = std::find(lines_.begin(), lines_.end(), line);
    if (it != lines_.end()) {
      lines_.erase(it);
      return ::testing::AssertionSuccess() << "other client reported \"" << line << "\"";
    }
    const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
    if (left <= Millis(0))
      return ::testing::AssertionFailure() << "other client did not report \"" << line << "\" within "
                                           << timeout.count() << " ms; pending:" << pending();
    // The last Pump before end of file may still have brought the line, so it is looked for again
    // before giving up; the next pass then takes it.
    if (!Pump(left) && std::find(lines_.begin(), lines_.end(), line) == lines_.end())
      return ::testing::AssertionFailure() << "other client ended before reporting \"" << line
                                           << "\"; pending:" << pending();
  }
}

// Drains everything readable now without waiting, then discards all lines, so later waits see only
// new reports.
void OtherClient::ClearReports() {
  while (sock_ >= 0) {
    pollfd p{sock_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !Pump(Millis(0))) break;
  }
  lines_.clear();
}

::testing::AssertionResult OtherClient::Command(char c, const std::string& ack, Millis timeout) {
  // Sends one command byte and waits for the child's "ok <c>" ack.
  if (sock_ < 0) return ::testing::AssertionFailure() << "other client is not running";
  if (send(sock_, &c, 1, MSG_NOSIGNAL) != 1)
    return ::testing::AssertionFailure() << "cannot reach the other client: " << std::strerror(errno);
  return WaitForReport(ack, timeout);
}

::testing::AssertionResult OtherClient::Focus() { return Command('f', "ok f", Millis(5000)); }
::testing::AssertionResult OtherClient::Map() { return Command('m', "ok m", Millis(5000)); }
::testing::AssertionResult OtherClient::Unmap() { return Command('u', "ok u", Millis(5000)); }
::testing::AssertionResult OtherClient::DestroyWindow() { return Command('d', "ok d", Millis(5000)); }

// Closing the socket comes first; then SIGKILL and a blocking reap. A second call finds pid -1 and
// only resets the fields.
void OtherClient::Stop() {
  if (sock_ >= 0) close(sock_);
  sock_ = -1;
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    pid_t r;
    do {
      r = waitpid(pid_, nullptr, 0);
    } while (r < 0 && errno == EINTR);
  }
  pid_ = -1;
  window_ = 0;
  partial_.clear();
  lines_.clear();
}

::testing::AssertionResult XSession::SendDeleteWindow(WindowId w) {
  // Sends WM_PROTOCOLS with WM_DELETE_WINDOW straight to w with an empty event mask, which
  // delivers it to the client that created w; success says nothing about how the client responds.
  if (!dpy_) return ::testing::AssertionFailure() << "no display";
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  if (!XSendEvent(dpy_, w, False, NoEventMask, &ev)) return ::testing::AssertionFailure() << "XSendEvent failed";
  XSync(dpy_, False);
  return ::testing::AssertionSuccess();
}

// ---- Watching a phase of a real run

namespace {

// Failures the running test has recorded so far.
int FailedParts() {
  // Counts failed parts of the current test's result, non-fatal EXPECT failures included; 0 when
  // no test is running.
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (!info) return 0;
  const ::testing::TestResult* result = info->result();
  int failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i) failed += result->GetTestPartResult(i).failed();
  return failed;
}

}  // namespace

::testing::AssertionResult WatchPhase(int tries, const std::function<void(PhaseTry&)>& attempt) {
  // Runs attempt up to tries times. A try that records any new test failure ends the run as a
  // failure; a try that marks itself missed leads to the next; the first try doing neither
  // succeeds.
  std::string reasons;
  for (int number = 1; number <= tries; ++number) {
    // Tags every failure inside attempt with its try number, e.g. "try 2 of 3".
    SCOPED_TRACE("try " + std::to_string(number) + " of " + std::to_string(tries));
    PhaseTry one(number);
    const int failed_before = FailedParts();
    attempt(one);
    if (FailedParts() != failed_before) {
      return ::testing::AssertionFailure()
             << "try " << number << " failed" << (one.missed() ? " (it also missed: " + one.why() + ")" : "");
    }
    if (!one.missed()) return ::testing::AssertionSuccess() << "watched at try " << number;
    // Each missed try's reason is kept for the final message.
    reasons += "\n  try " + std::to_string(number) + ": " + one.why();
  }
  return ::testing::AssertionFailure() << "every one of " << tries << " tries missed its phase:" << reasons;
}

::testing::AssertionResult SettlesInPhase(XSession& x, PhaseTry& t, std::chrono::steady_clock::time_point phase_end,
                                          Millis quiet, Millis room) {
  // Waits up to 20 s for a picture, then needs at least room left in the phase, then waits for the
  // screen to go still within the rest of it.
  if (auto painted = x.WaitUntil([&] { auto s = x.ScreenshotAll(); return s && s->ShowsAPicture(); }, Millis(20000),
                                 "a picture on the screen");
      !painted)
    return painted;
  const auto left = std::chrono::duration_cast<Millis>(phase_end - Clock::now());
  // E.g. room 1000 ms: with 800 ms left the try is marked missed; with 3000 ms left the stillness
  // wait gets 3000 ms.
  if (left < room) {
    t.Missed("start-up too slow: the first picture came " + std::to_string(left.count()) +
             " ms before the phase ended");
    // Success with "missed" lets the caller's assertion pass, and WatchPhase, seeing t.missed(),
    // moves on to the next try.
    return ::testing::AssertionSuccess() << "missed";
  }
  auto settled = x.WaitUntilStable(0, 0, x.ScreenWidth(), x.ScreenHeight(), quiet, left);
  // Still changing at the end of the phase is a real failure, not a miss.
  if (!settled)
    return ::testing::AssertionFailure() << "the picture kept changing through the phase: " << settled.message();
  return settled;
}

}  // namespace e2e
