// The routing's steps that stand apart from its order (frame_trace.cpp):
// player 2's pad, the cutscene's notes and restore, player 1's kept B and
// their presses through player 2's door. Private to coop/frame/. Game
// thread.
#pragma once

#include <cstdint>

struct Machine;
struct PadState;

// Player 2's pad for this frame.
PadState frame_p2_pad(Machine* m);
// A cutscene took the screen from player 2: what its end gives back.
void frame_cutscene_note(Machine* m);
// Player 1's position block noted in ordinary play, and written back (all
// but bytes 12 to 43) after a cutscene.
void frame_p1_block_note(Machine* m);
void frame_p1_block_put_back(Machine* m);
// The lent camera set, its two words and player 1's prompt list as the
// cutscene's end found them, put back when the restore is over.
void frame_cutscene_cameras_put_back(Machine* m);
// Step 17: player 1's B kept for their first prompt while something of
// player 2's holds the game, given when the prompt is back for 10 frames;
// in stay mode their B or Start through player 2's door. `pad` is the pad
// the game receives; `new_b` and `new_start` new presses of player 1's.
void frame_p1_kept_b(Machine* m, PadState& pad, bool new_b, bool new_start);
// Forgets the switches read once (for tests).
void trace_steps_reset();
