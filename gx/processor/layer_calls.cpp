// The GX layer's outside calls as they start (see layer_calls.h).
#include "gx/processor/layer_calls.h"

#include "gfx/cache/pipeline_cache.h"
#include "gfx/conversions/depth_peek.h"
#include "gfx/frame/bind_groups.h"
#include "gfx/frame/staging.h"
#include "gfx/gpu.h"
#include "gx/draw/gx_draw.h"
#include "gx/textures/copy_textures.h"
#include "gx/textures/texture_cache.h"
#include "gx/textures/texture_constructors.h"
#include "gx_runtime/threads/guest_access.h"

namespace vantor::gx {

namespace {

// The viewport sizes set before program entry puts the scaled setters in
// (main thread): the recorded size is the one set.
float logical_size[2] = {640.0f, 480.0f};
float render_size[2] = {640.0f, 480.0f};

// No scaling happens here, so one EFB pixel counts as one target pixel and both pairs take the
// same size.
void keep_viewport(const gfx::Viewport& v) {
  logical_size[0] = render_size[0] = v.width;
  logical_size[1] = render_size[1] = v.height;
}
// The logical pair stays as it was: a 640x480 viewport followed by an unscaled 1280x960 one
// reports render 1280x960 and logical 640x480.
void keep_unscaled_viewport(const gfx::Viewport& v) {
  render_size[0] = v.width;
  render_size[1] = v.height;
}
// These sizes change only through the two setters above, so a table given other viewport setters
// needs a matching view_sizes, or the uniform block gets stale sizes.
void recorded_view_sizes(float render[2], float logical[2]) {
  render[0] = render_size[0];
  render[1] = render_size[1];
  logical[0] = logical_size[0];
  logical[1] = logical_size[1];
}
void no_scissor(const GxScissor&) {}

uint64_t gx_pipeline_ref(const PipelineConfig& config) { return gfx::pipeline_ref(config); }
uint64_t clear_pipeline_ref(const gfx::clear::PipelineConfig& config) { return gfx::pipeline_ref(config); }

// Copy targets are made in the EFB's colour format.
gfx::SharedTexture copy_target(uint32_t width, uint32_t height, uint32_t source_format,
                               std::string_view label) {
  // The surface format is read on each call, not when the table is filled, so the table can exist
  // before the surface is configured.
  return new_copy_target_texture(width, height, gpu::graphics_config().surface_config.format, source_format,
                                 label);
}

uint64_t guest_bytes_behind(uint64_t host) {
  return gx_guest_bytes_behind(reinterpret_cast<const uint8_t*>(host));
}

// Filling the table only takes function addresses, so it does not depend on when other files'
// globals are initialised.
GxLayerCalls calls = gx_default_layer_calls();  // main thread

}  // namespace

// Builds a fresh table by value and leaves the live one and the kept viewport sizes alone.
// copy_conv_available is not set here and stays null, which stands for no GPU conversions.
GxLayerCalls gx_default_layer_calls() {
  GxLayerCalls c;
  c.set_viewport = keep_viewport;
  c.set_viewport_unscaled = keep_unscaled_viewport;
  c.set_scissor = no_scissor;
  c.set_scissor_unscaled = no_scissor;
  c.view_sizes = recorded_view_sizes;
  c.start_offscreen = gfx::start_offscreen_rendering;
  c.stop_offscreen = gfx::stop_offscreen_rendering;
  c.push_verts = gfx::push_verts;
  c.push_indices = gfx::push_indices;
  c.push_uniform = gfx::push_uniform;
  c.push_storage = gfx::push_storage;
  c.depth_peek_request = gfx::depth_peek_request;
  c.gx_pipeline = gx_pipeline_ref;
  c.clear_pipeline = clear_pipeline_ref;
  c.bind_group = gfx::cached_bind_group;
  c.sampler = gfx::cached_sampler;
  c.new_static_texture = new_static_texture_2d;
  c.new_conversion_texture = new_conversion_texture;
  c.new_copy_target_texture = copy_target;
  c.host_data_bytes = guest_bytes_behind;
  c.draw = gx_draw;
  c.record_draw = gx_record_draw;
  c.invalidate_texture = gx_invalidate_texture;
  c.invalidate_tlut = gx_invalidate_tlut;
  c.destroy_texture_object = gx_destroy_texture_object;
  c.efb_copy_to_texture = efb_copy_to_texture;
  return c;
}

// The reference is to the live table, so an assignment through it takes effect at the next lookup;
// copy the table by value first to be able to put it back.
GxLayerCalls& gx_layer_calls() { return calls; }

}  // namespace vantor::gx
