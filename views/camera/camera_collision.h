// The orbit cameras' wall test: a segment asked of the game's own collision
// code through three bounded guest calls, on the game thread. A routine that
// does not finish within its block budget makes the test stand down for 300
// frames, during which every test answers "clear".
#pragma once

#include <cstdint>

struct Machine;

// True with the hit point in `hit` when the segment from `from` to `to`,
// swept with `radius`, is blocked for the character `object`; false when it
// is clear or the test cannot run (a bad object, a coordinate that is not
// finite or beyond 1000000, a span over 20000 on an axis, a radius that is
// negative or 1000 or more, or the back-off).
bool camera_collision_test(Machine* m, uint32_t object, const float from[3], const float to[3], float radius,
                           float hit[3]);
// The form the camera updates call (CameraState::collision_test): the test
// for the player's character object.
bool camera_collision_wrapper(Machine* m, const float from[3], const float to[3], float radius, float hit[3]);
// A guest call with a budget of 200000 blocks; on failure it sets the
// back-off and says so.
bool camera_guest_call_or_back_off(Machine* m, uint32_t routine, const uint32_t* args, int count, double f1,
                                   uint32_t* out);

// One switch per game collision routine (0x80123F70, 0x801388CC,
// 0x80130684), set by the installer when it found them.
inline uint8_t camera_collision_routines[3] = {};
