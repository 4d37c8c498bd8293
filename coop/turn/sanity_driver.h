// The sanity-effect tester's driver, run by player 2's turn body once a
// frame while co-op is off: an effect asked for from the Mods page (or
// KV_SANITY_TEST "effect,delay[,ignore]") is asked of the game's tracker
// and followed until it ends or the game drops it, each step said in the
// sanity log and as a notice; KV_SANITY_DOORS holds the sanity meter at the
// door levels and KV_SANITY_SWEEP=N walks door after door, N a level.
// Game thread.
#pragma once

#include <cstdint>

// The tester's state, log and operations.
#include "coop/sanity/sanity_tester.h"

struct Machine;

void sanity_driver_frame(Machine* m);
// Forgets the switches read once and the driver's state (for tests).
void sanity_driver_reset();
