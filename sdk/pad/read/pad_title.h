// Title automation: after a restart from the launcher's Solo / Co-op page
// (KV_TITLE_RESUME "start" or "load"), A is pressed on the title's main menu
// for the row asked for; and the answer of the Solo / Co-op page that the
// title menu opened is turned into the A press of its row. Run by PADRead
// after the filters, before the write-back. Game thread.
#pragma once

#include <cstdint>

#include "sdk/pad/pad_hooks.h"

struct Machine;
struct PadCoopView;

inline constexpr uint32_t TITLE_MENU_STATE = 0x80309162;  // byte: 7 while the main menu is up
inline constexpr uint32_t TITLE_MENU_CURSOR = 0x80309140;

// `hold_cleared`: the game-menu page hold cleared the ports in this read.
void pad_title_automation(Machine* m, uint64_t frame, const PadCoopView& v, bool hold_cleared,
                          PadState& port0);
void pad_title_reset();

// What the title's A handler hook reads and clears: the row PADRead presses
// A for after a pick answer, and the row the program was started again for
// (KV_TITLE_RESUME, read by title_resume_action); -1 none.
int32_t pad_title_pressed_row();
void pad_title_clear_pressed_row();
int32_t pad_title_restart_row();
void pad_title_clear_restart_row();
// Reads KV_TITLE_RESUME once (its line names the row asked for).
void title_resume_action(uint64_t frame);
