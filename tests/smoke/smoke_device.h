// A WebGPU device on whatever adapter the machine has, the software one
// included: the smoke tests' common start.
#pragma once

#include <webgpu/webgpu_cpp.h>

#include <cstdio>
#include <string>

namespace smoke {

// Opens a WebGPU instance, adapter and device in that order, blocking on each request before the
// next begins. A request that fails prints its message to stderr and leaves its handle null, and
// without an instance or adapter the later steps are skipped. The device, the last handle filled
// in, is therefore the one to test before use.
struct Gpu {
  wgpu::Instance instance;
  wgpu::Adapter adapter;
  wgpu::Device device;
  std::string adapter_description;
};

inline bool wait(const wgpu::Instance& instance, wgpu::Future future) {
  return instance.WaitAny(future, UINT64_MAX) == wgpu::WaitStatus::Success;
}

// A surface belongs to the instance that created it, so a caller that passes one must pass that
// instance as well.
inline Gpu open_gpu(const wgpu::Surface* compatible = nullptr, wgpu::Instance instance = nullptr) {
  Gpu gpu;
  if (!instance) {
    // wait gives WaitAny a nonzero timeout, which an instance accepts only when it was created
    // with this feature.
    static const wgpu::InstanceFeatureName kTimedWait = wgpu::InstanceFeatureName::TimedWaitAny;
    wgpu::InstanceDescriptor desc{};
    desc.requiredFeatureCount = 1;
    desc.requiredFeatures = &kTimedWait;
    instance = wgpu::CreateInstance(&desc);
  }
  gpu.instance = instance;
  if (!gpu.instance) return gpu;

  wgpu::RequestAdapterOptions options{};
  options.backendType = wgpu::BackendType::Vulkan;
  if (compatible) options.compatibleSurface = *compatible;
  // WaitAnyOnly runs the callback inside wait, while the gpu it captures by reference is still in
  // scope.
  wait(gpu.instance,
       gpu.instance.RequestAdapter(
           &options, wgpu::CallbackMode::WaitAnyOnly,
           [&](wgpu::RequestAdapterStatus status, wgpu::Adapter adapter, wgpu::StringView message) {
             if (status == wgpu::RequestAdapterStatus::Success) {
               gpu.adapter = std::move(adapter);
             } else {
               // A StringView need not end in a null byte, so its length bounds the print.
               std::fprintf(stderr, "adapter: %.*s\n", int(message.length), message.data);
             }
           }));
  if (!gpu.adapter) return gpu;
  wgpu::AdapterInfo info{};
  gpu.adapter.GetInfo(&info);
  gpu.adapter_description = std::string(info.device.data, info.device.length);

  wgpu::DeviceDescriptor device_desc{};
  device_desc.SetUncapturedErrorCallback([](const wgpu::Device&, wgpu::ErrorType, wgpu::StringView message) {
    std::fprintf(stderr, "device error: %.*s\n", int(message.length), message.data);
  });
  wait(gpu.instance,
       gpu.adapter.RequestDevice(
           &device_desc, wgpu::CallbackMode::WaitAnyOnly,
           [&](wgpu::RequestDeviceStatus status, wgpu::Device device, wgpu::StringView message) {
             if (status == wgpu::RequestDeviceStatus::Success) {
               gpu.device = std::move(device);
             } else {
               std::fprintf(stderr, "device: %.*s\n", int(message.length), message.data);
             }
           }));
  return gpu;
}

}  // namespace smoke
