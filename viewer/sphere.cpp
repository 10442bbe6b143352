// The panorama sphere: 32 bands of quad strips around the eye, textured pole to pole.
#include "viewer/sphere.h"

#include <cmath>

namespace viewer {
namespace {
struct Point3 {
  double x, y, z;
};
}  // namespace

void EmitSphere(GlSink& gl) {
  // The 15-digit literal, not the full-precision constant: the emitted values depend on it.
  const double pi = 3.14159265358979;
  const int SphereSegments = 64;
  const double fullCircle = 2 * pi;
  const double quarterCircle = pi / 2;
  const int SphereRadius = 80;
  const double VertexScale = 100;
  const Point3 centre{0, 0, 0};

  // Compared as a real number: rounding the bound to 32 would add a band past the pole.
  const double bandBound = SphereSegments / 2 - fullCircle / SphereSegments;
  for (int j = 0; j <= bandBound; ++j) {
    double phi0 = j * fullCircle / SphereSegments - quarterCircle;
    double phi1 = (j + 1) * fullCircle / SphereSegments - quarterCircle;
    gl.glBegin(GL_QUAD_STRIP);
    gl.glColor3f(1, 1, 1);
    for (int i = 0; i <= SphereSegments; ++i) {
      double lambda = i * fullCircle / SphereSegments;
      auto emit = [&](double phi, double t) {
        Point3 dir{std::cos(phi) * std::cos(lambda), std::sin(phi), std::cos(phi) * std::sin(lambda)};
        Point3 pos{centre.x + SphereRadius * dir.x, centre.y + SphereRadius * dir.y,
                   centre.z + SphereRadius * dir.z};
        gl.glTexCoord2f(static_cast<GLfloat>(static_cast<double>(i) / SphereSegments),
                        static_cast<GLfloat>(t));
        gl.glVertex3f(static_cast<GLfloat>(VertexScale * pos.x),
                      static_cast<GLfloat>(VertexScale * pos.y),
                      static_cast<GLfloat>(VertexScale * pos.z));
      };
      emit(phi1, 2.0 * (j + 1) / SphereSegments);
      emit(phi0, 2.0 * j / SphereSegments);
    }
    gl.glEnd();
  }
}

}  // namespace viewer
