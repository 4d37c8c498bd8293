// The stay settings every stay-mode test shares: KV_ROOM_SLOTS (1 or 2) and
// KV_COOP_STAY, each read once for the run. Game thread.
#pragma once

#include <cstdint>

// KV_ROOM_SLOTS: absent or anything but a decimal 1 or 2 means 1.
int32_t coop_room_slots();
// KV_COOP_STAY present with two room slots.
bool coop_stay_mode_on();
// Forgets the cached readings. For tests.
void coop_stay_reset();
