// Checked GPU object making for the post effects.
#include "post/gpu_objects.h"

#include "gfx/gpu.h"
#include "gfx/log.h"

#include <string>

namespace vantor::post {

namespace {

// Wraps WebGPU object creation so that a failure comes back as a logged false instead of going
// unnoticed. Callers put their creation calls, such as the module and pipeline helpers here,
// inside the function given to make_checked, which brackets it with error scopes on the same
// device. The pipelines made here draw one triangle without vertex buffers, and
// post_fullscreen_pass records such a draw.
constexpr LogModule kLog{"vantor::post"};
// Making a pipeline finishes long before this; a wait that runs out counts
// as a failure rather than hanging the render worker.
constexpr uint64_t kScopeWaitNs = 10'000'000'000;

}  // namespace

PostDevice renderer_device() { return {gpu::instance(), gpu::device(), gpu::queue()}; }

// Blocks until the device has answered for what `make` created. WebGPU hands back an object even
// when creation fails, so the caller must go by the returned bool, not by whether a handle is set.
bool make_checked(const PostDevice& d, const char* label, const std::function<void()>& make) {
  d.device.PushErrorScope(wgpu::ErrorFilter::OutOfMemory);
  d.device.PushErrorScope(wgpu::ErrorFilter::Validation);
  make();
  std::string error;
  bool answered = true;
  // Scopes pop in reverse order, validation first and then out of memory; both must be popped to
  // leave the device's scope stack balanced. The first message found is the one logged.
  for (int scope = 0; scope < 2; ++scope) {
    bool heard = false;
    const wgpu::WaitStatus status = d.instance.WaitAny(
        d.device.PopErrorScope(
            wgpu::CallbackMode::WaitAnyOnly,
            [&](wgpu::PopErrorScopeStatus, wgpu::ErrorType type, wgpu::StringView message) {
              heard = true;
              if (type != wgpu::ErrorType::NoError && error.empty())
                error = std::string(to_string_view(message));
            }),
        kScopeWaitNs);
    // A wait that ends without its callback having run counts as no answer, so silence is not
    // taken for success.
    answered = answered && status == wgpu::WaitStatus::Success && heard;
  }
  if (error.empty() && answered) return true;
  log_report(kLog, LogLevel::Error, "could not make \"{}\": {}", label,
             error.empty() ? std::string("no answer from the device") : error);
  return false;
}

wgpu::ShaderModule make_wgsl_module(const wgpu::Device& device, const std::string& code, const char* label) {
  wgpu::ShaderSourceWGSL source{};
  source.code = wgpu::StringView(code.data(), code.size());
  wgpu::ShaderModuleDescriptor desc{};
  desc.nextInChain = &source;
  desc.label = label;
  return device.CreateShaderModule(&desc);
}

// The module must hold both the vertex entry "vs" and the named fragment entry. `samples` has to
// equal the sample count of the attachment drawn into.
wgpu::RenderPipeline make_triangle_pipeline(const wgpu::Device& device, const TrianglePipeline& p) {
  wgpu::ColorTargetState target{};
  target.format = p.format;
  target.blend = p.blend;
  target.writeMask = p.write_mask;
  wgpu::FragmentState fragment{};
  fragment.module = p.module;
  fragment.entryPoint = p.fragment_entry;
  fragment.targetCount = 1;
  fragment.targets = &target;
  wgpu::RenderPipelineDescriptor desc{};
  desc.label = p.label;
  desc.layout = p.layout;
  desc.vertex.module = p.module;
  desc.vertex.entryPoint = "vs";
  desc.primitive.topology = wgpu::PrimitiveTopology::TriangleList;
  desc.primitive.cullMode = wgpu::CullMode::None;
  desc.multisample.count = p.samples;
  desc.multisample.mask = 0xFFFFFFFFu;
  desc.fragment = &fragment;
  return device.CreateRenderPipeline(&desc);
}

std::string with_depth_type(const char* wgsl, uint32_t sample_count) {
  std::string text = wgsl;
  const std::string_view token = "DEPTH_TYPE";
  // WGSL has separate types for single and multisampled depth, so the text is fixed before
  // compiling: 4 samples give the multisampled type, 1 the plain one. Just the first token is
  // replaced.
  const size_t at = text.find(token);
  if (at != std::string::npos)
    text.replace(at, token.size(), sample_count >= 2 ? "texture_depth_multisampled_2d" : "texture_depth_2d");
  return text;
}

void post_fullscreen_pass(const wgpu::CommandEncoder& encoder, const wgpu::RenderPipeline& pipeline,
                          const wgpu::BindGroup& group, const wgpu::TextureView& target,
                          const wgpu::TextureView& resolve, bool load, const char* label, wgpu::Color clear) {
  wgpu::RenderPassColorAttachment attachment{};
  attachment.view = target;
  // A null resolve view means no resolve.
  attachment.resolveTarget = resolve;
  // Loading keeps what the target holds, as blending onto it needs; `clear` then has no effect.
  attachment.loadOp = load ? wgpu::LoadOp::Load : wgpu::LoadOp::Clear;
  attachment.storeOp = wgpu::StoreOp::Store;
  attachment.clearValue = clear;
  wgpu::RenderPassDescriptor desc{};
  desc.label = label;
  desc.colorAttachmentCount = 1;
  desc.colorAttachments = &attachment;
  const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&desc);
  pass.SetPipeline(pipeline);
  pass.SetBindGroup(0, group);
  pass.Draw(3, 1);
  pass.End();
}

}  // namespace vantor::post
