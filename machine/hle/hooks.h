// The hook layer's public face: the table through which host code takes over
// guest functions (one HookSlot per word of the game's code range), the
// install-time switches, the flags a replace hook finishes with, the
// installer that fills everything once at start-up and the dispatcher the
// run loop calls before every block. (The 'HLE ' quick-state block holds only
// the SDK emulation's state and is the SDK's: sdk/hle_state.h.)
//
// Filled by hle_install on the start-up thread before the game thread runs;
// afterwards everything here is read (and the flags written) on the game
// thread only, so nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/cpu/machine.h"

// A host function that runs instead of (replace) or before (notify) a guest
// function. Arguments come from r3.. and f1.., the result goes to r3 or f1.
using HookFn = void (*)(Machine* m);

struct HookSlot {
  HookFn replace;
  HookFn notify;
};

inline constexpr uint32_t HOOK_RANGE_BEGIN = 0x80003000;
inline constexpr uint32_t HOOK_RANGE_END = 0x80240000;  // exclusive
inline constexpr uint32_t HOOK_SLOT_COUNT = (HOOK_RANGE_END - HOOK_RANGE_BEGIN) / 4;
static_assert(HOOK_SLOT_COUNT == 0x8F400);

extern HookSlot hook_slots[HOOK_SLOT_COUNT];
// 1 where the dispatcher must see the word (a hook or a traced address),
// built at the end of the install.
extern uint8_t hooked_words[HOOK_SLOT_COUNT];

// The slot of a word-aligned address inside the code range, else null. Every
// writer and reader of the table goes through this test.
inline HookSlot* hook_slot_of(uint32_t address) {
  uint32_t offset = address - HOOK_RANGE_BEGIN;
  if (offset >= HOOK_RANGE_END - HOOK_RANGE_BEGIN || (address & 3) != 0) return nullptr;
  return &hook_slots[offset >> 2];
}

// Placement for every installer except the SDK tables: writes the field only
// when the slot exists and the field is null. False when not placed.
bool hook_place_replace(uint32_t address, HookFn fn);
bool hook_place_notify(uint32_t address, HookFn fn);
// The same, but only when both fields of the slot are null.
bool hook_place_replace_both_free(uint32_t address, HookFn fn);
bool hook_place_notify_both_free(uint32_t address, HookFn fn);

// How a replace hook tells the dispatcher to finish. Cleared just before each
// replace call, also by the nested dispatches of a guest_call the hook makes,
// so a hook sets them after its last guest call.
struct HookFlags {
  uint8_t run_guest;   // the guest function runs after all (notify first)
  uint8_t coop_guard;  // the co-op mode's
  uint8_t pc_set;      // the hook set the PC itself; no return to LR
};
extern HookFlags hook_flags;

inline constexpr uint32_t TRACE_FN_MAX = 16;

// Install-time switches, read once by hle_install and kept for the run.
struct HleSwitches {
  bool hle_log;     // KV_HLE_LOG
  bool dvd_log;     // KV_DVD_LOG or KV_HLE_LOG
  bool skip_intro;  // KV_SKIP_INTRO
  bool audio_log;
  bool gfx_log;
  bool movie_log;
  bool movie_cadence_log;
  bool card_log;
  bool auto_input;
  bool mash_to_gameplay;
  bool auto_skip_card_prompt;
  bool gx_hle;  // KV_GX_HLE beginning with "1"
  bool no_mem_hle;
  bool no_xfb_sync;
  bool store_watch;
  bool no_fastmem;
  bool no_chain;
  uint32_t max_array_verts;  // 0: the SDK emulation's own default
  uint64_t auto_input_once;  // frame of the one-shot A press; 0 none
  uint32_t trace_count;
  uint32_t trace_addresses[TRACE_FN_MAX];
  uint32_t call_profile_address;  // 0: no profile
  uint32_t vi_flush_address;
};
extern HleSwitches hle_switches;

// One scripted pad event: the buttons are ORed into the pad for every frame
// in [from_frame, to_frame); non-zero stick and analog values are taken.
struct InputScriptEvent {
  uint64_t from_frame;
  uint64_t to_frame;
  uint16_t buttons;
  int8_t stick_x;
  int8_t stick_y;
  uint8_t analog_a;
  uint8_t zero[3];
};
static_assert(sizeof(InputScriptEvent) == 24);
static_assert(offsetof(InputScriptEvent, to_frame) == 8);
static_assert(offsetof(InputScriptEvent, buttons) == 16);
static_assert(offsetof(InputScriptEvent, stick_x) == 18);
static_assert(offsetof(InputScriptEvent, stick_y) == 19);
static_assert(offsetof(InputScriptEvent, analog_a) == 20);

inline constexpr uint32_t INPUT_SCRIPT_MAX_EVENTS = 256;
inline constexpr uint16_t PAD_BUTTON_A = 0x0100;
extern InputScriptEvent input_script_events[INPUT_SCRIPT_MAX_EVENTS];
extern uint32_t input_script_event_count;

// Parses an input script ("from,to,buttons[,x,y,analog];...") into the table;
// prints the "[input] script" summary. Null or empty clears the table.
void input_script_parse(const char* text);

// The whole installation; once, before the game thread starts.
void hle_install(Machine* m);

// The Machine's dispatch hook. True when host code consumed `pc`.
bool hle_dispatch(Machine* m, uint32_t pc);

// Sentinels: return addresses at which no code exists; the dispatcher runs
// the armed continuation when a guest routine returns to one.
inline constexpr uint32_t INJECT_RESUME = 0x7FFF0000;
inline constexpr uint32_t GX_DL_RESUME = 0x7FFF0010;
inline constexpr uint32_t GX_BEGIN_RESUME = 0x7FFF0020;
inline constexpr uint32_t BOOK_RELOAD_RESUME = 0x7FFF0030;
inline constexpr uint32_t CHAR_FILE_RESUME = 0x7FFF0040;
inline constexpr uint32_t BODY_LOAD_RESUME = 0x7FFF0050;
inline constexpr uint32_t ACTOR_TEST_RESUME = 0x7FFF0060;
inline constexpr uint32_t FORM_MOVES_RESUME = 0x7FFF0064;
inline constexpr uint32_t P2_SCRIPT_RESUME = 0x7FFF0070;

// A guest frame: one 60 Hz field of the time base.
inline constexpr uint64_t TB_TICKS_PER_FRAME = 675000;

// The dispatcher's lazily read switches (KV_TRACE_FROM, KV_TRACE_CHAIN,
// KV_DL_CHECK, KV_PROBE_WORD), its chain table, call profile and null-call
// count are kept for the run; this forgets them. For tests.
void hle_dispatch_reset();

// The KV_DL_CHECK walker: 1 when the display list of `size` bytes at
// `address` reaches a draw command past its register loads and no-ops.
uint32_t hle_display_list_first_draw(Machine* m, uint32_t address, uint32_t size);
