// The device the post effects make their GPU objects on, and the checked
// making of them: every object is made under error scopes, so that a failure
// goes to the unit (logged once with the object's label) rather than to the
// device's handler of uncaught errors, which ends the program. The program's
// units use the renderer's device; tests hand their own.
#pragma once

#include <webgpu/webgpu_cpp.h>

#include <functional>
#include <string>

namespace vantor::post {

struct PostDevice {
  wgpu::Instance instance;  // waited on for the scopes' answers
  wgpu::Device device;
  wgpu::Queue queue;
};

// The renderer's device (render worker).
PostDevice renderer_device();

// Runs `make` under validation and out-of-memory scopes and waits for their
// answers: false, after a log line naming `label`, when making failed.
bool make_checked(const PostDevice& device, const char* label, const std::function<void()>& make);

// A shader module of WGSL text.
wgpu::ShaderModule make_wgsl_module(const wgpu::Device& device, const std::string& code, const char* label);

// A full-screen-triangle pipeline's fixed state: triangle list, no culling,
// no depth, one colour target of `format` (one sample unless the pass
// writes into the scene's multisampled target).
struct TrianglePipeline {
  const char* label;
  wgpu::ShaderModule module;
  const char* fragment_entry;
  wgpu::PipelineLayout layout;
  wgpu::TextureFormat format;
  const wgpu::BlendState* blend = nullptr;  // null: no blending
  uint32_t samples = 1;
  wgpu::ColorWriteMask write_mask = wgpu::ColorWriteMask::All;
};
wgpu::RenderPipeline make_triangle_pipeline(const wgpu::Device& device, const TrianglePipeline& pipeline);

// A unit's WGSL with its first DEPTH_TYPE made the scene depth's type:
// multisampled from two samples up.
std::string with_depth_type(const char* wgsl, uint32_t sample_count);

// One step of a unit's chain: a render pass labelled `label` into `target`
// (resolved into `resolve` when given), loaded or cleared to `clear`, that
// draws the full-screen triangle with `pipeline` and `group` at group 0.
void post_fullscreen_pass(const wgpu::CommandEncoder& encoder, const wgpu::RenderPipeline& pipeline,
                          const wgpu::BindGroup& group, const wgpu::TextureView& target,
                          const wgpu::TextureView& resolve, bool load, const char* label,
                          wgpu::Color clear = {0.0, 0.0, 0.0, 0.0});

}  // namespace vantor::post
