// The GX layer's outside calls and the stand-ins of the parts not built yet
// (see layer_calls.h).
#include "gx/processor/layer_calls.h"

#include "gfx/conversions/depth_peek.h"
#include "gfx/frame/staging.h"
#include "gfx/log.h"

namespace vantor::gx {

namespace {

constexpr LogModule kLog{"vantor::gx"};

GxStandInCounts counts;  // main thread
// The viewport sizes the stand-ins were given (main thread); without the
// scaled setters the recorded size is the one set.
float logical_size[2] = {640.0f, 480.0f};
float render_size[2] = {640.0f, 480.0f};

// A user who chose the GX layer as renderer sees nothing drawn yet; one line
// says why instead of a silent black window.
void note_first_draw() {
  static bool noted = false;
  if (noted) return;
  noted = true;
  log_report(kLog, LogLevel::Warning,
             "the GX layer's draw path is not built yet: its draws are counted, not drawn");
}

void count_draw(uint8_t, uint8_t, uint16_t vertex_count, const uint8_t*, uint32_t, bool) {
  note_first_draw();
  ++counts.draws;
  counts.vertices += vertex_count;
}

void count_recorded_draw(uint8_t, uint8_t, uint32_t vertex_count, gfx::BufferRange, gfx::BufferRange,
                         uint32_t, const uint32_t*) {
  note_first_draw();
  ++counts.recorded_draws;
  counts.vertices += vertex_count;
}

void count_invalidation(uint32_t) { ++counts.invalidations; }
void count_destroyed(uint64_t) { ++counts.destroyed_objects; }
uint32_t count_copy(uint64_t, bool) { return static_cast<uint32_t>(++counts.copies); }
void count_viewport(const gfx::Viewport& v) {
  ++counts.viewports;
  logical_size[0] = render_size[0] = v.width;
  logical_size[1] = render_size[1] = v.height;
}
void count_unscaled_viewport(const gfx::Viewport& v) {
  ++counts.viewports;
  render_size[0] = v.width;
  render_size[1] = v.height;
}
void recorded_view_sizes(float render[2], float logical[2]) {
  render[0] = render_size[0];
  render[1] = render_size[1];
  logical[0] = logical_size[0];
  logical[1] = logical_size[1];
}
void count_scissor(const GxScissor&) { ++counts.scissors; }

GxLayerCalls calls = gx_default_layer_calls();  // main thread

}  // namespace

GxLayerCalls gx_default_layer_calls() {
  GxLayerCalls c;
  c.set_viewport = count_viewport;
  c.set_viewport_unscaled = count_unscaled_viewport;
  c.set_scissor = count_scissor;
  c.set_scissor_unscaled = count_scissor;
  c.view_sizes = recorded_view_sizes;
  c.start_offscreen = gfx::start_offscreen_rendering;
  c.stop_offscreen = gfx::stop_offscreen_rendering;
  c.push_verts = gfx::push_verts;
  c.push_indices = gfx::push_indices;
  c.depth_peek_request = gfx::depth_peek_request;
  c.draw = count_draw;
  c.record_draw = count_recorded_draw;
  c.invalidate_texture = count_invalidation;
  c.invalidate_tlut = count_invalidation;
  c.destroy_texture_object = count_destroyed;
  c.efb_copy_to_texture = count_copy;
  return c;
}

GxLayerCalls& gx_layer_calls() { return calls; }

const GxStandInCounts& gx_stand_in_counts() { return counts; }
void gx_reset_stand_in_counts() { counts = GxStandInCounts{}; }

}  // namespace vantor::gx
