// Tests of the viewer's key commands in-process: each key's state change, redraw path and GL call stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/drive_map.h"
#include "platform/keys.h"
#include "platform/toolkit.h"
#include "tests/x11/recording_gl_sink.h"
#include "tests/x11/x11_test_support.h"
#include "viewer/panorama_form.h"

namespace {

using testing_gl::GlCall;
using testing_gl::Outline;
using testing_gl::RecordingGlSink;
using Names = std::vector<std::string>;
using Calls = std::vector<GlCall>;

// Key codes in the signed 16-bit form that RaiseKeyDown takes. kAllModifiers sets Shift, Ctrl and
// Alt together in the shift argument, so a case can show that held modifiers change nothing.
constexpr std::int16_t kF1 = 112, kF2 = 113, kF3 = 114, kF4 = 115, kF5 = 116, kF6 = 117, kF7 = 118,
                       kF8 = 119, kF9 = 120, kF10 = 121, kEsc = 27, kHome = 36, kEnd = 35,
                       kPageDown = 34, kPageUp = 33, kDown = 40, kUp = 38, kRight = 39, kLeft = 37;
constexpr std::int16_t kAllModifiers = tk::kShiftMask | tk::kCtrlMask | tk::kAltMask;

// Expected outlines are lists of call names in order. An empty one means the key must leave the GL
// untouched.
const Names kNothing{};
// The quick redraw: it resets the model-view, applies three rotations and the scale, calls the
// display list already recorded and swaps. No new list is built.
const Names kReplay{"glMatrixMode", "glLoadIdentity", "glRotatef", "glRotatef", "glRotatef", "glScalef",
                    "glCallList", "SwapBuffers"};
// The same transform as kReplay, but the scene is recorded into a fresh list (glNewList, clear,
// sphere, glEndList) before the swap, instead of calling the old list.
const Names kOtoc{"glMatrixMode", "glLoadIdentity", "glRotatef", "glRotatef", "glRotatef", "glScalef",
                  "glNewList", "glClear", "sphere", "glEndList", "SwapBuffers"};
// Sets up the projection only: viewport, projection matrix reset, perspective and look-at. It
// swaps no frame.
const Names kPohled{"glViewport", "glMatrixMode", "glLoadIdentity", "gluPerspective", "gluLookAt"};
// A rebuild of the list and a swap with no transform calls before it. It follows the projection
// set-up when the field of view changes.
const Names kFullRepaint{"glNewList", "glClear", "sphere", "glEndList", "SwapBuffers"};

// Joins the name lists in the order given. An empty initializer list gives an empty result.
Names Concat(std::initializer_list<Names> parts) {
  Names out;
  for (const Names& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A field-of-view key draws one otoc frame, sets the new projection, then repaints. So it yields
// two swapped frames, and only the second is drawn under the new perspective.
const Names kFieldOfViewChange = Concat({kOtoc, kPohled, kFullRepaint});

// The calls that set lighting, material or raster state. They are used to show that none of them
// lands inside a display list or in a later redraw.
bool IsLightingCall(const std::string& name) {
  for (const char* n : {"glEnable", "glDisable", "glLightfv", "glMaterialfv", "glColorMaterial",
                        "glPolygonMode", "glShadeModel", "glBlendFunc", "glHint", "glLineWidth"})
    if (name == n) return true;
  return false;
}

// The calls a light key makes before its redraw starts (otoc selects the model-view first).
Calls BeforeRedraw(const Calls& calls) {
  Calls out;
  // Stops at the first glMatrixMode. A call stream without one comes back whole, which then fails
  // the comparison with the rest of the stream.
  for (const GlCall& c : calls) {
    if (c.name == "glMatrixMode") break;
    out.push_back(c);
  }
  return out;
}

// The three enables that open every lit preset, in this order.
Calls LightingOn() {
  return {{"glEnable", {GL_LIGHTING}}, {"glEnable", {GL_LIGHT0}}, {"glEnable", {GL_LIGHT1}}};
}

// A glLightfv record for light 0. The parameter enum goes in as the second argument, converted to
// double like the four components after it.
GlCall Light(GLenum name, double r, double g, double b, double a) {
  return {"glLightfv", {GL_LIGHT0, double(name), r, g, b, a}};
}

// Takes `first` by value, so the caller's list is left as it was. `more` is appended after it.
Calls Then(Calls first, const Calls& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// Each test gets a freshly loaded, stopped viewer whose GL calls are recorded in `gl`. `width` and
// `height` are the form's scale size, used for centring the help picture and for the aspect ratio.
class KeyboardTest : public ::testing::Test {
 public:
  void SetUp() override {
    // An ASSERT in SetUp ends the test before the body runs. Without a display no test here can do
    // anything.
    ASSERT_TRUE(tk::StartToolkit()) << "these tests need an X display ($DISPLAY)";
    ASSERT_TRUE(drive_.Ok());
    // The sink is installed before the viewer loads, so every GL call the form makes goes to `gl`.
    // TearDown detaches it before the form is released.
    viewer::SetGlSink(&gl);
    form = x11test::LoadStoppedViewer();
    width = form->ScaleWidth();
    height = form->ScaleHeight();
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);
  }
  void TearDown() override {
    viewer::SetGlSink(nullptr);
    form.reset();  // never unloaded: the form's way out ends the process
  }

  // A key as the focused drawing surface receives it.
  void Press(std::int16_t code, std::int16_t shift = 0) { form->Picture1.RaiseKeyDown(code, shift); }

  // Exact float comparisons of Picture2's geometry and visibility. Values set through Move are
  // expected back unchanged.
  void ExpectHelpAt(float left, float top, float w, float h, bool visible) {
    EXPECT_EQ(form->Picture2.Left(), left);
    EXPECT_EQ(form->Picture2.Top(), top);
    EXPECT_EQ(form->Picture2.Width(), w);
    EXPECT_EQ(form->Picture2.Height(), h);
    EXPECT_EQ(form->Picture2.Visible(), visible);
  }
  // Centres a 650 by 290 help picture. For a 1024 by 768 form that gives left 187 and top 239.
  void ExpectCentredHelp() { ExpectHelpAt(width / 2 - 325, height / 2 - 145, 650, 290, true); }

  RecordingGlSink gl;
  std::unique_ptr<viewer::Form1> form;
  // Read once in SetUp. Both must be positive, or the centring and the aspect ratio below mean
  // nothing.
  float width = 0, height = 0;

 private:
  // Constructed with the fixture and checked in SetUp before the viewer loads.
  x11test::PrivateDriveC drive_{"keys"};
};

// The four view values a key may change: the field of view in whole degrees, the model scale and
// the two rotation angles.
struct View {
  std::int32_t fov;
  float scale, rotX, rotY;
};

TEST_F(KeyboardTest, EachKeyChangesItsStateAndRedrawsByItsPath) {
  const View start{100, 0.6f, 5, -7};
  // `check` replaces the default help-picture test. Without it, the help picture must keep the
  // visibility it had before the key. F1 and Esc both show the help centred; F9 hides it without
  // moving it. Home's expected scale is 0.6f times 1.1 worked out in double, then narrowed back to
  // float, about 0.66.
  struct Case {
    const char* what;
    std::int16_t code;
    std::int16_t shift;
    bool helpShownBefore;
    Names redraw;
    View after;
    std::function<void(KeyboardTest&)> check;
  } cases[] = {
      {"F1", kF1, 0, false, kNothing, start, [](KeyboardTest& t) { t.ExpectCentredHelp(); }},
      {"F1 while shown places it again", kF1, 0, true, kNothing, start,
       [](KeyboardTest& t) { t.ExpectCentredHelp(); }},
      {"Esc while hidden", kEsc, 0, false, kNothing, start, [](KeyboardTest& t) { t.ExpectCentredHelp(); }},
      {"F9 while shown keeps the placement", kF9, 0, true, kNothing, start,
       [](KeyboardTest& t) { t.ExpectHelpAt(10, 20, 300, 200, false); }},
      {"F9 while hidden", kF9, 0, false, kNothing, start,
       [](KeyboardTest& t) { EXPECT_FALSE(t.form->Picture2.Visible()); }},
      {"F2", kF2, 0, false, kFieldOfViewChange, {120, 0.00321f, 5, -7}, nullptr},
      {"Home", kHome, 0, false, kReplay, {100, static_cast<float>(0.6f * 1.1), 5, -7}, nullptr},
      {"End with every modifier held", kEnd, kAllModifiers, false, kReplay,
       {100, static_cast<float>(0.6f * 0.9), 5, -7}, nullptr},
      {"Page Down", kPageDown, 0, false, kFieldOfViewChange, {103, 0.6f, 5, -7}, nullptr},
      {"Page Up with Shift", kPageUp, tk::kShiftMask, false, kFieldOfViewChange, {97, 0.6f, 5, -7}, nullptr},
      {"Down", kDown, 0, false, kReplay, {100, 0.6f, 6, -7}, nullptr},
      {"Up", kUp, tk::kCtrlMask, false, kReplay, {100, 0.6f, 4, -7}, nullptr},
      {"Right", kRight, 0, false, kReplay, {100, 0.6f, 5, -6}, nullptr},
      {"Left", kLeft, tk::kAltMask, false, kReplay, {100, 0.6f, 5, -8}, nullptr},
      {"F4", kF4, 0, false, Concat({{"glEnable", "glEnable", "glEnable", "glLightfv", "glLightfv", "glLightfv"}, kOtoc, kPohled}), start, nullptr},
      {"F3", kF3, 0, false, Concat({{"glDisable", "glDisable", "glDisable", "glLightfv", "glLightfv", "glLightfv"}, kOtoc, kPohled}), start, nullptr},
  };
  // Each case starts from the same view, a nonzero tour tick and the help picture at 10, 20, 300,
  // 200. The GL log is cleared after Pohled, so only the key's own calls are checked.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    form->view.TourTick = 1234;
    form->view.FieldOfView = start.fov;
    form->view.ModelScale = start.scale;
    form->view.RotX = start.rotX;
    form->view.RotY = start.rotY;
    form->Picture2.Move(10, 20, 300, 200);
    form->Picture2.SetVisible(c.helpShownBefore);
    form->Pohled();  // the projection in the GL matches the start view
    gl.Clear();

    Press(c.code, c.shift);

    // Every key, whatever it does, resets the tour tick to zero.
    EXPECT_EQ(form->view.TourTick, 0);
    EXPECT_EQ(Outline(gl.calls), c.redraw);
    EXPECT_EQ(form->view.FieldOfView, c.after.fov);
    EXPECT_EQ(form->view.ModelScale, c.after.scale);
    EXPECT_EQ(form->view.RotX, c.after.rotX);
    EXPECT_EQ(form->view.RotY, c.after.rotY);
    if (c.check) c.check(*this);
    else EXPECT_EQ(form->Picture2.Visible(), c.helpShownBefore) << "only F1, Esc and F9 touch the help picture";
    // Keys that draw nothing (F1, Esc, F9) skip the frame checks.
    if (!gl.frames.empty()) {
      // The last frame shows the new view whatever path drew it.
      const testing_gl::Frame& last = gl.frames.back();
      const float s = c.after.scale;
      // The model-view is rotX about x, rotY about y, zero about z, then a uniform scale. After
      // Right from the start view that is 5, -6, 0 and 0.6.
      EXPECT_EQ(last.modelView, (Calls{{"glRotatef", {c.after.rotX, 1, 0, 0}},
                                       {"glRotatef", {c.after.rotY, 0, 1, 0}},
                                       {"glRotatef", {0, 0, 0, 1}},
                                       {"glScalef", {s, s, s}}}));
      // The first projection call carries the new field of view, the width-to-height aspect (about
      // 1.333 for 1024 by 768), near 1 and far 100000.
      EXPECT_EQ(last.projection.at(0), (GlCall{"gluPerspective", {double(c.after.fov), double(width) / height, 1, 100000}}));
    }
  }
}

TEST_F(KeyboardTest, KeysWithoutACommandOnlySetTheTourBack) {
  // Letters, digits, Enter, space, the modifiers alone, F11, F12; and codes that share their low
  // byte with F1 or F4 or Esc, which a comparison narrower than 16 bits would take for them.
  for (std::int16_t code : {std::int16_t{'A'}, std::int16_t{'0'}, std::int16_t{13}, std::int16_t{32},
                            std::int16_t{16}, std::int16_t{17}, std::int16_t{18}, std::int16_t{122},
                            std::int16_t{123}, std::int16_t{0}, std::int16_t{-1}, std::int16_t{112 + 256},
                            std::int16_t{115 - 256}, std::int16_t{27 + 512}}) {
    // For example, 368 is 112 plus 256 and shares F1's low byte, and 539 shares Esc's. Each must
    // still be ignored.
    SCOPED_TRACE(code);
    form->view.TourTick = 2999;
    form->Picture2.SetVisible(false);
    // A copy of the whole view state, taken after the tour tick is set, so every value can be
    // compared after the press.
    const viewer::ViewState before = form->view;
    gl.Clear();
    Press(code, tk::kShiftMask);
    EXPECT_EQ(form->view.TourTick, 0);
    // gtest builds the failure message only when the check fails, so front() is read only on a
    // non-empty list.
    EXPECT_TRUE(gl.calls.empty()) << "first call: " << gl.calls.front();
    EXPECT_EQ(form->view.FieldOfView, before.FieldOfView);
    EXPECT_EQ(form->view.ModelScale, before.ModelScale);
    EXPECT_EQ(form->view.RotX, before.RotX);
    EXPECT_EQ(form->view.RotY, before.RotY);
    EXPECT_FALSE(form->Picture2.Visible());
  }
}

// The same handler must run whichever of the six boxes gets the key. Right adds one to RotY, and
// the tour tick drops to zero each time.
TEST_F(KeyboardTest, EverySixPictureBoxHandsItsKeyOn) {
  for (tk::PictureBox* box : {&form->Picture1, &form->Picture2, &form->Foto_Orta_Mesaj,
                              &form->Foto_Dusuk_Mesaj, &form->Foto_Kucuk, &form->Foto_Buyuk}) {
    SCOPED_TRACE(box->Name());
    // Read before each press, because the boxes' presses add up on the same view.
    const float rotY = form->view.RotY;
    form->view.TourTick = 77;
    box->RaiseKeyDown(kRight, 0);
    EXPECT_EQ(form->view.TourTick, 0);
    EXPECT_EQ(form->view.RotY, rotY + 1);
  }
}

TEST_F(KeyboardTest, ScaleAndFieldOfViewKeysStopAtTheirBoundsAndStillRedraw) {
  // `atBound` compares exact values: the bounds are written as the exact decimal expansions of the
  // floats the viewer stores. `reset` sets the starting value before the presses are counted.
  struct Run {
    const char* what;
    std::int16_t code;
    std::function<void(viewer::Form1&)> reset;
    int pressesToBound;
    std::function<bool(const viewer::Form1&)> atBound;
    Names redraw;
  } runs[] = {
      {"Home", kHome, [](viewer::Form1& f) { f.view.ModelScale = 0.6f; }, 30,
       [](const viewer::Form1& f) { return f.view.ModelScale == 9.9999904632568359375; }, kReplay},
      {"End", kEnd, [](viewer::Form1& f) { f.view.ModelScale = 0.6f; }, 50,
       [](const viewer::Form1& f) { return f.view.ModelScale == 0.00320999999530613422393798828125; }, kReplay},
      {"Page Down", kPageDown, [](viewer::Form1& f) { f.view.FieldOfView = 100; }, 7,
       [](const viewer::Form1& f) { return f.view.FieldOfView == 120; }, kFieldOfViewChange},
      {"Page Up", kPageUp, [](viewer::Form1& f) { f.view.FieldOfView = 100; }, 14,
       [](const viewer::Form1& f) { return f.view.FieldOfView == 60; }, kFieldOfViewChange},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.what);
    r.reset(*form);
    // Presses 1 to n-1 must stay short of the bound and press n must land on it. Page Down goes up
    // by 3 from 100: the sixth press gives 118, and the seventh would pass 120, so it stops there.
    // Home multiplies by 1.1 and reaches about 9.5 after 29 presses, so the thirtieth hits the
    // upper bound.
    for (int press = 1; press < r.pressesToBound; ++press) {
      Press(r.code);
      ASSERT_FALSE(r.atBound(*form)) << "bound reached at press " << press;
    }
    Press(r.code);
    EXPECT_TRUE(r.atBound(*form)) << "press " << r.pressesToBound;
    // Cleared just before the extra press, so the outline checked belongs to that press alone.
    gl.Clear();
    Press(r.code);
    EXPECT_TRUE(r.atBound(*form)) << "a press at the bound leaves it there";
    EXPECT_EQ(Outline(gl.calls), r.redraw) << "and still redraws";
  }
}

TEST_F(KeyboardTest, F2SetsWidestViewAndSmallestScaleWhateverTheyWere) {
  // The starting views include the far bounds, values between them and rotations beyond a full
  // turn. F2's result must not depend on any of them.
  for (View v : {View{60, 9.99999f, 400, -30}, View{120, 0.00321f, 0, 0}, View{87, 1.0f, -1, 1}}) {
    form->view.FieldOfView = v.fov;
    form->view.ModelScale = v.scale;
    form->view.RotX = v.rotX;
    form->view.RotY = v.rotY;
    gl.Clear();
    Press(kF2);
    EXPECT_EQ(form->view.FieldOfView, 120);
    EXPECT_EQ(form->view.ModelScale, 0.00320999999530613422393798828125);
    EXPECT_EQ(form->view.RotX, v.rotX);
    EXPECT_EQ(form->view.RotY, v.rotY);
    // F2 changes only the view and projection: it makes no lighting or light-colour call.
    EXPECT_EQ(gl.Count("glEnable") + gl.Count("glDisable") + gl.Count("glLightfv"), 0);
    // The otoc frame first, then the repaint after the new projection. Only the second frame's
    // perspective shows the 120.
    ASSERT_EQ(gl.frames.size(), 2u);
    EXPECT_EQ(gl.frames[1].projection.at(0).args.at(0), 120);
  }
}

TEST_F(KeyboardTest, ArrowsNeverWrapTheAngles) {
  // Angles are not reduced modulo 360. Right adds 1 to RotY on each press, and Up takes 1 from
  // RotX.
  form->view.RotY = 0;
  for (int i = 0; i < 360; ++i) Press(kRight);
  EXPECT_EQ(form->view.RotY, 360);
  form->view.RotX = 0;
  for (int i = 0; i < 361; ++i) Press(kUp);
  EXPECT_EQ(form->view.RotX, -361);
}

// Run in an order where a LightVec kept from an earlier key would show in the next one's colours.
TEST_F(KeyboardTest, LightKeysIssueTheirPresetThenOneFrame) {
  // The calls F8 makes after its three light colours. The keys tested here do not make them.
  const Calls f8Tail{{"glMaterialfv", {GL_FRONT, GL_AMBIENT, 2, 3, 0, 0}},
                     {"glEnable", {GL_COLOR_MATERIAL}},
                     {"glColorMaterial", {GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE}},
                     {"glMaterialfv", {GL_FRONT, GL_SHININESS, 128}},
                     {"glEnable", {GL_TEXTURE_2D}},
                     {"glPolygonMode", {GL_FRONT, GL_FILL}},
                     {"glShadeModel", {GL_FLAT}},
                     {"glEnable", {GL_NORMALIZE}},
                     {"glEnable", {GL_LINE_SMOOTH}},
                     {"glEnable", {GL_BLEND}},
                     {"glBlendFunc", {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}},
                     {"glHint", {GL_LINE_SMOOTH_HINT, GL_DONT_CARE}},
                     {"glLineWidth", {0.5}}};
  // 0.8f widened to double exactly. glLightfv takes floats, so this is the value the recording
  // shows.
  const double point8 = 0.800000011920928955078125;
  struct Case {
    const char* what;
    std::int16_t code;
    Calls preset;
  } cases[] = {
      {"F6", kF6,
       Then(LightingOn(), {Light(GL_AMBIENT, 0, 0, 25, 5), Light(GL_DIFFUSE, 0, 0, 100, 5),
                           Light(GL_SPECULAR, 0, 0, 0, 5)})},
      {"F7", kF7,
       Then(LightingOn(), {Light(GL_AMBIENT, 55, 255, 0, 0), Light(GL_DIFFUSE, 1000, 1000, 0, 0),
                           Light(GL_SPECULAR, 1000, 1000, 0, 0)})},
      {"F4", kF4,
       Then(LightingOn(), {Light(GL_AMBIENT, 0, 11, 0, 0), Light(GL_DIFFUSE, 0, 100, 0, 0),
                           Light(GL_SPECULAR, 0, 0, 0, 0)})},
      {"F8", kF8,
       Then(Then(LightingOn(), {Light(GL_AMBIENT, 0, 0, 0, 0), Light(GL_DIFFUSE, 0, 0, 0, 0),
                                Light(GL_SPECULAR, point8, 0, 0, 0)}),
            f8Tail)},
      {"F5", kF5,
       Then(LightingOn(), {Light(GL_AMBIENT, 11, 0, 0, 0), Light(GL_DIFFUSE, 100, 0, 0, 0),
                           Light(GL_SPECULAR, 0, 0, 0, 0)})},
      {"F3", kF3,
       {{"glDisable", {GL_LIGHTING}}, {"glDisable", {GL_LIGHT0}}, {"glDisable", {GL_LIGHT1}},
        Light(GL_AMBIENT, 0, 0, 0, 0), Light(GL_DIFFUSE, 0, 0, 0, 0), Light(GL_SPECULAR, 0, 0, 0, 0)}},
      {"F5 again", kF5,
       Then(LightingOn(), {Light(GL_AMBIENT, 11, 0, 0, 0), Light(GL_DIFFUSE, 100, 0, 0, 0),
                           Light(GL_SPECULAR, 0, 0, 0, 0)})},
  };
  // Each key is pressed on the state the previous key left behind. The expected colours hold only
  // if no earlier preset's values carry over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    form->view.TourTick = 500;
    gl.Clear();
    Press(c.code);
    EXPECT_EQ(form->view.TourTick, 0);
    // The preset is everything before the first glMatrixMode. The rest must be a single otoc frame
    // followed by the projection set-up.
    const Calls preset = BeforeRedraw(gl.calls);
    EXPECT_EQ(preset, c.preset);
    // `rest` starts right after the preset's calls, so nothing is counted twice or skipped.
    Calls rest(gl.calls.begin() + static_cast<std::ptrdiff_t>(preset.size()), gl.calls.end());
    EXPECT_EQ(Outline(rest), Concat({kOtoc, kPohled}));
    ASSERT_EQ(gl.frames.size(), 1u) << "one frame, drawn before Pohled";
    // The frame was drawn by recording a new list, not by replaying the old one.
    EXPECT_TRUE(gl.frames[0].recordedList);
  }
}

TEST_F(KeyboardTest, LightingStaysOutOfTheListSoLaterRedrawsNeedNoneOfIt) {
  gl.Clear();
  // F8 and F4 together cover the longest preset and a plain one. The scan tracks whether each call
  // falls between glNewList and glEndList.
  Press(kF8);
  Press(kF4);
  bool inList = false;
  for (const GlCall& c : gl.calls) {
    if (c.name == "glNewList") inList = true;
    if (c.name == "glEndList") inList = false;
    EXPECT_FALSE(inList && IsLightingCall(c.name)) << c << " recorded into the list";
  }
  // Every later path draws under the state in the GL without setting any of it again.
  for (std::int16_t code : {kRight, kDown, kHome, kEnd, kPageDown, kPageUp, kF2}) {
    SCOPED_TRACE(code);
    gl.Clear();
    Press(code);
    // Makes sure the key really drew. An empty log would pass the lighting check without testing
    // anything.
    ASSERT_FALSE(gl.frames.empty());
    for (const GlCall& c : gl.calls) EXPECT_FALSE(IsLightingCall(c.name)) << c;
  }
  gl.Clear();
  form->ReplayView();
  for (const GlCall& c : gl.calls) EXPECT_FALSE(IsLightingCall(c.name)) << c;
}

}  // namespace
