// The viewer's redraw paths: the full repaint, the quick redraw, the model-view and projection.
#include <cmath>

#include "viewer/gl_sink.h"
#include "viewer/panorama_form.h"
#include "viewer/skip.h"
#include "viewer/sphere.h"

namespace viewer {

// Records display list 1 while running it, so ReplayView can redraw the sphere with glCallList(1)
// without emitting its vertices again; with each call skipped on failure, the swap is still tried.
void Form1::Picture1_Paint() {
  Skip([&] { GL().glNewList(1, GL_COMPILE_AND_EXECUTE); });
  Skip([&] { GL().glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); });
  Skip([&] { Objekt(); });
  Skip([&] { GL().glEndList(); });
  Skip([&] { GL().SwapBuffers(Picture1.hDC()); });
}

void Form1::Objekt() { EmitSphere(GL()); }

void Form1::otoc() {
  Skip([&] { GL().glMatrixMode(GL_MODELVIEW); });
  Skip([&] { GL().glLoadIdentity(); });
  // Rotations apply in the order X, Y, Z, then the uniform scale.
  Skip([&] { GL().glRotatef(view.RotX, 1, 0, 0); });
  Skip([&] { GL().glRotatef(view.RotY, 0, 1, 0); });
  Skip([&] { GL().glRotatef(view.RotZ, 0, 0, 1); });
  Skip([&] { GL().glScalef(view.ModelScale, view.ModelScale, view.ModelScale); });
  Skip([&] { Picture1_Paint(); });
}

// Unlike otoc, nothing here is skipped, so a failure reaches the caller; it needs list 1 from an
// earlier Picture1_Paint.
void Form1::ReplayView() {
  GL().glMatrixMode(GL_MODELVIEW);
  GL().glLoadIdentity();
  GL().glRotatef(view.RotX, 1, 0, 0);
  GL().glRotatef(view.RotY, 0, 1, 0);
  GL().glRotatef(view.RotZ, 0, 0, 1);
  GL().glScalef(view.ModelScale, view.ModelScale, view.ModelScale);
  GL().glCallList(1);
  GL().SwapBuffers(Picture1.hDC());
}

void Form1::Pohled() {
  auto width = static_cast<GLsizei>(std::nearbyint(Picture1.ScaleWidth()));
  auto height = static_cast<GLsizei>(std::nearbyint(Picture1.ScaleHeight()));
  GL().glViewport(0, 0, width, height);
  GL().glMatrixMode(GL_PROJECTION);
  GL().glLoadIdentity();
  // kamera multiplies onto the identity just loaded.
  kamera();
}

void Form1::kamera() {
  float w = Picture1.ScaleWidth(), h = Picture1.ScaleHeight();
  // Only the zero size of start-up can make the height 0; the division then gives no number,
  // and the next resize sets the projection again.
  GL().gluPerspective(static_cast<double>(view.FieldOfView),
                      static_cast<double>(w) / static_cast<double>(h), 1, 100000);
  GL().gluLookAt(view.EyeX, view.EyeY, view.EyeZ, view.CentreX, view.CentreY, view.CentreZ, 0, 1, 0);
}

void Form1::scroll_move(std::int32_t& wParam) {
  // WM_MOUSEWHEEL carries the wheel delta in the high word, so a negative wParam means a backward
  // turn, which widens the view: 118 becomes 122, clamped to 120.
  if (wParam < 0) {
    view.FieldOfView += 4;
    if (view.FieldOfView > 120) view.FieldOfView = 120;
  } else {
    view.FieldOfView -= 4;
    if (view.FieldOfView < 60) view.FieldOfView = 60;
  }
  otoc();
  Pohled();
  Picture1_Paint();
}

}  // namespace viewer
