// Start-up benchmark: fork to panorama on screen, peak memory then and resident memory 9 s
// later, for floor and product.
//
// Both programs are watched from outside in the same way.
//
// "On screen" means: sample pixels of the root window, spread over the screen away from the
// quality notice and the label, all equal (within a small tolerance) to the pixels that the
// floor shows once it reports its first frame. Both programs draw the same sphere with the same
// camera and texels, so the same pixels mean the same picture.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_clock.h"

namespace {

constexpr int kTolerance = 12;          // per colour channel
constexpr double kTimeoutSeconds = 20;  // a program that shows nothing by then has failed

struct Sample {
  int x, y;
};

std::vector<Sample> SamplePoints(int w, int h) {
  // Columns and rows chosen to miss the centred notice (610 x 80) and the label at the top left.
  std::vector<Sample> points;
  for (double fy : {0.15, 0.35, 0.65, 0.85})
    for (double fx : {0.1, 0.3, 0.7, 0.9}) points.push_back({static_cast<int>(fx * w), static_cast<int>(fy * h)});
  return points;
}

std::vector<unsigned long> Grab(Display* d, const std::vector<Sample>& points) {
  std::vector<unsigned long> px;
  Window root = DefaultRootWindow(d);
  for (const Sample& s : points) {
    XImage* img = XGetImage(d, root, s.x, s.y, 1, 1, AllPlanes, ZPixmap);
    px.push_back(img ? XGetPixel(img, 0, 0) : 0);
    if (img) XDestroyImage(img);
  }
  return px;
}

bool Near(unsigned long a, unsigned long b) {
  for (int shift : {0, 8, 16}) {
    int ca = static_cast<int>((a >> shift) & 0xFF), cb = static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(ca - cb) > kTolerance) return false;
  }
  return true;
}

int CountNear(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
  int n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += Near(a[i], b[i]);
  return n;
}

struct Child {
  pid_t pid = -1;
  int out = -1;  // read end of the child's stdout, or -1
};

// `stderrPath`, when given, receives the child's standard error.
Child Spawn(const std::vector<std::string>& argv, bool captureStdout, const std::string& stderrPath = "") {
  int fds[2] = {-1, -1};
  if (captureStdout && pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(captureStdout ? fds[1] : null, 1);
    if (!stderrPath.empty()) {
      int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err >= 0) dup2(err, 2);
    }
    if (captureStdout) {
      close(fds[0]);
      close(fds[1]);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  if (captureStdout) close(fds[1]);
  return {pid, captureStdout ? fds[0] : -1};
}

void Stop(Child& c) {
  if (c.pid > 0) {
    kill(c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
  }
  if (c.out >= 0) close(c.out);
  c = {};
}

bool Exited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

// A figure of /proc/<pid>/status in MiB: "VmHWM:" (peak resident set) or "VmRSS:" (resident now).
double StatusMiB(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + field.size()) / 1024.0;
  return 0;
}

// Reads the floor's "first-frame <seconds>" line; 0 when it never comes.
double ReadFirstFrameLine(int fd) {
  std::string text;
  char buf[128];
  while (text.find('\n') == std::string::npos) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return 0;
    text.append(buf, static_cast<std::size_t>(n));
  }
  double t = 0;
  return std::sscanf(text.c_str(), "first-frame %lf", &t) == 1 ? t : 0;
}

struct Run {
  double seconds = 0;    // fork to panorama on screen
  double peakMiB = 0;    // VmHWM at that moment
  double selfLag = -1;   // detection minus the floor's own report (floor only)
};

// A program left running after its start: resident memory at a fixed time after the fork.
struct Steady {
  double rssMiB = 0;
  bool moving = false;  // the sampled pixels changed in the 200 ms after the reading
};

constexpr double kSteadyAfterSeconds = 9;  // the notice has gone (5 s) and the tour pans

class Bench {
 public:
  Bench(Display* d, std::vector<Sample> points) : d_(d), points_(std::move(points)) {}

  // The pixels the floor shows: taken after the floor itself says its frame is up.
  bool TakeReference(const std::vector<std::string>& floorArgv) {
    std::vector<unsigned long> empty = Grab(d_, points_);
    Child c = Spawn(floorArgv, true);
    double t = c.out >= 0 ? ReadFirstFrameLine(c.out) : 0;
    if (t > 0) reference_ = Grab(d_, points_);
    Stop(c);
    if (t == 0) {
      std::fprintf(stderr, "bench_startup: the floor program reported no first frame\n");
      return false;
    }
    if (CountNear(empty, reference_) > static_cast<int>(points_.size()) / 4) {
      std::fprintf(stderr, "bench_startup: the floor's frame cannot be told from the empty screen\n");
      return false;
    }
    return true;
  }

  // `stderrPath` as for Spawn; the child finds the fork time in BENCH_FORK_TIME.
  bool Measure(const std::vector<std::string>& argv, bool isFloor, Run& run, const std::string& stderrPath = "") {
    Started s = StartAndWatch(argv, isFloor, stderrPath);
    if (s.shown) {
      run.seconds = s.shownAt - s.forkedAt;
      run.peakMiB = StatusMiB(s.child.pid, "VmHWM:");
      if (isFloor) {
        double self = ReadFirstFrameLine(s.child.out);
        if (self > 0) run.selfLag = s.shownAt - self;
      }
    }
    Stop(s.child);
    return s.shown;
  }

  // Leaves the program running until kSteadyAfterSeconds after its fork, then reads its
  // resident memory and whether the picture still moves.
  bool MeasureSteady(const std::vector<std::string>& argv, bool isFloor, Steady& steady) {
    Started s = StartAndWatch(argv, isFloor, "");
    if (s.shown) {
      const double wait = s.forkedAt + kSteadyAfterSeconds - bench::Now();
      if (wait > 0) usleep(static_cast<useconds_t>(wait * 1e6));
      if (Exited(s.child.pid)) {
        std::fprintf(stderr, "bench_startup: %s ended before %.0f s\n", argv[0].c_str(), kSteadyAfterSeconds);
        s.shown = false;
      } else {
        steady.rssMiB = StatusMiB(s.child.pid, "VmRSS:");
        const std::vector<unsigned long> before = Grab(d_, points_);
        usleep(200000);
        steady.moving = CountNear(before, Grab(d_, points_)) < static_cast<int>(points_.size());
      }
    }
    Stop(s.child);
    return s.shown;
  }

 private:
  struct Started {
    Child child;
    double forkedAt = 0;
    double shownAt = 0;
    bool shown = false;
  };

  // Starts the program once the previous one's window has gone, and watches the screen until
  // its panorama shows.
  Started StartAndWatch(const std::vector<std::string>& argv, bool isFloor, const std::string& stderrPath) {
    double until = bench::Now() + 5;
    while (CountNear(Grab(d_, points_), reference_) == static_cast<int>(points_.size()) &&
           bench::Now() < until)
      usleep(2000);
    usleep(100000);
    Started s;
    s.forkedAt = bench::Now();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%.6f", s.forkedAt);
    setenv("BENCH_FORK_TIME", stamp, 1);
    s.child = Spawn(argv, isFloor, stderrPath);
    while (bench::Now() - s.forkedAt < kTimeoutSeconds) {
      if (CountNear(Grab(d_, points_), reference_) == static_cast<int>(points_.size())) {
        s.shown = true;
        break;
      }
      if (Exited(s.child.pid)) break;
      usleep(500);
    }
    s.shownAt = bench::Now();
    if (!s.shown)
      std::fprintf(stderr, "bench_startup: %s showed no panorama within %.0f s\n", argv[0].c_str(),
                   kTimeoutSeconds);
    return s;
  }

  Display* d_;
  std::vector<Sample> points_;
  std::vector<unsigned long> reference_;
};

std::vector<double> Field(const std::vector<Run>& runs, double Run::*field) {
  std::vector<double> v;
  for (const Run& r : runs)
    if (r.*field >= 0) v.push_back(r.*field);
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FLOOR PRODUCT [RUNS [TIMELINE-LIBRARY]]\n", argv[0]);
    return 2;
  }
  const std::vector<std::string> floorArgv{argv[1]};
  const std::vector<std::string> sameWorkArgv{argv[1], "--same-work"};
  const std::vector<std::string> productArgv{argv[2], "/s"};
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;

  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "bench_startup: no display\n");
    return 1;
  }
  const int w = DisplayWidth(d, DefaultScreen(d)), h = DisplayHeight(d, DefaultScreen(d));
  Bench bench(d, SamplePoints(w, h));
  if (!bench.TakeReference(floorArgv)) return 1;

  // One untimed run of each warms the page cache and the dynamic loader's caches.
  Run warm;
  if (!bench.Measure(productArgv, false, warm)) return 1;

  std::vector<Run> floorRuns, productRuns, sameWorkRuns;
  for (int i = 0; i < runs; ++i) {
    // Rotate the order so that no program always follows the same other.
    for (int k = 0; k < 3; ++k) {
      const int which = (i + k) % 3;
      Run r;
      if (which == 2) {
        if (!bench.Measure(sameWorkArgv, true, r)) return 1;
        sameWorkRuns.push_back(r);
        continue;
      }
      const bool isFloor = which == 0;
      if (!bench.Measure(isFloor ? floorArgv : productArgv, isFloor, r)) return 1;
      (isFloor ? floorRuns : productRuns).push_back(r);
    }
  }

  auto ms = [](double s) { return s * 1000; };
  const double floorMed = bench::Median(Field(floorRuns, &Run::seconds));
  const double productMed = bench::Median(Field(productRuns, &Run::seconds));
  const double floorMem = bench::Median(Field(floorRuns, &Run::peakMiB));
  const double productMem = bench::Median(Field(productRuns, &Run::peakMiB));

  std::printf("Start-up, fork to panorama on screen (%d runs each, %dx%d)\n", runs, w, h);
  std::printf("  %-10s %12s %12s %16s\n", "program", "median ms", "min ms", "peak RSS MiB");
  std::printf("  %-10s %12.1f %12.1f %16.1f\n", "floor", ms(floorMed), ms(bench::Min(Field(floorRuns, &Run::seconds))),
              floorMem);
  std::printf("  %-10s %12.1f %12.1f %16.1f\n", "product", ms(productMed),
              ms(bench::Min(Field(productRuns, &Run::seconds))), productMem);
  std::printf("  (the floor's own first-frame report precedes detection by %.1f ms, median)\n",
              ms(bench::Median(Field(floorRuns, &Run::selfLag))));
  const double sameWorkMed = bench::Median(Field(sameWorkRuns, &Run::seconds));
  std::printf("  %-10s %12.1f %12.1f %16.1f  (the floor doing, in turn, the work the viewer must do first)\n",
              "same-work", ms(sameWorkMed), ms(bench::Min(Field(sameWorkRuns, &Run::seconds))),
              bench::Median(Field(sameWorkRuns, &Run::peakMiB)));
  // The viewer must write and read back its bitmap and draw its hidden frames before the panorama
  // shows: it is held to the floor that does that same work, and the plain floor is shown beside.
  const double ratio = sameWorkMed > 0 ? productMed / sameWorkMed : 0;
  std::printf("  goal start-up  product/same-work floor = %.2f  (<= 1.00)  %s\n", ratio,
              bench::Verdict(ratio > 0 && ratio <= 1.00));
  std::printf("  figure         product/floor = %.2f\n", floorMed > 0 ? productMed / floorMed : 0);
  std::printf("  goal peak memory  product-floor = %+.1f MiB  (<= 20)  %s\n", productMem - floorMem,
              bench::Verdict(productMem - floorMem <= 20));
  std::fflush(stdout);

  // Memory once started: the floor has freed its pixels after the upload and waits; the
  // product's notice has gone and its tour pans.
  const int steadyRuns = std::min(runs, 3);
  std::vector<double> floorSteady, productSteady;
  bool productMoved = true;
  for (int i = 0; i < steadyRuns; ++i) {
    for (int k = 0; k < 2; ++k) {
      bool isFloor = (i + k) % 2 == 0;
      Steady s;
      if (!bench.MeasureSteady(isFloor ? floorArgv : productArgv, isFloor, s)) return 1;
      (isFloor ? floorSteady : productSteady).push_back(s.rssMiB);
      if (!isFloor) productMoved = productMoved && s.moving;
    }
  }
  const double floorRss = bench::Median(floorSteady), productRss = bench::Median(productSteady);
  std::printf("\nMemory %.0f s after the fork (%d runs each, median VmRSS)\n", kSteadyAfterSeconds, steadyRuns);
  std::printf("  %-10s %12.1f MiB  (pixels freed after the upload)\n", "floor", floorRss);
  std::printf("  %-10s %12.1f MiB  (%s)\n", "product", productRss,
              productMoved ? "the tour moving" : "THE TOUR WAS NOT SEEN MOVING");
  std::printf("  goal tour memory  product-floor = %+.1f MiB  (<= 8)  %s\n", productRss - floorRss,
              bench::Verdict(productMoved && productRss - floorRss <= 8));

  if (argc > 4) {
    // One more run of each with the stamping library preloaded: where the time goes.
    setenv("LD_PRELOAD", argv[4], 1);
    for (bool isFloor : {true, false}) {
      const std::string log = "/tmp/bench_timeline." + std::to_string(getpid());
      Run traced;
      bool shown = bench.Measure(isFloor ? floorArgv : productArgv, isFloor, traced, log);
      std::printf("\nTimeline of one %s start (ms since fork; stamping adds a little)\n", isFloor ? "floor" : "product");
      std::ifstream in(log);
      for (std::string line; std::getline(in, line);)
        if (line.rfind("timeline ", 0) == 0) std::printf("  %s\n", line.c_str() + 9);
      if (shown) std::printf("  %9.1f panorama-on-screen (detected)\n", ms(traced.seconds));
      std::remove(log.c_str());
    }
    unsetenv("LD_PRELOAD");
  }
  XCloseDisplay(d);
  return 0;
}
