// The per-frame update's and the routing's own records: the screen owner
// and its counters, the hand-over's masks, the cutscene restore, the kept
// presses of player 1, the traces' last values, the test triggers' counts
// and the sound hooks' re-entry flags. Host memory of the co-op mode; a
// quick-state load drops what would be stale. Game thread.
#pragma once

#include <cstdint>

#include "coop/turn/turn_state.h"

// The buttons the routing reads (the SDK's pad bits).
inline constexpr uint16_t BUTTON_A = 0x0100;
inline constexpr uint16_t BUTTON_B = 0x0200;
inline constexpr uint16_t BUTTON_START = 0x1000;

// The guest words the update and the routing read beside turn_state.h's.
inline constexpr int32_t SDATA_CHARACTER_TABLE = -26452;
inline constexpr int32_t SDATA_MODEL_TABLE = -23680;
inline constexpr int32_t SDATA_SAVE_KIND = -24244;
inline constexpr int32_t SDATA_PROMPT_HOLDER = -24036;
inline constexpr int32_t SDATA_PROMPT_ELEMENT = -24032;
inline constexpr int32_t SDATA_HALF_WIDTH = -24660;
inline constexpr int32_t SDATA_CAMERA_COUNT = -21700;
inline constexpr int32_t SDATA_CAMERA_INDEX = -26864;
inline constexpr int32_t SDATA_DOOR_FADE = -21784;
inline constexpr int32_t SDATA_SCRIPT_OWNER = -21496;
inline constexpr int32_t SDATA_SCRIPT_ID = -23228;  // signed halfword
inline constexpr int32_t SDATA_TOME_MUSIC = -26508;
inline constexpr uint32_t GUEST_CHARACTER_MODEL_WORD = 0x80582764;  // halfword
inline constexpr uint32_t GUEST_SHARED_PAD_WORD = 0x805880D0;
inline constexpr uint32_t GUEST_INPUT_MODE = 0x80323AEB;  // byte
inline constexpr uint32_t GUEST_GAME_MODE_WORD = 0x80307178;
inline constexpr uint32_t GUEST_P1_PROMPT = 0x80335AE8;
inline constexpr uint32_t GUEST_P1_PROMPT_SCRIPT = 0x80335AEC;
inline constexpr uint32_t GUEST_P1_PROMPT_KIND = 0x80335AE4;
inline constexpr uint32_t GUEST_CAMERA_EYE = 0x803012E0;
inline constexpr uint32_t GUEST_ENTER_ROOM = 0x801F64C8;
inline constexpr uint32_t GUEST_STATE_SET = 0x801F64A0;
inline constexpr uint32_t GUEST_STATE_STEP = 0x801F6488;
inline constexpr uint32_t GUEST_HOLD_BIT = 0x801F6828;
inline constexpr uint32_t GUEST_ELEMENT_MAKE = 0x801DB374;
inline constexpr uint32_t GUEST_ELEMENT_CLOSE = 0x801DA4D8;
inline constexpr uint32_t GUEST_ELEMENT_STYLE = 0x80252D68;
inline constexpr uint32_t GUEST_SUBTITLE = 0x80308DFC;
inline constexpr uint32_t GUEST_TEXT_LINES = 0x805F87D0;
inline constexpr uint32_t TEXT_LINE_STRIDE = 1632;
inline constexpr uint32_t TEXT_LINE_COUNT = 10;

// What the kept B of player 1 waits for, besides the turn's record.
struct KeptPressWatch {
  uint32_t shown;  // frames its prompt has been on show again
};

struct FrameState {
  // The screen owner: -1 nobody, 0 player 1, 1 player 2.
  int32_t owner = -1;
  // The update's own.
  int32_t mode_last = -1;
  uint8_t mode_seen = 0;
  uint64_t own_body_logged[4] = {};  // models 0 to 255 said "the game's own body"
  uint8_t use_b_last = 0;
  uint32_t in_play_calls = 0;      // in-play calls with player 2 (KV_COOP_SWAP_AT)
  uint32_t listed_calls = 0;       // in-play calls with player 1 listed (KV_COOP_DUMP, KV_COOP_SNAP)
  uint32_t snaps_written = 0;      // KV_COOP_SNAP's files
  uint32_t snaps_written_ram = 0;  // KV_COOP_SNAP_DIR's
  uint8_t coop_off_done = 0;
  uint8_t p1_character_done = 0;
  uint8_t quick_set_done = 0;
  uint8_t rune_done = 0;
  uint8_t p2_put_done = 0;
  uint8_t wpn_done[4] = {};
  // The routing's counters and masks.
  uint16_t held_mask = 0;  // the owner's buttons held at the hand-over, until released
  uint8_t world_pad = 0;   // player 2's close-up behind player 1's Tome: the world's pad is theirs
  uint8_t world_pad_logged = 0;
  uint32_t world_pad_idle = 0;
  uint16_t world_pad_mask = 0;
  uint16_t tome_held = 0;  // player 1's presses on the Tome side, given to the world's side
  uint32_t start_countdown = 0;
  uint32_t quick_spell_countdown = 0;
  uint32_t linger = 0;
  uint32_t kept_b_countdown = 0;
  uint8_t cast_from_wait = 0;  // the cast close-up flag was set by the wait
  uint8_t closeup_wanted = 0;
  uint8_t sharing_last = 0;            // the Tome was shared at the last frame
  uint8_t behind_ended = 0;            // player 2's close-up behind player 1's Tome has ended
  uint8_t tome_closed_in_closeup = 0;  // player 1's shared Tome closed in player 2's close-up
  uint32_t side_word[2] = {};          // 0x805880D0 for the Tome side and the world side
  uint8_t side_valid[2] = {};
  int32_t last_side = -1;
  uint16_t p2_buttons_last = 0;
  uint16_t p1_buttons_last = 0;
  uint8_t p2_start_taken = 0;
  uint8_t p1_b_waits = 0;  // a B of player 1's waited for player 2's close-up
  uint16_t screen_pad_traced = 0xFFFF;
  // The cutscene restore.
  uint8_t p1_block[60] = {};
  uint32_t p1_block_pointer = 0;  // 0: nothing noted
  uint32_t p1_floor = 0;
  uint8_t cutscene_over = 0;
  uint8_t cutscene_lent = 0;
  uint32_t restore_counter = 0;
  int32_t held_script = -1;  // the script a cutscene took from player 2
  uint32_t held_script_frames = 0;
  uint8_t entry_cleared = 0;
  uint32_t held_entries[11][2] = {};
  // The prompt element moved in player 2's screen.
  uint32_t prompt_fix_element = 0;
  int16_t prompt_fix_x = 0;
  uint8_t prompt_fix_on = 0;
  // Player 1's kept B (the turn's record with its shown count).
  KeptPress p1_kept{};
  KeptPressWatch p1_kept_watch{};
  // The traces' last values.
  uint32_t traced_sdata[3] = {};
  uint32_t traced_spell[3] = {};
  uint8_t traced_valid = 0;
  uint64_t room_move_frame = 0;  // 0 none
  int32_t last_p1_room = -1;
  // The sound hooks' re-entry flags and counts.
  uint8_t in_move_sound = 0;
  uint8_t in_fade = 0;
  uint8_t in_stream_drop = 0;
  uint8_t in_gain = 0;
  uint32_t gain_calls = 0;
  // The placement's and the subtitles' once-lines.
  int32_t stay_logged_room = -2;
  uint32_t copy_note_line = 0xFFFFFFFF;     // the line a "not made" reason was said for
  uint32_t copy_blocked_line = 0xFFFFFFFF;  // the line no copy is made for any more
  uint32_t free_note_line = 0xFFFFFFFF;
  uint8_t line_ended_said = 1;
  uint8_t deep_log_done = 0;
};

inline FrameState frame_state{};

// Everything at its start (the switches read once too). For tests.
void coop_frame_reset();
// After a quick-state load: the owner, its counters and what was noted of
// the old game are dropped.
void coop_frame_state_loaded();
