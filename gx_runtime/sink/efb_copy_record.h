// One EFB or XFB copy as the render sink takes it from the GX registers when
// the stream executes a copy; the renderer executes it in stream order.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t COPY_FORMAT_XFB = 15;

struct EfbCopyRecord {
  uint32_t destination;  // physical; for an XFB copy 0 means no XFB
  uint32_t xfb_bytes;    // output lines x XFB stride
  uint32_t format;       // GX copy format; COPY_FORMAT_XFB for an XFB copy
  uint32_t source_x, source_y;
  uint32_t width, height;
  uint8_t clear;
  uint32_t clear_red, clear_green, clear_blue, clear_alpha;
  uint32_t clear_depth;
  uint8_t colour_write, alpha_write, depth_write;
  uint8_t half_scale;
  uint8_t clamp_top, clamp_bottom;
  uint8_t intensity;
  uint8_t to_xfb;
  uint8_t gamma_code;
  float gamma;
  uint8_t gamma_on;
  uint8_t filter[7];
  uint32_t filter_sums[3];
  uint8_t filter_outer;
  uint8_t filter_bright;
  uint32_t xfb_stride;
  uint32_t xfb_lines;  // left 0: the line count follows from bytes and stride
};
static_assert(sizeof(EfbCopyRecord) == 100);
static_assert(offsetof(EfbCopyRecord, clear_red) == 32);
static_assert(offsetof(EfbCopyRecord, gamma) == 64);
static_assert(offsetof(EfbCopyRecord, filter) == 69);
static_assert(offsetof(EfbCopyRecord, filter_sums) == 76);
static_assert(offsetof(EfbCopyRecord, xfb_stride) == 92);

// A record with the defaults of a copy whose registers were never written:
// write everything, gamma 1, the pass-through filter.
EfbCopyRecord efb_copy_record_default();
