// The GX layer's entries for program entry (see gx_layer.h).
#include "gx/gx_layer.h"

#include <span>

#include "gx/processor/command_processor.h"
#include "gx/processor/host_calls.h"
#include "gx/state/gx_state.h"

namespace vantor::gx {

namespace {

void run_emitted(const uint8_t* bytes, uint32_t length, bool big_endian, const GxEmitSpan* guest_spans,
                 uint32_t span_count) {
  command_processor_spans(bytes, length, big_endian, std::span<const GxEmitSpan>(guest_spans, span_count));
}

constexpr GxLayerHooks kHooks{run_emitted, gx_shadow_tex_gen_count, gx_untextured_before_texgens,
                              gx_untextured_after_texgens};

}  // namespace

const GxLayerHooks& gx_layer_hooks() { return kHooks; }

void gx_layer_efb_clear_values(float colour[4], uint32_t* depth) {
  for (int i = 0; i < 4; ++i) colour[i] = gx_state.clear_color[i];
  *depth = gx_state.clear_depth;
}

}  // namespace vantor::gx
