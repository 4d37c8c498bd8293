// Checked GPU object making for the post effects.
#include "post/gpu_objects.h"

#include "gfx/gpu.h"
#include "gfx/log.h"

#include <string>

namespace vantor::post {

namespace {

constexpr LogModule kLog{"vantor::post"};
// Making a pipeline finishes long before this; a wait that runs out counts
// as a failure rather than hanging the render worker.
constexpr uint64_t kScopeWaitNs = 10'000'000'000;

}  // namespace

PostDevice renderer_device() { return {gpu::instance(), gpu::device(), gpu::queue()}; }

bool make_checked(const PostDevice& d, const char* label, const std::function<void()>& make) {
  d.device.PushErrorScope(wgpu::ErrorFilter::OutOfMemory);
  d.device.PushErrorScope(wgpu::ErrorFilter::Validation);
  make();
  std::string error;
  bool answered = true;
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
    answered = answered && status == wgpu::WaitStatus::Success && heard;
  }
  if (error.empty() && answered) return true;
  log_report(kLog, LogLevel::Error, "could not make \"{}\": {}", label,
             error.empty() ? std::string("no answer from the device") : error);
  return false;
}

wgpu::RenderPipeline make_triangle_pipeline(const wgpu::Device& device, const TrianglePipeline& p) {
  wgpu::ColorTargetState target{};
  target.format = p.format;
  target.blend = p.blend;
  target.writeMask = wgpu::ColorWriteMask::All;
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
  desc.multisample.count = 1;
  desc.multisample.mask = 0xFFFFFFFFu;
  desc.fragment = &fragment;
  return device.CreateRenderPipeline(&desc);
}

}  // namespace vantor::post
