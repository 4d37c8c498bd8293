// Whom each enemy goes after while there are two players: an enemy of a
// room a player stands apart from drops a target outside its room or held,
// an enemy that saw one player sees the other when they come into its view,
// and while a door change holds the stayer every enemy takes the stayer.
// Asked by the characters' step; game thread.
#pragma once

#include <cstdint>

struct Machine;

inline constexpr uint32_t GUEST_SIGHTING_ANSWER = 0x80033874;

// The enemy (control block) in `room`, which is not both players' room; the
// current player's object.
void coop_enemy_health_apart(Machine* m, uint32_t enemy, uint32_t room, uint32_t current);
// An enemy of the players' room with a sighting record of one of them.
void coop_enemy_sighting(Machine* m, uint32_t node, uint32_t enemy, const uint32_t objects[2],
                         const uint32_t controls[2], uint32_t behaviour);
float guest_vec3_distance(Machine* m, uint32_t a, uint32_t b);
// The player (0 or 1) every enemy takes while a door change holds; -1 none.
int32_t split_target_mover(Machine* m);
// The change-hold keeps the stayer standing.
bool split_door_holds(Machine* m);

void enemy_targets_reset();
