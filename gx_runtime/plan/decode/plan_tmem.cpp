// TMEM bookkeeping of the draw plan; see plan_tmem.h.
#include "gx_runtime/plan/decode/plan_tmem.h"

#include <algorithm>

namespace gxruntime::plan {
namespace {

// Works out which bytes of texture memory a unit's even and odd regions take, and marks textures
// that do not fit or regions that collide. For a set of units the order matters:
// gxcore_tmem_region stores a register and clears the results, gxcore_tmem_fit fills in sizes and
// fit, and gxcore_tmem_overlaps then compares them. gxcore_tmem_layout does the work for a single
// unit in one call and does not look at other units. Sizes too large for 32 bits saturate instead
// of wrapping.
uint32_t bits(uint32_t value, int first, int count) { return (value >> first) & ((1u << count) - 1u); }

uint32_t needed_bytes(int32_t width_blocks, int32_t height_blocks) {
  // An empty texture needs 0 bytes and so fits any region.
  if (width_blocks <= 0 || height_blocks <= 0) return 0;
  // Widened before multiplying: 65536 x 65536 blocks would wrap to 0 in 32 bits and seem to fit,
  // but here saturates.
  uint64_t bytes = static_cast<uint64_t>(width_blocks) * static_cast<uint64_t>(height_blocks) * 32u;
  return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

// Sizes of the even and odd regions and whether the texture fits them.
void size_and_fit(uint32_t even_w, uint32_t even_h, uint32_t odd_w, uint32_t odd_h, int32_t width_blocks,
                  int32_t height_blocks, bool mipmapped, bool rgba8, uint32_t& even_size, uint32_t& odd_size,
                  uint8_t& fit) {
  uint32_t needed = needed_bytes(width_blocks, height_blocks);
  even_size = gxcore_tmem_region_size(even_w, even_h);
  odd_size = 0;
  // Doubling anything above 0x7FFFFFFF would lose the top bit, so it saturates.
  if (mipmapped) even_size = even_size > 0x7FFFFFFFu ? 0xFFFFFFFFu : even_size * 2u;
  bool fits = even_size >= needed;
  // When the odd region is unused its size stays 0, which the overlap checks treat as taking no
  // space.
  if (mipmapped || rgba8) {
    odd_size = gxcore_tmem_region_size(odd_w, odd_h);
    if (mipmapped && rgba8) odd_size = odd_size > 0x7FFFFFFFu ? 0xFFFFFFFFu : odd_size * 2u;
    // Each region must hold the full need by itself; the two sizes are not added together.
    fits = fits && odd_size >= needed;
  }
  fit = fits ? 2 : 1;
}

}  // namespace

uint32_t gxcore_tmem_region_size(uint32_t width_code, uint32_t height_code) {
  // Each code doubles the 512-byte base: codes 3 and 3 give 512 * 64 = 32768. Capping the codes at
  // 16 keeps the result within 2^41, so the 64-bit shift loses nothing.
  uint64_t size = 512ull << std::min(width_code, 16u) << std::min(height_code, 16u);
  return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

// Spans are half-open, so 0 to 512 and 512 to 1024 only touch and do not overlap. The 64-bit ends
// keep a span near the top of the range from wrapping.
bool gxcore_spans_overlap(uint32_t a_start, uint32_t a_size, uint32_t b_start, uint32_t b_size) {
  if (a_size == 0 || b_size == 0) return false;
  uint64_t a_end = static_cast<uint64_t>(a_start) + a_size;
  uint64_t b_end = static_cast<uint64_t>(b_start) + b_size;
  if (b_start >= a_start && b_start < a_end) return true;
  return a_start >= b_start && a_start < b_end;
}

void gxcore_tmem_region(TmemRegionPair& pair, bool odd, uint32_t image_reg) {
  // A new register makes the old verdict stale. Zero marks the pair as not computed, and
  // gxcore_tmem_overlaps skips it as a partner until gxcore_tmem_fit runs again.
  pair.fit = 0;
  uint32_t w = bits(image_reg, 15, 3);
  uint32_t h = bits(image_reg, 18, 3);
  // The register counts in 32-byte units, so 0x10 means byte 512.
  uint32_t offset = bits(image_reg, 0, 15) * 32u;
  if (odd) {
    pair.odd_width_code = w;
    pair.odd_height_code = h;
    pair.odd_offset = offset;
    pair.odd_size = 0;
  } else {
    pair.even_width_code = w;
    pair.even_height_code = h;
    pair.even_offset = offset;
    pair.even_size = 0;
  }
}

void gxcore_tmem_fit(TmemRegionPair& pair, int32_t width_blocks, int32_t height_blocks, bool mipmapped,
                     bool rgba8) {
  size_and_fit(pair.even_width_code, pair.even_height_code, pair.odd_width_code, pair.odd_height_code,
               width_blocks, height_blocks, mipmapped, rgba8, pair.even_size, pair.odd_size, pair.fit);
}

void gxcore_tmem_overlaps(TmemRegionPair pairs[8], uint32_t unit_mask) {
  for (int i = 0; i < 8; ++i) {
    if (((unit_mask >> i) & 1u) == 0) continue;
    TmemRegionPair& a = pairs[i];
    // A unit whose own two regions collide fails even if no other unit is near.
    if (gxcore_spans_overlap(a.even_offset, a.even_size, a.odd_offset, a.odd_size)) a.fit = 1;
    if (a.fit == 0) continue;
    // The partner is not checked against `unit_mask`, so a unit in the mask can also mark one
    // outside it.
    for (int j = 0; j < 8; ++j) {
      TmemRegionPair& b = pairs[j];
      if (j == i || b.fit == 0) continue;
      bool hit = gxcore_spans_overlap(a.even_offset, a.even_size, b.even_offset, b.even_size) ||
                 gxcore_spans_overlap(a.even_offset, a.even_size, b.odd_offset, b.odd_size) ||
                 gxcore_spans_overlap(a.odd_offset, a.odd_size, b.even_offset, b.even_size) ||
                 gxcore_spans_overlap(a.odd_offset, a.odd_size, b.odd_offset, b.odd_size);
      // Both sides lose their fit. The mark is 1 and not 0, so a marked pair still takes part in
      // later comparisons.
      if (hit) {
        a.fit = 1;
        b.fit = 1;
      }
    }
  }
}

TmemLayout gxcore_tmem_layout(uint32_t even_reg, bool even_written, uint32_t odd_reg, bool odd_written,
                              int32_t width_blocks, int32_t height_blocks, bool mipmapped, bool rgba8) {
  TmemLayout layout{};
  // With neither register written the layout stays all zero, and `valid` 0 tells it from registers
  // that hold zeros.
  if (!even_written && !odd_written) return layout;
  if (!even_written) even_reg = 0;
  if (!odd_written) odd_reg = 0;
  layout.valid = 1;
  // Only the even register's bit 21 counts here.
  layout.preloaded = static_cast<uint8_t>(bits(even_reg, 21, 1));
  layout.even_raw_offset = bits(even_reg, 0, 15);
  layout.odd_raw_offset = bits(odd_reg, 0, 15);
  layout.even_offset = layout.even_raw_offset * 32u;
  layout.odd_offset = layout.odd_raw_offset * 32u;
  layout.even_width_code = bits(even_reg, 15, 3);
  layout.even_height_code = bits(even_reg, 18, 3);
  layout.odd_width_code = bits(odd_reg, 15, 3);
  layout.odd_height_code = bits(odd_reg, 18, 3);
  // Without any texture size only the plain even region size is given, without doubling, and `fit`
  // stays 0. If just one dimension is missing, the code goes on with a need of 0 bytes.
  if (width_blocks <= 0 && height_blocks <= 0) {
    layout.even_size = gxcore_tmem_region_size(layout.even_width_code, layout.even_height_code);
    return layout;
  }
  size_and_fit(layout.even_width_code, layout.even_height_code, layout.odd_width_code, layout.odd_height_code,
               width_blocks, height_blocks, mipmapped, rgba8, layout.even_size, layout.odd_size, layout.fit);
  if (layout.odd_size != 0 &&
      gxcore_spans_overlap(layout.even_offset, layout.even_size, layout.odd_offset, layout.odd_size)) {
    // Overrides a fit of 2 from the size check; the separate flag tells a collision from a region
    // that is merely too small.
    layout.even_odd_overlap = 1;
    layout.fit = 1;
  }
  return layout;
}

}  // namespace gxruntime::plan
