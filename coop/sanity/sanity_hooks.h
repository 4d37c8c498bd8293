// The hooks on the game's sanity-effect code, placed by the feature
// installer when the game's effect code is found: the rule check that lets
// the host's effect through, the switch that stops the game's own random
// effects, and the notes that follow each effect from waiting to running
// with the sounds and streams it starts. Each does nothing while co-op is
// on, except that the stream hook always keeps its ring of the last 16
// streams. Game thread.
#pragma once

#include <cstdint>

struct Machine;

// Replace, the game's rule check (r3 effect, r4 mode).
void sanity_test_answer(Machine* m);
// Replace, the game's random-effects routine: none while `mod_insanity` is 2.
void sanity_mod_gate(Machine* m);
// Notify: an effect begins waiting (r3 tracker data, r4 effect record).
void sanity_wait_log(Machine* m);
// Notify: the effect under way begins running.
void sanity_run_log(Machine* m);
// Notify: a sound (r3) or a stream (r3) starts.
void sanity_sound_log(Machine* m);
void sanity_stream_log(Machine* m);

// The streams noted last, newest first: up to 16 {stream, room in play}.
uint32_t sanity_recent_streams(uint32_t (*out)[2], uint32_t most);
