// Other-client latency benchmark: how long another client of the display waits for a round trip
// to the server while the viewer's tour runs, against the same with no viewer running.
//
// The round trip is XGetInputFocus, the request XSync makes: it does no work in the server, so
// its time is the time the server takes to come round to the client.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_clock.h"

namespace {

constexpr double kTimeoutSeconds = 20;  // a viewer whose tour is not seen moving by then has failed

// Pixels of the root window spread over the screen, away from the centred notice.
std::vector<unsigned long> SamplePixels(Display* d) {
  const int w = DisplayWidth(d, DefaultScreen(d)), h = DisplayHeight(d, DefaultScreen(d));
  std::vector<unsigned long> px;
  for (double fy : {0.15, 0.35, 0.65, 0.85})
    for (double fx : {0.1, 0.3, 0.7, 0.9}) {
      XImage* img = XGetImage(d, DefaultRootWindow(d), static_cast<int>(fx * w), static_cast<int>(fy * h), 1, 1,
                              AllPlanes, ZPixmap);
      px.push_back(img ? XGetPixel(img, 0, 0) : 0);
      if (img) XDestroyImage(img);
    }
  return px;
}

// Round-trip times in microseconds.
std::vector<double> RoundTrips(Display* d, int count) {
  std::vector<double> us;
  us.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    Window focus = 0;
    int revert = 0;
    const double t0 = bench::Now();
    XGetInputFocus(d, &focus, &revert);
    us.push_back((bench::Now() - t0) * 1e6);
  }
  return us;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

struct Viewer {
  pid_t pid = -1;
};

bool Exited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

void Stop(Viewer& v) {
  if (v.pid > 0) {
    kill(v.pid, SIGKILL);
    waitpid(v.pid, nullptr, 0);
  }
  v = {};
}

// Starts the viewer and waits until its picture is on the screen and seen moving: the tour runs.
bool StartTour(Display* d, const std::string& product, Viewer& v) {
  const std::vector<unsigned long> empty = SamplePixels(d);
  v.pid = fork();
  if (v.pid == 0) {
    execl(product.c_str(), product.c_str(), "/s", static_cast<char*>(nullptr));
    _exit(127);
  }
  const double until = bench::Now() + kTimeoutSeconds;
  while (SamplePixels(d) == empty) {
    if (bench::Now() > until || Exited(v.pid)) return false;
    usleep(10000);
  }
  // The first frames change the picture too: the tour is taken to run once it has been seen
  // moving in three checks in a row.
  int moves = 0;
  for (std::vector<unsigned long> before = SamplePixels(d); moves < 3; before = SamplePixels(d)) {
    usleep(100000);
    moves = SamplePixels(d) != before ? moves + 1 : 0;
    if (bench::Now() > until || Exited(v.pid)) return false;
  }
  return true;
}

void PrintRow(const char* what, const std::vector<double>& us) {
  std::printf("  %-22s %10.1f %10.1f %10.1f\n", what, bench::Median(us), Percentile(us, 0.99), Percentile(us, 1.0));
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3, count = 10000;
  std::vector<std::string> products;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--trips" && i + 1 < argc) count = std::max(100, std::atoi(argv[++i]));
    else products.push_back(a);
  }
  if (products.empty()) {
    std::fprintf(stderr, "usage: %s [--rounds N] [--trips N] PRODUCT [OTHER-PRODUCT...]\n", argv[0]);
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "bench_latency: no display\n");
    return 1;
  }
  // Each round measures no viewer, then each program's tour in turn, so that all see the same
  // machine load.
  std::vector<double> idle;
  std::vector<std::vector<double>> tours(products.size());
  std::vector<bool> moving(products.size(), true);
  for (int r = 0; r < rounds; ++r) {
    const std::vector<double> alone = RoundTrips(d, count);
    idle.insert(idle.end(), alone.begin(), alone.end());
    for (std::size_t p = 0; p < products.size(); ++p) {
      Viewer v;
      if (!StartTour(d, products[p], v)) {
        std::fprintf(stderr, "bench_latency: the tour of %s was not seen moving within %.0f s\n",
                     products[p].c_str(), kTimeoutSeconds);
        Stop(v);
        return 1;
      }
      const std::vector<unsigned long> before = SamplePixels(d);
      const std::vector<double> beside = RoundTrips(d, count);
      moving[p] = moving[p] && SamplePixels(d) != before && !Exited(v.pid);
      tours[p].insert(tours[p].end(), beside.begin(), beside.end());
      Stop(v);
      usleep(200000);  // the server clears the viewer's window away
    }
  }
  std::printf("Another client's round trips (XGetInputFocus), %d rounds of %d each, microseconds\n", rounds, count);
  std::printf("  %-22s %10s %10s %10s\n", "", "median", "99th pct", "max");
  PrintRow("no viewer running", idle);
  for (std::size_t p = 0; p < products.size(); ++p) {
    PrintRow(products.size() == 1 ? "while the tour runs" : products[p].c_str(), tours[p]);
    if (!moving[p]) std::printf("  THE TOUR WAS NOT SEEN MOVING THROUGH EVERY ROUND\n");
  }
  const double base = Percentile(idle, 0.99);
  std::printf("  figure  99th percentile, tour/no viewer = %.2f\n",
              base > 0 ? Percentile(tours[0], 0.99) / base : 0);
  XCloseDisplay(d);
  return 0;
}
