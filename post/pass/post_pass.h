// The post pass: three screen effects on the scene pass, after its shadows
// and before the glow chain copies it.
//
// - Light shafts: the bright parts of the picture gathered at a quarter of
//   its size and widened, marched outward from each pixel in twelve
//   directions through the scene's (reversed) depth, so that light counts
//   only where nothing nearer stood before it on the way, softened and
//   added to the picture.
// - SMAA: morphological antialiasing in its single-sample form, colour
//   edges, orthogonal patterns, 16 search steps, the area and search
//   lookup textures the build works out (smaa_lookups.h).
// - Sharpening: contrast-adaptive sharpening on a five-texel cross.
//
// The shafts are added first; SMAA and sharpening work on a copy of the
// picture that holds them, SMAA first. With both, the blend goes to a work
// texture and only the sharpening writes the scene. The switches and
// strengths are the renderer settings' (post_settings.h), read at each
// scene pass; everything runs on the render worker.
#pragma once

#include "gfx/frame/packet.h"
#include "post/gpu_objects.h"

#include <webgpu/webgpu_cpp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantor::post {

// The shader's uniform record: rt (1 / width, 1 / height, width, height of
// the scene) and misc, per buffer (the sharpen or shaft strength, the
// scene's size over the quarter textures', the blur's step).
struct PostParams {
  std::array<float, 4> rt{};
  std::array<float, 4> misc{};
  bool operator==(const PostParams&) const = default;
};
static_assert(sizeof(PostParams) == 32);
static_assert(offsetof(PostParams, misc) == 16);

// The quarter textures' side for a scene side: a quarter, rounded up.
inline uint32_t quarter_of(uint32_t side) { return (side + 3) / 4; }

// The post WGSL with its depth binding's type for the sample count.
std::string post_pass_wgsl(uint32_t sample_count);
extern const char* const kPostPassWgsl;

class PostPass {
 public:
  explicit PostPass(const PostDevice& device);

  // The post effects of one scene pass; false, encoding nothing, when none
  // is on, the pass lacks its single-sample picture, depth or size, or an
  // object could not be made (logged once).
  bool encode(const wgpu::CommandEncoder& encoder, const gfx::RenderPass& pass);

  // For the tests: the passes the last encode made, in order ("Post scene"
  // for the copy; a pass onto the scene is marked "-> scene"), how often
  // the pipelines, work textures and bind groups were made, the quarter
  // textures' size, and the edges the last SMAA found (red a left edge,
  // green a top edge).
  const std::vector<std::string>& encoded() const { return encoded_; }
  uint32_t pipeline_builds() const { return pipeline_builds_; }
  uint32_t texture_builds() const { return texture_builds_; }
  uint32_t bind_group_builds() const { return bind_group_builds_; }
  std::array<uint32_t, 2> quarter_size() const { return {work_.quarter_width, work_.quarter_height}; }
  const wgpu::Texture& edges_texture() const { return work_.edges; }
  void release();

 private:
  bool make_lookups();
  bool build_pipelines(uint32_t samples, wgpu::TextureFormat format);
  bool make_work_textures(uint32_t width, uint32_t height, wgpu::TextureFormat format);
  bool make_bind_groups(const gfx::RenderPass& pass);
  void step(const wgpu::CommandEncoder& encoder, const char* label, const wgpu::RenderPipeline& pipeline,
            const wgpu::BindGroup& group, const wgpu::TextureView& target, bool onto_scene);

  PostDevice device_;

  bool lookups_failed_ = false;
  wgpu::Texture area_, search_;
  wgpu::TextureView area_view_, search_view_;
  wgpu::Sampler linear_, point_;
  enum Buffer : size_t { kGeneral, kBlurX, kBlurY, kAdd, kBuffers };
  std::array<wgpu::Buffer, kBuffers> uniforms_;

  struct PipelineKey {
    uint32_t samples = 0;
    wgpu::TextureFormat format = wgpu::TextureFormat::Undefined;
    bool operator==(const PipelineKey&) const = default;
  };
  PipelineKey built_;
  PipelineKey failed_pipelines_;
  wgpu::BindGroupLayout layout_;
  struct Pipelines {
    wgpu::RenderPipeline edge, weights, blend_work, blend_scene, sharpen, bright, march, soften, add;
  };
  Pipelines pipelines_;

  struct WorkTextures {
    uint32_t width = 0, height = 0;
    uint32_t quarter_width = 0, quarter_height = 0;
    wgpu::TextureFormat format = wgpu::TextureFormat::Undefined;
    wgpu::Texture scene_copy, work, edges, weights;
    std::array<wgpu::Texture, 3> shafts;
    wgpu::TextureView scene_copy_view, work_view, edges_view, weights_view;
    std::array<wgpu::TextureView, 3> shafts_views;
    bool failed = false;
  };
  WorkTextures work_;

  struct BindGroups {
    WGPUTextureView depth = nullptr;
    WGPUTextureView colour = nullptr;
    wgpu::BindGroup edges, weights, blend, sharpen_copy, sharpen_work, bright, widen_x, march, soften_x,
        soften_y, add;
    bool failed = false;
  };
  BindGroups groups_;

  // The scene's targets of the pass being encoded.
  wgpu::TextureView scene_target_, scene_resolve_;

  std::vector<std::string> encoded_;
  uint32_t pipeline_builds_ = 0;
  uint32_t texture_builds_ = 0;
  uint32_t bind_group_builds_ = 0;
};

// The program's unit on the renderer's device (render worker): the renderer
// core's slot, and the release of its GPU objects before the device goes.
void post_encode(const wgpu::CommandEncoder& encoder, const gfx::RenderPass& pass);
PostPass& post_pass_unit();
void post_pass_shutdown();

}  // namespace vantor::post
