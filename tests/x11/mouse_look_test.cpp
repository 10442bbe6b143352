// Tests of mouse look in-process: a loaded form with its GL calls recorded, and the real cursor of the X server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "platform/drive_map.h"
#include "platform/runtime_error.h"
#include "platform/toolkit.h"
#include "platform/user32.h"
#include "tests/x11/recording_gl_sink.h"
#include "viewer/fare.h"
#include "viewer/fare_goster_gizle.h"
#include "viewer/fare_ogren.h"
#include "tests/x11/x11_test_support.h"
#include "viewer/panorama_form.h"

namespace {

using testing_gl::GlCall;
using testing_gl::RecordingGlSink;
using Position = std::pair<int, int>;

// The middle of the form's 1920 by 1080 scale, which SetUp asserts; every recentring step moves
// the cursor here.
constexpr Position kCentre{960, 540};

// Reads the real X server cursor; the point starts at (-1, -1) so a failed read shows up in the
// comparison as well as in the expectation.
Position Cursor() {
  POINT p{-1, -1};
  EXPECT_TRUE(GetCursorPos(&p));
  return {p.x, p.y};
}

// The position the viewer last sampled into MousePos, which can differ from the real cursor until
// a step samples again.
Position Sampled() { return {viewer::MousePos.x, viewer::MousePos.y}; }

// A GL whose every call fails, as a lost context would make the quick redraw fail.
struct FailingGlSink final : viewer::GlSink {
  // Every override routes through here, so the first GL call of a redraw throws and nothing after
  // it in that redraw runs.
  [[noreturn]] static void Fail() { throw tk::RuntimeError(5, "Invalid procedure call or argument"); }
  void glNewList(GLuint, GLenum) override { Fail(); }
  void glEndList() override { Fail(); }
  void glCallList(GLuint) override { Fail(); }
  void glClear(GLbitfield) override { Fail(); }
  void glBegin(GLenum) override { Fail(); }
  void glEnd() override { Fail(); }
  void glColor3f(GLfloat, GLfloat, GLfloat) override { Fail(); }
  void glTexCoord2f(GLfloat, GLfloat) override { Fail(); }
  void glVertex3f(GLfloat, GLfloat, GLfloat) override { Fail(); }
  void glMatrixMode(GLenum) override { Fail(); }
  void glLoadIdentity() override { Fail(); }
  void glRotatef(GLfloat, GLfloat, GLfloat, GLfloat) override { Fail(); }
  void glScalef(GLfloat, GLfloat, GLfloat) override { Fail(); }
  void glViewport(GLint, GLint, GLsizei, GLsizei) override { Fail(); }
  void gluPerspective(GLdouble, GLdouble, GLdouble, GLdouble) override { Fail(); }
  void gluLookAt(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble,
                 GLdouble) override {
    Fail();
  }
  void glClearColor(GLclampf, GLclampf, GLclampf, GLclampf) override { Fail(); }
  void glClearDepth(GLclampd) override { Fail(); }
  void glShadeModel(GLenum) override { Fail(); }
  void glEnable(GLenum) override { Fail(); }
  void glDisable(GLenum) override { Fail(); }
  void glGetIntegerv(GLenum, GLint*) override { Fail(); }
  void glGenTextures(GLsizei, GLuint*) override { Fail(); }
  void glBindTexture(GLenum, GLuint) override { Fail(); }
  void glTexParameteri(GLenum, GLenum, GLint) override { Fail(); }
  void glTexImage2D(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) override {
    Fail();
  }
  void glLightfv(GLenum, GLenum, const GLfloat*) override { Fail(); }
  void glMaterialfv(GLenum, GLenum, const GLfloat*) override { Fail(); }
  void glColorMaterial(GLenum, GLenum) override { Fail(); }
  void glPolygonMode(GLenum, GLenum) override { Fail(); }
  void glBlendFunc(GLenum, GLenum) override { Fail(); }
  void glHint(GLenum, GLenum) override { Fail(); }
  void glLineWidth(GLfloat) override { Fail(); }
  BOOL SwapBuffers(HDC) override { Fail(); }
};

class MouseLookTest : public ::testing::Test {
 protected:
  // The sink is installed before the form loads so its GL calls go to the recorder; they are then
  // cleared so each test sees only its own calls. The scale asserts guard the edge-band and centre
  // numbers the tests rely on.
  void SetUp() override {
    ASSERT_TRUE(tk::StartToolkit()) << "these tests need an X display ($DISPLAY)";
    ASSERT_TRUE(drive_.Ok());
    viewer::SetGlSink(&gl);
    form = x11test::LoadStoppedViewer();
    ASSERT_EQ(form->ScaleWidth(), 1920.0f);
    ASSERT_EQ(form->ScaleHeight(), 1080.0f);
    viewer::MousePos = {};  // as at the program's start
    gl.Clear();
  }
  // The sink is detached before the form is released, so nothing drawn during release reaches a
  // recorder that is about to be destroyed.
  void TearDown() override {
    viewer::SetGlSink(nullptr);
    form.reset();  // never unloaded: the form's way out ends the process
  }

  // One step as the MouseMove handlers run it: on the members of MousePos.
  void Step() { form->opengl_hareket(viewer::MousePos.x, viewer::MousePos.y); }

  // Sets the sampled point and the last applied point; the next step turns by their difference, so
  // equal points mean no turn.
  void Place(Position sample, Position last) {
    viewer::MousePos = {sample.first, sample.second};
    form->view.LastMouseX = static_cast<float>(last.first);
    form->view.LastMouseY = static_cast<float>(last.second);
  }
  // The last point is kept as floats; the cast truncates, which is exact for the whole-pixel
  // values these tests place.
  Position Last() const {
    return {static_cast<int>(form->view.LastMouseX), static_cast<int>(form->view.LastMouseY)};
  }

  // What the step drew since the last check: one quick redraw with these angles, nothing recorded.
  void ExpectOneReplay(float rotX, float rotY) {
    // The scale is read back from the form, so the expectation holds whatever scale loading chose.
    const float s = form->view.ModelScale;
    EXPECT_EQ(gl.calls, (std::vector<GlCall>{{"glMatrixMode", {GL_MODELVIEW}},
                                             {"glLoadIdentity", {}},
                                             {"glRotatef", {rotX, 1, 0, 0}},
                                             {"glRotatef", {rotY, 0, 1, 0}},
                                             {"glRotatef", {0, 0, 0, 1}},
                                             {"glScalef", {s, s, s}},
                                             {"glCallList", {1}},
                                             {"SwapBuffers", {double(form->Picture1.hDC())}}}));
    // Besides the call list, the sink must have seen exactly one frame that replayed the display
    // list without re-recording it.
    ASSERT_EQ(gl.frames.size(), 1u);
    EXPECT_TRUE(gl.frames[0].calledList);
    EXPECT_FALSE(gl.frames[0].recordedList);
    // Cleared so the next check sees only the calls of the next step.
    gl.Clear();
  }

  RecordingGlSink gl;
  std::unique_ptr<viewer::Form1> form;

 private:
  x11test::PrivateDriveC drive_{"mouse"};
};

// MousePos starts at (0, 0), inside the edge band, so this step recentres; the real cursor at
// (100, 200) plays no part in the turn.
TEST_F(MouseLookTest, FirstStepAfterStartTurnsNothingAndPutsTheCursorInTheMiddle) {
  SetCursorPos(100, 200);
  Step();
  EXPECT_EQ(form->view.RotX, 0.0f);
  EXPECT_EQ(form->view.RotY, 0.0f);
  EXPECT_EQ(Cursor(), kCentre);
  EXPECT_EQ(Last(), kCentre);
  EXPECT_EQ(Sampled(), kCentre) << "sampled after the cursor was moved";
  ExpectOneReplay(0, 0);
}

// The turn rate is 0.125 degrees per pixel on both axes: 16 pixels across gives 2 degrees, taking
// 359.5 to 361.5.
TEST_F(MouseLookTest, TurnTrailsTheCursorByOneStep) {
  form->view.RotY = 359.5f;
  form->view.RotX = 1.25f;
  Place({512, 384}, {512, 384});
  SetCursorPos(528, 384);
  Step();
  EXPECT_EQ(form->view.RotY, 359.5f) << "the movement to 528 is not applied yet";
  EXPECT_EQ(form->view.RotX, 1.25f);
  EXPECT_EQ(Sampled(), Position(528, 384));
  EXPECT_EQ(Last(), Position(512, 384));
  ExpectOneReplay(1.25f, 359.5f);

  SetCursorPos(700, 368);  // wherever the cursor is now, this step applies 512 -> 528
  Step();
  EXPECT_EQ(form->view.RotY, 361.5f) << "past 360, not wrapped";
  EXPECT_EQ(form->view.RotX, 1.25f);
  EXPECT_EQ(Sampled(), Position(700, 368));
  ExpectOneReplay(1.25f, 361.5f);

  // 172 pixels across at 0.125 gives 21.5, so 361.5 becomes 383; 16 pixels up gives -2, so 1.25
  // becomes -0.75.
  Step();  // 528 -> 700 across, 16 pixels up
  EXPECT_EQ(form->view.RotY, 383.0f);
  EXPECT_EQ(form->view.RotX, -0.75f);
  EXPECT_EQ(Last(), Position(700, 368));
  ExpectOneReplay(-0.75f, 383.0f);
}

// The bands are x below 5 or above 1915, and y below 5 or above 1075; the cases sit on both sides
// of each bound.
TEST_F(MouseLookTest, SamplesInTheEdgeBandsPutTheCursorBackInTheMiddle) {
  constexpr Position kElsewhere{300, 300};
  struct Case {
    Position sample;
    bool recentres;
  } cases[] = {
      {{4, 540}, true},     {{5, 540}, false},    {{1915, 540}, false}, {{1916, 540}, true},
      {{960, 4}, true},     {{960, 5}, false},    {{960, 1075}, false}, {{960, 1076}, true},
      {{-3, 540}, true},    // on a screen to the left of this one
      {{700, 1078}, true},  // the vertical test moves x to the middle as well
      {{2, 1079}, true},    // both tests fire: the second repeats the first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sample.first << "," << c.sample.second);
    // Sample and last are equal, so no case turns and every replay shows zero angles.
    form->view.RotX = form->view.RotY = 0;
    Place(c.sample, c.sample);
    SetCursorPos(kElsewhere.first, kElsewhere.second);
    Step();
    // Without recentring, the step only samples the cursor where SetCursorPos put it, and the last
    // point becomes the old sample.
    const Position where = c.recentres ? kCentre : kElsewhere;
    EXPECT_EQ(Cursor(), where);
    EXPECT_EQ(Sampled(), where);
    EXPECT_EQ(Last(), c.recentres ? kCentre : c.sample);
    ExpectOneReplay(0, 0);
  }
}

TEST_F(MouseLookTest, RecentringStepTurnsByItsSampleAndTheNextStartsFromTheMiddle) {
  // x 1918 is past 1915, so this step recentres, yet it still turns by the sample against the
  // centre: 958 and 460 pixels at 0.125 degrees each.
  Place({1918, 1000}, kCentre);
  Step();
  EXPECT_EQ(form->view.RotY, 119.75f);  // 958 pixels to the right
  EXPECT_EQ(form->view.RotX, 57.5f);    // 460 pixels down
  EXPECT_EQ(Last(), kCentre);
  ExpectOneReplay(57.5f, 119.75f);

  // Sample and last are both the centre now, so the angles stay as they are.
  Step();  // the cursor has stayed where it was put
  EXPECT_EQ(form->view.RotY, 119.75f);
  EXPECT_EQ(form->view.RotX, 57.5f);
  ExpectOneReplay(57.5f, 119.75f);
}

// Each box forwards WM_MOUSEMOVE to the same step: 8 pixels across at 0.125 gives a 1 degree turn,
// and the tour counter drops to zero.
TEST_F(MouseLookTest, MouseMoveOverAnyPictureBoxTurnsTheViewAndRestartsTheTour) {
  tk::PictureBox* boxes[] = {&form->Picture1,         &form->Picture2,   &form->Foto_Orta_Mesaj,
                             &form->Foto_Dusuk_Mesaj, &form->Foto_Kucuk, &form->Foto_Buyuk};
  for (tk::PictureBox* box : boxes) {
    SCOPED_TRACE(box->Name());
    form->view.RotX = form->view.RotY = 0;
    form->view.TourTick = 1234;
    Place({600, 500}, {592, 500});
    SetCursorPos(610, 520);
    // A held button and the event's own position make no difference.
    SendMessageA(box->hWnd(), WM_MOUSEMOVE, MK_LBUTTON, (5 << 16) | 5);
    // The lParam point (5, 5) would lie in the edge band; no recentring happens because the sample
    // comes from MousePos, not from the message.
    EXPECT_EQ(form->view.TourTick, 0);
    EXPECT_EQ(form->view.RotY, 1.0f);
    EXPECT_EQ(Sampled(), Position(610, 520));
    ExpectOneReplay(0, 1);
  }
}

// The failing sink throws on the first GL call of the redraw; the turn and the new last point come
// before it, the fresh sample after it.
TEST_F(MouseLookTest, FailedRedrawAbandonsTheStepButTheTourStillRestarts) {
  FailingGlSink failing;
  viewer::SetGlSink(&failing);
  form->view.TourTick = 77;
  Place({600, 500}, {592, 500});
  SetCursorPos(300, 300);
  SendMessageA(form->Picture1.hWnd(), WM_MOUSEMOVE, 0, 0);
  // Restored at once so no later GL call reaches the failing sink, which goes out of scope at the
  // end of this test.
  viewer::SetGlSink(&gl);
  EXPECT_EQ(form->view.TourTick, 0);
  EXPECT_EQ(form->view.RotY, 1.0f) << "the turn comes before the redraw";
  EXPECT_EQ(Last(), Position(600, 500)) << "so does the new last position";
  EXPECT_EQ(Sampled(), Position(600, 500)) << "the sampling after the failed redraw never ran";
}

// MoveMouseTo takes its coordinates as int32 variables, and MouseX and MouseY read the real
// cursor, as the values after SetCursorPos show.
TEST_F(MouseLookTest, CursorRoutinesOfTheModules) {
  viewer::MousePos = {11, 22};
  std::int32_t x = 300, y = 200;
  viewer::MoveMouseTo(x, y);
  EXPECT_EQ(Cursor(), Position(300, 200));
  EXPECT_EQ(viewer::MouseX(), 300);
  EXPECT_EQ(viewer::MouseY(), 200);
  SetCursorPos(1900, 7);
  EXPECT_EQ(viewer::MouseX(), 1900);
  EXPECT_EQ(viewer::MouseY(), 7);
  EXPECT_EQ(Sampled(), Position(11, 22)) << "these routines keep a point of their own";

  // Each moves the display count by one step and leaves the rest to the caller.
  const int start = ShowCursor(0) + 1;
  ShowCursor(1);
  viewer::HideMouse();
  EXPECT_EQ(ShowCursor(1), start);
  viewer::ShowMouse();
  EXPECT_EQ(ShowCursor(0), start);
}

}  // namespace
