// The depth peek's compute pipeline, its three slots and the throttle.
#include "gfx/conversions/depth_peek.h"

#include "gfx/frame/render_worker.h"
#include "gfx/gpu.h"
#include "gfx/log.h"
#include "gfx/window.h"
#include "gx_runtime/vi_state.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <mutex>

namespace vantor::gfx {
namespace {

constinit LogModule kLog{"vantor::gfx::depth_peek"};

constexpr const char* kShader = R"(
struct Params { dstSize: vec2u, srcSize: vec2u, offset: vec2f, scale: vec2f };
@group(0) @binding(0) var depth_src: texture_depth_2d;
@group(0) @binding(1) var<storage, read_write> out_z: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;
@compute @workgroup_size(8, 8, 1)
fn cs_main(@builtin(global_invocation_id) id: vec3u) {
  if (id.x >= params.dstSize.x || id.y >= params.dstSize.y) { return; }
  let centre = vec2f(id.xy) + vec2f(0.5);
  let p = clamp(vec2i(floor(params.offset + centre * params.scale)), vec2i(0), vec2i(params.srcSize) - vec2i(1));
  let d = textureLoad(depth_src, p, 0);
  out_z[id.y * params.dstSize.x + id.x] = min(u32(floor(clamp(1.0 - d, 0.0, 1.0) * 16777215.0 + 0.5)), 0xFFFFFFu);
}
)";

struct Slot {
  wgpu::Buffer storage;
  wgpu::Buffer readback;
  wgpu::Buffer params;
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t size = 0;
  uint8_t state = 0;  // 0 free, 1 encoded, 2 mapping
};

// Everything under `mutex`: requests from the GX side, encoding on the
// render worker, the map callbacks on WebGPU's thread.
struct Module {
  std::mutex mutex;
  wgpu::Device device;
  bool initialised = false;
  bool requested = false;
  bool forced = false;
  uint64_t next_peek_ns = 0;
  // The EFB size when the peek was asked for: the guest's render mode then.
  uint32_t efb_width = 0;
  uint32_t efb_height = 0;
  Slot slots[kDepthPeekSlots];
  uint32_t ring = 0;
  DepthPeekResult result;
  wgpu::ComputePipeline pipeline;
  wgpu::BindGroupLayout layout;
  bool warned_multisampled = false;
};

Module& module() {
  static Module m;
  return m;
}

uint64_t steady_ns() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

std::pair<uint32_t, uint32_t> window_override() {
  uint32_t w = 0;
  uint32_t h = 0;
  window::get_size_override(&w, &h);
  return {w, h};
}

// The VI's EFB size (640 x 480 while the guest has set no render mode).
std::pair<uint32_t, uint32_t> vi_efb_size() {
  const EfbSize size = efb_size();
  return {size.width, size.height};
}

// The requests run where the VI state is kept (the recording thread), the
// encode on the render worker: the size travels with the request.
void note_efb_size_locked(Module& m) {
  const DepthPeekEnvironment& env = depth_peek_environment();
  const auto [width, height] = env.efb_size ? env.efb_size() : vi_efb_size();
  m.efb_width = width;
  m.efb_height = height;
}

wgpu::Buffer make_buffer(const wgpu::Device& device, const char* label, wgpu::BufferUsage usage,
                         uint64_t size) {
  wgpu::BufferDescriptor desc{.label = label, .usage = usage, .size = size};
  return device.CreateBuffer(&desc);
}

void reset_locked(Module& m) {
  m.requested = false;
  m.forced = false;
  m.next_peek_ns = 0;
  m.ring = 0;
  m.result = {};
  for (Slot& s : m.slots) s.state = 0;
}

}  // namespace

DepthPeekEnvironment& depth_peek_environment() {
  static DepthPeekEnvironment environment;
  return environment;
}

DepthPeekParams depth_peek_params(uint32_t dst_width, uint32_t dst_height, uint32_t src_width,
                                  uint32_t src_height, uint32_t efb_width, uint32_t efb_height) {
  DepthPeekParams p;
  p.dst_size[0] = dst_width;
  p.dst_size[1] = dst_height;
  p.src_size[0] = src_width;
  p.src_size[1] = src_height;
  // The renderer stretches the EFB over the whole target, each axis by its
  // own factor (the viewports and scissors are scaled so), so an EFB texel
  // lies at the same share of the source on each axis; a uniform fit with
  // centring would read beside the drawn pixel whenever the target's shape
  // is not the EFB's (a 16:9 window).
  if (efb_width != 0 && efb_height != 0) {
    p.scale[0] = static_cast<float>(src_width) / efb_width;
    p.scale[1] = static_cast<float>(src_height) / efb_height;
  }
  return p;
}

void depth_peek_initialize() {
  depth_peek_initialize(gpu::device(), gpu::capabilities().core_features_and_limits);
}

void depth_peek_initialize(const wgpu::Device& device, bool core_features) {
  Module& m = module();
  std::lock_guard lock(m.mutex);
  m.initialised = false;
  // Without the core feature set the compute stage cannot load depth: the
  // peek stays off for the run.
  if (!core_features || !device) return;
  m.device = device;
  wgpu::BindGroupLayoutEntry entries[3] = {};
  entries[0].binding = 0;
  entries[0].visibility = wgpu::ShaderStage::Compute;
  entries[0].texture.sampleType = wgpu::TextureSampleType::Depth;
  entries[1].binding = 1;
  entries[1].visibility = wgpu::ShaderStage::Compute;
  entries[1].buffer.type = wgpu::BufferBindingType::Storage;
  entries[2].binding = 2;
  entries[2].visibility = wgpu::ShaderStage::Compute;
  entries[2].buffer.type = wgpu::BufferBindingType::Uniform;
  wgpu::BindGroupLayoutDescriptor layout_desc{
      .label = "Depth Peek Bind Group Layout", .entryCount = 3, .entries = entries};
  m.layout = device.CreateBindGroupLayout(&layout_desc);
  wgpu::ShaderSourceWGSL wgsl{};
  wgsl.code = kShader;
  wgpu::ShaderModuleDescriptor module_desc{.nextInChain = &wgsl, .label = "Depth Peek Shader"};
  wgpu::PipelineLayoutDescriptor pipeline_layout{.bindGroupLayoutCount = 1, .bindGroupLayouts = &m.layout};
  wgpu::ComputePipelineDescriptor desc{.label = "Depth Peek Pipeline",
                                       .layout = device.CreatePipelineLayout(&pipeline_layout)};
  desc.compute.module = device.CreateShaderModule(&module_desc);
  desc.compute.entryPoint = "cs_main";
  m.pipeline = device.CreateComputePipeline(&desc);
  m.initialised = static_cast<bool>(m.pipeline);
}

void depth_peek_shutdown() {
  Module& m = module();
  std::array<wgpu::Buffer, kDepthPeekSlots> readbacks;
  {
    std::lock_guard lock(m.mutex);
    for (uint32_t i = 0; i < kDepthPeekSlots; ++i) readbacks[i] = m.slots[i].readback;
  }
  // A map still pending would call back later, from whichever thread the
  // GPU delivers it on, perhaps while the program's statics are going away:
  // destroying the buffers ends every pending map now (its callback takes
  // the lock, so it is not held here).
  for (wgpu::Buffer& buffer : readbacks) {
    if (buffer) buffer.Destroy();
  }
  std::lock_guard lock(m.mutex);
  reset_locked(m);
  for (Slot& s : m.slots) s = Slot{};
  m.pipeline = nullptr;
  m.layout = nullptr;
  m.device = nullptr;
  m.initialised = false;
}

void depth_peek_reset() {
  Module& m = module();
  std::lock_guard lock(m.mutex);
  if (m.initialised) reset_locked(m);
}

void depth_peek_request() {
  Module& m = module();
  std::lock_guard lock(m.mutex);
  if (!m.initialised) return;
  m.requested = true;
  note_efb_size_locked(m);
}

void depth_peek_invalidate() {
  Module& m = module();
  std::lock_guard lock(m.mutex);
  if (!m.initialised) return;
  m.requested = true;
  m.forced = true;
  m.next_peek_ns = 0;
  m.result.ready = false;
  note_efb_size_locked(m);
}

bool depth_peek_encode(const wgpu::CommandEncoder& encoder, const wgpu::TextureView& depth, uint32_t width,
                       uint32_t height, uint32_t sample_count) {
  Module& m = module();
  const DepthPeekEnvironment& env = depth_peek_environment();
  std::unique_lock lock(m.mutex);
  if (!m.initialised || !m.requested) return false;
  const uint64_t now = env.now_ns ? env.now_ns() : steady_ns();
  if (!m.forced && now < m.next_peek_ns) return false;
  m.requested = false;
  m.forced = false;
  m.next_peek_ns = now + kDepthPeekIntervalNs;

  // Without an override the destination is the EFB itself, so that every
  // destination texel lands on the EFB pixel it stands for in the source.
  const auto [override_width, override_height] = env.size_override ? env.size_override() : window_override();
  const bool overridden = override_width != 0 && override_height != 0;
  const uint32_t efb_width = m.efb_width;
  const uint32_t efb_height = m.efb_height;
  const uint32_t dst_width = overridden ? override_width : efb_width;
  const uint32_t dst_height = overridden ? override_height : efb_height;
  if (!depth || dst_width == 0 || dst_height == 0 || width == 0 || height == 0) return false;
  if (sample_count >= 2) {
    // A multisampled depth target cannot be loaded per texel here; the
    // request is used up and the previous result stays.
    if (!m.warned_multisampled) {
      log_report(kLog, LogLevel::Warning,
                 "Depth Peek from multisampled EFB targets is not supported: peek skipped");
    }
    m.warned_multisampled = true;
    return false;
  }
  const DepthPeekParams params =
      depth_peek_params(dst_width, dst_height, width, height, efb_width, efb_height);

  const uint64_t size = uint64_t{dst_width} * dst_height * 4;
  Slot* chosen = nullptr;
  uint32_t chosen_index = 0;
  for (uint32_t i = 0; i < kDepthPeekSlots && chosen == nullptr; ++i) {
    const uint32_t index = (m.ring + i) % kDepthPeekSlots;
    Slot& s = m.slots[index];
    if (s.state != 0) continue;
    if (!(s.storage && s.width == dst_width && s.height == dst_height && s.size == size)) {
      s = Slot{};
      s.width = dst_width;
      s.height = dst_height;
      s.size = size;
      if (size >= 1 && size <= UINT32_MAX) {
        s.storage = make_buffer(m.device, "Depth Peek Storage Buffer",
                                wgpu::BufferUsage::Storage | wgpu::BufferUsage::CopySrc, size);
        s.readback = make_buffer(m.device, "Depth Peek Readback Buffer",
                                 wgpu::BufferUsage::MapRead | wgpu::BufferUsage::CopyDst, size);
        s.params =
            make_buffer(m.device, "Depth Peek Params Buffer",
                        wgpu::BufferUsage::Uniform | wgpu::BufferUsage::CopyDst, sizeof(DepthPeekParams));
      }
    }
    if (s.storage && s.readback && s.params) {
      chosen = &s;
      chosen_index = index;
    }
  }
  if (chosen == nullptr) return false;
  m.ring = (chosen_index + 1) % kDepthPeekSlots;
  chosen->state = 1;
  const wgpu::Buffer storage = chosen->storage;
  const wgpu::Buffer readback = chosen->readback;
  const wgpu::Buffer params_buffer = chosen->params;
  const wgpu::Device device = m.device;
  const wgpu::ComputePipeline pipeline = m.pipeline;
  const wgpu::BindGroupLayout layout = m.layout;
  lock.unlock();

  if (env.on_render_worker ? !env.on_render_worker() : !render_worker::on_worker_thread()) {
    log_fatal(kLog, "Depth peek queue write must run on the render worker");
  }
  device.GetQueue().WriteBuffer(params_buffer, 0, &params, sizeof params);
  wgpu::BindGroupEntry entries[3] = {};
  entries[0] = {.binding = 0, .textureView = depth};
  entries[1] = {.binding = 1, .buffer = storage, .size = size};
  entries[2] = {.binding = 2, .buffer = params_buffer, .size = sizeof(DepthPeekParams)};
  wgpu::BindGroupDescriptor group_desc{
      .label = "Depth Peek Bind Group", .layout = layout, .entryCount = 3, .entries = entries};
  const wgpu::BindGroup group = device.CreateBindGroup(&group_desc);
  wgpu::ComputePassDescriptor pass_desc{.label = "Depth Peek Compute Pass"};
  const wgpu::ComputePassEncoder pass = encoder.BeginComputePass(&pass_desc);
  pass.SetPipeline(pipeline);
  pass.SetBindGroup(0, group);
  pass.DispatchWorkgroups((dst_width + 7) / 8, (dst_height + 7) / 8, 1);
  pass.End();
  encoder.CopyBufferToBuffer(storage, 0, readback, 0, size);
  return true;
}

void depth_peek_start_map() {
  Module& m = module();
  struct Pending {
    wgpu::Buffer buffer;
    uint64_t size;
    uint32_t slot;
  };
  std::vector<Pending> pending;
  {
    std::lock_guard lock(m.mutex);
    if (!m.initialised) return;
    for (uint32_t i = 0; i < kDepthPeekSlots; ++i) {
      Slot& s = m.slots[i];
      if (s.state != 1) continue;
      s.state = 2;
      pending.push_back({s.readback, s.size, i});
    }
  }
  for (const Pending& p : pending) {
    const uint32_t slot = p.slot;
    p.buffer.MapAsync(wgpu::MapMode::Read, 0, p.size, wgpu::CallbackMode::AllowSpontaneous,
                      [slot](wgpu::MapAsyncStatus status, wgpu::StringView message) {
                        depth_peek_map_callback(status, message, slot);
                      });
  }
}

void depth_peek_map_callback(wgpu::MapAsyncStatus status, wgpu::StringView message, uint32_t slot) {
  Module& m = module();
  std::lock_guard lock(m.mutex);
  if (slot >= kDepthPeekSlots) return;
  Slot& s = m.slots[slot];
  if (status == wgpu::MapAsyncStatus::Success && s.readback) {
    const uint64_t bytes = uint64_t{s.width} * s.height * 4;
    const void* mapped = s.readback.GetConstMappedRange(0, bytes);
    if (mapped != nullptr) {
      m.result.values.resize(size_t{s.width} * s.height);
      std::memcpy(m.result.values.data(), mapped, bytes);
      m.result.width = s.width;
      m.result.height = s.height;
      m.result.ready = true;
    }
    s.readback.Unmap();
  } else if (status != wgpu::MapAsyncStatus::CallbackCancelled && status != wgpu::MapAsyncStatus::Aborted &&
             status != wgpu::MapAsyncStatus::Success) {
    log_report(kLog, LogLevel::Warning, "Depth Peek readback mapping failed {}: {}",
               status == wgpu::MapAsyncStatus::Error ? "Error" : "", to_string_view(message));
  }
  s.state = 0;
}

DepthPeekResult depth_peek_result() {
  Module& m = module();
  std::lock_guard lock(m.mutex);
  return m.result;
}

uint8_t depth_peek_slot_state(uint32_t slot) {
  Module& m = module();
  std::lock_guard lock(m.mutex);
  return slot < kDepthPeekSlots ? m.slots[slot].state : 0;
}

}  // namespace vantor::gfx
