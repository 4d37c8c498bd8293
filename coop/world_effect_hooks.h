// The co-op world's hooks inside the game's sanity effects and screen
// flashes, placed by the feature installer after the co-op installer. What
// they do belongs to the co-op world; until it exists each hook leaves the
// game's own code to run (the replace hooks through run_guest). Game thread.
#pragma once

#include "machine/hle/hooks.h"

inline void sanity_test_answer(Machine*) { hook_flags.run_guest = 1; }
inline void sanity_door_choice(Machine*) {}
inline void sanity_mod_gate(Machine*) { hook_flags.run_guest = 1; }
inline void sanity_arrival_check(Machine*) { hook_flags.run_guest = 1; }
inline void sanity_wait_log(Machine*) {}
inline void sanity_run_log(Machine*) {}
inline void sanity_sound_log(Machine*) {}
inline void sanity_stream_log(Machine*) {}

inline void flash_disc_notify(Machine*) {}
inline void flash_notify_a(Machine*) {}
inline void flash_notify_b(Machine*) {}
