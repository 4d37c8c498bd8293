// The co-op world's hooks inside the game's screen flashes, placed by the
// feature installer after the co-op installer (the sanity effects' are in
// coop/sanity/). What they do belongs to the co-op world; until it exists
// each leaves the game's own code to run. Game thread.
#pragma once

#include "machine/hle/hooks.h"

// The sanity effects' hook bodies.
#include "coop/sanity/sanity_doors.h"
#include "coop/sanity/sanity_hooks.h"

inline void flash_disc_notify(Machine*) {}
inline void flash_notify_a(Machine*) {}
inline void flash_notify_b(Machine*) {}
