// Tests of the viewer's redraw paths in-process, with the GL calls of a real loaded form recorded.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/drive_map.h"
#include "platform/toolkit.h"
#include "platform/user32.h"
#include "tests/x11/recording_gl_sink.h"
#include "viewer/panorama_form.h"
#include "viewer/tour.h"

namespace {

using testing_gl::GlCall;
using testing_gl::Outline;
using testing_gl::RecordingGlSink;
using Names = std::vector<std::string>;

// Expected model-view stream: rotations about x, y and z in that order, then a uniform scale;
// ModelViewOf(0, 0, 0, 0.6f) is the start view.
std::vector<GlCall> ModelViewOf(float rotX, float rotY, float rotZ, float scale) {
  return {{"glRotatef", {rotX, 1, 0, 0}},
          {"glRotatef", {rotY, 0, 1, 0}},
          {"glRotatef", {rotZ, 0, 0, 1}},
          {"glScalef", {scale, scale, scale}}};
}

// Expected projection stream: near plane 1, far plane 100000, eye at (0, 0, 18) looking at the
// origin with y up.
std::vector<GlCall> ProjectionOf(double fov, double aspect) {
  return {{"gluPerspective", {fov, aspect, 1, 100000}}, {"gluLookAt", {0, 0, 18, 0, 0, 0, 0, 1, 0}}};
}

// What list 1 must hold after a full repaint: the clear, then the sphere.
std::vector<GlCall> SphereListContents() {
  // The clear opens the list, so each replay of list 1 also wipes colour and depth.
  std::vector<GlCall> list{{"glClear", {GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT}}};
  for (GlCall& c : testing_gl::SphereStream()) list.push_back(std::move(c));
  return list;
}

// Outlines compare call names only; the sphere's calls count as the single entry "sphere".
const Names kFullRepaint{"glNewList", "glClear", "sphere", "glEndList", "SwapBuffers"};
// A model-view reload followed by a full repaint and its swap.
const Names kOtoc{"glMatrixMode", "glLoadIdentity", "glRotatef", "glRotatef", "glRotatef", "glScalef",
                  "glNewList", "glClear", "sphere", "glEndList", "SwapBuffers"};
// The calls of Pohled alone; it presents nothing (see the test at the end).
const Names kPohled{"glViewport", "glMatrixMode", "glLoadIdentity", "gluPerspective", "gluLookAt"};

// Joins the outlines in the order given.
Names Concat(std::initializer_list<Names> parts) {
  Names out;
  for (const Names& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Fixture in which each test gets a running X toolkit, a private temporary folder set as drive C,
// the recorder installed as the GL sink and a freshly loaded form; a failed ASSERT in SetUp stops
// the test before its body runs.
class ViewerRedrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tk::StartToolkit()) << "these tests need an X display ($DISPLAY)";
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array and not a
    // string literal.
    char folder[] = "/tmp/pano-redraw-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    drive_ = folder;
    setenv(tk::kDriveCSetting, folder, 1);
    // The sink is registered as the address of the member `gl`; LoadForm later assigns a fresh
    // recorder into that same object, so this pointer stays valid for the whole test.
    viewer::SetGlSink(&gl);
    width = tk::Screen::PixelWidth();
    height = tk::Screen::PixelHeight();
    // Divided as double, so 1920 by 1080 gives 1.777… rather than the integer 1.
    aspect = static_cast<double>(width) / height;
    LoadForm();
  }
  // A fresh form, loaded while a fresh recorder stands in for OpenGL.
  void LoadForm() {
    // The old form goes first, so it is gone before the recorder is replaced and the new one is
    // built.
    form.reset();
    gl = RecordingGlSink{};
    form = std::make_unique<viewer::Form1>();
    form->Load();
    // The tour clock must not tick behind the test's back: its window watch can end the process.
    form->Timer1.SetEnabled(false);
    form->Timer2.SetEnabled(false);
  }
  void TearDown() override {
    // The sink is detached before the recorder it points at is destroyed with the fixture.
    viewer::SetGlSink(nullptr);
    form.reset();  // never unloaded: the form's way out ends the process
    unsetenv(tk::kDriveCSetting);
    std::filesystem::remove_all(drive_);
  }

  // The device context every presented frame is expected to carry.
  HDC SurfaceDc() const { return form->Picture1.hDC(); }

  RecordingGlSink gl;
  std::unique_ptr<viewer::Form1> form;
  int width = 0, height = 0;
  double aspect = 0;

 private:
  std::filesystem::path drive_;
};

TEST_F(ViewerRedrawTest, LoadLeavesTheStartViewOnTheWholeScreen) {
  EXPECT_EQ(form->Picture1.ScaleWidth(), width);
  EXPECT_EQ(form->Picture1.ScaleHeight(), height);
  EXPECT_EQ(form->view.FieldOfView, 100);
  EXPECT_EQ(form->view.ModelScale, 0.6f);

  EXPECT_EQ(gl.ModelView(), ModelViewOf(0, 0, 0, 0.6f));
  EXPECT_EQ(gl.Projection(), ProjectionOf(100, aspect));
  EXPECT_EQ(gl.Viewport(), (std::vector<double>{0, 0, double(width), double(height)}));
  // Load leaves the projection matrix current, not the model-view.
  EXPECT_EQ(gl.MatrixMode(), static_cast<GLenum>(GL_PROJECTION));

  ASSERT_FALSE(gl.frames.empty());
  const testing_gl::Frame& last = gl.frames.back();
  EXPECT_EQ(last.modelView, ModelViewOf(0, 0, 0, 0.6f));
  EXPECT_EQ(last.projection, ProjectionOf(100, aspect));
  EXPECT_TRUE(last.recordedList);
  // A full sphere is drawn as 32 strips.
  EXPECT_EQ(last.strips, 32);
  EXPECT_EQ(last.dc, SurfaceDc());
}

TEST_F(ViewerRedrawTest, StartUpSetsTheFixedStateBeforeTheTexture) {
  std::size_t at = 0;
  while (at < gl.calls.size() && gl.calls[at].name != "glClearColor") ++at;
  // at + 5 < size guarantees the six calls copied below exist.
  ASSERT_LT(at + 5, gl.calls.size()) << "no GL state set during Load";
  std::vector<GlCall> state(gl.calls.begin() + at, gl.calls.begin() + at + 6);
  EXPECT_EQ(state, (std::vector<GlCall>{{"glClearColor", {0, 0, 0, 1}},
                                        {"glClearDepth", {1}},
                                        {"glShadeModel", {GL_FLAT}},
                                        {"glEnable", {GL_DEPTH_TEST}},
                                        {"glEnable", {GL_TEXTURE_2D}},
                                        {"glGetIntegerv", {GL_MAX_TEXTURE_SIZE}}}));
  // Load never disables any capability.
  EXPECT_EQ(gl.Count("glDisable"), 0);
}

TEST_F(ViewerRedrawTest, EachFieldOfViewChangePresentsOldProjectionThenNew) {
  struct Case {
    const char* what;
    std::function<void(viewer::Form1&)> change;
    std::int32_t fov;
  } cases[] = {
      {"wheel turned towards the user",
       [](viewer::Form1& f) {
         // The wheel delta rides in the high word of wParam: -120 is one notch towards the user,
         // which widens the view from 100 to 104 degrees.
         std::int32_t w = -(120 << 16);
         f.scroll_move(w);
       },
       104},
      {"wheel turned away",
       [](viewer::Form1& f) {
         // +120, one notch away, narrows it by the same 4 degrees to 96.
         std::int32_t w = 120 << 16;
         f.scroll_move(w);
       },
       96},
      {"tour widening tick",
       [](viewer::Form1& f) {
         // Latch the watch on the window that is active now, so the tick goes on to its steps.
         viewer::FirstActiveWindow = GetActiveWindow();
         // One tick before 250; the tick moves it to 250 and widens the view by one degree, 100 to
         // 101.
         f.view.TourTick = 249;
         f.Timer1_Timer();
         EXPECT_EQ(f.view.TourTick, 250);
       },
       101},
  };
  const std::vector<GlCall> listContents = SphereListContents();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh form for each case, so every change starts from 100 degrees.
    LoadForm();
    gl.Clear();
    c.change(*form);
    EXPECT_EQ(form->view.FieldOfView, c.fov);

    // One change presents twice: the model-view reload swaps with the old projection, then Pohled
    // sets the new one and a full repaint swaps again.
    EXPECT_EQ(Outline(gl.calls), Concat({kOtoc, kPohled, kFullRepaint}));
    ASSERT_EQ(gl.frames.size(), 2u);
    for (const testing_gl::Frame& f : gl.frames) {
      EXPECT_EQ(f.modelView, ModelViewOf(0, 0, 0, 0.6f));
      EXPECT_TRUE(f.recordedList);
      // Both frames record list 1 anew; neither replays it.
      EXPECT_FALSE(f.calledList);
      EXPECT_EQ(f.strips, 32);
      EXPECT_EQ(f.dc, SurfaceDc());
      EXPECT_EQ(f.viewport, (std::vector<double>{0, 0, double(width), double(height)}));
    }
    EXPECT_EQ(gl.frames[0].projection, ProjectionOf(100, aspect)) << "first frame: the old projection";
    EXPECT_EQ(gl.frames[1].projection, ProjectionOf(c.fov, aspect)) << "second frame: the new one";
    EXPECT_EQ(gl.lists[1], listContents);
  }
}

TEST_F(ViewerRedrawTest, OnlyTheVerticalWheelZoomsTheSurface) {
  const HWND surface = form->Picture1.hWnd();
  const struct {
    const char* what;
    UINT message;
    std::uint32_t wParam;
  } others[] = {
      {"wheel tilted left", WM_MOUSEHWHEEL, 0xFF880000u},
      {"wheel tilted right", WM_MOUSEHWHEEL, 120u << 16},
      {"middle button", WM_MBUTTONDOWN, 0},
      {"first extra button", WM_XBUTTONDOWN, 1u << 16},
      {"second extra button", WM_XBUTTONDOWN, 2u << 16},
  };
  // A marker value: none of these messages may move the tour on.
  form->view.TourTick = 77;
  for (const auto& o : others) {
    SCOPED_TRACE(o.what);
    gl.Clear();
    // Delivered straight to the surface window, so any handler has run by the time the call
    // returns.
    SendMessageA(surface, o.message, static_cast<WPARAM>(o.wParam), 0);
    EXPECT_EQ(form->view.FieldOfView, 100);
    // Not a single GL call: nothing is drawn again either.
    EXPECT_TRUE(gl.calls.empty());
    EXPECT_EQ(form->view.TourTick, 77);
  }
  // The same road carries the vertical wheel, which zooms.
  SendMessageA(surface, WM_MOUSEWHEEL, static_cast<WPARAM>(120u << 16), 0);
  EXPECT_EQ(form->view.FieldOfView, 96);
}

TEST_F(ViewerRedrawTest, PaintRequestRecordsTheListAgainAndTouchesNoMatrix) {
  gl.Clear();
  // Lists are emptied as well, so list 1 checked below can only come from this paint.
  gl.lists.clear();
  form->Picture1.RaisePaint();
  EXPECT_EQ(Outline(gl.calls), kFullRepaint);
  ASSERT_GE(gl.calls.size(), 2u);
  // Compiled and executed at once, so recording the list also draws the frame.
  EXPECT_EQ(gl.calls[0], (GlCall{"glNewList", {1, GL_COMPILE_AND_EXECUTE}}));
  EXPECT_EQ(gl.calls[1], (GlCall{"glClear", {GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT}}));
  ASSERT_EQ(gl.frames.size(), 1u);
  EXPECT_EQ(gl.frames[0].modelView, ModelViewOf(0, 0, 0, 0.6f));
  EXPECT_EQ(gl.frames[0].projection, ProjectionOf(100, aspect));
  EXPECT_EQ(gl.frames[0].dc, SurfaceDc());
  EXPECT_EQ(gl.lists[1], SphereListContents());
}

TEST_F(ViewerRedrawTest, ReplayViewLoadsOnlyTheModelViewAndReplaysTheList) {
  form->view.RotX = 12.5f;
  form->view.RotY = -400.25f;  // never reduced modulo 360
  form->view.ModelScale = 1.5f;
  gl.Clear();
  form->ReplayView();
  EXPECT_EQ(gl.calls, (std::vector<GlCall>{{"glMatrixMode", {GL_MODELVIEW}},
                                           {"glLoadIdentity", {}},
                                           {"glRotatef", {12.5, 1, 0, 0}},
                                           {"glRotatef", {-400.25, 0, 1, 0}},
                                           {"glRotatef", {0, 0, 0, 1}},
                                           {"glScalef", {1.5, 1.5, 1.5}},
                                           {"glCallList", {1}},
                                           {"SwapBuffers", {double(SurfaceDc())}}}));
  ASSERT_EQ(gl.frames.size(), 1u);
  EXPECT_FALSE(gl.frames[0].recordedList);
  EXPECT_TRUE(gl.frames[0].calledList);
  // The strips are counted from the replayed list, without recording it again.
  EXPECT_EQ(gl.frames[0].strips, 32) << "the replayed list holds the sphere";
  EXPECT_EQ(gl.frames[0].projection, ProjectionOf(100, aspect));

  // After a zoom the projection is the current matrix; a replay still changes only the model-view.
  std::int32_t wheel = 120 << 16;
  // One notch away narrows the view to 96 and leaves the projection current.
  form->scroll_move(wheel);
  ASSERT_EQ(gl.MatrixMode(), static_cast<GLenum>(GL_PROJECTION));
  gl.Clear();
  form->ReplayView();
  EXPECT_EQ(gl.Count("glNewList"), 0);
  // Neither the list nor the projection is rebuilt: only the model-view changes.
  EXPECT_EQ(gl.Count("glViewport") + gl.Count("gluPerspective") + gl.Count("gluLookAt"), 0);
  ASSERT_EQ(gl.frames.size(), 1u);
  EXPECT_EQ(gl.frames[0].modelView, ModelViewOf(12.5f, -400.25f, 0, 1.5f));
  // The frame keeps the 96-degree projection set by the zoom.
  EXPECT_EQ(gl.frames[0].projection, ProjectionOf(96, aspect));
}

TEST_F(ViewerRedrawTest, PohledSetsViewportAndAspectOfTheSurface) {
  struct Size {
    int w, h;
  } sizes[] = {{width, height}, {1024, 768}, {800, 600}};
  for (Size s : sizes) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
    // The surface takes its size as float; Pohled must pass on exactly the width and height set
    // here.
    form->Picture1.SetWidth(static_cast<float>(s.w));
    form->Picture1.SetHeight(static_cast<float>(s.h));
    gl.Clear();
    form->Pohled();
    EXPECT_EQ(gl.calls, (std::vector<GlCall>{{"glViewport", {0, 0, double(s.w), double(s.h)}},
                                             {"glMatrixMode", {GL_PROJECTION}},
                                             {"glLoadIdentity", {}},
                                             {"gluPerspective", {100, double(s.w) / s.h, 1, 100000}},
                                             {"gluLookAt", {0, 0, 18, 0, 0, 0, 0, 1, 0}}}));
    // Pohled sets matrices only and presents no frame.
    EXPECT_TRUE(gl.frames.empty());
  }
}

}  // namespace
