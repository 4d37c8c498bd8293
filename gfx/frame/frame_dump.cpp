// Frame dumps. The slots pass between the worker (which fills and maps them)
// and the map callback (which reads them) only through their in-use flags.
#include "gfx/frame/frame_dump.h"

#include "gfx/gpu.h"
#include "platform/files.h"
#include "platform/log_line.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

namespace vantor::gfx::frame_dump {

namespace {

// Copies selected presented frames into readback buffers and turns them into small 8-bit PPM
// files. For a frame that is due, record claims a free slot and encodes a texture-to-buffer copy;
// map_pending, called after the submit, starts the mapping. The map callback converts the rows,
// unmaps the buffer, hands the pixels to a detached writer thread and frees the slot last. Frames
// that find all slots taken are dropped, so rendering does not wait for the disk.
struct Slot {
  wgpu::Buffer buffer;
  uint64_t size = 0;
  uint32_t width = 0, height = 0, bytes_per_row = 0, frame = 0;
  PixelKind kind = PixelKind::Rgba8;
  std::atomic<bool> in_use{false};  // set by the worker, cleared last by the callback
  bool pending_map = false;         // worker only
};

Slot g_slots[8];
uint32_t g_counter = 0;  // worker only
std::once_flag g_folder_made;
// Stays set once a write has failed, so one bad folder gives one log line instead of one per
// frame.
std::atomic<bool> g_write_failed{false};  // set by the first writer thread that fails

float srgb_encode(float x) {
  return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
}

// Inverts the PQ curve: 0 gives 0 nits and 1 gives 10000. The clamp on p - c1 keeps small inputs
// from raising a negative number to a fractional power, which would give NaN.
float pq_to_nits(float v) {
  constexpr float m1 = 0.1593017578125f, m2 = 78.84375f, c1 = 0.8359375f, c2 = 18.8515625f, c3 = 18.6875f;
  const float p = std::pow(std::max(v, 0.0f), 1.0f / m2);
  const float num = std::max(p - c1, 0.0f);
  return 10000.0f * std::pow(num / (c2 - c3 * p), 1.0f / m1);
}

// Decodes for display: anything with the sign bit set becomes 0, and infinity or NaN becomes
// 65504, the largest finite half. For example, 0x3800 has exponent 14 and mantissa 0, so it gives
// 0.5.
float half_to_float(uint16_t h) {
  if (h & 0x8000) return 0.0f;
  const uint32_t exponent = (h >> 10) & 31, mantissa = h & 0x3FF;
  if (exponent == 31) return 65504.0f;
  if (exponent == 0) return float(mantissa) * std::ldexp(1.0f, -24);
  return std::ldexp(1.0f + float(mantissa) / 1024.0f, int(exponent) - 15);
}

uint8_t to_byte(float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

}  // namespace

// A null argument keeps the default from Settings. Text that is not a number parses as 0, which
// for count means that no frame is due.
Settings settings_from(const char* folder, const char* first, const char* count, const char* step,
                       const char* width, const char* paper_nits, const char* hdr_scale) {
  Settings s;
  if (folder != nullptr) s.folder = folder;
  if (first != nullptr) s.first = uint32_t(std::atoi(first));
  if (count != nullptr) s.count = uint32_t(std::atoi(count));
  // The lower bound of 1 protects the modulo in should_dump, as the width fallback below protects
  // the division in convert.
  if (step != nullptr) s.step = std::atoi(step) < 2 ? 1 : uint32_t(std::atoi(step));
  if (width != nullptr) s.width = std::atoi(width) <= 0 ? 320 : std::atoi(width);
  if (paper_nits != nullptr)
    s.paper_nits = std::atof(paper_nits) <= 0 ? 140.0f : float(std::atof(paper_nits));
  if (hdr_scale != nullptr) s.hdr_scale = std::atof(hdr_scale) <= 0 ? 1.0f : float(std::atof(hdr_scale));
  return s;
}

const Settings& settings() {
  static const Settings s =
      settings_from(std::getenv("VANTOR_FRAME_DUMP"), std::getenv("VANTOR_FRAME_DUMP_FIRST"),
                    std::getenv("VANTOR_FRAME_DUMP_COUNT"), std::getenv("VANTOR_FRAME_DUMP_STEP"),
                    std::getenv("VANTOR_FRAME_DUMP_WIDTH"), std::getenv("VANTOR_HDR_PAPER_NITS"),
                    std::getenv("VANTOR_FRAME_DUMP_HDR_SCALE"));
  return s;
}

// The count is a span of frame numbers, not of files: first 10, count 6 and step 2 select frames
// 10, 12 and 14.
bool should_dump(const Settings& s, uint32_t n) {
  return !s.folder.empty() && n >= s.first && n < s.first + s.count && (n - s.first) % s.step == 0;
}

std::vector<uint8_t> convert(const uint8_t* rows, uint32_t width, uint32_t height, uint32_t bytes_per_row,
                             PixelKind kind, const Settings& s, uint32_t* out_width, uint32_t* out_height) {
  // Whole-number sampling step, so the result can be wider than asked: 1920 at target 320 gives
  // step 6 and 320 columns, but 1000 gives step 3 and 333 columns. A source narrower than the
  // target gives 0, raised to 1 so that it is copied unscaled.
  uint32_t e = width / uint32_t(s.width);
  if (e == 0) e = 1;
  const uint32_t w = width / e, h = height / e;
  std::vector<uint8_t> rgb(size_t(w) * h * 3, 0);
  *out_width = w;
  *out_height = h;
  if (height < e || width == 0) return rgb;
  const uint32_t bpp = kind == PixelKind::Rgba16Float ? 8 : 4;
  for (uint32_t i = 0; i < h; ++i) {
    for (uint32_t j = 0; j < w; ++j) {
      const uint8_t* p = rows + size_t(i) * e * bytes_per_row + size_t(j) * e * bpp;
      uint8_t* o = &rgb[(size_t(i) * w + j) * 3];
      switch (kind) {
        case PixelKind::Rgba8:
          // The 8-bit kinds are copied as stored, without srgb_encode; only the channel order is
          // settled here.
          o[0] = p[0], o[1] = p[1], o[2] = p[2];
          break;
        case PixelKind::Bgra8:
          o[0] = p[2], o[1] = p[1], o[2] = p[0];
          break;
        case PixelKind::Rgb10a2Pq: {
          uint32_t word = 0;
          std::memcpy(&word, p, 4);  // little-endian host
          for (int c = 0; c < 3; ++c) {
            const float v = float((word >> (10 * c)) & 0x3FF) / 1023.0f;
            // Paper white maps to full white: at 140 paper nits and scale 1, 140 nits gives 255
            // and 70 nits gives linear 0.5, stored as 188. Brighter values clip.
            o[c] = to_byte(srgb_encode(std::min(pq_to_nits(v) / s.paper_nits / s.hdr_scale, 1.0f)));
          }
          break;
        }
        case PixelKind::Rgba16Float:
          for (int c = 0; c < 3; ++c) {
            uint16_t half = 0;
            std::memcpy(&half, p + 2 * c, 2);
            o[c] = to_byte(srgb_encode(std::min(half_to_float(half) / s.hdr_scale, 1.0f)));
          }
          break;
      }
    }
  }
  return rgb;
}

bool write_ppm(const std::string& path, const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height) {
  const std::string tmp = path + ".tmp";
  std::FILE* file = std::fopen(tmp.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fprintf(file, "P6\n%u %u\n255\n", width, height) > 0 &&
                  std::fwrite(rgb.data(), 1, rgb.size(), file) == rgb.size();
  // The close comes first in the test so that the file is closed even after a failed write, and
  // because buffered data may fail to reach the disk only at this point.
  if (std::fclose(file) != 0 || !ok) {
    std::remove(tmp.c_str());
    return false;
  }
  // The final name appears only after a complete write and close, so a viewer watching the folder
  // does not pick up a half-written picture.
  return rename_replace(tmp.c_str(), path.c_str()) == 0;
}

void record(const wgpu::CommandEncoder& encoder, const wgpu::Texture& surface) {
  const Settings& s = settings();
  // Counts each call, due or not, so file numbers follow presented frames.
  const uint32_t n = g_counter++;
  if (!should_dump(s, n)) return;
  // The folder is the user's to name, not to make first.
  std::call_once(g_folder_made, [&] {
    // The error_code form reports failure without throwing; the dump carries on, and a failing
    // write is then reported by the writer thread.
    std::error_code error;
    std::filesystem::create_directories(s.folder, error);
    if (error) {
      log_topic("frame-dump", "the folder %s cannot be made (%s)", s.folder.c_str(), error.message().c_str());
    }
  });
  Slot* slot = nullptr;
  for (Slot& candidate : g_slots) {
    if (!candidate.in_use.load()) {
      slot = &candidate;
      break;
    }
  }
  if (slot == nullptr) {
    log_topic("frame-dump", "frame %u skipped (readbacks busy)", n);
    return;
  }
  const wgpu::TextureFormat format = surface.GetFormat();
  slot->kind = format == wgpu::TextureFormat::BGRA8Unorm || format == wgpu::TextureFormat::BGRA8UnormSrgb
                   ? PixelKind::Bgra8
               : format == wgpu::TextureFormat::RGBA16Float  ? PixelKind::Rgba16Float
               : format == wgpu::TextureFormat::RGB10A2Unorm ? PixelKind::Rgb10a2Pq
                                                             : PixelKind::Rgba8;
  slot->width = surface.GetWidth();
  slot->height = surface.GetHeight();
  const uint32_t bpp = slot->kind == PixelKind::Rgba16Float ? 8 : 4;
  // WebGPU wants buffer copy rows in multiples of 256 bytes: 1366 pixels of 4 bytes are 5464,
  // padded to 5632. The same stride must reach convert, which skips the padding.
  slot->bytes_per_row = (slot->width * bpp + 255) & ~uint32_t(255);
  const uint64_t size = uint64_t(slot->bytes_per_row) * slot->height;
  // Buffers are kept between dumps and remade only when the byte size changes.
  if (!slot->buffer || slot->size != size) {
    wgpu::BufferDescriptor desc{};
    desc.label = "Frame dump buffer";
    desc.usage = wgpu::BufferUsage::MapRead | wgpu::BufferUsage::CopyDst;
    desc.size = size;
    slot->buffer = gpu::device().CreateBuffer(&desc);
    slot->size = size;
  }
  slot->frame = n;
  slot->in_use.store(true);
  // Mapping is left to map_pending because a buffer with a map pending or active cannot be used by
  // a submit.
  slot->pending_map = true;
  wgpu::TexelCopyTextureInfo source{};
  source.texture = surface;
  wgpu::TexelCopyBufferInfo destination{};
  destination.buffer = slot->buffer;
  destination.layout.bytesPerRow = slot->bytes_per_row;
  destination.layout.rowsPerImage = slot->height;
  const wgpu::Extent3D extent{slot->width, slot->height, 1};
  encoder.CopyTextureToBuffer(&source, &destination, &extent);
}

void map_pending() {
  for (Slot& slot : g_slots) {
    if (!slot.pending_map) continue;
    slot.pending_map = false;
    Slot* s = &slot;
    // Spontaneous callbacks may run on another thread, hence the atomic in_use. The captured
    // pointer stays valid because g_slots is static.
    slot.buffer.MapAsync(wgpu::MapMode::Read, 0, slot.size, wgpu::CallbackMode::AllowSpontaneous,
                         [s](wgpu::MapAsyncStatus status, wgpu::StringView) {
                           if (status != wgpu::MapAsyncStatus::Success) {
                             s->in_use.store(false);
                             return;
                           }
                           const auto* rows =
                               static_cast<const uint8_t*>(s->buffer.GetConstMappedRange(0, s->size));
                           uint32_t w = 0, h = 0;
                           // Must run before Unmap, which ends the life of the mapped rows; the
                           // result is an independent copy.
                           std::vector<uint8_t> rgb = convert(rows, s->width, s->height, s->bytes_per_row,
                                                              s->kind, settings(), &w, &h);
                           s->buffer.Unmap();
                           char name[32];
                           std::snprintf(name, sizeof(name), "/frame-%05u.ppm", s->frame);
                           // The thread owns its path and pixels, so the slot can be reused while
                           // the file is still being written.
                           std::thread([path = settings().folder + name, rgb = std::move(rgb), w, h] {
                             if (!write_ppm(path, rgb, w, h) && !g_write_failed.exchange(true)) {
                               log_topic("frame-dump", "%s cannot be written", path.c_str());
                             }
                           }).detach();
                           // From here record may overwrite every field of the slot, so nothing
                           // after this may read it.
                           s->in_use.store(false);
                         });
  }
}

void release() {
  // A null buffer and zero size make record create a new buffer next time. The frame counter is
  // not reset, so numbering continues.
  for (Slot& slot : g_slots) {
    slot.buffer = nullptr;
    slot.size = 0;
    slot.pending_map = false;
    slot.in_use.store(false);
  }
}

}  // namespace vantor::gfx::frame_dump
