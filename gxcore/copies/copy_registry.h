// The copy registry: GPU textures of the EFB and XFB copies by guest
// address, the display copies the presenter shows, and the way of XFB
// copies back into guest memory (readback requests, the YUYV images kept per
// address, the game thread's wait for them). The copy pass fills it; the
// frame end, the texture cache and the GX runtime's XFB calls read it.
//
// Everything runs on the main thread except `gxcore_store_xfb_ram` (the
// thread that delivers WebGPU callbacks) and `gxcore_wait_xfb_ram` (the game
// thread); those two meet the main thread under the registry mutex, which
// guards the request list, the copy numbers and the XFB images.
#pragma once

#include "gfx/frame/texture_ref.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using vantor::gfx::SharedTexture;

// Where an XFB copy's read-back pixels go: the copied rectangle in EFB
// pixels, the XFB's line count and bytes per line, the copy's number and
// the guest address.
struct XfbReadbackGeometry {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t lines = 0;
  uint32_t stride = 0;
  uint64_t copy_number = 0;
  uint32_t address = 0;

  // The same rectangle and XFB shape: the copy's number and address aside.
  bool same_layout(const XfbReadbackGeometry& other) const {
    return x == other.x && y == other.y && width == other.width && height == other.height &&
           lines == other.lines && stride == other.stride;
  }
};

struct XfbReadbackRequest {
  SharedTexture source;  // the display copy when the copy made one, else the XFB copy texture
  XfbReadbackGeometry geometry;
};

struct XfbRamImage {
  std::vector<uint8_t> bytes;  // lines x stride YUYV bytes
  XfbReadbackGeometry geometry;
};

// An EFB copy texture with what it was made for: the copy format of its last
// copy and whether it is a conversion texture (RGBA8) or a plain copy target
// (EFB colour format). The two kinds are never exchanged.
struct EfbCopyEntry {
  SharedTexture texture;
  uint32_t format = 0;
  bool conversion = false;
};

// A display copy moved to the address the game samples its XFB from; the
// texture cache fills the content hash on first use.
struct MovedXfbCopy {
  SharedTexture texture;
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t content_hash = 0;
  bool hash_known = false;
};

inline constexpr size_t kXfbMaxPendingReadbacks = 8;
inline constexpr uint32_t kGuestAddressMask = 0x1FFFFFF;

// --- Lookup by the texture cache (main thread) ---

// The EFB copy registered at `address` (unchanged) or null.
const EfbCopyEntry* gxcore_efb_copy_entry(uint32_t address);
// The EFB copy texture at `address` when it was made by a copy of `format`
// and is exactly `width` x `height`; else null.
SharedTexture gxcore_find_efb_copy(uint32_t address, uint32_t format, uint32_t width, uint32_t height);

// The moved XFB copy at `address & 0x1FFFFFF`, or null.
MovedXfbCopy* gxcore_moved_xfb_copy(uint32_t address);

// --- Registration by the copy pass (main thread) ---

EfbCopyEntry& gxcore_efb_copy_slot(uint32_t address);
SharedTexture& gxcore_xfb_copy_slot(uint32_t address);
SharedTexture& gxcore_display_copy_slot(uint32_t address);
void gxcore_set_display_copy(SharedTexture texture);
uint64_t gxcore_next_xfb_copy_number();
void gxcore_set_last_xfb_layout(uint32_t stride, uint32_t lines);
// The request of one XFB copy: appended unless eight are pending, the copy
// number of the address set in either case; the kept image of the same
// layout goes into guest memory at once (and to the plane-colour readback).
// `log`: one line about the copy and the image it replaces. Takes the
// registry mutex.
void gxcore_request_xfb_readback(XfbReadbackRequest&& request, bool log);

// --- Frame end and presenter ---

uint64_t gxcore_xfb_copy_count();
std::vector<XfbReadbackRequest> gxcore_take_xfb_readbacks();
// Read-back rows (4 bytes a pixel, BGRA when `swap_red_blue`) of an XFB copy
// become its YUYV image; waiters are woken.
void gxcore_store_xfb_ram(const uint8_t* rows, uint32_t bytes_per_row, bool swap_red_blue,
                          const XfbReadbackGeometry& geometry);
uint64_t gxcore_xfb_ram_texture_count();
const SharedTexture* gxcore_display_copy();
const SharedTexture* gxcore_copy_for_address(uint32_t address);
const SharedTexture* gxcore_xfb_ram_texture(uint32_t address);
void gxcore_move_xfb_copy(uint32_t from, uint32_t to);

// --- The game's XFB reads ---

uint64_t gxcore_xfb_copy_number(uint32_t address);
// Waits up to `milliseconds` for the image of `copy_number` (or a later one)
// at `address`, then writes whatever image there is into guest memory.
// The whole milliseconds waited, or -1 on time-out.
int32_t gxcore_wait_xfb_ram(uint32_t address, uint64_t copy_number, uint32_t milliseconds);
// Caller holds the registry mutex (or is the only thread).
void gxcore_write_xfb_ram(uint32_t address, const XfbRamImage& image);

// The copy textures registered by address (EFB, XFB, display, moved XFB
// copies and XFB RAM textures), counted for the cache reset's log line.
size_t gxcore_copy_registry_entries();
// Empties every table (the renderer's cache reset; tests).
void gxcore_copy_registry_reset();
