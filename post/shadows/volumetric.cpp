// The lit air and the spell lights' haze: the air marched at a quarter of
// the scene's size, softened along x and then y, and laid over the scene
// with a screen blend.
#include "post/shadows/shadow_unit.h"

#include "gfx/cache/gpu_prof.h"
#include "post/post_settings.h"
#include "post/shadow_lamps.h"

namespace vantor::post {

void ShadowUnit::encode_volumetric(const wgpu::CommandEncoder& encoder, const LightingBlock& block,
                                   const SceneViews& views) {
  if (block.light_count <= 0) return;
  if (volumetric_strength() <= 0.0f && !has_shadow_lamps()) return;
  if (!atlas_ || !views.depth || !views.single || views.viewport[2] <= 0.0f || views.viewport[3] <= 0.0f)
    return;
  if (!prepare_screen(views)) return;
  upload_params(encoder, block, views);
  const webgpu::gpu_prof::GpuZoneScope zone = webgpu::gpu_prof::begin_zone(encoder, "Volumetric");
  const wgpu::Color black{0, 0, 0, 1};
  screen_pass(encoder, "Volumetric", vol_, vol_group_, air_a_view_, nullptr, false, black, block);
  screen_pass(encoder, "Volumetric", soften_, soften_x_group_, air_b_view_, nullptr, false, black, block);
  screen_pass(encoder, "Volumetric", soften_, soften_y_group_, air_a_view_, nullptr, false, black, block);
  screen_pass(encoder, "Volumetric", add_, add_group_, views.colour,
              views.samples >= 2 ? views.resolve : wgpu::TextureView{}, true, black, block);
  webgpu::gpu_prof::end_zone(zone);
  ++counts_.volumetric;
}

}  // namespace vantor::post
