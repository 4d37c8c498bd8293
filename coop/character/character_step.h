// Player 2's character step: the hook on the game's per-character step makes
// the other characters choose between the two players as their target,
// notes where player 2's character stepped from and to, and (with
// KV_COOP_P2_STEP) runs player 2's own step inside player 2's state. Game
// thread.
#pragma once

#include <cstdint>

struct Machine;

// Where player 2's character stepped from and to, for their look step.
struct P2StepMove {
  uint32_t character;
  float start[3];
  float end[3];
  bool valid;
};
inline P2StepMove p2_step_move = {};

// Replace hook at the game's character step 0x80133434.
void coop_character_step(Machine* m);
void coop_character_step_reset();
