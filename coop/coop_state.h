// The co-op mode's records that the dispatcher's continuations read and
// write: the starters of player 2's guest routines (character file, body
// loads, test actor, script) fill them and put a sentinel into LR; the
// continuation at that sentinel finishes the work when the routine returns.
// Game thread only.
//
// Until the co-op core exists nothing arms them; the layouts hold what the
// continuations need.
#pragma once

#include <cstdint>

#include "machine/cpu/saved_cpu.h"

// The CPU state a routine run for player 2 saves and gets back; restoring it
// also sets the PC to `resume_pc`.
struct CoopSavedCpu : SavedCpuRegisters {
  uint32_t resume_pc;
};

struct CharFileLoad {
  uint8_t pending;  // 1 while the loader runs for player 2
  int32_t character;
  CoopSavedCpu saved;
};

// The small-data words the body loads borrow (offsets from r13).
inline constexpr int32_t BODY_LOAD_WORD_A = -23736;
inline constexpr int32_t BODY_LOAD_WORD_B = -23656;

struct BodyLoadChain {
  uint32_t state;  // 0 unarmed, 1 after the level load, 2 after a body pack load
  uint32_t return_address;
  uint32_t saved_r3;  // the loaded level data
  uint32_t saved_word_a;
  uint32_t saved_word_b;
  uint32_t body_index;
  uint32_t player_index;
  uint32_t destination;  // guest area the body is copied to
};

struct ActorTest {
  uint32_t return_address;  // 0: unarmed
  uint32_t keep_bits;       // KV_PLAYER_KEEP: bit 0 the kind, bit 1 the model
  int16_t kind_to_keep;
};

// The game's current-player small-data words while player 2 is swapped in.
struct CoopPlayerGlobals {
  uint32_t words[10];
};

inline constexpr uint32_t P2_SCRIPT_RECORD = 0x805CAA40;
inline constexpr uint32_t P2_SCRIPT_RECORD_SIZE = 80;

struct P2ScriptRun {
  uint8_t running;
  uint8_t ended_itself;
  uint8_t as_use;
  uint8_t keep_screen;
  uint8_t stopped;
  uint8_t keep_looks;
  uint8_t use_pending;
  uint8_t slots_changed;
  uint32_t script;
  uint32_t zones_room;  // 0: none
  uint32_t busy_before;
  uint32_t scene_count;
  CoopPlayerGlobals saved_globals;
  uint32_t saved_slots[3];  // r13 - 23276, 0x8058AFC0, 0x8058AFC4
  uint8_t record_p1[P2_SCRIPT_RECORD_SIZE];
  uint8_t record_p2[P2_SCRIPT_RECORD_SIZE];
  CoopSavedCpu saved;
};

// The log-once bits of CoopState.
inline constexpr uint32_t COOP_LOGGED_STAYER_USE = 0x1;

// The fields of the co-op mode's host state that the continuations touch.
struct CoopState {
  uint32_t scene_count;
  uint32_t pending_use_scripts[8];
  uint8_t screen_flag;
  uint8_t stay_mode;
  uint8_t change_hold_ticket;  // 0 none, 1 or 2 the mover
  uint8_t close_up_hold;       // set by coop_play_hold
  uint8_t scene_started_flag;  // set by a script's start for its scene
  uint32_t logged_once;
  int16_t actor_pointer_offset;  // found by the co-op installer; 0 unknown
  int16_t chapter_character;     // noted by chapter_load_watch
};

inline CharFileLoad char_file_load = {};
inline BodyLoadChain body_load_chain = {};
inline ActorTest actor_test = {};
inline P2ScriptRun p2_script_run = {};
inline CoopState coop_state = {};
