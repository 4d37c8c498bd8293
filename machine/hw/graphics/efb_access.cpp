// EFB access window: the host copy of the read-back picture, peeks and pokes
// against it, and the optional PPM dumps of received pictures.
#include "machine/hw/graphics/efb_access.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "machine/cpu/machine.h"
#include "machine/diag/gap_registry.h"
#include "machine/hw/device_hooks.h"
#include "platform/files.h"
#include "platform/log_line.h"

// Answers the guest CPU's reads and writes of the frame buffer window from arrays in host memory.
// Renderer callbacks convert each finished colour or depth picture into those arrays; bus handlers
// check the address, split it into x, y and kind, and peek or poke one word. One mutex covers the
// arrays, their size and the counters, and helpers ending in _locked expect it to be held already.
// Pictures go through a size check first, which reallocates both arrays when the size changes. The
// dump settings sit outside the lock.
EfbAccess efb_access;

namespace {

// Guards every EfbAccess's pictures, size and counters: written by the main
// thread's picture hand-over, read and written by the game thread's peeks
// and pokes.
std::mutex efb_lock;

constexpr const char* EFB_GAP_NOTES = "policy/efb_stub until U8 peek-poke";

// Read once, on the game thread (peek log) and the main thread (dump).
int peek_log = -1;
// A flag apart from the folder name, because an empty name also means that the variable was read
// and dumping is off.
bool dump_read = false;
std::string dump_folder;
uint32_t dump_received = 0;  // main thread
uint32_t dump_written = 0;   // main thread

struct Decoded {
  uint16_t x;
  uint16_t y;
  uint8_t kind;
};

// Pixels are 4 bytes apart and rows 4096 bytes apart. For example, 0xC8405028 gives x 10, y 5 and
// kind 1, which is Z. Both coordinates can reach 1023, beyond the largest picture, so callers must
// check them before indexing.
Decoded decode(uint32_t address) {
  return {uint16_t((address >> 2) & 0x3FF), uint16_t((address >> 12) & 0x3FF), uint8_t((address >> 22) & 3)};
}

// Peeks and pokes call this after leaving their locked block, so the registry is not entered with
// efb_lock held.
void report(const char* key) { gap_record("efb", "cpu-access-stub", key, 0, EFB_GAP_NOTES); }

bool has_pictures(const EfbAccess* e) {
  return e->color != nullptr && e->depth != nullptr && e->width != 0 && e->height != 0;
}

// Arrays supplied by a caller are only forgotten, not deleted. Clearing the pointers and sizes
// makes has_pictures false until new ones are set.
void free_pictures(EfbAccess* e) {
  if (e->owned != 0) {
    delete[] e->color;
    delete[] e->depth;
  }
  e->color = nullptr;
  e->depth = nullptr;
  e->width = 0;
  e->height = 0;
  e->owned = 0;
}

// efb_alloc with the lock held.
bool alloc_locked(EfbAccess* e, uint16_t width, uint16_t height, uint32_t* color, uint32_t* depth) {
  if (e == nullptr || width == 0 || height == 0) return false;
  // The old arrays go before the new ones are made, so a failed allocation leaves no pictures. It
  // also means that a caller must not pass in arrays this record owns.
  free_pictures(e);
  const uint16_t w = width < EFB_WIDTH ? width : EFB_WIDTH;
  const uint16_t h = height < EFB_HEIGHT ? height : EFB_HEIGHT;
  // Supplying just one array counts as supplying none. Supplied arrays must hold the clamped w x h
  // words, with rows w words apart.
  if (color != nullptr && depth != nullptr) {
    e->color = color;
    e->depth = depth;
    e->owned = 0;
  } else {
    const size_t count = size_t(w) * h;
    uint32_t* c = new (std::nothrow) uint32_t[count]();
    uint32_t* d = new (std::nothrow) uint32_t[count]();
    // Either allocation may have failed alone; deleting a null pointer does nothing, so both can
    // be released without a test.
    if (c == nullptr || d == nullptr) {
      delete[] c;
      delete[] d;
      return false;
    }
    e->color = c;
    e->depth = d;
    e->owned = 1;
  }
  e->width = w;
  e->height = h;
  return true;
}

// A decimal switch; `fallback` when unset or not wholly a number.
long long env_decimal(const char* name, long long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
  // otherwise reject a good number.
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE) return fallback;
  return value;
}

void dump_picture(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t n) {
  char path[512];
  const int len = std::snprintf(path, sizeof path, "%s/efb_%05u.ppm", dump_folder.c_str(), n);
  if (len < 0 || size_t(len) >= sizeof path) return;
  // Written under a temporary name and renamed at the end, so the final name does not show a
  // half-written picture.
  const std::string tmp = std::string(path) + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (f == nullptr) return;
  std::fprintf(f, "P6\n%u %u\n255\n", width, height);
  const uint64_t count = uint64_t(width) * height;
  bool ok = true;
  // Pixels are 4 bytes in memory but PPM holds 3, so the fourth byte, alpha, is skipped.
  for (uint64_t i = 0; i < count && ok; ++i) ok = std::fwrite(pixels + 4 * i, 1, 3, f) == 3;
  // fclose stands first so that the file is closed even after a failed write, and so that an error
  // while flushing counts as a failure.
  ok = std::fclose(f) == 0 && ok;
  if (!ok || rename_replace(tmp.c_str(), path) != 0) std::remove(tmp.c_str());
}

// A picture of width x height from the renderer lands in pictures of at
// most the EFB's size, made anew when theirs differs. Under the lock.
bool fit_pictures_locked(EfbAccess* efb, uint16_t width, uint16_t height, uint16_t* w, uint16_t* h) {
  *w = width < EFB_WIDTH ? width : EFB_WIDTH;
  *h = height < EFB_HEIGHT ? height : EFB_HEIGHT;
  // Arrays of the right size are reused, whoever owns them, which lets a colour picture leave the
  // depth alone and the reverse. A new size replaces both with zeroed arrays.
  return (has_pictures(efb) && efb->width == *w && efb->height == *h) ||
         alloc_locked(efb, *w, *h, nullptr, nullptr);
}

}  // namespace

// The lock lasts as long as the returned object. The mutex is not recursive, so the holder must
// not call the peek, poke, reset, alloc or store functions of this file on the same thread.
std::unique_lock<std::mutex> efb_hold() { return std::unique_lock<std::mutex>(efb_lock); }

void efb_reset(EfbAccess* efb) {
  if (efb == nullptr) return;
  std::lock_guard<std::mutex> hold(efb_lock);
  // Must come before the record is overwritten, or the pointers to owned arrays would be lost.
  free_pictures(efb);
  *efb = EfbAccess{};
  // 1023 is the largest 10-bit coordinate; with the maxima at 0, the box starts out empty.
  efb->bbox_min_x = 1023;
  efb->bbox_min_y = 1023;
}

bool efb_in_window(uint32_t address) {
  return address >= EFB_WINDOW_BASE && address - EFB_WINDOW_BASE < EFB_WINDOW_SIZE;
}

// A pixel outside an existing picture reads as 0 without a gap report; having no pictures at all,
// or an address of kind 2 or 3, is reported.
uint32_t efb_peek(EfbAccess* efb, uint32_t address) {
  if (efb == nullptr || !efb_in_window(address)) return 0;
  const Decoded d = decode(address);
  const char* gap = nullptr;
  uint32_t value = 0;
  {
    std::lock_guard<std::mutex> hold(efb_lock);
    efb->last_x = d.x;
    efb->last_y = d.y;
    efb->last_kind = d.kind;
    const bool pictures = has_pictures(efb);
    const bool inside = pictures && d.x < efb->width && d.y < efb->height;
    // Rows are packed at the picture's own width: x 10, y 5 in a 640-wide picture is word 3210.
    // The index is used only once `inside` holds.
    const size_t at = size_t(d.y) * efb->width + d.x;
    if (d.kind == EFB_KIND_COLOR) {
      ++efb->color_peeks;
      if (inside) {
        value = efb->color[at];
        efb->last_color = value;
      } else if (!pictures) {
        gap = "peek-color";
      }
    } else if (d.kind == EFB_KIND_Z) {
      ++efb->z_peeks;
      if (inside) {
        value = efb->depth[at] & 0xFFFFFF;
        efb->last_z = value;
      } else if (!pictures) {
        gap = "peek-z";
      }
    } else {
      ++efb->other_accesses;
      gap = "unimplemented";
    }
  }
  if (gap != nullptr) report(gap);
  return value;
}

void efb_poke(EfbAccess* efb, uint32_t address, uint32_t value) {
  if (efb == nullptr || !efb_in_window(address)) return;
  const Decoded d = decode(address);
  const char* gap = nullptr;
  {
    std::lock_guard<std::mutex> hold(efb_lock);
    efb->last_x = d.x;
    efb->last_y = d.y;
    efb->last_kind = d.kind;
    const bool pictures = has_pictures(efb);
    const bool inside = pictures && d.x < efb->width && d.y < efb->height;
    const size_t at = size_t(d.y) * efb->width + d.x;
    if (d.kind == EFB_KIND_COLOR) {
      ++efb->color_pokes;
      // Recorded even when the pixel lies outside the picture, unlike a peek, which updates
      // last_color only on a hit.
      efb->last_color = value;
      if (inside) efb->color[at] = value;
      if (!pictures) gap = "poke-color";
    } else if (d.kind == EFB_KIND_Z) {
      ++efb->z_pokes;
      if (inside) {
        efb->depth[at] = value & 0xFFFFFF;
        efb->last_z = value & 0xFFFFFF;
      } else {
        // With no pixel to store into, the value is recorded whole instead of being cut to 24
        // bits.
        efb->last_z = value;
      }
      if (!pictures) gap = "poke-z";
    } else {
      ++efb->other_accesses;
      gap = "unimplemented";
    }
  }
  if (gap != nullptr) report(gap);
}

bool efb_region_read(void* context, Machine* m, uint32_t address, uint8_t size, uint64_t* out) {
  if (!efb_in_window(address)) return false;
  auto* efb = static_cast<EfbAccess*>(context);
  uint64_t value = 0;
  // Without a place for the result no peek is made, so the counters stay unchanged; the renderer
  // is still notified.
  if (out != nullptr) {
    value = efb_peek(efb, address);
    *out = value;
  }
  device_renderer_note_efb_peek();
  if (peek_log < 0) peek_log = std::getenv("KV_EFB_PEEK_LOG") != nullptr ? 1 : 0;
  if (peek_log == 1 && m != nullptr) {
    log_topic("efb-peek", "ea=0x%08X size=%u -> 0x%08llX pc=0x%08X lr=0x%08X", address, unsigned(size),
              static_cast<unsigned long long>(value), m->cpu.pc, m->cpu.lr);
  }
  return true;
}

bool efb_region_write(void* context, Machine*, uint32_t address, uint8_t, uint64_t value) {
  if (!efb_in_window(address)) return false;
  // Only the low 32 bits of the stored value reach the pixel.
  efb_poke(static_cast<EfbAccess*>(context), address, uint32_t(value));
  return true;
}

bool efb_alloc(EfbAccess* efb, uint16_t width, uint16_t height, uint32_t* color, uint32_t* depth) {
  if (efb == nullptr) return false;
  std::lock_guard<std::mutex> hold(efb_lock);
  return alloc_locked(efb, width, height, color, depth);
}

bool efb_store_picture(EfbAccess* efb, const uint8_t* pixels, uint16_t width, uint16_t height) {
  if (efb == nullptr || pixels == nullptr || width == 0 || height == 0) return false;
  std::lock_guard<std::mutex> hold(efb_lock);
  uint16_t w = 0, h = 0;
  if (!fit_pictures_locked(efb, width, height, &w, &h)) return false;
  for (uint32_t y = 0; y < h; ++y) {
    // Whole-picture sampling when the renderer draws above the EFB's size.
    const uint64_t sy = height > EFB_HEIGHT ? uint64_t(y) * height / EFB_HEIGHT : y;
    // The source keeps its full width as row length, while the destination row is w words long.
    const uint8_t* row = pixels + sy * width * 4;
    uint32_t* dst = efb->color + size_t(y) * w;
    for (uint32_t x = 0; x < w; ++x) {
      // Each axis is scaled on its own. At a width of 1280, x 100 reads source column 200 and x
      // 639 reads 1278, so the index stays below the width.
      const uint64_t sx = width > EFB_WIDTH ? uint64_t(x) * width / EFB_WIDTH : x;
      const uint8_t* p = row + sx * 4;
      // Bytes 11 22 33 FF become 0xFF112233. The casts come first because shifting a promoted int
      // by 24 could reach its sign bit.
      dst[x] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
    }
  }
  ++efb->pictures;
  return true;
}

bool efb_store_depth(EfbAccess* efb, const uint32_t* depth, uint16_t width, uint16_t height) {
  if (efb == nullptr || depth == nullptr || width == 0 || height == 0) return false;
  std::lock_guard<std::mutex> hold(efb_lock);
  uint16_t w = 0, h = 0;
  if (!fit_pictures_locked(efb, width, height, &w, &h)) return false;
  for (uint32_t y = 0; y < h; ++y) {
    // Values are copied one to one without scaling, so the two row lengths differ when the source
    // is wider than 640.
    for (uint32_t x = 0; x < w; ++x) efb->depth[size_t(y) * w + x] = depth[size_t(y) * width + x] & 0xFFFFFF;
  }
  return true;
}

uint16_t efb_bbox_value(const EfbAccess* efb, uint32_t index) {
  if (efb == nullptr) return 0;
  switch (index) {
    case 0:
      return efb->bbox_min_x;
    case 1:
      return efb->bbox_max_x;
    case 2:
      return efb->bbox_min_y;
    case 3:
      return efb->bbox_max_y;
    default:
      return 0;
  }
}

void efb_readback_register() {
  // No user pointer is needed: both callbacks ignore it and store into efb_access.
  device_renderer_set_efb_readback(efb_picture_received, nullptr);
  device_renderer_set_efb_depth_readback(efb_depth_received, nullptr);
}

bool efb_depth_received(const uint32_t* depth, uint32_t width, uint32_t height, void*) {
  if (depth == nullptr || width == 0 || height == 0) return false;
  // Limited before narrowing, since a plain cast would turn 65536 into 0.
  return efb_store_depth(&efb_access, depth, uint16_t(width < 0xFFFF ? width : 0xFFFF),
                         uint16_t(height < 0xFFFF ? height : 0xFFFF));
}

bool efb_picture_received(const uint8_t* pixels, uint32_t width, uint32_t height, void*) {
  if (pixels == nullptr || width == 0 || height == 0) return false;
  if (!dump_read) {
    const char* folder = std::getenv("KV_EFB_DUMP");
    dump_folder = folder != nullptr ? folder : "";
    dump_read = true;
  }
  if (!dump_folder.empty()) {
    const uint64_t from = uint64_t(env_decimal("KV_EFB_DUMP_FROM", 0));
    // The default of -1 becomes the largest unsigned value, which means no limit.
    const uint64_t count = uint64_t(env_decimal("KV_EFB_DUMP_COUNT", -1));
    // Counts each received picture from 1 while dumping is on, including those not written. With
    // FROM at 100 and EVERY at 30, the first files are numbers 120 and 150.
    const uint32_t n = ++dump_received;
    if (n >= from && dump_written < count) {
      long long every = env_decimal("KV_EFB_DUMP_EVERY", 30);
      if (every <= 0) every = 30;  // no division by zero, and no dump of every picture by accident
      if (n % uint64_t(every) == 0) {
        ++dump_written;
        // The dump takes the renderer's picture at full size, before any sampling down to the
        // EFB's size.
        dump_picture(pixels, width, height, n);
      }
    }
  }
  return efb_store_picture(&efb_access, pixels, uint16_t(width < 0xFFFF ? width : 0xFFFF),
                           uint16_t(height < 0xFFFF ? height : 0xFFFF));
}

// Takes no lock, so it must not run alongside peeks or incoming pictures.
void efb_switches_reset() {
  peek_log = -1;
  dump_read = false;
  dump_folder.clear();
  dump_received = 0;
  dump_written = 0;
}
