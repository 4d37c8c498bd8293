// The shadow lamps: point lights of the game's own (spells, torches) that
// the shadow passes add to the scene's lights. The renderer's entry points
// store them from any thread; the lighting block build reads them on the
// thread that submits draws. One mutex guards the list.
#pragma once

#include <cstdint>

namespace vantor::post {

inline constexpr uint32_t kMaxShadowLamps = 8;
// Lamps handed without view bytes count for every view.
inline constexpr uint8_t kEveryView = 0xFF;

struct ShadowLamp {
  float x, y, z;
  float r, g, b;
  float negative_radius;
};
static_assert(sizeof(ShadowLamp) == 28);

// Keeps the first eight of `count` lamps with their view bytes (bit 0 the
// first view, bit 1 the second; null: every view); a null list or a count
// below 1 clears them. Returns how many are kept.
int32_t set_shadow_lamps(const ShadowLamp* lamps, int32_t count, const uint8_t* view_masks);
bool has_shadow_lamps();
// Copies up to `capacity` lamps and their view bytes; returns how many.
uint32_t get_shadow_lamps(ShadowLamp* lamps, uint8_t* view_masks, uint32_t capacity);

}  // namespace vantor::post
