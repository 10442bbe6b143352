// The panorama sphere: 32 bands of quad strips around the eye, textured pole to pole.
#pragma once

#include "viewer/gl_sink.h"

namespace viewer {

// Emits the sphere's strips, colours, texture coordinates and vertices into the sink.
void EmitSphere(GlSink& gl);

}  // namespace viewer
