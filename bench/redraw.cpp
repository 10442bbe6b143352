// Redraw benchmark: the viewer's ReplayView, and the CPU time of the running tour, each against
// bare replays of the same list and swap.
//
// All run at the screen's size through the same context, in batches taken in turn.
#include <GL/glx.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_clock.h"
#include "platform/toolkit.h"
#include "platform/x11/display.h"
#include "viewer/panorama_form.h"

namespace {

// Waits until the server has done everything asked of it, the last swap included.
void Drain(Display* d) {
  glFinish();
  XSync(d, False);
}

// CPU seconds of the whole process, the GL's rendering threads included.
double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  const int perBatch = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  if (!tk::StartToolkit()) {
    std::fprintf(stderr, "bench_redraw: no display\n");
    return 1;
  }
  // Load runs the viewer's whole GL start-up. Unload would end the process, so the form stays.
  auto* form = new viewer::Form1();
  form->Load();
  form->Timer1.SetEnabled(false);
  form->Timer2.SetEnabled(false);
  // Mapped, so that every swap really reaches the screen; with the timers off nothing but
  // the paint of the exposure runs in DoEvents.
  form->Show();
  Display* d = plat::x11::Dpy();
  XSync(d, False);
  tk::DoEvents();
  GLXDrawable surface = glXGetCurrentDrawable();
  if (!surface) {
    std::fprintf(stderr, "bench_redraw: the viewer has no current GL surface\n");
    return 1;
  }

  auto replayView = [&] { form->ReplayView(); };
  auto bareReplay = [&] {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glCallList(1);
    glXSwapBuffers(d, surface);
  };
  auto batch = [&](auto& redraw) {
    Drain(d);
    double t0 = bench::Now();
    for (int i = 0; i < perBatch; ++i) redraw();
    Drain(d);
    return (bench::Now() - t0) / perBatch;
  };

  batch(replayView);  // warm-up of both paths
  batch(bareReplay);
  // Each round times both paths back to back, in alternating order; the ratio of a round is
  // taken within it, so that a slow spell of the machine weighs on both sides alike.
  std::vector<double> viewer, bare, ratios;
  for (int r = 0; r < rounds; ++r) {
    double tv = 0, tb = 0;
    if (r % 2 == 0) {
      tv = batch(replayView);
      tb = batch(bareReplay);
    } else {
      tb = batch(bareReplay);
      tv = batch(replayView);
    }
    viewer.push_back(tv);
    bare.push_back(tb);
    ratios.push_back(tv / tb);
  }

  const double v = bench::Median(viewer) * 1000, b = bench::Median(bare) * 1000;
  std::printf("Quick redraw at %dx%d (%d rounds of %d frames, median per frame)\n", tk::Screen::PixelWidth(),
              tk::Screen::PixelHeight(), rounds, perBatch);
  std::printf("  %-12s %8.2f ms  (min %.2f)\n", "ReplayView", v, bench::Min(viewer) * 1000);
  std::printf("  %-12s %8.2f ms  (min %.2f)  glMatrixMode, glLoadIdentity, glCallList(1), glXSwapBuffers\n",
              "bare replay", b, bench::Min(bare) * 1000);
  const double ratio = bench::Median(ratios);
  std::printf("  goal redraw    ReplayView/bare = %.2f  (median of the rounds' ratios; <= 1.10)  %s\n", ratio,
              bench::Verdict(ratio <= 1.10));
  std::fflush(stdout);

  // The tour as it runs: the message loop fires Timer1 64 times a second, and every tick of the
  // first panning range (ticks 300 to 600) draws one frame by ReplayView. A round is
  // `tourTicks` such ticks, then as many bare replays back to back, each side timed in CPU
  // seconds of the process; the tick counter starts again at 300 every round.
  const int tourTicks = 64, tourRounds = 7;
  std::vector<double> tourCpu, bareCpu, cpuRatios;
  int ticks = 0;
  double roundStart = 0;
  auto tick = form->Timer1.OnTimer;
  auto startRound = [&] {
    ticks = 0;
    form->view.TourTick = 300;
    roundStart = CpuSeconds();
  };
  form->Timer1.OnTimer = [&] {
    tick();
    if (++ticks < tourTicks) return;
    Drain(d);
    const double tour = (CpuSeconds() - roundStart) / tourTicks;
    const double bareStart = CpuSeconds();
    for (int i = 0; i < tourTicks; ++i) bareReplay();
    Drain(d);
    const double bareOne = (CpuSeconds() - bareStart) / tourTicks;
    tourCpu.push_back(tour);
    bareCpu.push_back(bareOne);
    cpuRatios.push_back(tour / bareOne);
    if (static_cast<int>(cpuRatios.size()) < tourRounds) {
      startRound();
      return;
    }
    std::printf("\nCPU per frame while the tour pans at %dx%d (%d rounds of %d ticks, median)\n",
                tk::Screen::PixelWidth(), tk::Screen::PixelHeight(), tourRounds, tourTicks);
    std::printf("  %-12s %8.2f ms CPU  (Timer1 ticks through the message loop, one ReplayView each)\n", "tour",
                bench::Median(tourCpu) * 1000);
    std::printf("  %-12s %8.2f ms CPU\n", "bare replay", bench::Median(bareCpu) * 1000);
    const double cpuRatio = bench::Median(cpuRatios);
    std::printf("  goal tour CPU  tour/bare = %.2f  (median of the rounds' ratios; <= 1.05)  %s\n", cpuRatio,
                bench::Verdict(cpuRatio <= 1.05));
    std::fflush(stdout);
    tk::End(0);
  };
  form->Timer1.SetEnabled(true);
  startRound();
  tk::RunMessageLoop();  // the last round ends the process
  std::fprintf(stderr, "bench_redraw: the message loop ended before the tour rounds\n");
  return 1;
}
