// What only the draw submission knows about a draw, handed to the scene
// bookkeeping beside the draw's plan.
#pragma once

#include <cstdint>

namespace vantor::gfx::gxcore {

struct DrawFacts {
  uint32_t frame = 0;         // the renderer frame the draw is recorded in
  bool perspective = false;   // projection kind of the draw
  bool orthographic = false;  // an orthographic projection (2D layer or scene)
  bool scene_draw = false;    // a 3D draw of the scene
  bool offscreen = false;     // offscreen rendering is active
};

}  // namespace vantor::gfx::gxcore
