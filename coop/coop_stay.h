// The stay settings every stay-mode test shares: KV_ROOM_SLOTS (1 or 2),
// KV_COOP_STAY, and the two modes read beside them, KV_COOP_TOME_COPY and
// KV_SPLIT_HOLD; each read once for the run. Game thread.
#pragma once

#include <cstdint>

// KV_ROOM_SLOTS: absent or anything but a decimal 1 or 2 means 1.
int32_t coop_room_slots();
// KV_COOP_STAY present with two room slots.
bool coop_stay_mode_on();
// KV_COOP_TOME_COPY as a decimal integer; 2 (player 2's Tome runs as a copy
// in a turn of its own) when unset.
int32_t tome_copy_mode();
// KV_SPLIT_HOLD: "0" 0 (off), "split" 1 (the shared room only), "1" or
// unset 2 (both shapes); any other value 2, with one warning.
int32_t split_hold_mode();
// Forgets the cached readings. For tests.
void coop_stay_reset();
