// The seam between the viewer and OpenGL: every GL call of the viewer goes through one sink.
#pragma once

#include <GL/gl.h>

#include "platform/win32_types.h"

namespace viewer {

// Production draws with OpenGL; a test puts a recorder in its place.
class GlSink {
 public:
  virtual ~GlSink() = default;
  virtual void glNewList(GLuint list, GLenum mode) = 0;
  virtual void glEndList() = 0;
  virtual void glCallList(GLuint list) = 0;
  virtual void glClear(GLbitfield mask) = 0;
  virtual void glBegin(GLenum mode) = 0;
  virtual void glEnd() = 0;
  virtual void glColor3f(GLfloat r, GLfloat g, GLfloat b) = 0;
  virtual void glTexCoord2f(GLfloat s, GLfloat t) = 0;
  virtual void glVertex3f(GLfloat x, GLfloat y, GLfloat z) = 0;
  virtual void glMatrixMode(GLenum mode) = 0;
  virtual void glLoadIdentity() = 0;
  virtual void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) = 0;
  virtual void glScalef(GLfloat x, GLfloat y, GLfloat z) = 0;
  virtual void glViewport(GLint x, GLint y, GLsizei w, GLsizei h) = 0;
  virtual void gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar) = 0;
  virtual void gluLookAt(GLdouble ex, GLdouble ey, GLdouble ez, GLdouble cx, GLdouble cy,
                         GLdouble cz, GLdouble ux, GLdouble uy, GLdouble uz) = 0;
  virtual void glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) = 0;
  virtual void glClearDepth(GLclampd depth) = 0;
  virtual void glShadeModel(GLenum mode) = 0;
  virtual void glEnable(GLenum cap) = 0;
  virtual void glDisable(GLenum cap) = 0;
  virtual void glGetIntegerv(GLenum name, GLint* value) = 0;
  virtual void glGenTextures(GLsizei n, GLuint* names) = 0;
  virtual void glBindTexture(GLenum target, GLuint name) = 0;
  virtual void glTexParameteri(GLenum target, GLenum name, GLint value) = 0;
  virtual void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                            GLsizei height, GLint border, GLenum format, GLenum type,
                            const void* pixels) = 0;
  virtual void glLightfv(GLenum light, GLenum name, const GLfloat* params) = 0;
  virtual void glMaterialfv(GLenum face, GLenum name, const GLfloat* params) = 0;
  virtual void glColorMaterial(GLenum face, GLenum mode) = 0;
  virtual void glPolygonMode(GLenum face, GLenum mode) = 0;
  virtual void glBlendFunc(GLenum source, GLenum destination) = 0;
  virtual void glHint(GLenum target, GLenum mode) = 0;
  virtual void glLineWidth(GLfloat width) = 0;
  // The buffer swap of the drawing surface's device context.
  virtual BOOL SwapBuffers(HDC dc) = 0;
};

// The sink in force: OpenGL unless a test has put another one in place.
GlSink& GL();
// Puts a sink in place (nullptr restores OpenGL); returns the previous one.
GlSink* SetGlSink(GlSink* sink);

}  // namespace viewer
