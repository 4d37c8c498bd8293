// Pure TMEM bookkeeping for a draw plan: the even and odd cache regions of a
// texture unit from its image registers, whether the texture fits them, and
// regions that collide between units. Plan threads and the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gxruntime::plan {

struct TmemRegionPair {
  uint32_t even_width_code, even_height_code, even_offset, even_size;
  uint32_t odd_width_code, odd_height_code, odd_offset, odd_size;
  uint8_t fit;  // 0 not computed, 1 does not fit, 2 fits
};
static_assert(sizeof(TmemRegionPair) == 36);
static_assert(offsetof(TmemRegionPair, fit) == 32);

struct TmemLayout {
  uint8_t valid, preloaded;
  uint32_t even_raw_offset, odd_raw_offset;
  uint32_t even_offset, odd_offset;  // bytes
  uint32_t even_width_code, even_height_code;
  uint32_t odd_width_code, odd_height_code;
  uint32_t even_size, odd_size;
  uint8_t fit;  // 0 not computed, 1 does not fit, 2 fits
  uint8_t even_odd_overlap;

  bool operator==(const TmemLayout&) const = default;  // by member: the record has padding
};
static_assert(sizeof(TmemLayout) == 48);
static_assert(offsetof(TmemLayout, even_raw_offset) == 4);
static_assert(offsetof(TmemLayout, even_size) == 36);
static_assert(offsetof(TmemLayout, fit) == 44);
static_assert(offsetof(TmemLayout, even_odd_overlap) == 45);

// Cache region bytes from its width and height codes.
uint32_t gxcore_tmem_region_size(uint32_t width_code, uint32_t height_code);
bool gxcore_spans_overlap(uint32_t a_start, uint32_t a_size, uint32_t b_start, uint32_t b_size);
void gxcore_tmem_region(TmemRegionPair& pair, bool odd, uint32_t image_reg);
// Sizes the regions for a texture of width x height 32-byte blocks; `mipmapped`
// doubles the even region and uses the odd one, `rgba8` uses the odd one and,
// with `mipmapped`, doubles it too.
void gxcore_tmem_fit(TmemRegionPair& pair, int32_t width_blocks, int32_t height_blocks, bool mipmapped,
                     bool rgba8);
void gxcore_tmem_overlaps(TmemRegionPair pairs[8], uint32_t unit_mask);
TmemLayout gxcore_tmem_layout(uint32_t even_reg, bool even_written, uint32_t odd_reg, bool odd_written,
                              int32_t width_blocks, int32_t height_blocks, bool mipmapped, bool rgba8);

}  // namespace gxruntime::plan
