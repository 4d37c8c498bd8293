// The guest CPU's window onto the embedded frame buffer, 0xC8000000-
// 0xCBFFFFFF. The EFB lives on the renderer's GPU, so peeks are answered from
// a host copy of at most 640 x 528 pixels that the renderer refreshes with
// every read-back picture; pokes change the copy only. The record also keeps
// the EFB bounding box that the PE registers report.
//
// Threads: peeks and pokes come from the game thread; pictures arrive from
// the renderer's frame end on the main thread. The pictures, their size and
// the counters are guarded by one lock inside this file, so a peek never reads
// a picture that is being replaced.
#pragma once

#include <cstdint>
#include <mutex>

struct Machine;

inline constexpr uint32_t EFB_WINDOW_BASE = 0xC8000000;
inline constexpr uint32_t EFB_WINDOW_SIZE = 0x04000000;
inline constexpr uint16_t EFB_WIDTH = 640;
inline constexpr uint16_t EFB_HEIGHT = 528;

// Kinds of an EFB address (bits 22-23).
enum EfbKind : uint8_t { EFB_KIND_COLOR = 0, EFB_KIND_Z = 1 };

struct EfbAccess {
  uint16_t last_x;
  uint16_t last_y;
  uint8_t last_kind;
  uint32_t last_color;
  uint32_t last_z;
  uint64_t color_pokes;
  uint64_t z_pokes;
  uint64_t color_peeks;
  uint64_t z_peeks;
  uint64_t other_accesses;  // kinds 2 and 3
  uint64_t pictures;        // stored by efb_store_picture
  uint32_t* color;          // width x height 0xAARRGGBB words; with depth, both or neither
  uint32_t* depth;          // 24-bit Z in u32 words
  uint16_t width;           // at most 640
  uint16_t height;          // at most 528
  uint8_t owned;            // efb_alloc allocated the pictures
  uint16_t bbox_min_x;
  uint16_t bbox_max_x;
  uint16_t bbox_min_y;
  uint16_t bbox_max_y;
  uint8_t bbox_tracking;
  uint64_t bbox_pokes;
};

// The window of the run (the bus's row 4 context; the PE links to it).
extern EfbAccess efb_access;

// Holds the window's lock while code outside this file (the state block of
// the bus) reads or writes several fields of efb_access at once.
std::unique_lock<std::mutex> efb_hold();

// Frees owned pictures; every field 0 but the bounding-box minima, 1023.
void efb_reset(EfbAccess* efb);
bool efb_in_window(uint32_t address);

// Bus handlers of the window row (context: an EfbAccess). They take every
// address in the window whatever the size: every access is one pixel.
bool efb_region_read(void* context, Machine* m, uint32_t address, uint8_t size, uint64_t* out);
bool efb_region_write(void* context, Machine* m, uint32_t address, uint8_t size, uint64_t value);

uint32_t efb_peek(EfbAccess* efb, uint32_t address);
void efb_poke(EfbAccess* efb, uint32_t address, uint32_t value);

// Replaces the pictures: takes `color` and `depth` when both are given (not
// owned), else allocates two zeroed ones. Sizes clamp to 640 x 528; false for a
// missing record, a zero size or no memory (the record then has no pictures).
bool efb_alloc(EfbAccess* efb, uint16_t width, uint16_t height, uint32_t* color, uint32_t* depth);
// Copies an R, G, B, A picture into the colour picture as 0xAARRGGBB. A picture
// larger than 640 x 528 is sampled at (x * width / 640, y * height / 528), so
// guest coordinates still cover the whole picture. The depth picture is kept.
bool efb_store_picture(EfbAccess* efb, const uint8_t* pixels, uint16_t width, uint16_t height);

// Replaces the depth picture with width x height 24-bit Z values (a picture
// of another size than the colour one replaces both; the colour then starts
// again at zero). False for a missing record, no values, a zero size or no
// memory.
bool efb_store_depth(EfbAccess* efb, const uint32_t* depth, uint16_t width, uint16_t height);

// The PE bounding-box registers: min x, max x, min y, max y for 0-3; else 0.
uint16_t efb_bbox_value(const EfbAccess* efb, uint32_t index);

// Hands efb_picture_received and efb_depth_received to the renderer as its
// EFB read-back callbacks.
void efb_readback_register();
// The read-back callback (main thread): stores the picture into `efb_access`
// and, with KV_EFB_DUMP set, writes every KV_EFB_DUMP_EVERY-th picture (30 by
// default, also for a value that is not a positive number) as a PPM file.
bool efb_picture_received(const uint8_t* pixels, uint32_t width, uint32_t height, void* user);
// The depth read-back callback (main thread): stores the depth picture.
bool efb_depth_received(const uint32_t* depth, uint32_t width, uint32_t height, void* user);

// KV_EFB_PEEK_LOG and KV_EFB_DUMP are read once; this forgets them and the
// dump counters, for tests that change the environment.
void efb_switches_reset();
