// The EFB colour readback's state and its GPU copy.
#include "gxcore/copies/efb_readback.h"

#include "gfx/gpu.h"
#include "gfx/log.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

constinit vantor::LogModule kLog{"vantor::gfx::efb_readback"};

// Set by the main thread, read (requested also reset) by the render worker.
std::atomic<bool> g_requested{false};
std::atomic<bool> g_active{false};

// Shared by the render worker and the map callback's thread, under `mutex`.
struct Readback {
  std::mutex mutex;
  bool in_flight = false;
  // Kept from frame to frame while the size and device stay: a new mappable
  // buffer each frame costs page faults every time it is first mapped.
  wgpu::Buffer buffer;
  // Only compared, never used: the buffer holds its device, so no other
  // device takes this address while the buffer is kept.
  WGPUDevice buffer_device = nullptr;
  uint64_t buffer_size = 0;
  uint64_t buffers_made = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bytes_per_row = 0;
  wgpu::TextureFormat format = wgpu::TextureFormat::Undefined;
  std::vector<uint8_t> pixels;
  uint32_t result_width = 0;
  uint32_t result_height = 0;
  bool warned = false;
};

Readback& state() {
  static Readback r;
  return r;
}

bool is_bgra(wgpu::TextureFormat format) {
  return format == wgpu::TextureFormat::BGRA8Unorm || format == wgpu::TextureFormat::BGRA8UnormSrgb;
}

// Tight rows out of the mapped rows, the channels put in RGBA order in the
// same pass.
void pack_rows(const uint8_t* mapped, uint32_t bytes_per_row, uint32_t width, uint32_t height, bool bgra,
               uint8_t* out) {
  const size_t row_bytes = size_t{width} * 4;
  for (uint32_t row = 0; row < height; ++row, out += row_bytes) {
    const uint8_t* in = mapped + size_t{row} * bytes_per_row;
    if (!bgra) {
      std::memcpy(out, in, row_bytes);
      continue;
    }
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t w;
      std::memcpy(&w, in + 4 * x, 4);
      w = (w & 0xFF00FF00u) | ((w >> 16) & 0xFFu) | ((w & 0xFFu) << 16);
      std::memcpy(out + 4 * x, &w, 4);
    }
  }
}

bool readable(wgpu::TextureFormat format) {
  return is_bgra(format) || format == wgpu::TextureFormat::RGBA8Unorm ||
         format == wgpu::TextureFormat::RGBA8UnormSrgb;
}

}  // namespace

void efb_readback_request_once() { g_requested = true; }

void efb_readback_set_active(bool on) {
  g_active = on;
  if (on) g_requested = true;
}

bool efb_readback_active() { return g_active; }

void efb_readback_encode() {
  if (!g_active && !g_requested) return;
  const vantor::gpu::RenderTexture& source = vantor::gpu::present_source();
  efb_readback_encode_from(vantor::gpu::device(), source.texture, source.width, source.height, source.format);
}

void efb_readback_encode_from(const wgpu::Device& device, const wgpu::Texture& source, uint32_t width,
                              uint32_t height, wgpu::TextureFormat format) {
  if (!g_active && !g_requested) return;
  Readback& r = state();
  // No WebGPU call is made under the mutex: a map callback that WebGPU
  // delivers on another thread, holding its own lock, takes the mutex.
  // While `in_flight` is set nothing else touches the buffer.
  wgpu::Buffer buffer;
  uint32_t bytes_per_row = 0;
  uint64_t size = 0;
  {
    std::lock_guard lock(r.mutex);
    if (r.in_flight) return;  // the request stays for a later frame
    if (!source || width == 0 || height == 0) return;
    if (!readable(format)) {
      if (!r.warned)
        vantor::log_report(kLog, vantor::LogLevel::Warning,
                           "EFB readback: unsupported present source format");
      r.warned = true;
      g_requested = false;
      return;
    }
    bytes_per_row = (width * 4 + 255) / 256 * 256;
    size = uint64_t{bytes_per_row} * height;
    if (r.buffer && r.buffer_size == size && r.buffer_device == device.Get()) buffer = r.buffer;
    r.width = width;
    r.height = height;
    r.bytes_per_row = bytes_per_row;
    r.format = format;
    r.in_flight = true;
  }
  if (!buffer) {
    wgpu::BufferDescriptor desc{.label = "EFB Readback Buffer",
                                .usage = wgpu::BufferUsage::MapRead | wgpu::BufferUsage::CopyDst,
                                .size = size};
    buffer = device.CreateBuffer(&desc);
    std::lock_guard lock(r.mutex);
    r.buffer = buffer;
    r.buffer_device = buffer ? device.Get() : nullptr;
    r.buffer_size = buffer ? size : 0;
    if (!buffer) {
      r.in_flight = false;
      return;
    }
    ++r.buffers_made;
  }
  wgpu::CommandEncoder encoder = device.CreateCommandEncoder();
  wgpu::TexelCopyTextureInfo from{.texture = source};
  wgpu::TexelCopyBufferInfo to{.layout = {.offset = 0, .bytesPerRow = bytes_per_row, .rowsPerImage = height},
                               .buffer = buffer};
  const wgpu::Extent3D extent{width, height, 1};
  encoder.CopyTextureToBuffer(&from, &to, &extent);
  wgpu::CommandBuffer commands = encoder.Finish();
  device.GetQueue().Submit(1, &commands);
  buffer.MapAsync(
      wgpu::MapMode::Read, 0, size, wgpu::CallbackMode::AllowSpontaneous,
      [](wgpu::MapAsyncStatus status, wgpu::StringView message) { efb_readback_map_done(status, message); });
  g_requested = g_active.load();  // a one-shot request is used up
}

void efb_readback_map_done(wgpu::MapAsyncStatus status, wgpu::StringView message) {
  Readback& r = state();
  // As above, the WebGPU calls are made outside the mutex; `in_flight`
  // keeps the buffer this readback's until it is unmapped.
  wgpu::Buffer buffer;
  uint64_t size = 0;
  {
    std::lock_guard lock(r.mutex);
    buffer = r.buffer;
    size = uint64_t{r.bytes_per_row} * r.height;
  }
  const bool mapped_ok = status == wgpu::MapAsyncStatus::Success && buffer;
  wgpu::Buffer dropped;  // released after the mutex
  const auto* mapped = mapped_ok ? static_cast<const uint8_t*>(buffer.GetConstMappedRange(0, size)) : nullptr;
  {
    std::lock_guard lock(r.mutex);
    if (mapped != nullptr) {
      // Same size as the last frame: no new array, and every byte is
      // written below.
      r.pixels.resize(size_t{r.width} * 4 * r.height);
      pack_rows(mapped, r.bytes_per_row, r.width, r.height, is_bgra(r.format), r.pixels.data());
      r.result_width = r.width;
      r.result_height = r.height;
    } else if (status != wgpu::MapAsyncStatus::CallbackCancelled && status != wgpu::MapAsyncStatus::Aborted &&
               status != wgpu::MapAsyncStatus::Success) {
      vantor::log_report(kLog, vantor::LogLevel::Warning, "EFB readback mapping failed: {}",
                         vantor::to_string_view(message));
    }
    if (status != wgpu::MapAsyncStatus::Success) {
      // A buffer whose map did not complete is not used again.
      dropped = std::move(r.buffer);
      r.buffer = nullptr;
      r.buffer_device = nullptr;
      r.buffer_size = 0;
    }
  }
  if (mapped_ok) buffer.Unmap();
  std::lock_guard lock(r.mutex);
  r.in_flight = false;
}

bool efb_readback_result(std::vector<uint8_t>* pixels, uint32_t* width, uint32_t* height) {
  Readback& r = state();
  std::lock_guard lock(r.mutex);
  if (r.result_width == 0 || r.result_height == 0 || r.pixels.empty()) return false;
  // Copied out: the next completion replaces the array under this mutex.
  if (pixels != nullptr) *pixels = r.pixels;
  if (width != nullptr) *width = r.result_width;
  if (height != nullptr) *height = r.result_height;
  return true;
}

uint64_t efb_readback_buffers_made() {
  Readback& r = state();
  std::lock_guard lock(r.mutex);
  return r.buffers_made;
}

void efb_readback_shutdown() {
  wgpu::Buffer mapping;
  {
    Readback& r = state();
    std::lock_guard lock(r.mutex);
    mapping = r.buffer;
  }
  // The map callback takes the lock: it is not held while the destruction
  // delivers it.
  if (mapping) mapping.Destroy();
  mapping = nullptr;
  efb_readback_reset();
}

void efb_readback_reset() {
  g_requested = false;
  g_active = false;
  Readback& r = state();
  // Released after the mutex: a map still pending ends in its callback,
  // which takes the mutex.
  wgpu::Buffer dropped;
  std::lock_guard lock(r.mutex);
  r.in_flight = false;
  dropped = std::move(r.buffer);
  r.buffer = nullptr;
  r.buffer_device = nullptr;
  r.buffer_size = 0;
  r.buffers_made = 0;
  r.pixels.clear();
  r.result_width = r.result_height = 0;
  r.warned = false;
}
