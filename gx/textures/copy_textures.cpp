// The GX layer's EFB copies into textures (see copy_textures.h).
#include "gx/textures/copy_textures.h"

#include <algorithm>
#include <cmath>

#include "gfx/frame/packet.h"
#include "gfx/view/gx_view.h"
#include "gfx/view/target_size.h"
#include "gx/processor/layer_calls.h"
#include "gx/state/gx_state.h"
#include "textures/gx_texture.h"

namespace vantor::gx {

namespace {

constexpr float kDepthMax = 16777215.0f;

// The copy's size in target pixels: scaled as the render target is, at
// least one pixel a side.
uint32_t scaled(uint32_t size, uint32_t target, uint32_t logical) {
  if (target == 0 || logical == 0) return std::max(size, 1u);
  const long long s = std::llround(double(size) * double(target) / double(logical));
  return static_cast<uint32_t>(std::max(s, 1ll));
}

// The source format a plain copy's texture records: RGB565 for the EFB's
// RGB565 and plain colour formats, RGBA8 otherwise.
uint32_t recorded_format(uint32_t pixel_format, uint32_t copy_format) {
  return pixel_format != 0 && pixel_format != 2 && copy_format != GX_TF_RGB565 ? GX_TF_RGBA8 : GX_TF_RGB565;
}

}  // namespace

uint32_t efb_copy_to_texture(uint64_t destination, bool clear) {
  GxState& s = gx_state;
  const EfbCopy& copy = s.efb_copy;
  const GxLayerCalls& calls = gx_layer_calls();

  gfx::ScissorRect source;
  scale_scissor_to_target(&source, {copy.src_left, copy.src_top, copy.src_width, copy.src_height});
  const auto [logical_width, logical_height] = gfx::logical_target_size();
  const auto [target_width, target_height] = gfx::current_target_size();
  const uint32_t width = scaled(copy.dst_width, target_width, logical_width);
  const uint32_t height = scaled(copy.dst_height, target_height, logical_height);

  const CopyTextureKey key{destination, width, height, copy.dst_format};
  auto it = s.copy_textures.find(key);
  if (it == s.copy_textures.end()) {
    CopyTexture made;
    if (calls.copy_conv_available != nullptr && calls.copy_conv_available(copy.dst_format)) {
      made.texture = calls.new_conversion_texture(width, height, copy.dst_format, "Copy Conv Texture");
    } else {
      made.texture = calls.new_copy_target_texture(
          width, height, recorded_format(s.pixel_format, copy.dst_format), "Resolved Texture");
    }
    // A texture the device refused is not kept: the next copy tries again.
    if (made.texture != nullptr) it = s.copy_textures.emplace(key, std::move(made)).first;
  }
  CopyTexture none;
  CopyTexture& target = it != s.copy_textures.end() ? it->second : none;

  // The constant destination alpha is what the copied alpha reads: drawn
  // into the open pass before the copy, at that pass's sample count.
  if (s.alpha_update != 0 && s.dst_alpha != kDstAlphaOff) {
    gfx::clear::PipelineConfig config;
    config.sample_count = gfx::current_sample_count();
    config.alpha_write = true;
    gfx::ClearDrawData draw;
    draw.pipeline = calls.clear_pipeline(config);
    draw.colour = {0.0, 0.0, 0.0, double(s.dst_alpha & 0xFF) / 255.0};
    draw.depth = 0.0f;
    gfx::push_clear_draw(draw);
  }

  const uint32_t rect[4] = {source.x, source.y, source.width, source.height};
  const float colour[4] = {s.clear_color[0], s.clear_color[1], s.clear_color[2], s.clear_color[3]};
  gfx::finish_pass_with_copy(gfx::SharedTexture(target.texture), rect, clear && s.color_update != 0,
                             clear && s.alpha_update != 0, clear && s.z_update_enable != 0, colour,
                             1.0f - float(s.clear_depth) / kDepthMax, copy.dst_format, nullptr, false);
  if (target.texture == nullptr) return target.copies;  // nothing to sample later
  ++target.copies;
  s.latest_copies[destination] = {target.texture, target.copies};
  return target.copies;
}

}  // namespace vantor::gx
