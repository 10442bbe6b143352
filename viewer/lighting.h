// The lighting presets of the keys F3 to F8: light and material calls on GL_LIGHT0 and the front material.
#pragma once

#include "viewer/gl_sink.h"

namespace viewer {

// The four colour components that the light keys write, followed by a tail of zeros.
// Several presets hand the GL the address of element 2 or 3, and the GL reads four floats from
// there; the tail keeps those reads inside this storage and supplies the components past
// element 3 (all 0).
struct LightVec {
  static constexpr int kElements = 4;
  float storage[kElements + 3] = {};

  float& operator[](int i) { return storage[i]; }
  float operator[](int i) const { return storage[i]; }
  // A colour starting at element i.
  const GLfloat* From(int i) const { return &storage[i]; }
  void Set(float e0, float e1, float e2, float e3) {
    storage[0] = e0, storage[1] = e1, storage[2] = e2, storage[3] = e3;
  }
};

// F4, F5, F6: a light of one colour channel each, from one table.
enum class ChannelLight { Green, Red, Blue };

// Each preset expects LightVec as key_isle starts it (all 0) and leaves the redraw to its caller.
void PresetChannel(ChannelLight channel, LightVec& light, GlSink& gl);  // F4, F5, F6
void PresetBright(LightVec& light, GlSink& gl);                         // F7
void PresetLowLight(LightVec& light, GlSink& gl);                       // F8
void PresetLightingOff(LightVec& light, GlSink& gl);                    // F3

}  // namespace viewer
