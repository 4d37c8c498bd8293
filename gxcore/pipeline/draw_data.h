// The draw data of a GXCore draw command, written by the draw submission on
// the main thread and read by the draw executor on the render worker. It
// travels as the command's bytes, so its layout is fixed here.
#pragma once

#include "gfx/frame/packet.h"
#include "gfx/frame/staging.h"

#include <cstddef>
#include <cstdint>

namespace vantor::gfx::gxcore {

struct GxCoreDrawData {
  uint64_t pipeline = 0;
  BufferRange vertices{};
  BufferRange indices{};
  BufferRange vertex_constants{};  // 688-byte block; only the offset is used
  BufferRange shared_constants{};  // 2688-byte block
  BufferRange pixel_constants{};   // 560-byte block, with has_pixel_constants
  uint32_t index_count = 0;
  uint32_t zero0 = 0;
  uint64_t texture_group = 0;  // bind-group cache id, 0: none
  uint8_t has_pixel_constants = 0;
  uint8_t zero1[7] = {};
  uint64_t glow_pipeline = 0;  // 0: the draw does not glow
  uint8_t emit = 0;            // 1: redrawn by the emit pass, 0: by the glow pass
  uint8_t zero2[3] = {};
  uint32_t shadow_set_key = 0;  // 0: in no light set
};
static_assert(sizeof(GxCoreDrawData) == 88);
static_assert(offsetof(GxCoreDrawData, vertices) == 8);
static_assert(offsetof(GxCoreDrawData, pixel_constants) == 40);
static_assert(offsetof(GxCoreDrawData, index_count) == 48);
static_assert(offsetof(GxCoreDrawData, texture_group) == 56);
static_assert(offsetof(GxCoreDrawData, has_pixel_constants) == 64);
static_assert(offsetof(GxCoreDrawData, glow_pipeline) == 72);
static_assert(offsetof(GxCoreDrawData, emit) == 80);
static_assert(offsetof(GxCoreDrawData, shadow_set_key) == 84);
static_assert(sizeof(GxCoreDrawData) <= kDrawDataSize);

// Uniform block sizes the layouts bind.
inline constexpr uint32_t kVertexConstantsSize = 688;
inline constexpr uint32_t kSharedConstantsSize = 2688;
inline constexpr uint32_t kPixelConstantsSize = 560;

}  // namespace vantor::gfx::gxcore
