// The tour clock and the notice timer of the viewer form.
#include "viewer/tour.h"

#include "platform/user32.h"
#include "viewer/panorama_form.h"
#include "viewer/tour_script.h"

namespace viewer {

HWND FirstActiveWindow = 0;

namespace {
class FormRedraw final : public TourRedraw {
 public:
  explicit FormRedraw(Form1& form) : form_(form) {}
  void FieldOfViewChanged() override {
    form_.otoc();
    form_.Pohled();
    form_.Picture1_Paint();
  }
  void Replay() override { form_.ReplayView(); }

 private:
  Form1& form_;
};
}  // namespace

void Form1::Timer1_Timer() {
  Picture1.SetFocus();
  view.TourTick = static_cast<std::int16_t>(view.TourTick + 1);
  if (FirstActiveWindow == 0) {
    FirstActiveWindow = GetActiveWindow();
  } else if (GetActiveWindow() != FirstActiveWindow) {
    // The user has turned to another window: the run ends here, without the way out.
    tk::End(0);
  }
  FormRedraw redraw(*this);
  ApplyTourSteps(view.TourTick, view, redraw);
  view.TourTick = WrapTourTick(view.TourTick);
}

void Form1::Timer2_Timer() {
  Foto_Orta_Mesaj.SetVisible(false);
  Foto_Dusuk_Mesaj.SetVisible(false);
  Timer2.SetEnabled(false);
  Timer1.SetEnabled(true);
  Picture1.SetFocus();
}

}  // namespace viewer
