// The OpenGL sink that the viewer draws through in production.
#include "viewer/gl_sink.h"

#include <GL/glu.h>

#include "platform/gdi.h"

namespace viewer {
namespace {

// Each override calls the global GL or GLU function of the same name through the :: qualifier;
// without it the name would resolve to the member itself and the call would recurse forever.
class OpenGlSink final : public GlSink {
 public:
  void glNewList(GLuint list, GLenum mode) override { ::glNewList(list, mode); }
  void glEndList() override { ::glEndList(); }
  void glCallList(GLuint list) override { ::glCallList(list); }
  void glClear(GLbitfield mask) override { ::glClear(mask); }
  void glBegin(GLenum mode) override { ::glBegin(mode); }
  void glEnd() override { ::glEnd(); }
  void glColor3f(GLfloat r, GLfloat g, GLfloat b) override { ::glColor3f(r, g, b); }
  void glTexCoord2f(GLfloat s, GLfloat t) override { ::glTexCoord2f(s, t); }
  void glVertex3f(GLfloat x, GLfloat y, GLfloat z) override { ::glVertex3f(x, y, z); }
  void glMatrixMode(GLenum mode) override { ::glMatrixMode(mode); }
  void glLoadIdentity() override { ::glLoadIdentity(); }
  void glRotatef(GLfloat a, GLfloat x, GLfloat y, GLfloat z) override { ::glRotatef(a, x, y, z); }
  void glScalef(GLfloat x, GLfloat y, GLfloat z) override { ::glScalef(x, y, z); }
  void glViewport(GLint x, GLint y, GLsizei w, GLsizei h) override { ::glViewport(x, y, w, h); }
  void gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble n, GLdouble f) override {
    ::gluPerspective(fovy, aspect, n, f);
  }
  void gluLookAt(GLdouble ex, GLdouble ey, GLdouble ez, GLdouble cx, GLdouble cy, GLdouble cz,
                 GLdouble ux, GLdouble uy, GLdouble uz) override {
    ::gluLookAt(ex, ey, ez, cx, cy, cz, ux, uy, uz);
  }
  void glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) override {
    ::glClearColor(r, g, b, a);
  }
  void glClearDepth(GLclampd depth) override { ::glClearDepth(depth); }
  void glShadeModel(GLenum mode) override { ::glShadeModel(mode); }
  void glEnable(GLenum cap) override { ::glEnable(cap); }
  void glDisable(GLenum cap) override { ::glDisable(cap); }
  void glGetIntegerv(GLenum name, GLint* value) override { ::glGetIntegerv(name, value); }
  void glGenTextures(GLsizei n, GLuint* names) override { ::glGenTextures(n, names); }
  void glBindTexture(GLenum target, GLuint name) override { ::glBindTexture(target, name); }
  void glTexParameteri(GLenum target, GLenum name, GLint value) override {
    ::glTexParameteri(target, name, value);
  }
  void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                    GLsizei height, GLint border, GLenum format, GLenum type,
                    const void* pixels) override {
    ::glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
  }
  void glLightfv(GLenum light, GLenum name, const GLfloat* params) override {
    ::glLightfv(light, name, params);
  }
  void glMaterialfv(GLenum face, GLenum name, const GLfloat* params) override {
    ::glMaterialfv(face, name, params);
  }
  void glColorMaterial(GLenum face, GLenum mode) override { ::glColorMaterial(face, mode); }
  void glPolygonMode(GLenum face, GLenum mode) override { ::glPolygonMode(face, mode); }
  void glBlendFunc(GLenum source, GLenum destination) override { ::glBlendFunc(source, destination); }
  void glHint(GLenum target, GLenum mode) override { ::glHint(target, mode); }
  void glLineWidth(GLfloat width) override { ::glLineWidth(width); }
  // Hands back the GDI result unchanged, so a caller can tell a failed swap from a successful one.
  BOOL SwapBuffers(HDC dc) override { return ::SwapBuffers(dc); }
};

// The one production sink, created statically; g_sink points at it from the start, so GL() works
// before any test calls SetGlSink.
OpenGlSink g_opengl;
GlSink* g_sink = &g_opengl;

}  // namespace

// g_sink is never null, because SetGlSink turns a null argument into &g_opengl, so this
// dereference always reaches a sink.
GlSink& GL() { return *g_sink; }

// A test restores the sink it replaced by passing back the returned pointer: SetGlSink(&recorder)
// returns &g_opengl, and SetGlSink(that) puts OpenGL back.
GlSink* SetGlSink(GlSink* sink) {
  GlSink* previous = g_sink;
  // Replacing null with the OpenGL sink here keeps GL() free of a null check on every call.
  g_sink = sink ? sink : &g_opengl;
  return previous;
}

}  // namespace viewer
