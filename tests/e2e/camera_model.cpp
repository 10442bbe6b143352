// Reference model of the viewer's picture: ray casting through the faceted sphere, texture sampling, tour poses.
#include "tests/e2e/camera_model.h"

#include <cstdio>
// libjpeg needs FILE and size_t before its own header.
#include <csetjmp>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace e2e {

Rgb RefPicture::At(int x, int y) const {
  // Rows run top down with three bytes per pixel, so (x, y) starts at byte (y·width + x)·3; for
  // width 4, pixel (1, 2) starts at byte 27.
  const size_t i = (static_cast<size_t>(y) * width + x) * 3;
  return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
}

// ---------------------------------------------------------------------------------------------
// JPEG files

namespace {

// The libjpeg manager must stay the first member: libjpeg only holds a pointer to it, and the
// handlers cast that pointer back to the whole struct to reach the jump buffer and message.
struct JpegErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf back;
  char message[JMSG_LENGTH_MAX];
};

// Does not return to libjpeg. It formats the library's message into the buffer and jumps back to
// the setjmp in DecodeInto, which cleans up and reports failure.
void OnJpegError(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  info->err->format_message(info, errors->message);
  std::longjmp(errors->back, 1);
}

// A warning means libjpeg patched the picture up (a truncated stream, say): not a reference to trust.
void OnJpegWarning(j_common_ptr info, int level) {
  // libjpeg calls emit_message with level -1 for warnings and 0 or more for trace messages. Only
  // warnings become errors; trace messages pass silently.
  if (level < 0) OnJpegError(info);
}

// Kept free of C++ objects with destructors, since an error leaves it by longjmp.
bool DecodeInto(std::FILE* file, RefPicture* out, char* message) {
  jpeg_decompress_struct info;
  JpegErrors errors;
  // The error handlers are installed before jpeg_create_decompress, so a failure inside any later
  // call lands at the setjmp below.
  info.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = OnJpegError;
  errors.mgr.emit_message = OnJpegWarning;
  errors.message[0] = '\0';
  // setjmp gives 0 on the way in and nonzero only after OnJpegError jumped back. The decoder is
  // then destroyed and the formatted message copied out.
  if (setjmp(errors.back)) {
    jpeg_destroy_decompress(&info);
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", errors.message);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  // This is set after the header is read and before decompression starts, so grey or other colour
  // spaces also come out as three bytes per pixel.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  out->width = static_cast<int>(info.output_width);
  out->height = static_cast<int>(info.output_height);
  // Output dimensions are only known after jpeg_start_decompress, so the buffer is sized here.
  out->rgb.resize(static_cast<size_t>(out->width) * out->height * 3);
  while (info.output_scanline < info.output_height) {
    // Each scanline is decoded straight into its row of the buffer at offset scanline·width·3.
    JSAMPROW row = out->rgb.data() + static_cast<size_t>(info.output_scanline) * out->width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

std::optional<RefPicture> LoadJpegFile(const std::string& path, std::string* error) {
  // `error` may be null; then failures are reported only by the empty result.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    if (error) *error = "cannot open " + path;
    return std::nullopt;
  }
  RefPicture picture;
  char message[JMSG_LENGTH_MAX] = {};
  const bool ok = DecodeInto(file, &picture, message);
  // The file is closed on success and on failure alike, after decoding has finished with it.
  std::fclose(file);
  if (!ok) {
    if (error) *error = path + ": " + message;
    return std::nullopt;
  }
  return picture;
}

// ---------------------------------------------------------------------------------------------
// Tour poses

CameraPose TourPoseAtTick(int tick) {
  enum class Change { Wider, Narrower, TurnY, TurnX };
  struct Range {
    int first, last;
    Change change;
    double step;
  };
  // Both ends of each range are inclusive, so at a shared boundary two ranges act on the same
  // tick. At counter 275, for example, Wider and Narrower both apply. Starting from 100 degrees,
  // the field of view reaches the 120 cap at counter 269, is cut to 119 at 275, and ends at 94
  // after counter 300.
  static constexpr Range kScript[] = {
      {250, 275, Change::Wider, 1},      {275, 300, Change::Narrower, 1}, {300, 600, Change::TurnY, -0.2},
      {600, 900, Change::TurnX, -0.2},   {900, 1200, Change::TurnY, 0.1}, {1200, 1500, Change::TurnY, 0.1},
      {1500, 1800, Change::TurnX, -0.2}, {1800, 2100, Change::TurnX, -0.1}, {2100, 2400, Change::TurnY, 0.2},
      {2400, 2900, Change::TurnX, 0.4},  {2900, 3500, Change::TurnY, 0.4},
  };
  CameraPose pose;
  int counter = 0;
  for (int n = 0; n < tick; ++n) {
    ++counter;
    for (const Range& r : kScript) {
      if (counter < r.first || counter > r.last) continue;
      switch (r.change) {
        case Change::Wider: pose.field_of_view = std::min(120.0, pose.field_of_view + r.step); break;
        case Change::Narrower: pose.field_of_view = std::max(60.0, pose.field_of_view - r.step); break;
        // The angle is rounded to float after every step, so the sum builds up with float
        // precision rather than double.
        case Change::TurnY: pose.rot_y = static_cast<float>(pose.rot_y + r.step); break;
        case Change::TurnX: pose.rot_x = static_cast<float>(pose.rot_x + r.step); break;
      }
    }
    // After counter 3500 the script runs on from 301, so the turns repeat forever while the zoom
    // ranges never come back.
    if (counter >= 3500) counter = 300;
  }
  return pose;
}

// ---------------------------------------------------------------------------------------------
// Ray casting

namespace {

constexpr double kPi = 3.14159265358979;
constexpr int kColumns = 64;
constexpr int kBands = 32;
// Thirty-two bands of this step span exactly π, from the south pole to the north pole.
constexpr double kStep = 2 * kPi / kColumns;  // one facet, in longitude and in latitude alike
constexpr double kRadius = 8000;

struct V3 {
  double x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(double k, V3 a) { return {k * a.x, k * a.y, k * a.z}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

double Radians(double degrees) { return degrees * kPi / 180; }

// Rotation about the x axis by `degrees`. RotateY below turns about the y axis the same way.
V3 RotateX(V3 v, double degrees) {
  const double c = std::cos(Radians(degrees)), s = std::sin(Radians(degrees));
  return {v.x, c * v.y - s * v.z, s * v.y + c * v.z};
}
V3 RotateY(V3 v, double degrees) {
  const double c = std::cos(Radians(degrees)), s = std::sin(Radians(degrees));
  return {c * v.x + s * v.z, v.y, -s * v.x + c * v.z};
}

struct Vertex {
  V3 p;
  double s = 0, t = 0;
};

// Corner of the sphere's grid: `ring` 0 is the south pole, `ring` 32 the north pole.
Vertex GridVertex(int column, int ring) {
  // phi runs from -π/2 at ring 0 to +π/2 at ring 32. Column 64 lands on column 0's position but
  // gets s = 1, so the last strip interpolates up to the seam instead of jumping back to 0.
  const double phi = ring * kStep - kPi / 2;
  const double lambda = column * kStep;
  return {kRadius * V3{std::cos(phi) * std::cos(lambda), std::sin(phi), std::cos(phi) * std::sin(lambda)},
          static_cast<double>(column) / kColumns, static_cast<double>(ring) / kBands};
}

struct Hit {
  double distance = 0;
  TexCoord tc;
};

// Moeller-Trumbore; the barycentric weights interpolate the texture coordinate as the rasteriser's
// perspective-correct interpolation does.
std::optional<Hit> HitTriangle(V3 origin, V3 dir, const Vertex& a, const Vertex& b, const Vertex& c) {
  // Solves origin + k·dir = a + u·e1 + v·e2 for k, u and v by Cramer's rule with scalar triple
  // products.
  const V3 e1 = b.p - a.p, e2 = c.p - a.p;
  const V3 pv = Cross(dir, e2);
  const double det = Dot(e1, pv);
  if (std::abs(det) < 1e-12) return std::nullopt;  // a pole triangle folded to a line
  const V3 tv = origin - a.p;
  const double u = Dot(tv, pv) / det;
  const V3 qv = Cross(tv, e1);
  const double v = Dot(dir, qv) / det;
  constexpr double kEps = 1e-9;
  // The small tolerance lets a ray exactly on an edge shared by two triangles hit at least one of
  // them, so no pixel slips through a seam.
  if (u < -kEps || v < -kEps || u + v > 1 + kEps) return std::nullopt;
  const double k = Dot(e2, qv) / det;
  // Hits at or behind the ray's origin are not in view.
  if (k <= 0) return std::nullopt;
  const double w = 1 - u - v;
  return Hit{k, {w * a.s + u * b.s + v * c.s, w * a.t + u * b.t + v * c.t}};
}

}  // namespace

std::optional<TexCoord> TexCoordAt(const CameraPose& pose, int screen_w, int screen_h, double x, double y) {
  const double tan_half = std::tan(Radians(pose.field_of_view) / 2);
  const double aspect = static_cast<double>(screen_w) / screen_h;
  // Pixel centres map onto [-1, 1]. With a width of 1920, x = 0 gives -0.99948. The y axis is
  // flipped because screen rows count downwards.
  const double ndc_x = 2 * (x + 0.5) / screen_w - 1;
  const double ndc_y = 1 - 2 * (y + 0.5) / screen_h;
  // Eye space: the look-at from (0, 0, 18) to the origin only moves the scene by -18 along z.
  V3 origin{0, 0, 18};
  // The camera looks down -z. The ray spreads by tan(fov/2) vertically, and by that times the
  // aspect ratio horizontally.
  V3 dir{ndc_x * tan_half * aspect, ndc_y * tan_half, -1};
  // Into model space: undo the rotations (X outermost) and the scale.
  origin = RotateY(RotateX(origin, -pose.rot_x), -pose.rot_y);
  dir = RotateY(RotateX(dir, -pose.rot_x), -pose.rot_y);
  // Only the origin is scaled. The direction's length affects k but not which facet is hit, and
  // every candidate is measured in the same units.
  origin = (1 / pose.model_scale) * origin;

  // The round sphere tells which facet is near; the facets themselves decide.
  const double a = Dot(dir, dir), b = 2 * Dot(origin, dir), c = Dot(origin, origin) - kRadius * kRadius;
  const double disc = b * b - 4 * a * c;
  if (disc < 0) return std::nullopt;
  const V3 p = origin + ((-b + std::sqrt(disc)) / (2 * a)) * dir;
  // The clamp keeps rounding from pushing the sine past ±1 and making asin return NaN.
  const double lat = std::asin(std::clamp(p.y / kRadius, -1.0, 1.0));
  double lon = std::atan2(p.z, p.x);
  if (lon < 0) lon += 2 * kPi;
  // Latitude 0 gives (π/2)/(π/32) = 16, so band 16. The clamps catch the poles, where the floor
  // could reach 32 or 64.
  const int band0 = std::clamp(static_cast<int>(std::floor((lat + kPi / 2) / kStep)), 0, kBands - 1);
  const int col0 = std::clamp(static_cast<int>(std::floor(lon / kStep)), 0, kColumns - 1);

  std::optional<Hit> best;
  // The facets are flat chords lying inside the round sphere, so the round hit may sit over a
  // neighbouring facet. The 3×3 neighbourhood is searched: bands off either pole are skipped, and
  // columns wrap.
  for (int dj = -1; dj <= 1; ++dj) {
    const int j = band0 + dj;
    if (j < 0 || j >= kBands) continue;
    for (int di = -1; di <= 1; ++di) {
      // Adding kColumns keeps the remainder non-negative. For example, col0 0 with di -1 gives
      // column 63, whose right edge is column 64 with s = 1.
      const int i = (col0 + di + kColumns) % kColumns;
      // The strip's quad between columns i and i+1, split along upper(i)-lower(i+1).
      const Vertex ui = GridVertex(i, j + 1), li = GridVertex(i, j);
      const Vertex un = GridVertex(i + 1, j + 1), ln = GridVertex(i + 1, j);
      // The nearest of all the triangle hits wins, as the depth test would pick it.
      for (auto hit : {HitTriangle(origin, dir, un, ui, ln), HitTriangle(origin, dir, ui, li, ln)}) {
        if (hit && (!best || hit->distance < best->distance)) best = hit;
      }
    }
  }
  if (!best) return std::nullopt;
  return best->tc;
}

Rgb SampleTexture(const RefPicture& picture, TexCoord tc) {
  const int w = picture.width, h = picture.height;
  // The half-texel offset puts texel centres at whole numbers. With w = 2048 and s = 0, u is -0.5,
  // so columns 2047 and 0 blend half and half; that is the repeat wrap.
  const double u = tc.s * w - 0.5, v = tc.t * h - 0.5;
  const double fu = std::floor(u), fv = std::floor(v);
  const double au = u - fu, av = v - fv;
  // This double modulo gives a non-negative result for negative n: wrap(-1, 2048) is 2047.
  auto wrap = [](long n, int size) { return static_cast<int>(((n % size) + size) % size); };
  const int c0 = wrap(static_cast<long>(fu), w), c1 = wrap(static_cast<long>(fu) + 1, w);
  // Texel row 0 holds the picture's bottom row.
  const int r0 = h - 1 - wrap(static_cast<long>(fv), h), r1 = h - 1 - wrap(static_cast<long>(fv) + 1, h);
  const Rgb p00 = picture.At(c0, r0), p10 = picture.At(c1, r0), p01 = picture.At(c0, r1), p11 = picture.At(c1, r1);
  auto mix = [&](uint8_t q00, uint8_t q10, uint8_t q01, uint8_t q11) {
    // Interpolates along s on both rows, then between the rows along t, and rounds to the nearest
    // byte.
    const double bottom = q00 * (1 - au) + q10 * au, top = q01 * (1 - au) + q11 * au;
    return static_cast<uint8_t>(std::lround(bottom * (1 - av) + top * av));
  };
  return Rgb{mix(p00.r, p10.r, p01.r, p11.r), mix(p00.g, p10.g, p01.g, p11.g), mix(p00.b, p10.b, p01.b, p11.b)};
}

// ---------------------------------------------------------------------------------------------
// Comparing

MatchScore Score(const Image& shot, const std::vector<Point>& points, const ExpectedColour& expected,
                 int tolerance) {
  struct Sample {
    int diff;
    Point at;
    Rgb seen, want;
  };
  std::vector<Sample> samples;
  for (const Point& p : points) {
    auto want = expected(p.x, p.y);
    // Points the expectation leaves out count neither for nor against the match.
    if (!want) continue;
    const Rgb seen = shot.At(p.x, p.y);
    const int diff = std::max({std::abs(seen.r - want->r), std::abs(seen.g - want->g), std::abs(seen.b - want->b)});
    samples.push_back({diff, p, seen, *want});
  }
  MatchScore score;
  score.samples = static_cast<int>(samples.size());
  // With no samples the score keeps its defaults, a median of 255 and a share of 0, which
  // CloseMatch always fails.
  if (samples.empty()) return score;
  std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.diff < b.diff; });
  // For an even count this takes the upper of the two middle values: with 4 samples, index 2.
  score.median_diff = samples[samples.size() / 2].diff;
  const auto within = std::count_if(samples.begin(), samples.end(), [&](const Sample& s) { return s.diff <= tolerance; });
  score.within_share = static_cast<double>(within) / samples.size();
  std::ostringstream os;
  // After the ascending sort the largest differences sit at the end, so the worst are listed
  // first.
  for (size_t k = 0; k < 5 && k < samples.size(); ++k) {
    const Sample& s = samples[samples.size() - 1 - k];
    os << " (" << s.at.x << "," << s.at.y << ") saw " << s.seen << " want " << s.want << ";";
  }
  score.worst = os.str();
  return score;
}

std::vector<Point> SampleGrid(int screen_w, int screen_h, int cols, int rows, const Rect& avoid, int margin) {
  std::vector<Point> points;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      // Points fall at cell centres. With a width of 1920 and 16 columns, column 0 sits at x = 60.
      const Point p{static_cast<int>((c + 0.5) * screen_w / cols), static_cast<int>((r + 0.5) * screen_h / rows)};
      // The grown rectangle is half-open: its left and top edges are excluded, its right and
      // bottom edges are not.
      const bool inside = p.x >= avoid.x - margin && p.x < avoid.x + avoid.width + margin &&
                          p.y >= avoid.y - margin && p.y < avoid.y + avoid.height + margin;
      if (!inside) points.push_back(p);
    }
  }
  return points;
}

std::vector<Point> Disagreeing(const std::vector<Point>& points, const ExpectedColour& a, const ExpectedColour& b,
                               int min_diff) {
  std::vector<Point> out;
  for (const Point& p : points) {
    auto ca = a(p.x, p.y), cb = b(p.x, p.y);
    // A point counts only where both expectations give a colour.
    if (ca && cb && !Near(*ca, *cb, min_diff)) out.push_back(p);
  }
  return out;
}

::testing::AssertionResult CloseMatch(const MatchScore& score, int max_median, double min_share) {
  std::ostringstream os;
  // The summary is built before the verdict, so a pass and a failure carry the same figures.
  os << score.samples << " samples, median difference " << score.median_diff << ", " << score.within_share * 100
     << "% within tolerance; worst:" << score.worst;
  if (score.samples > 0 && score.median_diff <= max_median && score.within_share >= min_share)
    return ::testing::AssertionSuccess() << os.str();
  return ::testing::AssertionFailure() << os.str() << " (wanted median <= " << max_median << " and share >= "
                                       << min_share * 100 << "%)";
}

std::optional<RefPicture> LoadAsset(const std::string& name, std::string* error) {
  // PANO_SOURCE_DIR is supplied by the build, as the source tree's root.
  return LoadJpegFile(std::string(PANO_SOURCE_DIR) + "/assets/" + name, error);
}

::testing::AssertionResult LoadAssetInto(const std::string& name, RefPicture& out) {
  std::string error;
  auto picture = LoadAsset(name, &error);
  if (!picture) return ::testing::AssertionFailure() << name << ": " << error;
  out = std::move(*picture);
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult OnTestScreen(XSession& x) {
  // A failed connection is returned as it stands, keeping its own message.
  if (auto connected = x.Connected(); !connected) return connected;
  if (x.ScreenWidth() != 1920 || x.ScreenHeight() != 1080)
    return ::testing::AssertionFailure() << "the test screen is " << x.ScreenWidth() << "x" << x.ScreenHeight()
                                         << ", not 1920x1080";
  return ::testing::AssertionSuccess();
}

}  // namespace e2e
