// The copy registry's tables and the XFB round trip through guest memory.
#include "gxcore/copies/copy_registry.h"

#include "gxcore/copies/copy_hooks.h"
#include "gxcore/copies/xfb_pixels.h"
#include "platform/log_line.h"

#include <xxhash.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

// A texture decoded from the guest's YUYV bytes, with the XXH3 hash and layout of those bytes.
// gxcore_xfb_ram_texture reuses the texture only while hash, width, lines and stride all match.
struct XfbRamTexture {
  SharedTexture texture;
  uint64_t hash = 0;
  uint32_t width = 0;
  uint32_t lines = 0;
  uint32_t stride = 0;
};

// Main thread only.
struct MainTables {
  std::unordered_map<uint32_t, EfbCopyEntry> efb_copies;
  std::unordered_map<uint32_t, SharedTexture> xfb_copies;
  std::unordered_map<uint32_t, SharedTexture> display_copies;
  std::unordered_map<uint32_t, MovedXfbCopy> moved;
  std::unordered_map<uint32_t, XfbRamTexture> ram_textures;
  SharedTexture latest_display_copy;
  uint64_t xfb_copy_count = 0;
  uint64_t ram_texture_count = 0;
  // The stride and line count of the last XFB copy, used to read guest memory in the same shape.
  // While last_lines is 0, the VI's height stands in for it.
  uint32_t last_stride = 0;
  uint32_t last_lines = 0;
};

MainTables& tables() {
  static MainTables t;
  return t;
}

// Written by the main thread (requests, copy numbers), the WebGPU callback
// thread (images) and read by the game thread, all under `mutex`.
struct Guarded {
  std::mutex mutex;
  std::condition_variable image_stored;
  std::vector<XfbReadbackRequest> requests;
  std::unordered_map<uint32_t, uint64_t> copy_numbers;
  std::unordered_map<uint32_t, XfbRamImage> images;
};

Guarded& guarded() {
  static Guarded g;
  return g;
}

// Bytes per XFB line: at least two per pixel, as YUYV needs, and rounded up to even. Width 640
// with stride 0 gives 1280; with stride 1281 it gives 1282.
uint32_t even_stride(uint32_t width, uint32_t stride) {
  const uint32_t wanted = std::max(2 * width, stride);
  return wanted + (wanted & 1);
}

// True only when the span has a host pointer and covers all `size` bytes, so callers can read or
// write that many without a further check. A missing hook or a zero size reads as failure.
bool resolve(uint32_t address, uint32_t size, GuestSpan* span) {
  const CopyHooks& hooks = copy_hooks();
  if (!hooks.resolve_guest || size == 0) return false;
  *span = {};
  if (!hooks.resolve_guest(address, size, span)) return false;
  return span->host != nullptr && span->available >= size;
}

}  // namespace

const EfbCopyEntry* gxcore_efb_copy_entry(uint32_t address) {
  const auto it = tables().efb_copies.find(address);
  return it == tables().efb_copies.end() ? nullptr : &it->second;
}

SharedTexture gxcore_find_efb_copy(uint32_t address, uint32_t format, uint32_t width, uint32_t height) {
  const EfbCopyEntry* entry = gxcore_efb_copy_entry(address);
  if (entry == nullptr || !entry->texture || entry->format != format) return nullptr;
  if (entry->texture->width != width || entry->texture->height != height) return nullptr;
  return entry->texture;
}

MovedXfbCopy* gxcore_moved_xfb_copy(uint32_t address) {
  const auto it = tables().moved.find(address & kGuestAddressMask);
  return it == tables().moved.end() ? nullptr : &it->second;
}

// The slot functions create an empty entry on first use, which is why lookups also test the
// texture itself. The reference survives later insertions, but not an erase or
// gxcore_copy_registry_reset.
EfbCopyEntry& gxcore_efb_copy_slot(uint32_t address) { return tables().efb_copies[address]; }
SharedTexture& gxcore_xfb_copy_slot(uint32_t address) { return tables().xfb_copies[address]; }
// The address is the key exactly as given, while gxcore_copy_for_address and gxcore_move_xfb_copy
// look it up masked with kGuestAddressMask. The caller must therefore pass a masked address.
SharedTexture& gxcore_display_copy_slot(uint32_t address) { return tables().display_copies[address]; }
void gxcore_set_display_copy(SharedTexture texture) { tables().latest_display_copy = std::move(texture); }
// Counts up before returning, so the first copy is number 1 and 0 stays free to mean "no copy" in
// gxcore_xfb_copy_number.
uint64_t gxcore_next_xfb_copy_number() { return ++tables().xfb_copy_count; }

void gxcore_set_last_xfb_layout(uint32_t stride, uint32_t lines) {
  tables().last_stride = stride;
  tables().last_lines = lines;
}

void gxcore_request_xfb_readback(XfbReadbackRequest&& request, bool log) {
  Guarded& g = guarded();
  // Copied first, because the request may be moved into the list below while its geometry is still
  // needed.
  const XfbReadbackGeometry geometry = request.geometry;
  std::lock_guard lock(g.mutex);
  if (request.source && g.requests.size() < kXfbMaxPendingReadbacks) g.requests.push_back(std::move(request));
  g.copy_numbers[geometry.address] = geometry.copy_number;
  const auto kept = g.images.find(geometry.address);
  const XfbRamImage* image = kept == g.images.end() || kept->second.bytes.empty() ? nullptr : &kept->second;
  if (log) {
    const uint64_t kept_number = image ? image->geometry.copy_number : 0;
    // How many copies behind the kept image is: 2 when copy 7 finds the image of copy 5, and -1
    // when there is none.
    const long long age = image ? static_cast<long long>(geometry.copy_number - kept_number) : -1;
    log_topic_out("xfb",
                  "copy %llu src=(%u,%u %ux%u) xfb_h=%u stride=%u dest=0x%08X writes copy %llu (%lld old)",
                  static_cast<unsigned long long>(geometry.copy_number), geometry.x, geometry.y,
                  geometry.width, geometry.height, geometry.lines, geometry.stride, geometry.address,
                  static_cast<unsigned long long>(kept_number), age);
  }
  if (image == nullptr) return;
  // The game finds the previous picture in the same layout until the new one
  // arrives; after a layout change it keeps what it has.
  if (!image->geometry.same_layout(geometry)) return;
  // Runs with the registry mutex still held, as gxcore_write_xfb_ram requires, so the callback
  // thread cannot replace the image during the copy.
  gxcore_write_xfb_ram(geometry.address, *image);
  const CopyHooks& hooks = copy_hooks();
  vantor::gfx::PlaneKey key;
  if (hooks.plane_color_readback_last_key && hooks.plane_color_readback_store &&
      hooks.plane_color_readback_last_key(&key)) {
    const uint32_t size = geometry.lines * geometry.stride;
    GuestSpan span;
    if (resolve(geometry.address, size, &span)) hooks.plane_color_readback_store(key, span.host, size);
  }
}

uint64_t gxcore_xfb_copy_count() { return tables().xfb_copy_count; }

std::vector<XfbReadbackRequest> gxcore_take_xfb_readbacks() {
  Guarded& g = guarded();
  std::lock_guard lock(g.mutex);
  return std::exchange(g.requests, {});
}

void gxcore_store_xfb_ram(const uint8_t* rows, uint32_t bytes_per_row, bool swap_red_blue,
                          const XfbReadbackGeometry& geometry) {
  const uint32_t width = geometry.width;
  const uint32_t height = geometry.height;
  // A row must hold at least width x 4 bytes; bytes_per_row may be larger, and the padding is
  // skipped by stepping the input by it.
  if (rows == nullptr || uint64_t{width} * 4 > bytes_per_row) return;
  std::vector<uint8_t> rgba(size_t{width} * height * 4, 0);
  for (uint32_t r = 0; r < height; ++r) {
    const uint8_t* in = rows + size_t{r} * bytes_per_row;
    uint8_t* out = rgba.data() + size_t{r} * width * 4;
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* s = in + 4 * x;
      out[4 * x] = swap_red_blue ? s[2] : s[0];
      out[4 * x + 1] = s[1];
      out[4 * x + 2] = swap_red_blue ? s[0] : s[2];
      out[4 * x + 3] = 255;
    }
  }
  std::vector<uint8_t> yuyv(size_t{geometry.lines} * geometry.stride, 0);
  // On an empty layout or a failed conversion the address keeps its earlier image, and waiters are
  // not notified.
  if (yuyv.empty() || !gx_rgba_to_yuyv_lines(rgba.data(), width, height, 0, 0, width, height, geometry.lines,
                                             yuyv.data(), geometry.stride)) {
    return;
  }
  // All conversion is done by now, so the mutex is held only to move the finished bytes in,
  // together with the geometry that describes them.
  Guarded& g = guarded();
  {
    std::lock_guard lock(g.mutex);
    XfbRamImage& image = g.images[geometry.address];
    image.bytes = std::move(yuyv);
    image.geometry = geometry;
  }
  g.image_stored.notify_all();
}

uint64_t gxcore_xfb_copy_number(uint32_t address) {
  Guarded& g = guarded();
  std::lock_guard lock(g.mutex);
  const auto it = g.copy_numbers.find(address);
  return it == g.copy_numbers.end() ? 0 : it->second;
}

// Alternates between processing events and short sleeps until the image arrives or the deadline
// passes. An image already there returns about 0 at once; with `milliseconds` 0, a missing one
// times out on the first check.
int32_t gxcore_wait_xfb_ram(uint32_t address, uint64_t copy_number, uint32_t milliseconds) {
  using Clock = std::chrono::steady_clock;
  Guarded& g = guarded();
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + std::chrono::milliseconds(milliseconds);
  std::unique_lock lock(g.mutex);
  // Must be called with the mutex held. The comparison is "at least", since a newer copy's image
  // may have replaced the one asked for.
  const auto arrived = [&] {
    const auto it = g.images.find(address);
    return it != g.images.end() && !it->second.bytes.empty() &&
           it->second.geometry.copy_number >= copy_number;
  };
  bool timed_out = false;
  while (!arrived()) {
    if (Clock::now() >= deadline) {
      timed_out = true;
      break;
    }
    // The map callback that stores the image runs only while events are
    // processed, so the wait asks for it itself on every pass.
    lock.unlock();
    // The mutex is released around this call because the callback may run inside it and
    // gxcore_store_xfb_ram takes the same mutex; holding it here would deadlock.
    if (copy_hooks().process_events) copy_hooks().process_events();
    lock.lock();
    // Sleeps at most 250 microseconds before events are processed again. The inner loop absorbs
    // spurious wake-ups and notifications for other addresses.
    const Clock::time_point slice_end = Clock::now() + std::chrono::microseconds(250);
    while (!arrived() && Clock::now() < slice_end) g.image_stored.wait_until(lock, slice_end);
  }
  const auto it = g.images.find(address);
  // Also reached after a time-out, so an older image still goes to the guest although the result
  // is -1.
  if (it != g.images.end() && !it->second.bytes.empty()) gxcore_write_xfb_ram(address, it->second);
  if (timed_out) return -1;
  return static_cast<int32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

void gxcore_write_xfb_ram(uint32_t address, const XfbRamImage& image) {
  // Multiplied in 64 bits so that a large layout cannot wrap past the checks: 480 lines of 1280
  // bytes give 614400.
  const uint64_t size = uint64_t{image.geometry.lines} * image.geometry.stride;
  if (size == 0 || size > UINT32_MAX || image.bytes.size() < size) return;
  GuestSpan span;
  if (!resolve(address, static_cast<uint32_t>(size), &span)) return;
  std::memcpy(span.host, image.bytes.data(), size);
}

uint64_t gxcore_xfb_ram_texture_count() { return tables().ram_texture_count; }

const SharedTexture* gxcore_display_copy() {
  const SharedTexture& latest = tables().latest_display_copy;
  return latest ? &latest : nullptr;
}

// Without a display copy at the masked address, the latest display copy is the answer, whatever
// its address; null only when there is none either.
const SharedTexture* gxcore_copy_for_address(uint32_t address) {
  const auto it = tables().display_copies.find(address & kGuestAddressMask);
  if (it != tables().display_copies.end() && it->second) return &it->second;
  return gxcore_display_copy();
}

void gxcore_move_xfb_copy(uint32_t from, uint32_t to) {
  MainTables& t = tables();
  // Cleared even when `from` turns out to have no display copy, so an earlier move does not
  // outlive this call.
  t.moved.clear();  // at most one moved copy at a time
  const auto it = t.display_copies.find(from & kGuestAddressMask);
  if (it == t.display_copies.end() || !it->second) return;
  MovedXfbCopy moved;
  // The texture leaves the display table, so later lookups of `from` fall back to the latest
  // display copy. The new entry's hash_known stays false, which makes the content hash count as
  // not yet computed.
  moved.texture = std::move(it->second);
  const auto [width, height] =
      copy_hooks().logical_target_size ? copy_hooks().logical_target_size() : std::pair<uint32_t, uint32_t>{};
  moved.width = width;
  moved.height = height;
  t.moved[to & kGuestAddressMask] = std::move(moved);
  t.display_copies.erase(it);
}

const SharedTexture* gxcore_xfb_ram_texture(uint32_t address) {
  if (address == 0) return nullptr;
  MainTables& t = tables();
  // The GPU's own XFB copy is preferred to the bytes in guest memory.
  const auto copy = t.xfb_copies.find(address);
  if (copy != t.xfb_copies.end() && copy->second) return &copy->second;
  const CopyHooks& hooks = copy_hooks();
  if (!hooks.xfb_size) return nullptr;
  const auto [width, vi_height] = hooks.xfb_size();
  const uint32_t lines = t.last_lines != 0 ? t.last_lines : vi_height;
  // The width must be even because one YUYV group of four bytes holds two pixels.
  if (width < 2 || (width & 1) != 0 || width > kXfbMaxRgbaWidth || lines < 1 || lines > 1024) return nullptr;
  const uint32_t stride = even_stride(width, t.last_stride);
  const uint32_t size = stride * lines;
  GuestSpan span;
  if (!resolve(address, size, &span)) return nullptr;
  const uint64_t hash = XXH3_64bits(span.host, size);
  XfbRamTexture& entry = t.ram_textures[address];
  // The hash covers the full stride of each line, so a change in the padding also causes a new
  // decode.
  if (entry.texture && entry.hash == hash && entry.width == width && entry.lines == lines &&
      entry.stride == stride) {
    ++t.ram_texture_count;
    return &entry.texture;
  }
  std::vector<uint8_t> rgba(size_t{width} * lines * 4, 0);
  if (!gx_yuyv_to_rgba(span.host, width, lines, stride, rgba.data())) return nullptr;
  if (!hooks.new_static_texture) return nullptr;
  SharedTexture texture = hooks.new_static_texture(width, lines, rgba.data(), "GXCore XFB RAM");
  if (!texture) return nullptr;
  // Replaced only once the new texture exists. After a failure the old hash and layout stay, so
  // the next call tries again.
  entry = {std::move(texture), hash, width, lines, stride};
  ++t.ram_texture_count;
  return &entry.texture;
}

size_t gxcore_copy_registry_entries() {
  const MainTables& t = tables();
  return t.efb_copies.size() + t.xfb_copies.size() + t.display_copies.size() + t.moved.size() +
         t.ram_textures.size();
}

// Copy numbers restart at 1 after this, so the images have to go as well: a kept image numbered 50
// would satisfy a wait for the new copy 1.
void gxcore_copy_registry_reset() {
  tables() = MainTables{};
  Guarded& g = guarded();
  std::lock_guard lock(g.mutex);
  g.requests.clear();
  g.copy_numbers.clear();
  g.images.clear();
}
