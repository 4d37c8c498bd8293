// The render interface's tests: a device on WebGPU's Null backend (textures
// and views exist, nothing is drawn) and recording services that keep every
// pass, viewport, scissor, uniform push and draw the interface records.
#pragma once

#include <gtest/gtest.h>
#include <webgpu/webgpu_cpp.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/rmlui/render_interface.h"
#include "gfx/log.h"

// Keeps the renderer log's messages while it lives.
class KeptRendererLog {
 public:
  // The log callback captures nothing and finds the vector through the static `kept_`. Only one
  // instance may live at a time: a second would take over the messages, and its end would stop
  // them for both.
  KeptRendererLog() {
    kept_ = &lines;
    vantor::set_log_settings(
        [](vantor::LogLevel, const char*, const char* message, uint32_t) { kept_->emplace_back(message); },
        vantor::LogLevel::Debug);
  }
  // Runs before `lines` is destroyed, so the callback is replaced while the vector it writes to
  // still exists.
  ~KeptRendererLog() { vantor::set_log_settings(nullptr, vantor::LogLevel::Debug); }
  std::vector<std::string> lines;

 private:
  static inline std::vector<std::string>* kept_ = nullptr;
};

// One device serves the whole test program. If no adapter or device can be had, the result is an
// empty handle, which callers can test, and the next call tries again.
inline wgpu::Device null_device() {
  static wgpu::Instance instance;
  static wgpu::Device device;
  if (device) return device;
  // WaitAny accepts a timeout other than zero only on an instance created with this feature.
  static const wgpu::InstanceFeatureName kTimedWait = wgpu::InstanceFeatureName::TimedWaitAny;
  wgpu::InstanceDescriptor desc{};
  desc.requiredFeatureCount = 1;
  desc.requiredFeatures = &kTimedWait;
  instance = wgpu::CreateInstance(&desc);
  wgpu::RequestAdapterOptions options{};
  options.backendType = wgpu::BackendType::Null;
  wgpu::Adapter adapter;
  // The callback runs inside WaitAny, so it may write to the local `adapter` by reference, and the
  // result is there once the wait returns.
  instance.WaitAny(
      instance.RequestAdapter(&options, wgpu::CallbackMode::WaitAnyOnly,
                              [&](wgpu::RequestAdapterStatus status, wgpu::Adapter a, wgpu::StringView) {
                                if (status == wgpu::RequestAdapterStatus::Success) adapter = std::move(a);
                              }),
      UINT64_MAX);
  if (!adapter) return {};
  wgpu::DeviceDescriptor device_desc{};
  // Validation errors arrive here, not as return values, and fail the running test without
  // stopping it. The message need not end in a null character, so its length is passed along.
  device_desc.SetUncapturedErrorCallback([](const wgpu::Device&, wgpu::ErrorType, wgpu::StringView message) {
    ADD_FAILURE() << "WebGPU error: " << std::string_view(message.data, message.length);
  });
  instance.WaitAny(
      adapter.RequestDevice(&device_desc, wgpu::CallbackMode::WaitAnyOnly,
                            [&](wgpu::RequestDeviceStatus status, wgpu::Device d, wgpu::StringView) {
                              if (status == wgpu::RequestDeviceStatus::Success) device = std::move(d);
                            }),
      UINT64_MAX);
  return device;
}

// The numbers handed out are positions in these vectors. Removing entries from `configs`,
// `uniforms` or `grouped` would make numbers already given name something else.
struct Recording {
  struct Pass {
    std::string label;
    uint32_t load = 0;
    bool stencil = false;
    bool clear_stencil = false;
  };
  std::vector<Pass> passes;
  std::vector<vantor::rmlui::PipelineConfig> configs;  // by pipeline id - 1
  std::vector<vantor::rmlui::RmlUiDrawData> draws;
  std::vector<std::string> draw_pass;  // the pass each draw went to
  std::vector<std::vector<uint8_t>> uniforms;
  std::vector<vantor::gfx::Viewport> viewports;
  std::vector<vantor::gfx::ScissorRect> scissors;
  std::vector<wgpu::TextureView> grouped;  // by texture group - 1000
  bool pipelines_ready = true;
  bool open = false;

  // Views are compared by handle. `grouped` holds a reference to each, so a handle cannot be
  // reused for another view meanwhile. 0 means not seen yet; the second view kept is 1001.
  uint64_t group_of(const wgpu::TextureView& view) const {
    const auto known = std::find_if(grouped.begin(), grouped.end(),
                                    [&](const wgpu::TextureView& v) { return v.Get() == view.Get(); });
    return known == grouped.end() ? 0 : uint64_t(1000 + (known - grouped.begin()));
  }

  const vantor::rmlui::PipelineConfig& config_of(const vantor::rmlui::RmlUiDrawData& d) const {
    // Pipeline 1 is configs[0]. An id of 0 wraps to a huge index, and at() throws.
    return configs.at(size_t(d.pipeline - 1));
  }
  // The uniform block a draw's group-0 range or an effect offset names.
  const std::vector<uint8_t>& uniform_at(uint32_t offset) const { return uniforms.at(offset / 1024); }
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const Pass& p : passes) out.push_back(p.label);
    return out;
  }

  // The functions hold `this`, so the Recording must outlive whatever uses them and stay where it
  // is.
  vantor::rmlui::RenderServices services() {
    vantor::rmlui::RenderServices s;
    s.pipeline = [this](const vantor::rmlui::PipelineConfig& c) {
      // Each request is added, even for a record seen before, so equal records get different ids.
      // The size is taken after the push, which keeps 0 free.
      configs.push_back(c);
      return uint64_t(configs.size());
    };
    s.begin_pass = [this](const vantor::gfx::CustomPassDesc& d) {
      EXPECT_FALSE(open) << "a pass opened over an open one";
      passes.push_back(
          {d.label, d.colour_load_op, d.has_stencil, d.stencil_load_op == uint32_t(wgpu::LoadOp::Clear)});
      open = true;
    };
    s.end_pass = [this] {
      EXPECT_TRUE(open);
      open = false;
    };
    s.set_viewport = [this](const vantor::gfx::Viewport& v) { viewports.push_back(v); };
    s.set_scissor = [this](const vantor::gfx::ScissorRect& r) { scissors.push_back(r); };
    // Vertex and index bytes are dropped and each range starts at 0, so a draw shows how much
    // geometry it was given but not which.
    s.push_verts = [](const void*, uint64_t size) { return vantor::gfx::BufferRange{0, uint32_t(size)}; };
    s.push_indices = [](const void*, uint64_t size) { return vantor::gfx::BufferRange{0, uint32_t(size)}; };
    // Each block at its own 1024-byte slot, so offsets name blocks.
    s.push_uniform = [this](const void* bytes, uint64_t size) {
      // The bytes are copied. The third block gets offset 2048, and uniform_at divides by 1024 to
      // find index 2 again; an offset inside that slot finds it too.
      const auto* p = static_cast<const uint8_t*>(bytes);
      uniforms.emplace_back(p, p + size);
      return vantor::gfx::BufferRange{uint32_t((uniforms.size() - 1) * 1024), uint32_t(size)};
    };
    s.push_draw = [this](const vantor::rmlui::RmlUiDrawData& d) {
      EXPECT_TRUE(open) << "a draw outside a pass";
      draws.push_back(d);
      // Kept in step with `draws`: the same index gives a draw and the label of its pass.
      draw_pass.push_back(passes.empty() ? "" : passes.back().label);
    };
    // 1000 and on: one group per view, so that a draw tells which it samples.
    s.texture_group = [this](const wgpu::TextureView& view) {
      if (!view) return uint64_t(0);
      const uint64_t known = group_of(view);
      if (known != 0) return known;
      grouped.push_back(view);
      // The first view makes the size 1 and gets 1000, the number group_of later works out from
      // index 0.
      return uint64_t(999 + grouped.size());
    };
    // Apart from the texture groups as long as fewer than 1001 views are grouped.
    s.effect_group = [] { return uint64_t(2000); };
    // One flag answers for every pipeline, whatever its id.
    s.pipeline_ready = [this](uint64_t) { return pipelines_ready; };
    // Textures are really created, so a bad descriptor fails the test through the device's error
    // callback; uploads and copies do nothing.
    s.create_texture = [](const wgpu::TextureDescriptor& desc) { return null_device().CreateTexture(&desc); };
    s.stage_upload = [](const void*, uint32_t, uint32_t, const wgpu::Texture&, const wgpu::Extent3D&) {};
    s.copy_texture = [](const wgpu::TexelCopyTextureInfo&, const wgpu::TexelCopyTextureInfo&,
                        const wgpu::Extent3D&) {};
    s.null_backend = [] { return true; };
    // No name has a runtime texture here.
    s.provider = [](std::string_view) { return std::optional<RuntimeTexture>{}; };
    return s;
  }
};

// A frame's layer of w x h on the Null device.
inline vantor::gpu::RenderTexture null_layer(uint32_t w, uint32_t h) {
  // Needs a device from null_device(). WebGPU refuses a width or height of 0, which would fail the
  // test.
  wgpu::TextureDescriptor desc{};
  desc.size = {w, h, 1};
  desc.format = wgpu::TextureFormat::BGRA8Unorm;
  // A layer is drawn into and then sampled by later passes, which takes both usages.
  desc.usage = wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::TextureBinding;
  vantor::gpu::RenderTexture t;
  t.texture = null_device().CreateTexture(&desc);
  t.view = t.texture.CreateView();
  t.width = w;
  t.height = h;
  t.format = desc.format;
  return t;
}
