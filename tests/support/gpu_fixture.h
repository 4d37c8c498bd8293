// A WebGPU device on the software GPU for the tests of the renderer's
// layers (first written for the GXCore tests, whose namespace it keeps):
// every validation error the device raises fails the running test and is
// counted, and small helpers run a compute harness into an integer buffer
// and read a buffer back.
#pragma once

#include <gtest/gtest.h>
#include <webgpu/webgpu_cpp.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace gxcore_test {

inline std::atomic<int> g_device_errors{0};

struct Gpu {
  wgpu::Instance instance;
  wgpu::Device device;
  bool dual_source = false;  // the device has dual-source blending
};

inline bool wait(const wgpu::Instance& instance, wgpu::Future future) {
  return instance.WaitAny(future, UINT64_MAX) == wgpu::WaitStatus::Success;
}

// The device asks for dual-source blending when `dual_source`, and for each
// of `wanted`, when the adapter offers it (device.HasFeature says which).
inline Gpu open(bool dual_source, std::initializer_list<wgpu::FeatureName> wanted = {}) {
  {
    Gpu g;
    static const wgpu::InstanceFeatureName kTimedWait = wgpu::InstanceFeatureName::TimedWaitAny;
    wgpu::InstanceDescriptor desc{};
    desc.requiredFeatureCount = 1;
    desc.requiredFeatures = &kTimedWait;
    g.instance = wgpu::CreateInstance(&desc);
    if (!g.instance) return g;
    wgpu::RequestAdapterOptions options{};
    options.backendType = wgpu::BackendType::Vulkan;
    wgpu::Adapter adapter;
    wait(g.instance,
         g.instance.RequestAdapter(&options, wgpu::CallbackMode::WaitAnyOnly,
                                   [&](wgpu::RequestAdapterStatus status, wgpu::Adapter a, wgpu::StringView) {
                                     if (status == wgpu::RequestAdapterStatus::Success) {
                                       adapter = std::move(a);
                                     }
                                   }));
    if (!adapter) return g;
    wgpu::DeviceDescriptor device_desc{};
    const wgpu::FeatureName dual = wgpu::FeatureName::DualSourceBlending;
    std::vector<wgpu::FeatureName> features;
    if (dual_source && adapter.HasFeature(dual)) {
      features.push_back(dual);
      g.dual_source = true;
    }
    for (wgpu::FeatureName feature : wanted)
      if (adapter.HasFeature(feature)) features.push_back(feature);
    device_desc.requiredFeatureCount = features.size();
    device_desc.requiredFeatures = features.data();
    device_desc.SetUncapturedErrorCallback(
        [](const wgpu::Device&, wgpu::ErrorType, wgpu::StringView message) {
          std::fprintf(stderr, "device error: %.*s\n", static_cast<int>(message.length), message.data);
          g_device_errors.fetch_add(1);
          ADD_FAILURE() << "device error: " << std::string_view(message.data, message.length);
        });
    wait(g.instance,
         adapter.RequestDevice(&device_desc, wgpu::CallbackMode::WaitAnyOnly,
                               [&](wgpu::RequestDeviceStatus status, wgpu::Device d, wgpu::StringView) {
                                 if (status == wgpu::RequestDeviceStatus::Success) {
                                   g.device = std::move(d);
                                 }
                               }));
    return g;
  }
}

// Waits until the queue has run everything submitted to it. A test that
// leaves work in flight lets a software GPU's worker threads still compile
// shaders while the process tears its libraries down, which crashes at exit.
inline bool wait_idle(const Gpu& g) {
  return wait(g.instance,
              g.device.GetQueue().OnSubmittedWorkDone(wgpu::CallbackMode::WaitAnyOnly,
                                                      [](wgpu::QueueWorkDoneStatus, wgpu::StringView) {}));
}

inline Gpu& gpu() {
  static Gpu gpu = open(false);
  return gpu;
}

inline Gpu& dual_source_gpu() {
  static Gpu gpu = open(true);
  return gpu;
}

// With the texture features the renderer asks for: BC compression and
// component swizzles, where the adapter has them.
inline Gpu& texture_feature_gpu() {
  static Gpu gpu =
      open(false, {wgpu::FeatureName::TextureCompressionBC, wgpu::FeatureName::TextureComponentSwizzle});
  return gpu;
}

inline wgpu::ShaderModule make_module(const std::string& code, const wgpu::Device& device = gpu().device) {
  wgpu::ShaderSourceWGSL wgsl{};
  wgsl.code = code.c_str();
  wgpu::ShaderModuleDescriptor desc{.nextInChain = &wgsl};
  return device.CreateShaderModule(&desc);
}

// Maps the buffer and copies its bytes out.
inline std::vector<uint8_t> read_buffer(const wgpu::Buffer& buffer, uint64_t size,
                                        const wgpu::Instance& instance = gpu().instance) {
  std::vector<uint8_t> bytes(size);
  bool mapped = false;
  wait(instance, buffer.MapAsync(wgpu::MapMode::Read, 0, size, wgpu::CallbackMode::WaitAnyOnly,
                                 [&](wgpu::MapAsyncStatus status, wgpu::StringView) {
                                   mapped = status == wgpu::MapAsyncStatus::Success;
                                 }));
  if (!mapped) return {};
  std::memcpy(bytes.data(), buffer.GetConstMappedRange(0, size), size);
  buffer.Unmap();
  return bytes;
}

// Runs `main` of a compute module with one thread; it writes `count` i32s
// into "@group(0) @binding(0) var<storage, read_write> out: array<i32>".
inline std::vector<int32_t> run_compute(const std::string& code, uint32_t count) {
  Gpu& g = gpu();
  wgpu::ComputePipelineDescriptor desc{};
  desc.compute.module = make_module(code);
  desc.compute.entryPoint = "main";
  wgpu::ComputePipeline pipeline = g.device.CreateComputePipeline(&desc);
  const uint64_t size = uint64_t{count} * 4;
  wgpu::BufferDescriptor out_desc{.usage = wgpu::BufferUsage::Storage | wgpu::BufferUsage::CopySrc,
                                  .size = size};
  wgpu::Buffer out = g.device.CreateBuffer(&out_desc);
  wgpu::BufferDescriptor read_desc{.usage = wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::MapRead,
                                   .size = size};
  wgpu::Buffer read = g.device.CreateBuffer(&read_desc);
  wgpu::BindGroupEntry entry{.binding = 0, .buffer = out, .size = size};
  wgpu::BindGroupDescriptor group_desc{
      .layout = pipeline.GetBindGroupLayout(0), .entryCount = 1, .entries = &entry};
  wgpu::BindGroup group = g.device.CreateBindGroup(&group_desc);
  wgpu::CommandEncoder encoder = g.device.CreateCommandEncoder();
  wgpu::ComputePassEncoder pass = encoder.BeginComputePass();
  pass.SetPipeline(pipeline);
  pass.SetBindGroup(0, group);
  pass.DispatchWorkgroups(1);
  pass.End();
  encoder.CopyBufferToBuffer(out, 0, read, 0, size);
  wgpu::CommandBuffer commands = encoder.Finish();
  g.device.GetQueue().Submit(1, &commands);
  const std::vector<uint8_t> bytes = read_buffer(read, size);
  std::vector<int32_t> values(count);
  if (bytes.size() == size) std::memcpy(values.data(), bytes.data(), size);
  return values;
}

}  // namespace gxcore_test
