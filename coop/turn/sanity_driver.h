// The sanity-effect tester's driver, run by player 2's turn body once a
// frame while co-op is off: an effect asked for from the Mods page (or
// KV_SANITY_TEST "effect,delay[,ignore]") is asked of the game's tracker
// and followed until it ends or the game drops it, each step said in the
// sanity log and as a notice; KV_SANITY_DOORS holds the sanity meter at the
// door levels and KV_SANITY_SWEEP=N walks door after door, N a level.
// Game thread.
#pragma once

#include <cstdint>

struct Machine;

void sanity_driver_frame(Machine* m);
// "[sanity] frame %llu chapter %u room %u: %s" on the standard error stream.
void sanity_log(Machine* m, const char* format, ...) __attribute__((format(printf, 2, 3)));

// What the Mods page asks: an effect played at the next chance (keeping the
// game's rules or not), and the effect that is on ended.
void sanity_test_play(int32_t effect, bool ignore_rules);
void sanity_test_end();

// Forgets the switches read once and the driver's state (for tests).
void sanity_driver_reset();
