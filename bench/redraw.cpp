// Quick-redraw benchmark: the viewer's ReplayView against a bare replay of the same list and swap.
//
// Both run at the screen's size through the same context, in batches taken in turn.
#include <GL/glx.h>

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
  tk::End(0);
}
