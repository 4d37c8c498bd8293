// The presses PADRead makes for unattended runs on port 0: the scripted and
// one-shot A, the card prompt, the input script and the mashing, and the
// passing over of the game's memory-card screen. Game thread.
#pragma once

#include <cstdint>

#include "sdk/pad/pad_hooks.h"

struct Machine;

inline constexpr uint32_t GAME_STATE_WORD = 0x8061F234;
inline constexpr uint32_t CARD_SCREEN_WORD = 0x8061FE28;
inline constexpr uint32_t CARD_SCREEN_HANDLER = 0x80607790;

// One automatic press on port 0: the buttons, full analog pressure for A and
// B, and the port connected.
void pad_auto_press(PadState& p, uint16_t buttons);

// After the read: the fixed presses, then the input script (KV_AUTO_INPUT,
// KV_AUTO_INPUT_ONCE, KV_AUTO_SKIP_CARD_PROMPT, KV_INPUT_SCRIPT,
// KV_MASH_TO_GAMEPLAY as the installer read them).
void pad_auto_input(Machine* m, uint64_t frame, PadState states[4]);
// KV_SKIP_INTRO is on and the opening not over yet.
bool pad_skip_intro_running();
// The skip armed again counts its time from the next read, not from the
// first read of an earlier skip.
void pad_skip_intro_restart();
// A restart for the title state waits for it: the pads read as released.
bool pad_title_state_wait();
// After the filters: B or A on the memory-card screen, and A on the screen
// after Jump to Game (`jump_frame`, 0 none).
void pad_card_pass_over(Machine* m, uint64_t frame, uint64_t jump_frame, PadState& port0);
void pad_auto_input_reset();
