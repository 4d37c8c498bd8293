// The EFB copy filter module: turns a rectangle of the EFB colour or depth
// buffer into the 8-bit texels an EFB copy produces (three-row vertical
// filter, 9-bit intermediate, copy gamma, intensity conversion). The copy
// conversion asks for one module per filter key and caches its pipeline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantor::gfx::gxcore {

// Eight flags, one a byte; byte 2 is not read.
struct CopyFilterKey {
  uint8_t depth_source = 0;
  uint8_t yuv = 0;
  uint8_t unused = 0;
  uint8_t three_rows = 0;
  uint8_t mask_9bit = 0;
  uint8_t gamma = 0;
  uint8_t keep_alpha = 0;
  uint8_t depth_reversed = 1;  // near 1, far 0
};
static_assert(sizeof(CopyFilterKey) == 8);
static_assert(offsetof(CopyFilterKey, three_rows) == 3);
static_assert(offsetof(CopyFilterKey, depth_reversed) == 7);

// The module's uniform block, at group 0 binding 2.
struct CopyFilterUniforms {
  float src_offset[2] = {};
  float src_size[2] = {};
  uint32_t filter_coefficients[3] = {};  // rows above, at and below; 64 is one
  uint32_t pad0 = 0;
  float gamma_rcp = 1.0f;
  float pad1 = 0.0f;
  float clamp_tb[2] = {};
  float pixel_height = 0.0f;
  float pad2[3] = {};
};
static_assert(sizeof(CopyFilterUniforms) == 64);
static_assert(offsetof(CopyFilterUniforms, filter_coefficients) == 16);
static_assert(offsetof(CopyFilterUniforms, gamma_rcp) == 32);
static_assert(offsetof(CopyFilterUniforms, clamp_tb) == 40);
static_assert(offsetof(CopyFilterUniforms, pixel_height) == 48);

inline constexpr const char* kCopyFilterLabel = "EfbCopyFilter";

std::string gxcore_copy_filter_wgsl(const CopyFilterKey& key);

}  // namespace vantor::gfx::gxcore
