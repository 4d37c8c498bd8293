// The finishing close-up per player. The game runs a finish's close-up as a
// chain of state routines driven by three small-data words and its one
// camera set: a finish of player 2's runs with player 2's own three words
// and the finisher's camera set. Game thread, inside hooks.
#pragma once

#include <cstdint>
#include <span>

#include "coop/install/install_table.h"

struct Machine;

inline constexpr int32_t SDATA_FINISH_COUNTDOWN = -30420;
inline constexpr int32_t SDATA_FINISH_CAMERA = -25580;
inline constexpr int32_t SDATA_FINISH_NEXT = -25584;
inline constexpr uint32_t GUEST_CLOSEUP_STATE_30 = 0x80051F0C;
inline constexpr uint32_t GUEST_CLOSEUP_STATE_74 = 0x80052384;
inline constexpr uint32_t GUEST_CLOSEUP_STATE_84 = 0x80054E70;
inline constexpr uint32_t GUEST_FINISH_CLEAR = 0x80021648;
// The camera sets the switch takes (as the turn names them).
inline constexpr int32_t CAMERA_SET_P2 = 1;
inline constexpr int32_t CAMERA_SET_P1 = 2;

// Player 2's own finish words: countdown, finish camera on, next of three.
struct FinishWords {
  int32_t countdown;
  int32_t camera;
  int32_t next;
};

// KV_FIN_TRACE read once: 0 unset, 2 for a number of 2 or more, else 1.
int fin_trace_level();
// Nothing more is traced yet than the close-up's own lines.
void fin_trace_install(Machine* m);
// Places the close-up's state hooks and the clear notify, each where its
// first word is the game's and its slot is free.
void finish_closeup_install(Machine* m);
// The first words the close-up's installer checks.
std::span<const WordCheck> finish_closeup_checks();
// Replace hook on the close-up's states "30", "74" and "84" (r3 the
// finisher, r4 the event record).
void coop_finish_closeup_state(Machine* m);
// Notify where the game clears its finish camera words: player 2's too.
void coop_finish_words_clear(Machine* m);

FinishWords& coop_p2_finish_words();
void finish_closeup_reset();
