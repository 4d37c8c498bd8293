// The GX layer's register state (see gx_state.h).
#include "gx/state/gx_state.h"

namespace vantor::gx {

GxState gx_state;

const TextureBinding& gx_tex_bind(uint32_t map) { return gx_state.tex_binds[map & (kTexMapCount - 1)]; }

void gx_state_reset() { gx_state = GxState{}; }

}  // namespace vantor::gx
