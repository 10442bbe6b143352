// Tests of the lighting presets against a real GLX context: the state each key leaves in the GL.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/drive_map.h"
#include "platform/toolkit.h"
#include "viewer/gl_sink.h"
#include "tests/x11/x11_test_support.h"
#include "viewer/panorama_form.h"

namespace {

using Colour = std::array<GLfloat, 4>;

// The same key codes the keyboard tests use, limited to the light keys and Right.
constexpr std::int16_t kF3 = 114, kF4 = 115, kF5 = 116, kF6 = 117, kF7 = 118, kF8 = 119, kRight = 39;

// Filled with -1 first, so a query that writes nothing can never match an expected zero colour.
Colour LightColour(GLenum name) {
  Colour c{-1, -1, -1, -1};
  glGetLightfv(GL_LIGHT0, name, c.data());
  return c;
}

// Starts at -1 for the same reason as LightColour.
GLint Integer(GLenum name) {
  GLint v = -1;
  glGetIntegerv(name, &v);
  return v;
}

bool On(GLenum cap) { return glIsEnabled(cap) == GL_TRUE; }

// No recording sink is installed. Every check reads the state back from the GL itself with glGet
// queries.
class LightingGlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tk::StartToolkit()) << "these tests need an X display ($DISPLAY)";
    ASSERT_TRUE(drive_.Ok());
    viewer::SetGlSink(nullptr);
    form = x11test::LoadStoppedViewer();
    // Lighting must start off, so any light the test finds was switched on by its own keys.
    ASSERT_FALSE(On(GL_LIGHTING)) << "lighting starts off";
  }
  void TearDown() override {
    // Any GL error raised by the keys or the queries shows up here, once per test.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    form.reset();  // never unloaded: the form's way out ends the process
  }

  void Press(std::int16_t code) { form->Picture1.RaiseKeyDown(code, 0); }

  // The three capabilities are checked together: the presets switch them on or off as a group.
  void ExpectLightingOn(bool on) {
    EXPECT_EQ(On(GL_LIGHTING), on);
    EXPECT_EQ(On(GL_LIGHT0), on);
    EXPECT_EQ(On(GL_LIGHT1), on);
  }

  std::unique_ptr<viewer::Form1> form;

 private:
  x11test::PrivateDriveC drive_{"lighting"};
};

// The keys are pressed one after another on one form. Each must replace all three colours, while
// the F8-only capabilities stay off throughout.
TEST_F(LightingGlTest, ColourKeysLeaveTheirLightInTheGl) {
  // The components past element 3 that F7 hands over come from the zero tail.
  struct Case {
    const char* what;
    std::int16_t code;
    Colour ambient, diffuse, specular;
  } cases[] = {
      {"F4", kF4, {0, 11, 0, 0}, {0, 100, 0, 0}, {0, 0, 0, 0}},
      {"F5", kF5, {11, 0, 0, 0}, {100, 0, 0, 0}, {0, 0, 0, 0}},
      {"F6", kF6, {0, 0, 25, 5}, {0, 0, 100, 5}, {0, 0, 0, 5}},
      {"F7", kF7, {55, 255, 0, 0}, {1000, 1000, 0, 0}, {1000, 1000, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Press(c.code);
    ExpectLightingOn(true);
    EXPECT_EQ(LightColour(GL_AMBIENT), c.ambient);
    EXPECT_EQ(LightColour(GL_DIFFUSE), c.diffuse);
    EXPECT_EQ(LightColour(GL_SPECULAR), c.specular);
    EXPECT_FALSE(On(GL_COLOR_MATERIAL)) << "only F8 switches colour tracking on";
    EXPECT_FALSE(On(GL_NORMALIZE));
    EXPECT_FALSE(On(GL_BLEND));
  }
}

// Right's quick redraw and a direct ReplayView must leave F4's lighting and diffuse colour as they
// were.
TEST_F(LightingGlTest, LightingOutlivesLaterQuickRedraws) {
  Press(kF4);
  Press(kRight);
  form->ReplayView();
  ExpectLightingOn(true);
  EXPECT_EQ(LightColour(GL_DIFFUSE), (Colour{0, 100, 0, 0}));
}

// F3 on a fresh form leaves lighting off and the ambient colour at zero.
TEST_F(LightingGlTest, F3BeforeAnyPresetSwitchesOffWhatIsOff) {
  Press(kF3);
  ExpectLightingOn(false);
  EXPECT_FALSE(On(GL_COLOR_MATERIAL));
  EXPECT_EQ(LightColour(GL_AMBIENT), (Colour{0, 0, 0, 0}));
}

// F8 sets a 0.8 red specular and a shininess of 128. F3 then switches lighting off and zeroes the
// specular, but F8's other capabilities and settings stay as F8 left them. F4 relights with colour
// tracking and normalizing still on.
TEST_F(LightingGlTest, WhatF8SwitchesOnOutlivesF3) {
  Press(kF8);
  ExpectLightingOn(true);
  EXPECT_EQ(LightColour(GL_AMBIENT), (Colour{0, 0, 0, 0}));
  EXPECT_EQ(LightColour(GL_DIFFUSE), (Colour{0, 0, 0, 0}));
  EXPECT_EQ(LightColour(GL_SPECULAR), (Colour{0.8f, 0, 0, 0}));
  GLfloat shininess = -1;
  glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
  EXPECT_EQ(shininess, 128);

  Press(kF3);
  ExpectLightingOn(false);
  EXPECT_EQ(LightColour(GL_SPECULAR), (Colour{0, 0, 0, 0}));
  for (GLenum cap : {GL_COLOR_MATERIAL, GL_NORMALIZE, GL_LINE_SMOOTH, GL_BLEND, GL_TEXTURE_2D})
    EXPECT_TRUE(On(cap)) << "capability 0x" << std::hex << cap;
  EXPECT_EQ(Integer(GL_COLOR_MATERIAL_FACE), GL_FRONT_AND_BACK);
  EXPECT_EQ(Integer(GL_COLOR_MATERIAL_PARAMETER), GL_AMBIENT_AND_DIFFUSE);
  EXPECT_EQ(Integer(GL_BLEND_SRC), GL_SRC_ALPHA);
  EXPECT_EQ(Integer(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_EQ(Integer(GL_LINE_SMOOTH_HINT), GL_DONT_CARE);
  EXPECT_EQ(Integer(GL_SHADE_MODEL), GL_FLAT);
  GLint polygonMode[2] = {-1, -1};
  glGetIntegerv(GL_POLYGON_MODE, polygonMode);
  EXPECT_EQ(polygonMode[0], GL_FILL);
  GLfloat lineWidth = -1;
  glGetFloatv(GL_LINE_WIDTH, &lineWidth);
  EXPECT_EQ(lineWidth, 0.5f);

  // F4 after that lights the tracked white material with F4's colours.
  Press(kF4);
  ExpectLightingOn(true);
  EXPECT_EQ(LightColour(GL_DIFFUSE), (Colour{0, 100, 0, 0}));
  EXPECT_TRUE(On(GL_COLOR_MATERIAL));
  EXPECT_TRUE(On(GL_NORMALIZE));
}

}  // namespace
