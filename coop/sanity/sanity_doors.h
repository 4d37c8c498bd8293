// Random sanity effects at doors, in single play: with the `mod_insanity`
// setting at 1 each door rolls a chance that grows as the sanity falls; with
// the tester's door effects on every known door brings one, the sanity held
// at the tester's level, the level stepping up as each level's effects have
// played. The door hook decides and starts the effect; the arrival hook
// starts the effects that begin on arriving. Both do nothing while co-op is
// on. The random numbers are feature_random's. Game thread.
#pragma once

#include <cstdint>

struct Machine;

// Notify, the game's door passage (r3 the room the door leads to).
void sanity_door_roll(Machine* m);
// Replace, the game's arrival check (r3 the effect looked at, r4 the room,
// r5 and r6 passed on).
void sanity_door_arrival(Machine* m);

// Whether the door rules know a door from the room in play to `to`.
bool sanity_door_known(Machine* m, int32_t to);
// A door effect for the door to `to` at band `band`; 0 none.
int32_t sanity_door_pick(Machine* m, int32_t to, int32_t band);
// The effect asked of the game's tracker (event 83); whether it took it.
bool sanity_effect_start(Machine* m, int32_t effect, bool ignore);
