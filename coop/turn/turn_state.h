// The turn's own records: the controller's working copies of a player's
// slice and its bytes, the hold snapshot, the room in play kept while
// something runs in player 2's room, the B presses kept for later, the
// sightings of the enemies, the cheats' saved values (the sanity
// tester's driver keeps its state in sanity_tester). Host memory of the co-op mode, transient (a quick-state
// load drops what would be stale). Game thread.
#pragma once

#include <cstdint>

#include "coop/coop_state.h"

// The game's guest words the turn reads (small-data offsets from r13, and
// fixed guest addresses).
inline constexpr int32_t SDATA_BUSY = -23344;
inline constexpr int32_t SDATA_WORDS_UP = -25960;
inline constexpr int32_t SDATA_CONTROL = -26524;
inline constexpr int32_t SDATA_PLAYER_OBJECT = -21492;
inline constexpr int32_t SDATA_PLAYER_ID = -21496;
inline constexpr int32_t SDATA_PLAYER_ID_B = -21488;
inline constexpr int32_t SDATA_PLAYER_OBJECT_B = -21484;
inline constexpr int32_t SDATA_CHANNELS[3] = {-23060, -23052, -23056};
inline constexpr int32_t SDATA_HOLD_A = -25696;  // also the scene word
inline constexpr int32_t SDATA_HOLD_B = -23040;
inline constexpr int32_t SDATA_FLAGS = -24048;  // bit 2 cleared while a hold is let go
inline constexpr int32_t SDATA_FOCUS_A = -23556;
inline constexpr int32_t SDATA_FOCUS_B = -23552;
inline constexpr int32_t SDATA_SCRIPT_WORD = -25940;
inline constexpr int32_t SDATA_ROOM_IN_PLAY = -23276;
inline constexpr int32_t SDATA_THREATS[2] = {-25008, -25004};
inline constexpr int32_t SDATA_GAME_MODE = -26240;
inline constexpr int32_t SDATA_GAME_MODE_B = -26188;

inline constexpr uint32_t GUEST_PAD_STEP = 0x8013E518;
inline constexpr uint32_t GUEST_CONTROLLER = 0x80045BC4;
inline constexpr uint32_t GUEST_CAMERA_STEP = 0x801EB9A0;
inline constexpr uint32_t GUEST_OBJECT_STEP = 0x800CBE7C;
inline constexpr uint32_t GUEST_ZONE_LOOKUP = 0x80123F70;
inline constexpr uint32_t GUEST_ZONE_SCAN = 0x80134A44;
inline constexpr uint32_t GUEST_SCRIPT_START = 0x801642D4;
inline constexpr uint32_t GUEST_EVENT_HANDLER = 0x80058DD8;
inline constexpr uint32_t GUEST_EVENT_SEND = 0x801F59B0;
inline constexpr uint32_t GUEST_SIGHTING = 0x8003B1C8;
inline constexpr uint32_t GUEST_PLAY_HOLD = 0x80199EA0;

inline constexpr uint32_t VIEW_WORDS = 0x803012E0;  // eye, target, then the rest of the view
inline constexpr uint32_t VIEW_FOV = 0x80301310;
inline constexpr uint32_t CHANNEL_HOLDS = 0x80588180;  // + 32 k, k = 0..18
inline constexpr uint32_t CHANNEL_BASES = 0x80588170;
inline constexpr uint32_t CHANNEL_COUNT = 19;
inline constexpr uint32_t CHANNEL_HOLD_LOOSE = 0x0FFFFFFE;
inline constexpr uint32_t CHANNEL_HOLD_OFF = 0x0FFFFFFF;
inline constexpr uint32_t SLOT_ACTIVE = 0x8058AFC0;
inline constexpr uint32_t SLOT_PREVIOUS = 0x8058AFC4;
inline constexpr uint32_t STAY_CONDITION = 0x8058AFFC;
inline constexpr uint32_t SCRIPT_TABLE = P2_SCRIPT_RECORD;
inline constexpr uint32_t PROMPT_LIST = 0x80335A38;
inline constexpr uint32_t PROMPT_LIST_SIZE = 196;

// What the hold words held before a hold was let go: the three channels'
// hold words (0 where the channel pointer is not usable), the busy word,
// r13-25696, r13-23040 and r13-24048.
struct TurnHoldSnapshot {
  uint32_t words[7];
};

// A B press of player 2's kept until what holds the game is over.
struct KeptPress {
  uint8_t kept;
  int32_t prompt;
  int32_t script;
  uint32_t stamp;  // room_request_count at keeping
  uint32_t waited;
  uint32_t off_prompt;
  uint32_t third;
};

// A kept press that went in through a door, watched in case the other
// player's door set its script back; slot 1 is player 2's.
struct DoorPressSlot {
  uint8_t noted;
  uint8_t busy_seen;
  int32_t prompt;
  int32_t script;
  uint32_t stamp;
  uint64_t frame;
  // The door note that a kept press in a door's window leaves.
  uint8_t note_set;
  uint32_t note_stamp;
  int32_t note_prompt;
};

// An enemy's last sighting of either player.
struct SightingRecord {
  uint32_t node;
  uint32_t id;
  uint32_t value;
  uint8_t p1_seen;
  uint8_t p2_seen;
};
inline constexpr uint32_t SIGHTING_COUNT = 32;

// The turn's own state besides CoopState.
struct TurnState {
  // The controller's working copies of a slice: the quiet copy (bytes 0
  // valid, 1 player 1's hold let go, 2 player 2's script held the game last
  // frame, 3 the in-screen copy to refresh), the scratch copy and the
  // in-screen copy (bytes 0 valid, 1 player 1's pad step runs).
  CoopPlayer quiet;
  CoopPlayer scratch;
  CoopPlayer in_screen;
  uint8_t took_over;
  uint8_t door_turn_now;  // player 1's turn through player 2's door, this frame and the last
  uint8_t door_turn_last;
  uint8_t stayer_seen;
  uint8_t take_from_quiet;
  uint64_t last_door_turn_frame;
  uint64_t once_mask;
  const char* gate_reason;
  uint64_t gate_frame;
  uint8_t turn_running;
  uint8_t camera_step_running;
  uint32_t p1_id_noted;  // the id of player 1's object as the turn began
  uint8_t first_turn_logged;
  uint32_t focus_noted;
  // Player 2's B presses.
  KeptPress kept;
  DoorPressSlot doors[2];
  // Player 2's events and the enemies' sightings.
  uint8_t sighting_reentry;
  uint8_t event_as_p2;
  uint8_t in_p2_event;
  uint8_t event_run;
  uint32_t fin_lines_left = 8;  // "[fin]" lines still to write
  uint8_t p2_prompt_list[PROMPT_LIST_SIZE];
  uint8_t window_input_main[816];  // what player 2's use left of the input, for the merge
  uint8_t window_input_focus[56];
  uint8_t prompt_list_made;
  uint8_t prompt_list_swapped;
  SightingRecord sightings[SIGHTING_COUNT];
  uint32_t sighting_counter;
  // The stay helpers' own.
  uint32_t zone_bits;
  uint8_t dials_inside;
  uint32_t dials_lines;
  uint64_t keep_line_frame;
  uint64_t stayer_hold_line_frame;
  uint8_t stayer_hold_line_written;
  uint32_t script_calls_left;  // the script-call trace's count
  uint32_t stream_lines;
  uint32_t anim_lines;
  // The cheats: All magick's saved block and flags, and the last states.
  uint8_t magick_on;
  uint8_t magick_saved_valid;
  uint8_t magick_saved[104];  // the 26 words the cheat writes
  uint8_t magick_flags_saved[14];
  uint8_t full_stats_on;
  // The sparkles: the effect found last and the next spawn frame, per player.
  uint32_t sparkle[2];
  uint64_t sparkle_next[2];
  uint8_t p2_magick_done;
  uint32_t copies_owner;
  uint8_t refused_closeup_logged;
  uint64_t look_menu_line_frame;
  uint8_t look_noted;  // player 1's look held on an earlier call
};

inline TurnState turn_state{};

// Everything at its start (the driver's and the switches' readings too).
// For a new run and for tests.
void turn_reset();
// After a quick-state load: what would be stale is dropped (the working
// copies, the kept presses, the cheat's saved values).
void turn_state_loaded();
