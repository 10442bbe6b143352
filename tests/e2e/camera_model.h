// Reference model of the viewer's picture: which texel each screen pixel shows, worked out apart from the product.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {

// A decoded picture file: rows from the top down, RGB triples.
struct RefPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;

  Rgb At(int x, int y) const;
};

// Decodes a JPEG file with libjpeg; nullopt with the reason in `error` when it cannot.
std::optional<RefPicture> LoadJpegFile(const std::string& path, std::string* error);
// One of the asset pictures of the source tree, by file name ("panorama_2048.jpg").
std::optional<RefPicture> LoadAsset(const std::string& name, std::string* error);
// The same into `out`, for a test's set-up.
::testing::AssertionResult LoadAssetInto(const std::string& name, RefPicture& out);
// The session is open on the 1920x1080 test screen that the viewer's figures assume.
::testing::AssertionResult OnTestScreen(XSession& x);

// Where the camera stands: the view state that the projection and model-view are built from.
struct CameraPose {
  double field_of_view = 100;  // vertical, degrees
  double rot_x = 0, rot_y = 0; // degrees
  double model_scale = 0.6;
};

// The pose after `tick` ticks of the tour counted from a fresh start (no key or mouse since).
CameraPose TourPoseAtTick(int tick);

struct TexCoord {
  double s = 0, t = 0;
};

// The texture coordinate that the centre of screen pixel (x, y), y counted down from the top, shows
// through the faceted sphere (64 x 32 quads, each split in two triangles, coordinates interpolated
// across each triangle). nullopt when the ray meets no facet, which a correct model never gives.
std::optional<TexCoord> TexCoordAt(const CameraPose& pose, int screen_w, int screen_h, double x, double y);

// Linear filtering with repeat wrapping; texel row 0 is the picture's bottom row (t = 0).
Rgb SampleTexture(const RefPicture& picture, TexCoord tc);

// What the screen should show at a pixel; nullopt leaves the pixel out of the comparison.
using ExpectedColour = std::function<std::optional<Rgb>(int x, int y)>;

struct Point {
  int x = 0, y = 0;
};

// How well a screenshot agrees with an expectation over a set of sample points.
struct MatchScore {
  int samples = 0;
  int median_diff = 255;     // median over the samples of the largest channel difference
  double within_share = 0;   // share of samples whose largest channel difference is within the tolerance
  std::string worst;         // a few of the worst samples, for failure messages
};
MatchScore Score(const Image& shot, const std::vector<Point>& points, const ExpectedColour& expected,
                 int tolerance);

// An evenly spread grid of about cols x rows points over the screen, leaving out `avoid` grown by `margin`.
std::vector<Point> SampleGrid(int screen_w, int screen_h, int cols, int rows, const Rect& avoid, int margin);

// The points where two expectations disagree by more than `min_diff` in some channel: where a
// screenshot can side with one of them.
std::vector<Point> Disagreeing(const std::vector<Point>& points, const ExpectedColour& a, const ExpectedColour& b,
                               int min_diff);

// Passes when the score shows a close match: median difference and share within the tolerance.
::testing::AssertionResult CloseMatch(const MatchScore& score, int max_median, double min_share);

}  // namespace e2e
