// Player 2's held behaviour (being seized, breaking free) run as player 2's
// own, with their state and prompt list in, and one player's busy set kept
// from letting go of the other. Game thread, inside hooks.
#pragma once

#include <cstdint>

struct Machine;

inline constexpr uint32_t GUEST_HELD_BEHAVIOUR = 0x80060EC8;

// Replace hook on the held behaviour (r3 the held character, r4 its state,
// r5 the event record {event, sender id}).
void coop_grab_events(Machine* m);

void grab_events_reset();
