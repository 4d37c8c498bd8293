// The photo's readback, its conversion to RGB and the writer threads.
#include "views/photo/photo_readback.h"

#include "gfx/gpu.h"
#include "platform/log_line.h"
#include "textures/image_io.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

namespace vantor::gfx::photo {

namespace {

// Raised by the writer threads and the worker, read by any thread.
std::atomic<uint32_t> g_saved{0};
// Takes failures from save_failed(), from a failed mapping and from a failed PNG write.
std::atomic<uint32_t> g_failed{0};

// Readbacks mapped but not written yet, and writer threads running: both
// under the mutex, so that the shutdown's wait sees each one end. Never
// destroyed: a writer thread may still be leaving it as the process ends.
struct Saves {
  std::mutex mutex;
  std::condition_variable done;
  uint32_t readbacks = 0;
  uint32_t writers = 0;
};

Saves& saves() {
  static Saves& s = *new Saves;
  return s;
}

void one_more(uint32_t Saves::* count) {
  Saves& s = saves();
  const std::lock_guard lock(s.mutex);
  ++(s.*count);
}

// Told under the lock, so that a waiter wakes only once this is done.
void one_less(uint32_t Saves::* count) {
  Saves& s = saves();
  const std::lock_guard lock(s.mutex);
  --(s.*count);
  s.done.notify_all();
}

}  // namespace

uint32_t readback_pixel_bytes(wgpu::TextureFormat format) {
  return format == wgpu::TextureFormat::RGBA16Float ? 8 : 4;
}

uint32_t readback_row_bytes(uint32_t width, wgpu::TextureFormat format) {
  // Rounds up to the multiple of 256 that WebGPU demands of bytesPerRow in a texture-to-buffer
  // copy: 100 pixels of 4 bytes make 400, and (400 + 255) & ~255 gives 512.
  return (width * readback_pixel_bytes(format) + 255u) & ~255u;
}

uint8_t half_to_unorm8(uint16_t half) {
  // The sign bit alone decides, so negative zero gives 0 too.
  if ((half & 0x8000u) != 0) return 0;
  const uint32_t exponent = (half >> 10) & 31u;
  const uint32_t mantissa = half & 1023u;
  // Stays 1.0 for exponent 31, which neither branch below touches. A normal half is (1024 +
  // mantissa) * 2^(exponent - 25): 0x3800 has exponent 14 and mantissa 0, so 1024 * 2^-11 = 0.5.
  float value = 1.0f;
  // Exponent 0 holds zero and the subnormals, which have no implied leading 1.
  if (exponent == 0)
    value = std::ldexp(float(mantissa), -24);
  else if (exponent != 31)
    value = std::ldexp(float(mantissa + 1024u), int(exponent) - 25);
  // The clamp keeps the result within a byte. lround takes halves away from zero, so 0.5 becomes
  // 127.5 and then 128.
  return uint8_t(std::lround(std::min(value, 1.0f) * 255.0f));
}

std::vector<uint8_t> readback_rgb(const uint8_t* rows, uint32_t width, uint32_t height,
                                  uint32_t bytes_per_row, bool half_float, bool blue_first) {
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (uint32_t y = 0; y < height; ++y) {
    // Source rows step by the padded stride and output rows by width * 3, so the padding stays out
    // of the picture.
    const uint8_t* row = rows + size_t(y) * bytes_per_row;
    uint8_t* out = rgb.data() + size_t(y) * width * 3;
    for (uint32_t x = 0; x < width; ++x, out += 3) {
      if (half_float) {
        for (int c = 0; c < 3; ++c) {
          uint16_t h;
          std::memcpy(&h, row + size_t(x) * 8 + size_t(c) * 2, 2);
          out[c] = half_to_unorm8(h);
        }
      } else {
        const uint8_t* p = row + size_t(x) * 4;
        out[0] = blue_first ? p[2] : p[0];
        out[1] = p[1];
        out[2] = blue_first ? p[0] : p[2];
      }
    }
  }
  return rgb;
}

// Only records the copy: the encoder must be submitted before the readback goes to
// start_readback(), which ignores the null returned here on failure.
std::unique_ptr<PhotoReadback> save(const wgpu::CommandEncoder& encoder, const SharedTexture& picture,
                                    const std::string& path) {
  if (!picture || !picture->texture || picture->width == 0 || picture->height == 0) {
    save_failed(path, "no picture to save");
    return nullptr;
  }
  auto readback = std::make_unique<PhotoReadback>();
  readback->path = path;
  readback->width = picture->width;
  readback->height = picture->height;
  const wgpu::TextureFormat format = picture->texture.GetFormat();
  readback->half_float = format == wgpu::TextureFormat::RGBA16Float;
  readback->blue_first =
      format == wgpu::TextureFormat::BGRA8Unorm || format == wgpu::TextureFormat::BGRA8UnormSrgb;
  readback->bytes_per_row = readback_row_bytes(picture->width, format);
  readback->size = uint64_t(readback->bytes_per_row) * picture->height;
  wgpu::BufferDescriptor desc{};
  desc.label = "Photo readback";
  // WebGPU lets MapRead be combined with CopyDst only.
  desc.usage = wgpu::BufferUsage::MapRead | wgpu::BufferUsage::CopyDst;
  desc.size = readback->size;
  readback->buffer = gpu::device().CreateBuffer(&desc);
  wgpu::TexelCopyTextureInfo source{};
  source.texture = picture->texture;
  wgpu::TexelCopyBufferInfo destination{};
  destination.buffer = readback->buffer;
  destination.layout.bytesPerRow = readback->bytes_per_row;
  destination.layout.rowsPerImage = picture->height;
  const wgpu::Extent3D extent{picture->width, picture->height, 1};
  encoder.CopyTextureToBuffer(&source, &destination, &extent);
  return readback;
}

void start_readback(std::unique_ptr<PhotoReadback> readback) {
  if (!readback) return;
  // Counted before MapAsync, because the callback may run at once and its one_less() must find the
  // count raised.
  one_more(&Saves::readbacks);
  // The callback gets a plain pointer and takes ownership back in its first statement, so the
  // readback is freed on success and failure alike.
  PhotoReadback* r = readback.release();
  r->buffer.MapAsync(wgpu::MapMode::Read, 0, r->size, wgpu::CallbackMode::AllowSpontaneous,
                     [r](wgpu::MapAsyncStatus status, wgpu::StringView) {
                       const std::unique_ptr<PhotoReadback> owned(r);
                       const auto* rows =
                           status == wgpu::MapAsyncStatus::Success
                               ? static_cast<const uint8_t*>(r->buffer.GetConstMappedRange(0, r->size))
                               : nullptr;
                       if (rows == nullptr) {
                         log_topic("photo", "readback failed");
                         g_failed.fetch_add(1);
                       } else {
                         // The mapped rows are valid only until Unmap(), so they are converted
                         // into a vector of their own first.
                         std::vector<uint8_t> rgb = readback_rgb(rows, r->width, r->height, r->bytes_per_row,
                                                                 r->half_float, r->blue_first);
                         r->buffer.Unmap();
                         // Raises the writer count before the readback count falls, so
                         // wait_for_saves() finds no moment between the two in which both are 0.
                         write_picture(r->path, std::move(rgb), r->width, r->height);
                       }
                       one_less(&Saves::readbacks);
                     });
}

void write_picture(std::string path, std::vector<uint8_t> rgb, uint32_t width, uint32_t height) {
  one_more(&Saves::writers);
  std::thread([path = std::move(path), rgb = std::move(rgb), width, height] {
    // The front end's path is UTF-8, whatever the file system's own code page.
    const std::filesystem::path file(std::u8string(path.begin(), path.end()));
    if (png_write_rgb(file, rgb, width, height)) {
      log_topic("photo", "saved %s (%ux%u)", path.c_str(), width, height);
      g_saved.fetch_add(1);
    } else {
      log_topic("photo", "could not write %s", path.c_str());
      g_failed.fetch_add(1);
    }
    // Comes after the saved or failed count is raised, so that count is in place once a waiter
    // sees this writer gone.
    one_less(&Saves::writers);
  }).detach();
}

void save_failed(const std::string& path, const char* why) {
  log_topic("photo", "%s: %s not saved", why, path.c_str());
  g_failed.fetch_add(1);
}

uint32_t saved_pictures() { return g_saved.load(); }
uint32_t failed_saves() { return g_failed.load(); }

bool wait_for_saves(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  Saves& s = saves();
  std::unique_lock lock(s.mutex);
  while (s.readbacks != 0 || s.writers != 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The map callback takes this same mutex through one_more() and one_less(), so holding it
    // across ProcessEvents() would deadlock when the callback runs there. The wait is 1 ms so that
    // events are soon processed again; with only writers left, nothing needs pumping and the wait
    // may last until the deadline.
    if (s.readbacks != 0) {
      // A map's callback comes from the GPU's events.
      lock.unlock();
      if (gpu::instance()) gpu::instance().ProcessEvents();
      lock.lock();
      s.done.wait_for(lock, std::chrono::milliseconds(1));
    } else {
      s.done.wait_until(lock, deadline);
    }
  }
  return true;
}

void reset_counts() {
  g_saved.store(0);
  g_failed.store(0);
}

}  // namespace vantor::gfx::photo
