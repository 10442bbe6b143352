// The keyboard commands of the viewer.
#include "viewer/panorama_form.h"

namespace viewer {

void Form1::key_isle(std::int16_t& KeyCode) {
  (void)KeyCode;
  view.TourTick = 0;
}

}  // namespace viewer
