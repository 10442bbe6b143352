// The lighting presets of the keys F3 to F8: light and material calls on GL_LIGHT0 and the front material.
#include "viewer/lighting.h"

#include <initializer_list>

namespace viewer {
namespace {

void SwitchLightingOn(GlSink& gl) {
  gl.glEnable(GL_LIGHTING);
  gl.glEnable(GL_LIGHT0);
  // No parameter of GL_LIGHT1 is ever set, so its black colours add nothing.
  gl.glEnable(GL_LIGHT1);
}

// Elements of LightVec written before one light call; the call then reads from element 0.
struct Write {
  int first;
  int count;
  float values[4];
};

struct ChannelRow {
  Write ambient, diffuse, specular;
};

// Indexed by ChannelLight. Each write changes only what it names: F6's diffuse and specular keep
// the alpha of 5 that its ambient wrote.
constexpr ChannelRow kChannelRows[] = {
    /* Green, F4 */ {{1, 1, {11}}, {1, 1, {100}}, {1, 1, {0}}},
    /* Red, F5 */ {{0, 1, {11}}, {0, 1, {100}}, {0, 1, {0}}},
    /* Blue, F6 */ {{0, 4, {0, 0, 25, 5}}, {2, 1, {100}}, {2, 1, {0}}},
};

void Apply(const Write& write, LightVec& light) {
  for (int i = 0; i < write.count; ++i) light[write.first + i] = write.values[i];
}

}  // namespace

void PresetChannel(ChannelLight channel, LightVec& light, GlSink& gl) {
  const ChannelRow& row = kChannelRows[static_cast<int>(channel)];
  SwitchLightingOn(gl);
  struct Call {
    GLenum name;
    const Write& write;
  };
  for (Call call : {Call{GL_AMBIENT, row.ambient}, Call{GL_DIFFUSE, row.diffuse},
                    Call{GL_SPECULAR, row.specular}}) {
    Apply(call.write, light);
    gl.glLightfv(GL_LIGHT0, call.name, light.From(0));
  }
}

void PresetBright(LightVec& light, GlSink& gl) {
  SwitchLightingOn(gl);
  light.Set(25, 52, 55, 255);
  gl.glLightfv(GL_LIGHT0, GL_AMBIENT, light.From(2));
  light.Set(1000, 1000, 1000, 1000);
  gl.glLightfv(GL_LIGHT0, GL_DIFFUSE, light.From(2));
  light.Set(1000, 1000, 1000, 1000);
  gl.glLightfv(GL_LIGHT0, GL_SPECULAR, light.From(2));
}

void PresetLowLight(LightVec& light, GlSink& gl) {
  SwitchLightingOn(gl);
  light[2] = 0.8f;
  gl.glLightfv(GL_LIGHT0, GL_AMBIENT, light.From(3));
  light[2] = 0.8f;
  gl.glLightfv(GL_LIGHT0, GL_DIFFUSE, light.From(3));
  light[2] = 0.8f;
  gl.glLightfv(GL_LIGHT0, GL_SPECULAR, light.From(2));
  // Colour tracking, switched on next, replaces this ambient colour before any vertex is lit.
  light.Set(0, 1, 2, 3);
  gl.glMaterialfv(GL_FRONT, GL_AMBIENT, light.From(2));
  gl.glEnable(GL_COLOR_MATERIAL);
  gl.glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  const GLfloat shininess = 128;
  gl.glMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
  gl.glEnable(GL_TEXTURE_2D);
  gl.glPolygonMode(GL_FRONT, GL_FILL);
  gl.glShadeModel(GL_FLAT);
  gl.glEnable(GL_NORMALIZE);
  gl.glEnable(GL_LINE_SMOOTH);
  gl.glEnable(GL_BLEND);
  gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gl.glHint(GL_LINE_SMOOTH_HINT, GL_DONT_CARE);
  gl.glLineWidth(0.5f);
}

void PresetLightingOff(LightVec& light, GlSink& gl) {
  gl.glDisable(GL_LIGHTING);
  gl.glDisable(GL_LIGHT0);
  gl.glDisable(GL_LIGHT1);
  // What F8 switched on stays on; the colours set here are replaced before lighting is on again.
  for (GLenum name : {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR}) gl.glLightfv(GL_LIGHT0, name, light.From(3));
}

}  // namespace viewer
