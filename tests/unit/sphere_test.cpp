// Tests of the sphere's command stream: strips, colours, texture coordinates and vertex positions.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/x11/recording_gl_sink.h"

namespace {

using testing_gl::GlCall;

// s and t come from glTexCoord2f, and x, y, z from glVertex3f, in their argument order.
struct Vertex {
  double s, t, x, y, z;
};

// The stream cut into strips of vertices; every structural fault is reported as a failure.
std::vector<std::vector<Vertex>> Strips(const std::vector<GlCall>& calls) {
  std::vector<std::vector<Vertex>> strips;
  std::size_t k = 0;
  // next consumes one call and checks its name. At the end of the stream or on a wrong name it
  // records a failure and returns null, and Strips then returns the strips parsed so far, so
  // SetUp's size checks also fail.
  auto next = [&](const char* name) -> const GlCall* {
    if (k >= calls.size()) {
      ADD_FAILURE() << "stream ends where " << name << " was due";
      return nullptr;
    }
    const GlCall& c = calls[k++];
    if (c.name != name) {
      ADD_FAILURE() << "call " << k - 1 << " is " << c << ", expected " << name;
      return nullptr;
    }
    return &c;
  };
  // Each strip must be glBegin(GL_QUAD_STRIP), glColor3f(1, 1, 1), then glTexCoord2f and
  // glVertex3f pairs, then glEnd.
  while (k < calls.size()) {
    const GlCall* begin = next("glBegin");
    if (!begin) return strips;
    EXPECT_EQ(begin->args, std::vector<double>{GL_QUAD_STRIP});
    const GlCall* colour = next("glColor3f");
    if (!colour) return strips;
    EXPECT_EQ(colour->args, (std::vector<double>{1, 1, 1})) << "strip " << strips.size();
    std::vector<Vertex> strip;
    while (k < calls.size() && calls[k].name != "glEnd") {
      const GlCall* tex = next("glTexCoord2f");
      // When tex is null the vertex call is not consumed, and the strip ends there.
      const GlCall* pos = tex ? next("glVertex3f") : nullptr;
      if (!pos) return strips;
      strip.push_back({tex->args[0], tex->args[1], pos->args[0], pos->args[1], pos->args[2]});
    }
    if (!next("glEnd")) return strips;
    strips.push_back(std::move(strip));
  }
  return strips;
}

class SphereTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp skips the test body, so Upper and Lower never index a short strip.
  void SetUp() override {
    stream = testing_gl::SphereStream();
    strips = Strips(stream);
    // 130 vertices are 65 columns, 0 to 64, of two vertices each. Column 64 is the seam.
    ASSERT_EQ(strips.size(), 32u) << "one strip per band, none past the north pole";
    for (const auto& strip : strips) ASSERT_EQ(strip.size(), 130u);
  }
  // Column i of a strip: the upper vertex, then the lower one.
  const Vertex& Upper(int strip, int column) const { return strips[strip][2 * column]; }
  // Column i's lower vertex follows its upper one in the strip.
  const Vertex& Lower(int strip, int column) const { return strips[strip][2 * column + 1]; }

  std::vector<GlCall> stream;
  std::vector<std::vector<Vertex>> strips;
};

TEST_F(SphereTest, StreamIsThirtyTwoStripsOf263Calls) {
  // 263 calls per strip: glBegin, glColor3f, 130 pairs of vertex calls and glEnd, that is 1 + 1 +
  // 260 + 1.
  EXPECT_EQ(stream.size(), 32u * 263u);
}

// The sphere has radius 8000 and 32 bands of 180/32 = 5.625 degrees. The first vertex has x =
// 8000·sin 5.625° = 784.137 and y = −8000·cos 5.625° = −7961.478. Columns 16, 32 and 48 of 64 lie
// at 90, 180 and 270 degrees.
TEST_F(SphereTest, LandmarkVerticesSitWhereTheGeometrySaysToThreeDecimals) {
  struct Case {
    const char* what;
    int strip, column;
    bool upper;
    Vertex want;
  } cases[] = {
      {"first vertex: 5.625 degrees above the south pole", 0, 0, true, {0, 1.0 / 32, 784.137, -7961.478, 0}},
      {"second vertex: the south pole", 0, 0, false, {0, 0, 0, -8000, 0}},
      {"last but one vertex: the north pole", 31, 64, true, {1, 1, 0, 8000, 0}},
      {"last vertex: 5.625 degrees below the north pole", 31, 64, false, {1, 31.0 / 32, 784.137, 7961.478, 0}},
      {"equator at 90 degrees (+z)", 15, 16, true, {0.25, 0.5, 0, 0, 8000}},
      {"equator at 180 degrees (-x)", 16, 32, false, {0.5, 0.5, -8000, 0, 0}},
      {"equator at 270 degrees (-z)", 16, 48, false, {0.75, 0.5, 0, 0, -8000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Vertex& v = c.upper ? Upper(c.strip, c.column) : Lower(c.strip, c.column);
    // Texture coordinates are compared exactly, while positions are allowed 5e-4.
    EXPECT_EQ(v.s, c.want.s);
    EXPECT_EQ(v.t, c.want.t);
    EXPECT_NEAR(v.x, c.want.x, 5e-4);
    EXPECT_NEAR(v.y, c.want.y, 5e-4);
    EXPECT_NEAR(v.z, c.want.z, 5e-4);
  }
}

// In strip j, column i, both vertices have s = i/64. The upper vertex has t = (j+1)/32 and the
// lower has t = j/32, and the upper one is higher in y.
TEST_F(SphereTest, EveryColumnGivesTheUpperVertexFirstOneBandHigherInT) {
  for (int j = 0; j < 32; ++j) {
    for (int i = 0; i <= 64; ++i) {
      SCOPED_TRACE(testing::Message() << "strip " << j << " column " << i);
      EXPECT_EQ(Upper(j, i).s, i / 64.0);
      EXPECT_EQ(Lower(j, i).s, i / 64.0);
      EXPECT_EQ(Upper(j, i).t, (j + 1) / 32.0);
      EXPECT_EQ(Lower(j, i).t, j / 32.0);
      EXPECT_GT(Upper(j, i).y, Lower(j, i).y);
    }
  }
}

// Every column of strip 0 ends at the south pole, and every column of strip 31 starts at the north
// pole. y is exact, while x and z may differ from zero by up to 1e-6.
TEST_F(SphereTest, PolesCloseTheFirstAndLastStrips) {
  for (int i = 0; i <= 64; ++i) {
    SCOPED_TRACE(testing::Message() << "column " << i);
    const Vertex& south = Lower(0, i);
    const Vertex& north = Upper(31, i);
    EXPECT_NEAR(south.x, 0, 1e-6);
    EXPECT_EQ(south.y, -8000);
    EXPECT_NEAR(south.z, 0, 1e-6);
    EXPECT_NEAR(north.x, 0, 1e-6);
    EXPECT_EQ(north.y, 8000);
    EXPECT_NEAR(north.z, 0, 1e-6);
  }
}

// Strip 15's upper row and strip 16's lower row both have t = 0.5, and their y must be exactly
// zero, not merely near it.
TEST_F(SphereTest, EquatorLiesExactlyInThePlaneYZero) {
  for (int i = 0; i <= 64; ++i) {
    EXPECT_EQ(Upper(15, i).y, 0) << "column " << i;
    EXPECT_EQ(Lower(16, i).y, 0) << "column " << i;
  }
}

// Column 64 repeats column 0's position with s = 1, so the texture wraps once around. x and z are
// compared within 1e-6, while y must match exactly.
TEST_F(SphereTest, SeamColumnRepeatsColumnZeroWithSOne) {
  for (int j = 0; j < 32; ++j) {
    for (bool upper : {true, false}) {
      SCOPED_TRACE(testing::Message() << "strip " << j << (upper ? " upper" : " lower"));
      const Vertex& first = upper ? Upper(j, 0) : Lower(j, 0);
      const Vertex& seam = upper ? Upper(j, 64) : Lower(j, 64);
      EXPECT_EQ(first.s, 0);
      EXPECT_EQ(seam.s, 1);
      EXPECT_EQ(seam.t, first.t);
      EXPECT_NEAR(seam.x, first.x, 1e-6);
      EXPECT_EQ(seam.y, first.y);
      EXPECT_NEAR(seam.z, first.z, 1e-6);
    }
  }
}

TEST_F(SphereTest, EveryVertexLiesOnTheRadius8000) {
  double worst = 0;
  for (const auto& strip : strips)
    for (const Vertex& v : strip)
      worst = std::max(worst, std::abs(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) - 8000));
  // The largest distance from radius 8000, over all 32 × 130 = 4160 vertices, must stay below
  // 0.001.
  EXPECT_LT(worst, 0.001);
}

TEST_F(SphereTest, TwoEmissionsAreIdentical) {
  // A second emission must equal the first, call for call.
  EXPECT_EQ(testing_gl::SphereStream(), stream);
}

}  // namespace
