// The keyboard commands of the viewer: one dispatch table from key code to command and redraw.
#include <cstdint>

#include "platform/keys.h"
#include "viewer/gl_sink.h"
#include "viewer/keyboard_steps.h"
#include "viewer/lighting.h"
#include "viewer/panorama_form.h"

namespace viewer {
namespace {

using namespace tk;  // the VK_ codes

// The function-key codes are consecutive, so F2 is VK_F1 + 1 and F9 is VK_F1 + 8; VK_F10 is used
// from tk as it stands.
constexpr std::int16_t VK_F2 = VK_F1 + 1, VK_F3 = VK_F1 + 2, VK_F4 = VK_F1 + 3, VK_F5 = VK_F1 + 4,
                       VK_F6 = VK_F1 + 5, VK_F7 = VK_F1 + 6, VK_F8 = VK_F1 + 7, VK_F9 = VK_F1 + 8;

void ShowHelp(Form1& form) {
  // Centres the 650 by 290 help box: a 1024 by 768 client area gives left 187 and top 239.
  const HelpPlacement at = HelpPictureAt(form.ScaleWidth(), form.ScaleHeight());
  form.Picture2.SetLeft(at.left);
  form.Picture2.SetTop(at.top);
  form.Picture2.SetWidth(at.width);
  form.Picture2.SetHeight(at.height);
  form.Picture2.SetVisible(true);
}

// The field-of-view keys go through otoc, Pohled and an explicit paint, where the scale and arrow
// keys use ReplayView alone.
void FieldOfViewChanged(Form1& form) {
  form.otoc();
  form.Pohled();
  form.Picture1_Paint();
}

// A preset's one frame records the list under the new lighting; Pohled then only repeats the projection.
template <class Preset>
void Light(Form1& form, LightVec& light, Preset preset) {
  // The preset's light calls reach the GL before otoc and Pohled run.
  preset(light, GL());
  form.otoc();
  form.Pohled();
}

using Command = void (*)(Form1&, LightVec&);
// Each run is a captureless lambda turned into a plain function pointer, which lets the whole
// table be constexpr.
struct KeyCommand {
  std::int16_t code;
  Command run;
};

// Searched in this order; the first equal code wins.
constexpr KeyCommand kKeyCommands[] = {
    {VK_F1, [](Form1& f, LightVec&) { ShowHelp(f); }},
    {VK_ESCAPE,
     [](Form1& f, LightVec&) {
       // Escape is a toggle of sorts: with help showing it leaves the viewer, and without help it
       // opens it.
       if (f.Picture2.Visible()) f.ExitViewer();
       else ShowHelp(f);
     }},
    {VK_F2,
     [](Form1& f, LightVec&) {
       // F2 jumps straight to the widest view of 120 degrees and the smallest scale of 0.00321 in
       // one step.
       f.view.FieldOfView = kWidestView;
       f.view.ModelScale = kSmallestScale;
       FieldOfViewChanged(f);
     }},
    {VK_F9, [](Form1& f, LightVec&) { f.Picture2.SetVisible(false); }},
    {VK_F10, [](Form1& f, LightVec&) { f.ExitViewer(); }},
    {VK_HOME,
     [](Form1& f, LightVec&) {
       // Home multiplies the scale by 1.1, so 0.6 becomes about 0.66, capped at kLargestScale.
       f.view.ModelScale = ScaledUp(f.view.ModelScale);
       f.ReplayView();
     }},
    {VK_END,
     [](Form1& f, LightVec&) {
       f.view.ModelScale = ScaledDown(f.view.ModelScale);
       f.ReplayView();
     }},
    {VK_NEXT,
     [](Form1& f, LightVec&) {
       f.view.FieldOfView = Widened(f.view.FieldOfView);
       FieldOfViewChanged(f);
     }},
    {VK_PRIOR,
     [](Form1& f, LightVec&) {
       f.view.FieldOfView = Narrowed(f.view.FieldOfView);
       FieldOfViewChanged(f);
     }},
    {VK_DOWN,
     [](Form1& f, LightVec&) {
       // Down adds one degree to RotX and Up takes one away; the angle grows without bound, with
       // no wrap at 360.
       f.view.RotX = Turned(f.view.RotX, +1);
       f.ReplayView();
     }},
    {VK_UP,
     [](Form1& f, LightVec&) {
       f.view.RotX = Turned(f.view.RotX, -1);
       f.ReplayView();
     }},
    {VK_RIGHT,
     [](Form1& f, LightVec&) {
       f.view.RotY = Turned(f.view.RotY, +1);
       f.ReplayView();
     }},
    {VK_LEFT,
     [](Form1& f, LightVec&) {
       f.view.RotY = Turned(f.view.RotY, -1);
       f.ReplayView();
     }},
    {VK_F4,
     [](Form1& f, LightVec& v) {
       // F4 to F6 wrap PresetChannel in a lambda so that Light receives the same two-argument
       // preset shape as the other lighting keys.
       Light(f, v, [](LightVec& l, GlSink& gl) { PresetChannel(ChannelLight::Green, l, gl); });
     }},
    {VK_F5,
     [](Form1& f, LightVec& v) {
       Light(f, v, [](LightVec& l, GlSink& gl) { PresetChannel(ChannelLight::Red, l, gl); });
     }},
    {VK_F6,
     [](Form1& f, LightVec& v) {
       Light(f, v, [](LightVec& l, GlSink& gl) { PresetChannel(ChannelLight::Blue, l, gl); });
     }},
    {VK_F7, [](Form1& f, LightVec& v) { Light(f, v, PresetBright); }},
    {VK_F8, [](Form1& f, LightVec& v) { Light(f, v, PresetLowLight); }},
    {VK_F3, [](Form1& f, LightVec& v) { Light(f, v, PresetLightingOff); }},
};

}  // namespace

void Form1::key_isle(std::int16_t& KeyCode) {
  // Any key press, even one missing from the table, resets TourTick.
  view.TourTick = 0;
  LightVec light;  // all 0 at every call: the presets rely on it
  // A linear search over a small table; a key that matches no entry does nothing beyond the
  // TourTick reset.
  for (const KeyCommand& command : kKeyCommands) {
    if (command.code == KeyCode) {
      command.run(*this, light);
      return;
    }
  }
}

}  // namespace viewer
