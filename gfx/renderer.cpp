// The renderer-wide state: the start-up settings and the user event types.
#include "gfx/renderer.h"

namespace vantor {

RendererState& renderer_state() {
  static RendererState state;
  return state;
}

}  // namespace vantor
