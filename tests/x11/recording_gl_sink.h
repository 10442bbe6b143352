// A GL sink for tests: records every call with its arguments and follows the matrices, lists and frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "viewer/gl_sink.h"
#include "viewer/sphere.h"

namespace testing_gl {

struct GlCall {
  std::string name;
  std::vector<double> args;
  bool operator==(const GlCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const GlCall& c) {
  os << c.name << '(';
  for (std::size_t i = 0; i < c.args.size(); ++i) os << (i ? ", " : "") << c.args[i];
  return os << ')';
}

// What one buffer swap presented: the matrices as loaded at that moment (the calls made on
// each since its last glLoadIdentity; empty is the identity) and how the sphere got drawn.
struct Frame {
  std::vector<GlCall> modelView;
  std::vector<GlCall> projection;
  std::vector<double> viewport;  // x, y, width, height; empty while none was set
  bool recordedList = false;     // list 1 was recorded (and drawn) since the previous swap
  bool calledList = false;       // list 1 was replayed since the previous swap
  int strips = 0;                // quad strips drawn since the previous swap, replays included
  HDC dc = 0;
};

struct TextureUpload {
  GLenum target = 0;
  GLint level = -1, internalFormat = 0;
  GLsizei width = 0, height = 0;
  GLint border = -1;
  GLenum format = 0, type = 0;
  bool hasPixels = false;
  // Copies of the first and the last texel row (width x 3 bytes for three-byte texels).
  std::vector<std::uint8_t> firstRow, lastRow;
};

class RecordingGlSink final : public viewer::GlSink {
 public:
  // The answer to glGetIntegerv(GL_MAX_TEXTURE_SIZE); a negative value leaves the target untouched.
  GLint maxTextureSize = 16384;
  GLuint nextTextureName = 7;

  std::vector<GlCall> calls;
  std::vector<Frame> frames;
  std::vector<TextureUpload> uploads;
  std::map<GLuint, std::vector<GlCall>> lists;  // contents as last recorded

  // Forgets what was recorded so far; the GL state it follows (matrices, lists) stays.
  void Clear() {
    calls.clear();
    frames.clear();
    uploads.clear();
  }

  GLenum MatrixMode() const { return mode_; }
  const std::vector<GlCall>& ModelView() const { return modelView_; }
  const std::vector<GlCall>& Projection() const { return projection_; }
  const std::vector<double>& Viewport() const { return viewport_; }

  int Count(const std::string& name) const {
    int n = 0;
    for (const GlCall& c : calls) n += c.name == name;
    return n;
  }

  void glNewList(GLuint list, GLenum mode) override {
    Log("glNewList", {double(list), double(mode)});
    recording_ = true;
    recordingList_ = list;
    executing_ = mode == GL_COMPILE_AND_EXECUTE;
    pendingList_.clear();
    if (list == 1) pending_.recordedList = true;
  }
  void glEndList() override {
    Log("glEndList", {});
    if (recording_) lists[recordingList_] = pendingList_;
    recording_ = false;
    executing_ = true;
  }
  void glCallList(GLuint list) override {
    Log("glCallList", {double(list)});
    if (list == 1) pending_.calledList = true;
    auto it = lists.find(list);
    if (it == lists.end()) return;
    for (const GlCall& c : it->second)
      if (c.name == "glBegin" && c.args[0] == GL_QUAD_STRIP) ++pending_.strips;
  }
  void glClear(GLbitfield mask) override { Stream("glClear", {double(mask)}); }
  void glBegin(GLenum mode) override {
    Stream("glBegin", {double(mode)});
    if (executing_ && mode == GL_QUAD_STRIP) ++pending_.strips;
  }
  void glEnd() override { Stream("glEnd", {}); }
  void glColor3f(GLfloat r, GLfloat g, GLfloat b) override { Stream("glColor3f", {r, g, b}); }
  void glTexCoord2f(GLfloat s, GLfloat t) override { Stream("glTexCoord2f", {s, t}); }
  void glVertex3f(GLfloat x, GLfloat y, GLfloat z) override { Stream("glVertex3f", {x, y, z}); }
  void glMatrixMode(GLenum mode) override {
    Log("glMatrixMode", {double(mode)});
    mode_ = mode;
  }
  void glLoadIdentity() override {
    Log("glLoadIdentity", {});
    Current().clear();
  }
  void glRotatef(GLfloat a, GLfloat x, GLfloat y, GLfloat z) override { Matrix("glRotatef", {a, x, y, z}); }
  void glScalef(GLfloat x, GLfloat y, GLfloat z) override { Matrix("glScalef", {x, y, z}); }
  void glViewport(GLint x, GLint y, GLsizei w, GLsizei h) override {
    Log("glViewport", {double(x), double(y), double(w), double(h)});
    viewport_ = {double(x), double(y), double(w), double(h)};
  }
  void gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble n, GLdouble f) override {
    Matrix("gluPerspective", {fovy, aspect, n, f});
  }
  void gluLookAt(GLdouble ex, GLdouble ey, GLdouble ez, GLdouble cx, GLdouble cy, GLdouble cz,
                 GLdouble ux, GLdouble uy, GLdouble uz) override {
    Matrix("gluLookAt", {ex, ey, ez, cx, cy, cz, ux, uy, uz});
  }
  void glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) override {
    Log("glClearColor", {r, g, b, a});
  }
  void glClearDepth(GLclampd depth) override { Log("glClearDepth", {depth}); }
  void glShadeModel(GLenum mode) override { Log("glShadeModel", {double(mode)}); }
  void glEnable(GLenum cap) override { Log("glEnable", {double(cap)}); }
  void glDisable(GLenum cap) override { Log("glDisable", {double(cap)}); }
  void glGetIntegerv(GLenum name, GLint* value) override {
    Log("glGetIntegerv", {double(name)});
    if (name == GL_MAX_TEXTURE_SIZE && maxTextureSize >= 0 && value) *value = maxTextureSize;
  }
  void glGenTextures(GLsizei n, GLuint* names) override {
    Log("glGenTextures", {double(n)});
    for (GLsizei i = 0; i < n && names; ++i) names[i] = nextTextureName++;
  }
  void glBindTexture(GLenum target, GLuint name) override {
    Log("glBindTexture", {double(target), double(name)});
  }
  void glTexParameteri(GLenum target, GLenum name, GLint value) override {
    Log("glTexParameteri", {double(target), double(name), double(value)});
  }
  void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                    GLint border, GLenum format, GLenum type, const void* pixels) override {
    Log("glTexImage2D", {double(target), double(level), double(internalFormat), double(width),
                         double(height), double(border), double(format), double(type)});
    TextureUpload u{target, level, internalFormat, width, height, border, format, type,
                    pixels != nullptr, {}, {}};
    if (pixels && width > 0 && height > 0) {
      // Three bytes a texel, rows unpadded: what the upload of the panorama hands over.
      const auto* bytes = static_cast<const std::uint8_t*>(pixels);
      std::size_t row = static_cast<std::size_t>(width) * 3;
      u.firstRow.assign(bytes, bytes + row);
      const std::uint8_t* last = bytes + row * static_cast<std::size_t>(height - 1);
      u.lastRow.assign(last, last + row);
    }
    uploads.push_back(std::move(u));
  }
  // Light and material colours are four floats read from the address given.
  void glLightfv(GLenum light, GLenum name, const GLfloat* params) override {
    Log("glLightfv", {double(light), double(name), params[0], params[1], params[2], params[3]});
  }
  void glMaterialfv(GLenum face, GLenum name, const GLfloat* params) override {
    if (name == GL_SHININESS) Log("glMaterialfv", {double(face), double(name), params[0]});
    else Log("glMaterialfv", {double(face), double(name), params[0], params[1], params[2], params[3]});
  }
  void glColorMaterial(GLenum face, GLenum mode) override {
    Log("glColorMaterial", {double(face), double(mode)});
  }
  void glPolygonMode(GLenum face, GLenum mode) override {
    Log("glPolygonMode", {double(face), double(mode)});
  }
  void glBlendFunc(GLenum source, GLenum destination) override {
    Log("glBlendFunc", {double(source), double(destination)});
  }
  void glHint(GLenum target, GLenum mode) override { Log("glHint", {double(target), double(mode)}); }
  void glLineWidth(GLfloat width) override { Log("glLineWidth", {width}); }
  BOOL SwapBuffers(HDC dc) override {
    Log("SwapBuffers", {double(dc)});
    pending_.modelView = modelView_;
    pending_.projection = projection_;
    pending_.viewport = viewport_;
    pending_.dc = dc;
    frames.push_back(pending_);
    pending_ = Frame{};
    return 1;
  }

 private:
  void Log(const char* name, std::vector<double> args) { calls.push_back({name, std::move(args)}); }
  // Commands that a display list being recorded takes in.
  void Stream(const char* name, std::vector<double> args) {
    Log(name, args);
    if (recording_) pendingList_.push_back({name, std::move(args)});
  }
  void Matrix(const char* name, std::vector<double> args) {
    Log(name, args);
    Current().push_back({name, std::move(args)});
  }
  std::vector<GlCall>& Current() { return mode_ == GL_PROJECTION ? projection_ : modelView_; }

  GLenum mode_ = GL_MODELVIEW;
  std::vector<GlCall> modelView_, projection_;
  std::vector<double> viewport_;
  bool recording_ = false, executing_ = true;
  GLuint recordingList_ = 0;
  std::vector<GlCall> pendingList_;
  Frame pending_;
};

// The stream that one emission of the sphere gives.
inline std::vector<GlCall> SphereStream() {
  RecordingGlSink gl;
  viewer::EmitSphere(gl);
  return gl.calls;
}

// The calls with every run of sphere commands (glBegin .. glEnd strips) folded into one
// "sphere" entry, and each other call given by its name: the shape of a redraw.
inline std::vector<std::string> Outline(const std::vector<GlCall>& calls) {
  std::vector<std::string> out;
  bool inSphere = false;
  for (const GlCall& c : calls) {
    bool strip = c.name == "glBegin" || c.name == "glEnd" || c.name == "glColor3f" ||
                 c.name == "glTexCoord2f" || c.name == "glVertex3f";
    if (strip) {
      if (!inSphere) out.push_back("sphere");
      inSphere = true;
      continue;
    }
    inSphere = false;
    out.push_back(c.name);
  }
  return out;
}

}  // namespace testing_gl
