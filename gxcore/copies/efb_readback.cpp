// The EFB colour readback's state and its GPU copy.
#include "gxcore/copies/efb_readback.h"

#include "gfx/gpu.h"
#include "gfx/log.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

constinit vantor::LogModule kLog{"vantor::gfx::efb_readback"};

// Set by the main thread, read (requested also reset) by the render worker.
std::atomic<bool> g_requested{false};
std::atomic<bool> g_active{false};

// Shared by the render worker and the map callback's thread, under `mutex`.
struct Readback {
  std::mutex mutex;
  bool in_flight = false;
  wgpu::Buffer buffer;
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
  std::unique_lock lock(r.mutex);
  if (r.in_flight) return;  // the request stays for a later frame
  if (!source || width == 0 || height == 0) return;
  if (!readable(format)) {
    if (!r.warned)
      vantor::log_report(kLog, vantor::LogLevel::Warning, "EFB readback: unsupported present source format");
    r.warned = true;
    g_requested = false;
    return;
  }
  const uint32_t bytes_per_row = (width * 4 + 255) / 256 * 256;
  const uint64_t size = uint64_t{bytes_per_row} * height;
  wgpu::BufferDescriptor desc{.label = "EFB Readback Buffer",
                              .usage = wgpu::BufferUsage::MapRead | wgpu::BufferUsage::CopyDst,
                              .size = size};
  r.buffer = device.CreateBuffer(&desc);
  if (!r.buffer) return;
  r.width = width;
  r.height = height;
  r.bytes_per_row = bytes_per_row;
  r.format = format;
  r.in_flight = true;
  wgpu::CommandEncoder encoder = device.CreateCommandEncoder();
  wgpu::TexelCopyTextureInfo from{.texture = source};
  wgpu::TexelCopyBufferInfo to{.layout = {.offset = 0, .bytesPerRow = bytes_per_row, .rowsPerImage = height},
                               .buffer = r.buffer};
  const wgpu::Extent3D extent{width, height, 1};
  encoder.CopyTextureToBuffer(&from, &to, &extent);
  wgpu::CommandBuffer commands = encoder.Finish();
  device.GetQueue().Submit(1, &commands);
  wgpu::Buffer buffer = r.buffer;
  lock.unlock();
  buffer.MapAsync(
      wgpu::MapMode::Read, 0, size, wgpu::CallbackMode::AllowSpontaneous,
      [](wgpu::MapAsyncStatus status, wgpu::StringView message) { efb_readback_map_done(status, message); });
  g_requested = g_active.load();  // a one-shot request is used up
}

void efb_readback_map_done(wgpu::MapAsyncStatus status, wgpu::StringView message) {
  Readback& r = state();
  std::lock_guard lock(r.mutex);
  if (status == wgpu::MapAsyncStatus::Success && r.buffer) {
    const uint64_t size = uint64_t{r.bytes_per_row} * r.height;
    const auto* mapped = static_cast<const uint8_t*>(r.buffer.GetConstMappedRange(0, size));
    if (mapped != nullptr) {
      const size_t row_bytes = size_t{r.width} * 4;
      r.pixels.assign(row_bytes * r.height, 0);
      for (uint32_t row = 0; row < r.height; ++row) {
        uint8_t* out = r.pixels.data() + row * row_bytes;
        std::memcpy(out, mapped + size_t{row} * r.bytes_per_row, row_bytes);
        if (is_bgra(r.format)) {
          for (size_t p = 0; p < row_bytes; p += 4) std::swap(out[p], out[p + 2]);
        }
      }
      r.result_width = r.width;
      r.result_height = r.height;
    }
    r.buffer.Unmap();
  } else if (status != wgpu::MapAsyncStatus::CallbackCancelled && status != wgpu::MapAsyncStatus::Aborted &&
             status != wgpu::MapAsyncStatus::Success) {
    vantor::log_report(kLog, vantor::LogLevel::Warning, "EFB readback mapping failed: {}",
                       vantor::to_string_view(message));
  }
  r.buffer = nullptr;  // each readback makes its own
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
  std::lock_guard lock(r.mutex);
  r.in_flight = false;
  r.buffer = nullptr;
  r.pixels.clear();
  r.result_width = r.result_height = 0;
  r.warned = false;
}
