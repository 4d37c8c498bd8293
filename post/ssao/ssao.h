// Screen-space ambient occlusion on the scene pass, first of its effects:
// from the scene's reversed depth buffer and projection an occlusion term is
// worked out at half size (twelve samples in the hemisphere over each
// pixel), or in high quality at full size as ground-truth occlusion over
// four slices of six steps, blurred twice along the depth (nine taps across,
// nine down, weighed down across depth steps so that it stays on one
// surface), raised to the strength and multiplied onto the scene's colour.
// Bright pixels (a lamp, a lit window, sunlight) count as lit and are not
// darkened; the sky, the cleared far plane, never is.
// The shaders (ssao_wgsl.cpp) read the depth of a multisampled scene from
// its sample 0.
//
// The unit runs on the render worker; the strength and the quality switch
// are the renderer settings' (post_settings.h), read at each scene pass.
#pragma once

#include "gfx/frame/packet.h"
#include "post/gpu_objects.h"

#include <webgpu/webgpu_cpp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vantor::post {

// The shader's uniform record, six vec4f:
//   proj   the scene's projection terms P0..P3 (x scale and offset, y scale
//          and offset), refitted to a replayed view's aspect
//   depth  P4, P5 and the depth range (1 - far, 1 - near)
//   vp     the scene's viewport in target pixels (x, y, width, height)
//   misc   radius, strength, the blur's step (1, 0 or 0, 1)
//   size   the scene's width and height, the targets' width and height
//   extra  scene pixels per target pixel
struct SsaoParams {
  std::array<float, 4> proj{};
  std::array<float, 4> depth{};
  std::array<float, 4> vp{};
  std::array<float, 4> misc{};
  std::array<float, 4> size{};
  std::array<float, 4> extra{};
  bool operator==(const SsaoParams&) const = default;
};
static_assert(sizeof(SsaoParams) == 96);
static_assert(offsetof(SsaoParams, depth) == 16);
static_assert(offsetof(SsaoParams, vp) == 32);
static_assert(offsetof(SsaoParams, misc) == 48);
static_assert(offsetof(SsaoParams, size) == 64);
static_assert(offsetof(SsaoParams, extra) == 80);

// VANTOR_SSAO_RADIUS, read at start-up: the sample radius in view-space
// units (40 without it, or for a value not above 0); high quality reaches
// twice as far.
float ssao_radius();

// Scene pixels per occlusion pixel: 1 in high quality, else 2.
uint32_t ssao_pixel_factor(bool high_quality);

struct PixelSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PixelSize&) const = default;
};
// The occlusion targets' size for a scene: each side divided, rounded up.
PixelSize ssao_target_size(uint32_t width, uint32_t height, uint32_t factor);

// While a replayed view is encoded (a split-screen view), its projection
// scale and aspect; (1, 0) for the whole frame.
struct ViewScale {
  float scale = 1.0f;
  float aspect = 0.0f;
};

// The two records of a scene pass: the first blurs across, the second down.
std::array<SsaoParams, 2> ssao_params(const gfx::RenderPass& pass, float radius, float strength,
                                      uint32_t factor, ViewScale view);

// The occlusion WGSL with its depth binding's type for the sample count.
std::string ssao_wgsl(uint32_t sample_count);
extern const char* const kSsaoWgsl;

class Ssao {
 public:
  // `show`: the debug view, the occlusion's grey written over the colour
  // (VANTOR_SSAO_SHOW for the program's unit).
  Ssao(const PostDevice& device, bool show);

  void set_view_scale(float scale, float aspect);
  // The SSAO of one scene pass into its colour target; `colour_format` is
  // the EFB colour format, the apply pass's. False, encoding nothing, when
  // the strength is 0, the pass lacks the lighting flag, a viewport or a
  // depth view, the projection is degenerate, or an object could not be
  // made (logged once).
  bool encode(const wgpu::CommandEncoder& encoder, const gfx::RenderPass& pass,
              wgpu::TextureFormat colour_format);

  // What the last encode did, for the tests: the records it wrote, the
  // targets' size and how often the pipelines and targets were made.
  const std::array<SsaoParams, 2>& written() const { return written_; }
  PixelSize target_size() const { return targets_.size; }
  uint32_t pipeline_builds() const { return pipeline_builds_; }
  uint32_t target_builds() const { return target_builds_; }
  void release();

 private:
  bool make_shared_objects();
  bool build_pipelines(uint32_t samples, wgpu::TextureFormat format);
  bool prepare_targets(const gfx::RenderPass& pass, uint32_t factor);

  PostDevice device_;
  bool show_;
  ViewScale view_;

  bool shared_failed_ = false;
  wgpu::Sampler sampler_;
  std::array<wgpu::Buffer, 2> uniforms_;

  // The pipelines and what they were built for; a key that failed to build
  // is not tried again.
  struct PipelineKey {
    uint32_t samples = 0;
    wgpu::TextureFormat format = wgpu::TextureFormat::Undefined;
    bool operator==(const PipelineKey&) const = default;
  };
  PipelineKey built_;
  PipelineKey failed_pipelines_;
  wgpu::BindGroupLayout layout_;
  wgpu::RenderPipeline ao_, gtao_, blur_, apply_;

  // The targets and bind groups, with the scene size, the views and the
  // pixel factor they were made for.
  struct Targets {
    PixelSize scene;
    PixelSize size;
    uint32_t factor = 0;
    WGPUTextureView depth = nullptr;
    WGPUTextureView colour = nullptr;
    std::array<wgpu::Texture, 3> textures;  // "SSAO", "SSAO blurred", "SSAO back"
    std::array<wgpu::TextureView, 3> views;
    wgpu::BindGroup occlusion, blur_across, blur_down, apply;
    bool failed = false;
  };
  Targets targets_;

  std::array<SsaoParams, 2> written_{};
  uint32_t pipeline_builds_ = 0;
  uint32_t target_builds_ = 0;
};

// The program's unit on the renderer's device (render worker): the renderer
// core's slots, and the release of its GPU objects before the device goes.
void ssao_encode(const wgpu::CommandEncoder& encoder, const gfx::RenderPass& pass);
void ssao_set_view_scale(float scale, float aspect);
Ssao& ssao_unit();
void ssao_shutdown();

}  // namespace vantor::post
