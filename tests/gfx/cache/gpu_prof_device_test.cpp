// The GPU time profiler on the software GPU: zones recorded through passes
// and encoder scopes, read back over the four slots, and reported.
#include "gfx/cache/gpu_prof.h"

#include <gtest/gtest.h>
#include <webgpu/webgpu_cpp.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace vantor::webgpu::gpu_prof {
namespace {

// Runs the profiler on a real Vulkan device and checks the report it prints to stderr. Each frame
// records two timed passes with a timed zone between them, is submitted, and is then collected, so
// that earlier timestamps can come back while new ones are recorded. Device errors arrive through
// a callback, which counts them here for the check at the end. Without an adapter that has
// timestamp queries the test is skipped.
std::atomic<int> g_device_errors{0};

struct TimedDevice {
  wgpu::Instance instance;
  wgpu::Device device;
};

// Each failure returns early with device still null, so the caller has one thing to test.
TimedDevice open_timed_device() {
  TimedDevice gpu;
  // WaitAny accepts a timeout above zero only on an instance created with this feature.
  static const wgpu::InstanceFeatureName kTimedWait = wgpu::InstanceFeatureName::TimedWaitAny;
  wgpu::InstanceDescriptor desc{};
  desc.requiredFeatureCount = 1;
  desc.requiredFeatures = &kTimedWait;
  gpu.instance = wgpu::CreateInstance(&desc);
  if (!gpu.instance) return gpu;
  wgpu::RequestAdapterOptions options{};
  options.backendType = wgpu::BackendType::Vulkan;
  wgpu::Adapter adapter;
  // With WaitAnyOnly the callback runs inside this WaitAny call, so it may capture locals by
  // reference, and adapter is settled when the call returns.
  gpu.instance.WaitAny(
      gpu.instance.RequestAdapter(&options, wgpu::CallbackMode::WaitAnyOnly,
                                  [&](wgpu::RequestAdapterStatus status, wgpu::Adapter a, wgpu::StringView) {
                                    if (status == wgpu::RequestAdapterStatus::Success) {
                                      adapter = std::move(a);
                                    }
                                  }),
      UINT64_MAX);
  // Asked first, because requesting a device with a feature its adapter lacks fails.
  if (!adapter || !adapter.HasFeature(wgpu::FeatureName::TimestampQuery)) return gpu;
  // One array serves both lists: the first name is enabled, and kToggles + 1 points at the second,
  // which is disabled. With quantization on, timestamps are rounded and short passes lose their
  // length.
  static const char* const kToggles[] = {"allow_unsafe_apis", "timestamp_quantization"};
  wgpu::DawnTogglesDescriptor toggles;
  toggles.enabledToggleCount = 1;
  toggles.enabledToggles = kToggles;
  toggles.disabledToggleCount = 1;
  toggles.disabledToggles = kToggles + 1;
  const wgpu::FeatureName feature = wgpu::FeatureName::TimestampQuery;
  wgpu::DeviceDescriptor device_desc{};
  device_desc.nextInChain = &toggles;
  device_desc.requiredFeatureCount = 1;
  device_desc.requiredFeatures = &feature;
  device_desc.SetUncapturedErrorCallback([](const wgpu::Device&, wgpu::ErrorType, wgpu::StringView message) {
    // A StringView need not end in a null byte, so the length bounds the print.
    std::fprintf(stderr, "device error: %.*s\n", static_cast<int>(message.length), message.data);
    g_device_errors.fetch_add(1);
  });
  gpu.instance.WaitAny(
      adapter.RequestDevice(&device_desc, wgpu::CallbackMode::WaitAnyOnly,
                            [&](wgpu::RequestDeviceStatus status, wgpu::Device d, wgpu::StringView) {
                              if (status == wgpu::RequestDeviceStatus::Success) gpu.device = std::move(d);
                            }),
      UINT64_MAX);
  return gpu;
}

void clear_pass(const wgpu::CommandEncoder& encoder, const wgpu::TextureView& view, const char* zone) {
  wgpu::RenderPassColorAttachment colour{};
  colour.view = view;
  colour.loadOp = wgpu::LoadOp::Clear;
  colour.storeOp = wgpu::StoreOp::Store;
  colour.clearValue = {0.2, 0.4, 0.6, 1.0};
  wgpu::RenderPassDescriptor desc{};
  desc.colorAttachmentCount = 1;
  desc.colorAttachments = &colour;
  // Null when the profiler is off or the frame's zones are used up; the pass then simply runs
  // untimed.
  desc.timestampWrites = pass_timestamp_writes(zone);
  // No draw is needed: the clear on load is the pass's work.
  encoder.BeginRenderPass(&desc).End();
}

TEST(GpuProfilerDevice, ZonesAreReadBackAndReported) {
  // Set before initialize_on, and removed on both ways out so that later tests in the process do
  // not see it.
  setenv("VANTOR_GPU_TIME_LOG", "1", 1);
  TimedDevice gpu = open_timed_device();
  if (!gpu.device) {
    unsetenv("VANTOR_GPU_TIME_LOG");
    GTEST_SKIP() << "no adapter with timestamp queries";
  }
  initialize_on(gpu.instance, gpu.device);

  wgpu::TextureDescriptor texture_desc{};
  texture_desc.size = {64, 64, 1};
  texture_desc.format = wgpu::TextureFormat::RGBA8Unorm;
  texture_desc.usage = wgpu::TextureUsage::RenderAttachment;
  const wgpu::TextureView view = gpu.device.CreateTexture(&texture_desc).CreateView();
  wgpu::BufferDescriptor buffer_desc{};
  buffer_desc.size = 4096;
  // ClearBuffer requires CopyDst usage.
  buffer_desc.usage = wgpu::BufferUsage::CopyDst;
  const wgpu::Buffer scratch = gpu.device.CreateBuffer(&buffer_desc);

  ::testing::internal::CaptureStderr();
  const wgpu::Queue queue = gpu.device.GetQueue();
  // 61 mapped frames make a report (the first only primes); a busy machine
  // may leave a slot unmapped now and then, which only skips a frame.
  for (int frame = 0; frame < 400; ++frame) {
    const wgpu::CommandEncoder encoder = gpu.device.CreateCommandEncoder();
    begin_frame(encoder);
    clear_pass(encoder, view, "Scene");
    // Opened on the encoder between two passes, since ClearBuffer cannot be recorded while a pass
    // is open.
    const GpuZoneScope zone = begin_zone(encoder, "Upload");
    encoder.ClearBuffer(scratch, 0, 4096);
    end_zone(zone);
    clear_pass(encoder, view, "Present");
    if (frame == 3) {
      // The zone limit: 127 zones a frame, the rest untimed.
      int timed = 3;
      while (pass_timestamp_writes("Filler") != nullptr) ++timed;
      // Scene, Upload and Present took three zones, so 124 Filler calls succeed and the next
      // returns null: 3 + 124 = 127.
      EXPECT_EQ(timed, static_cast<int>(kMaxZones));
      EXPECT_EQ(begin_zone(encoder, "Late").encoder, nullptr);
    }
    // Has to precede Finish, after which the encoder takes no more commands. collect follows
    // Submit, as WebGPU rejects a submit that uses a buffer being mapped.
    end_frame(encoder);
    const wgpu::CommandBuffer commands = encoder.Finish();
    queue.Submit(1, &commands);
    collect();
    // Waits until the GPU has finished this frame, so work does not pile up over the 400 frames.
    gpu.instance.WaitAny(queue.OnSubmittedWorkDone(wgpu::CallbackMode::WaitAnyOnly,
                                                   [](wgpu::QueueWorkDoneStatus, wgpu::StringView) {}),
                         UINT64_MAX);
  }
  collect();
  // The capture ends before the checks, so that a failure can print the text.
  const std::string err = ::testing::internal::GetCapturedStderr();
  shutdown();
  unsetenv("VANTOR_GPU_TIME_LOG");
  EXPECT_EQ(g_device_errors.load(), 0) << err;
  // Only the names are looked for; the times depend on the machine.
  EXPECT_NE(err.find("[gpu-pass] ms/frame:"), std::string::npos) << err;
  EXPECT_NE(err.find(" Scene="), std::string::npos) << err;
  EXPECT_NE(err.find(" Upload="), std::string::npos) << err;
  // After shutdown the profiler must answer as if it had never been started.
  EXPECT_EQ(pass_timestamp_writes("After shutdown"), nullptr);
}

}  // namespace
}  // namespace vantor::webgpu::gpu_prof
