// The shadow lamp list (see shadow_lamps.h).
#include "post/shadow_lamps.h"

#include <algorithm>
#include <mutex>

namespace vantor::post {

namespace {

// Keeps a small fixed list of lamps that is replaced whole and copied out, both under one mutex,
// so a reader gets one complete list and never holds a pointer into it.
std::mutex lamps_mutex;  // guards the three below: any thread stores, the render side reads
ShadowLamp stored[kMaxShadowLamps];
uint8_t masks[kMaxShadowLamps];
uint32_t stored_count = 0;

}  // namespace

int32_t set_shadow_lamps(const ShadowLamp* lamps, int32_t count, const uint8_t* view_masks) {
  // The sign is tested before the cast, since -1 as unsigned would pass for a full list. A count
  // of 12 keeps 8.
  const uint32_t n = lamps == nullptr || count < 1 ? 0 : std::min<uint32_t>(uint32_t(count), kMaxShadowLamps);
  std::lock_guard lock(lamps_mutex);
  for (uint32_t i = 0; i < n; ++i) {
    stored[i] = lamps[i];
    masks[i] = view_masks != nullptr ? view_masks[i] : kEveryView;
  }
  stored_count = n;
  return int32_t(n);
}

bool has_shadow_lamps() {
  std::lock_guard lock(lamps_mutex);
  return stored_count != 0;
}

// Either array may be null and is then skipped; the count returned stays the same.
uint32_t get_shadow_lamps(ShadowLamp* lamps, uint8_t* view_masks, uint32_t capacity) {
  std::lock_guard lock(lamps_mutex);
  const uint32_t n = std::min(stored_count, capacity);
  for (uint32_t i = 0; i < n; ++i) {
    if (lamps != nullptr) lamps[i] = stored[i];
    if (view_masks != nullptr) view_masks[i] = masks[i];
  }
  return n;
}

}  // namespace vantor::post
