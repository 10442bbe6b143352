// Mouse look: each mouse movement over the viewer turns the view by the cursor's travel.
#include "platform/user32.h"
#include "viewer/fare.h"
#include "viewer/mouse_look_steps.h"
#include "viewer/panorama_form.h"

namespace viewer {
namespace {

// Puts the cursor back in the middle of the form, so that a movement in one direction keeps turning
// the view instead of stopping at the screen's edge. The form is borderless, measured in pixels
// and covers the screen from its top-left corner, so client and screen coordinates coincide.
void Recentre(const Form1& form, std::int32_t& x, std::int32_t& y) {
  const float w = form.ScaleWidth(), h = form.ScaleHeight();
  SetCursorPos(CentreOf(w), CentreOf(h));
  x = CentreOf(w);
  y = CentreOf(h);
}

}  // namespace

// x and y are the members of MousePos: the position sampled at the end of the previous step, so the
// turn trails the cursor by one event. They are read at every use, after a re-centring as well.
void Form1::opengl_hareket(std::int32_t& x, std::int32_t& y) {
  view.RotY = TurnedAngle(view.RotY, view.LastMouseX, x);
  view.RotX = TurnedAngle(view.RotX, view.LastMouseY, y);
  if (NearEdge(x, ScaleWidth())) Recentre(*this, x, y);
  if (NearEdge(y, ScaleHeight())) Recentre(*this, x, y);
  view.LastMouseX = static_cast<float>(x);
  view.LastMouseY = static_cast<float>(y);
  ReplayView();
  ReadMousePos();
}

}  // namespace viewer
