// Lighting blocks: the shadow tiles and lit-air lights the post effects'
// shadow passes draw from, built at each scene end from the frame's caster
// boxes and light sets, the room lamps and 32 cached caster entries that
// carry each character's shadow smoothly from frame to frame. Built on the
// thread that submits draws, inside the copy pass.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantor::gfx::gxcore {

inline constexpr int32_t kMaxCasterTiles = 12;
inline constexpr int32_t kMaxBlockLights = 12;
inline constexpr int32_t kCachedCasters = 32;

struct CasterTile {
  uint8_t used;
  uint8_t pad[3];
  float center[3];
  float radius;
  float light[3];
  float plane[4];
  float weight;
  uint32_t light_set_keys[4];
  uint32_t light_set_count;
};
static_assert(sizeof(CasterTile) == 72);
static_assert(offsetof(CasterTile, center) == 4);
static_assert(offsetof(CasterTile, light) == 20);
static_assert(offsetof(CasterTile, plane) == 32);
static_assert(offsetof(CasterTile, weight) == 48);
static_assert(offsetof(CasterTile, light_set_keys) == 52);
static_assert(offsetof(CasterTile, light_set_count) == 68);

struct LightingBlock {
  CasterTile tiles[kMaxCasterTiles];
  int32_t tile_count;
  uint32_t uniform_offset_a;         // vertex constants of the latest scene draw
  uint32_t uniform_offset_b;         // its shared constants
  float lights[kMaxBlockLights][7];  // view-space x, y, z; r, g, b; radius (< 0: a shadow lamp)
  int32_t light_count;
  uint8_t shadow_lamps_present;
  uint8_t pad[3];
  float camera[12];  // world to view, by rows
  uint32_t tag;
};
static_assert(sizeof(LightingBlock) == 1272);
static_assert(offsetof(LightingBlock, tile_count) == 864);
static_assert(offsetof(LightingBlock, lights) == 876);
static_assert(offsetof(LightingBlock, light_count) == 1212);
static_assert(offsetof(LightingBlock, shadow_lamps_present) == 1216);
static_assert(offsetof(LightingBlock, camera) == 1220);
static_assert(offsetof(LightingBlock, tag) == 1268);

// The defaults: 12 empty tiles of weight 1.0, everything else zero.
LightingBlock lighting_block_defaults();

struct CachedCaster {
  float position[3];  // world space
  float lamp_weight[96];
  float down_weight;
  float tile_weight[96];
  float down_tile_weight;
  float moved_position[3];
  uint32_t moved_count;
  float radius;
  uint32_t claimed_count;
  uint32_t seen_count;
  uint32_t view;
  uint8_t valid;
  uint8_t fresh;
};

// Fills `block` for lamp view 0 or 1 and view filter -1 (whole frame), 0 or
// 1. Returns the caster count in the low 32 bits and the number of caster
// boxes without a view mark in the high 32 bits.
uint64_t gxcore_build_lighting_block(LightingBlock& block, int32_t lamp_view, int32_t view_filter,
                                     const float* camera, uint32_t tag, bool log);
void gxcore_add_shadow_lamps(LightingBlock& block, const float* camera, int32_t view_filter);
int32_t gxcore_shadow_log_interval();

// The scene-end counter all cached-entry ages are measured in.
uint32_t gxcore_shadow_build_count();
void gxcore_count_shadow_build();

void gxcore_invalidate_cached_casters(int32_t view);  // the view's entries
void gxcore_invalidate_all_cached_casters();
const CachedCaster& gxcore_cached_caster(int32_t index);
void gxcore_reset_cached_casters();  // tests: entries and counter

}  // namespace vantor::gfx::gxcore
