// The device the post effects make their GPU objects on, and the checked
// making of them: every object is made under error scopes, so that a failure
// goes to the unit (logged once with the object's label) rather than to the
// device's handler of uncaught errors, which ends the program. The program's
// units use the renderer's device; tests hand their own.
#pragma once

#include <webgpu/webgpu_cpp.h>

#include <functional>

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

// A full-screen-triangle pipeline's fixed state: triangle list, no culling,
// no depth, one sample, one colour target of `format`.
struct TrianglePipeline {
  const char* label;
  wgpu::ShaderModule module;
  const char* fragment_entry;
  wgpu::PipelineLayout layout;
  wgpu::TextureFormat format;
  const wgpu::BlendState* blend = nullptr;  // null: no blending
};
wgpu::RenderPipeline make_triangle_pipeline(const wgpu::Device& device, const TrianglePipeline& pipeline);

}  // namespace vantor::post
