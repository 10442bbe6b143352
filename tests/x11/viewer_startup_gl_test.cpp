// Tests of the viewer's GL start-up against a real GLX context: fixed state, matrices, texture.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/drive_map.h"
#include "platform/toolkit.h"
#include "viewer/gl_sink.h"
#include "viewer/panorama_form.h"

namespace {

using Matrix = std::array<double, 16>;  // column-major, as GL hands it out

// Column-major product a·b, with the element at row r and column c stored at c*4+r; b acts on a
// vertex first, as GL post-multiplies.
Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row)
      for (int k = 0; k < 4; ++k) m[col * 4 + row] += a[k * 4 + row] * b[col * 4 + k];
  return m;
}

// The perspective and the look-at from (0, 0, 18) towards the origin, worked out by hand.
Matrix StartProjection(double fovDegrees, double aspect) {
  // The same near and far planes that the viewer passes to gluPerspective.
  const double n = 1, f = 100000;
  // Cotangent of half the field of view: for 100 degrees, 1/tan 50° ≈ 0.8391.
  const double c = 1 / std::tan(fovDegrees / 2 * M_PI / 180);
  Matrix perspective{};
  perspective[0] = c / aspect;
  perspective[5] = c;
  perspective[10] = (f + n) / (n - f);
  // Row 3 of column 2, which puts -z into w for the perspective divide.
  perspective[11] = -1;
  perspective[14] = 2 * f * n / (n - f);
  // Looking down -z with y up needs no rotation: the look-at is a move of -18 along z.
  Matrix lookAt{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -18, 1};
  // Perspective times look-at, since gluLookAt is applied after gluPerspective.
  return Multiply(perspective, lookAt);
}

// Reads the matrix from the context current in this thread.
Matrix Read(GLenum which) {
  Matrix m{};
  glGetDoublev(which, m.data());
  return m;
}

// Relative tolerance for large entries and absolute below 1: wanting -2.00002 allows about 2e-5.
void ExpectMatrixNear(const Matrix& got, const Matrix& want) {
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(got[i], want[i], 1e-5 * std::max(1.0, std::abs(want[i]))) << "element " << i;
}

class ViewerStartupGlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tk::StartToolkit()) << "these tests need an X display ($DISPLAY)";
    char folder[] = "/tmp/pano-startup-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    drive_ = folder;
    setenv(tk::kDriveCSetting, folder, 1);
    // With no sink, Load's calls go to the real context, and the tests read the state back from
    // it.
    viewer::SetGlSink(nullptr);
    // Created but not loaded, so a test can set view fields before Load.
    form = std::make_unique<viewer::Form1>();
  }
  void TearDown() override {
    form.reset();  // never unloaded: the form's way out ends the process
    unsetenv(tk::kDriveCSetting);
    std::filesystem::remove_all(drive_);
  }
  void Load() {
    form->Load();
    form->Timer1.SetEnabled(false);
    form->Timer2.SetEnabled(false);
  }

  std::unique_ptr<viewer::Form1> form;

 private:
  std::filesystem::path drive_;
};

TEST_F(ViewerStartupGlTest, FixedStateAfterLoad) {
  Load();
  GLint shade = 0;
  glGetIntegerv(GL_SHADE_MODEL, &shade);
  EXPECT_EQ(shade, GL_FLAT);
  EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_TRUE);
  EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), GL_TRUE);
  EXPECT_EQ(glIsEnabled(GL_CULL_FACE), GL_FALSE);
  // The -1 fill shows that the query really wrote all four values.
  std::array<GLfloat, 4> clear{-1, -1, -1, -1};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear.data());
  EXPECT_EQ(clear, (std::array<GLfloat, 4>{0, 0, 0, 1}));
  GLdouble depth = -1;
  glGetDoublev(GL_DEPTH_CLEAR_VALUE, &depth);
  EXPECT_EQ(depth, 1.0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ViewerStartupGlTest, MatricesAndViewportAfterLoad) {
  Load();
  const int w = tk::Screen::PixelWidth(), h = tk::Screen::PixelHeight();
  ExpectMatrixNear(Read(GL_PROJECTION_MATRIX), StartProjection(100, static_cast<double>(w) / h));
  // The viewer's float 0.6 widened to double, the way it reaches the matrix.
  ExpectMatrixNear(Read(GL_MODELVIEW_MATRIX), Matrix{0.6f, 0, 0, 0, 0, 0.6f, 0, 0, 0, 0, 0.6f, 0, 0, 0, 0, 1});
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_PROJECTION);
  std::array<GLint, 4> viewport{};
  glGetIntegerv(GL_VIEWPORT, viewport.data());
  EXPECT_EQ(viewport, (std::array<GLint, 4>{0, 0, w, h}));
}

TEST_F(ViewerStartupGlTest, PanoramaTextureIsBoundAtFullSize) {
  Load();
  // Two texture ids: the panorama's is nonzero and the second stays 0.
  ASSERT_EQ(form->view.TextureIds.size(), 2u);
  EXPECT_NE(form->view.TextureIds[0], 0u);
  EXPECT_EQ(form->view.TextureIds[1], 0u);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), form->view.TextureIds[0]);
  GLint maximum = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maximum);
  // The texture is 1024 square only when the limit is exactly 1024, and 2048 otherwise.
  const GLint size = maximum == 1024 ? 1024 : 2048;
  GLint width = 0, height = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  EXPECT_EQ(width, size);
  EXPECT_EQ(height, size);
  // Exactly one of the two notices shows, chosen by the texture size.
  EXPECT_EQ(form->Foto_Dusuk_Mesaj.Visible(), size == 1024);
  EXPECT_EQ(form->Foto_Orta_Mesaj.Visible(), size != 1024);
}

TEST_F(ViewerStartupGlTest, ModelScaleIsSetOnlyWhenZeroAndRotationsAlways) {
  struct Case {
    float scaleBefore, scaleAfter;
  } cases[] = {{0, 0.6f}, {2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale before Load " << c.scaleBefore);
    // Replaces the form from SetUp; the old one is destroyed, never unloaded.
    form = std::make_unique<viewer::Form1>();
    form->view.ModelScale = c.scaleBefore;
    form->view.RotX = 7;
    form->view.RotY = -3;
    form->view.RotZ = 5;
    Load();
    // Load puts in 0.6 only when the scale is 0; a scale of 2 is kept.
    EXPECT_EQ(form->view.ModelScale, c.scaleAfter);
    // Rotations go back to 0 whatever they held before Load.
    EXPECT_EQ(form->view.RotX, 0);
    EXPECT_EQ(form->view.RotY, 0);
    EXPECT_EQ(form->view.RotZ, 0);
    const double s = c.scaleAfter;
    ExpectMatrixNear(Read(GL_MODELVIEW_MATRIX), Matrix{s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1});
  }
}

}  // namespace
