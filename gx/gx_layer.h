// The GX layer as program entry connects it: the table the GX runtime's
// EmitBuffer reaches the command processor and the host GX calls through,
// and the EFB clear values the renderer core opens a frame with on the
// GX-layer path. Main thread.
#pragma once

#include <cstdint>

#include "gx_runtime/emit/emit_buffer.h"

namespace vantor::gx {

// For gx_emit_set_layer_hooks: the command processor over the buffer and its
// guest spans, the shadow's texgen count, the force-untextured state, the
// state lines and the layer's guest-memory resolver.
const GxLayerHooks& gx_layer_hooks();

// GxState's clear colour and raw 24-bit clear depth (the renderer core's
// efb_clear_values slot on the GX-layer path).
void gx_layer_efb_clear_values(float colour[4], uint32_t* depth);

}  // namespace vantor::gx
