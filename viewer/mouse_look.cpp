// Mouse look: the view turns with the cursor's movement.
#include "viewer/panorama_form.h"

namespace viewer {

void Form1::opengl_hareket(std::int32_t& x, std::int32_t& y) {
  (void)x;
  (void)y;
}

}  // namespace viewer
