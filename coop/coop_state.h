// The co-op mode's records that the dispatcher's continuations read and
// write: the starters of player 2's guest routines (character file, body
// loads, test actor, script) fill them and put a sentinel into LR; the
// continuation at that sentinel finishes the work when the routine returns.
// Game thread only.
//
// Until the co-op core exists nothing arms them; the layouts hold what the
// continuations need.
#pragma once

#include <cstddef>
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

// The room in play and the two room-slot words, kept while something runs
// with player 2's room in play.
struct RoomInPlay {
  uint32_t room;           // r13-23276
  uint32_t active_slot;    // 0x8058AFC0
  uint32_t previous_slot;  // 0x8058AFC4
};
static_assert(sizeof(RoomInPlay) == 12);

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
  uint32_t room_request_count;
  CoopPlayerGlobals saved_globals;
  RoomInPlay saved_room;
  uint8_t record_p1[P2_SCRIPT_RECORD_SIZE];
  uint8_t record_p2[P2_SCRIPT_RECORD_SIZE];
  CoopSavedCpu saved;
};

// The log-once bits of CoopState.
inline constexpr uint32_t COOP_LOGGED_STAYER_USE = 0x1;

// One player's slice of the game's state, swapped in and out of guest memory
// at every turn: guest bytes copied unchanged (big-endian), then four flag
// bytes (byte 0: the record holds a slice; bytes 1-3 the turn controller's).
inline constexpr uint32_t COOP_PLAYER_SLICE_SIZE = 1916;
struct CoopPlayer {
  uint8_t slice[COOP_PLAYER_SLICE_SIZE];
  uint8_t flags[4];
};
static_assert(sizeof(CoopPlayer) == 1920);
static_assert(offsetof(CoopPlayer, flags) == 1916);

// Where each piece of the slice lives in the record.
inline constexpr uint32_t SLICE_MAIN = 0;            // 816 bytes from 0x805880A0
inline constexpr uint32_t SLICE_SECOND = 816;        // 768 bytes from 0x805D7900
inline constexpr uint32_t SLICE_POINTED = 1584;      // 208 bytes behind the word at 0x805881BC
inline constexpr uint32_t SLICE_SDATA_48 = 1792;     // r13-25680, 48 bytes
inline constexpr uint32_t SLICE_SDATA_56 = 1840;     // r13-23604, 56 bytes
inline constexpr uint32_t SLICE_WORDS = 1896;        // five small-data words
inline constexpr uint32_t SLICE_POINTER_WORD = 284;  // 0x805881BC inside the main block

// One player's copy of a thing made for player 2; free when `copy_node` is 0.
struct CoopCopyEntry {
  uint32_t thing_id;
  uint32_t copy_node;
  uint32_t copy_id;
};
static_assert(sizeof(CoopCopyEntry) == 12);
inline constexpr uint32_t COOP_COPY_COUNT = 32;
// The quick-state block has room for this many whole entries.
inline constexpr uint32_t COOP_COPIES_KEPT = 21;

// A move-set slot's bookkeeping; `loaded_character` -2 asks for the set again.
struct MoveSetSlot {
  int32_t character;
  int32_t part;
  uint32_t header;
  uint32_t entries;
  int32_t loaded_character;
};
static_assert(sizeof(MoveSetSlot) == 20);
static_assert(offsetof(MoveSetSlot, loaded_character) == 16);
// Slots 0 and 1 player 2's, 2 and 3 player 1's, 4 unused, 5 a form's held pose, 6 the
// finishing moves, 7 and 8 player 1's weapon moves.
inline constexpr uint32_t MOVE_SET_SLOT_COUNT = 9;

// A record's breath, kept beside it rather than in the slice.
struct BreathEntry {
  const CoopPlayer* record;  // null: free
  float breath;
  uint32_t second_word;
};
inline constexpr uint32_t BREATH_ENTRY_COUNT = 8;
inline constexpr float BREATH_DEFAULT = 190.0f;

// One player's half of the Tome trip's record.
struct TomeTripPlayer {
  uint8_t in_trip_room;
  uint8_t kept_in_trip_room;
  uint8_t zero[2];
  uint32_t way_back_room;
  uint8_t zero2[32];
  uint32_t way_back_camera;
};
static_assert(sizeof(TomeTripPlayer) == 44);
static_assert(offsetof(TomeTripPlayer, way_back_camera) == 40);

// The Tome trip's record, carried whole by the "COTT" block (host order).
struct TomeTripState {
  uint32_t state;  // 0 none, 1 begun, 2 brought, 3 way back kept, 4-6 way back under way
  uint32_t starter;
  uint32_t change_count;
  uint32_t zero0;
  uint64_t first_step_frame;
  uint64_t way_back_kept_frame;
  uint64_t way_back_began_frame;
  TomeTripPlayer players[2];
  uint32_t ticket[8];  // r3..r10 of the game's ticket write
  uint32_t ticket_stack[3];
  uint32_t way_back_room;
  uint32_t script;
  uint32_t return_address;
  uint32_t player_a;
  uint32_t player_b;
  uint8_t a_own_place;
  uint8_t b_own_place;
  uint8_t no_record;
  uint8_t slot0_lent;
  uint32_t slot0_word_before;
  uint16_t slot0_half_before;
  uint8_t slot0_word_lent[4];  // not aligned
  uint16_t slot0_half_lent;
  uint32_t change_back_player;
  uint32_t change_back_room;
  uint8_t to_noted_place;
  uint8_t zero1[3];
  float noted_place[3];
  float noted_heading;
  uint32_t noted_heading_words[4];
  uint8_t change_back_ran;
  uint8_t change_back_placed;
  uint8_t reserved;
  uint8_t fell_back;
  uint8_t wait_warned;
  uint8_t zero2[7];
  uint64_t wait_began_frame;
  uint64_t step_stamp;  // transient
  uint8_t step_flag;    // transient
  uint8_t bring_logged;
  uint8_t zero3[2];
  uint32_t noted_room;
  uint8_t slot_change_flag;
  uint8_t zero4[3];
  uint32_t trip_room;
};
static_assert(sizeof(TomeTripState) == 296);
static_assert(offsetof(TomeTripState, first_step_frame) == 16);
static_assert(offsetof(TomeTripState, players) == 40);
static_assert(offsetof(TomeTripState, ticket) == 128);
static_assert(offsetof(TomeTripState, ticket_stack) == 160);
static_assert(offsetof(TomeTripState, way_back_room) == 172);
static_assert(offsetof(TomeTripState, player_a) == 184);
static_assert(offsetof(TomeTripState, a_own_place) == 192);
static_assert(offsetof(TomeTripState, slot0_word_before) == 196);
static_assert(offsetof(TomeTripState, slot0_half_before) == 200);
static_assert(offsetof(TomeTripState, slot0_word_lent) == 202);
static_assert(offsetof(TomeTripState, slot0_half_lent) == 206);
static_assert(offsetof(TomeTripState, change_back_player) == 208);
static_assert(offsetof(TomeTripState, to_noted_place) == 216);
static_assert(offsetof(TomeTripState, noted_place) == 220);
static_assert(offsetof(TomeTripState, noted_heading) == 232);
static_assert(offsetof(TomeTripState, noted_heading_words) == 236);
static_assert(offsetof(TomeTripState, change_back_ran) == 252);
static_assert(offsetof(TomeTripState, fell_back) == 255);
static_assert(offsetof(TomeTripState, wait_warned) == 256);
static_assert(offsetof(TomeTripState, wait_began_frame) == 264);
static_assert(offsetof(TomeTripState, step_stamp) == 272);
static_assert(offsetof(TomeTripState, step_flag) == 280);
static_assert(offsetof(TomeTripState, noted_room) == 284);
static_assert(offsetof(TomeTripState, slot_change_flag) == 288);
static_assert(offsetof(TomeTripState, trip_room) == 292);

struct CoopCamera {
  uint64_t stamp;  // 0: none
  float eye[3];
  float target[3];
  float up[3];  // the close-up camera's only
  float fov_ratio;
};

// What the stay bookkeeping notes of the game's camera choices: set by the
// room changes and the zone look, read and cleared by the views' camera
// choice hook, which counts the choices it lets stand.
struct CameraChoiceNotes {
  uint8_t zone_chose_pending;     // player 2's zone asked for their camera
  uint8_t cut_request;            // player 2's first own camera after another room's is a cut
  uint8_t camera_taken;           // the room change as player 2's chose their camera
  uint8_t p1_first_look_pending;  // player 1's first look in a room waits for its camera
  uint8_t p2_look_holds;          // player 2's look holds the game's camera
  uint8_t p2_change_as_theirs;    // the room change under way is player 2's
  int32_t p1_came_into_room;      // player 1 came into this room (player 2's) ...
  int32_t p1_came_change;         // ... in this change; -1 none
  int32_t came_in_said_change;    // the change whose "came into" line was printed; -1 none
  uint32_t choice_count;
};

// A B press or a way out kept in a door's window, with the mark and the
// values noted when it was taken.
struct WindowKept {
  uint8_t b_active;
  uint8_t b_marked;
  uint8_t way_out_kept;
  uint8_t way_out_marked;
  int32_t b_prompt;
  uint32_t b_word;
  int32_t b_script;
  int32_t noted_prompt;
  uint32_t noted_word;
  uint32_t way_out_id;
  uint32_t noted_way_out_id;
};

struct RejoinRequest {
  uint8_t pending;
  int32_t change_count;
  int32_t room;
};

// The co-op mode's host state. Its lasting core travels in the "COOP" block;
// the rest is transient and a quick-state load resets it. Game thread only.
struct CoopState {
  // Lasting core.
  uint32_t p2_object;  // 0: no player 2
  uint32_t copies_owner;
  CoopCopyEntry copies[COOP_COPY_COUNT];
  CoopPlayer player_records[2];  // player 1's, player 2's
  uint8_t p2_record_valid;
  uint8_t p2_out_of_the_way;
  uint8_t p2_counts_as_player;
  int32_t p1_model;
  MoveSetSlot move_set_slots[MOVE_SET_SLOT_COUNT];

  // The player swap's own.
  CoopPlayer event_copy;
  BreathEntry breath[BREATH_ENTRY_COUNT];
  uint32_t exchange_words[4];  // the other player's r13-22336, -22320, -22316, -22312
  uint8_t globals_toggle;      // 1 while player 2's current-player words are in
  uint32_t p1_object_noted;
  uint32_t p2_bit8;  // player 2's kept bit 8 of r13-24048
  uint32_t p1_bit8_noted;

  // Read by the accessors.
  uint8_t mod_coop;  // the front end's co-op setting
  uint8_t screen;
  uint8_t game_menu_request;
  uint32_t game_menu_close_count;
  uint32_t pad_read_count;
  uint8_t cast_closeup;
  uint8_t p2_words_flags[2];
  uint8_t tome_world_behind;
  uint8_t world_tick;
  uint8_t tome_page_in_half;
  uint8_t tome_copy_up;
  uint8_t tome_copy_is_p1s;
  uint8_t tome_shared_in_p2_half;
  uint8_t p2_tome_open;  // player 2 opened the Tome
  int32_t tome_owner;    // -1 none
  uint8_t lent;
  CoopCamera p2_game_camera;
  CoopCamera p2_closeup_camera;
  float stand_on_offset[3];
  float stand_on_strength;
  uint64_t stand_on_frame;
  uint8_t cheats[3];  // index 1 All magick, 2 Full stats
  uint32_t split_view_state;
  int16_t menu_flag_offset;  // found by the hook installer; 0 unknown
  int16_t menu_depth_offset;

  // What a save waits for.
  uint8_t p2_equipment_swapped;
  uint8_t p2_own_closeup;
  uint8_t p2_own_find;
  // The room's others that player 2's own close-up view sees, drawn in
  // player 1's view only while it lasts (the views' hide hook keeps them).
  uint32_t hidden_others[12];
  uint8_t hidden_others_count;
  uint8_t p1_in_p2_view;
  CameraChoiceNotes camera_choice;
  // Player 2's own find: the records of the two things it shows (0 none),
  // which the views' placement puts before player 2's camera.
  uint32_t p2_found_records[2];
  // The detail computation's measure of each player's character from the
  // camera against its own distance from the eye (player 1's, player 2's,
  // the lower of the two; 1 unchanged), as the views' position copy last
  // made it, for the both-players table.
  float detail_factors[3];
  uint32_t p2_scripts_waiting;
  uint8_t p2_words_hold;
  uint8_t enemy_route_jobs[2];
  uint32_t kept_tome_items;
  int32_t kept_tome_item_scripts[4];
  uint8_t subtitle_copy_in_use;

  // The other blocks' records.
  uint32_t quick_spells[5];
  uint8_t globals_p2_in;  // which player's values the game holds: 0 player 1's
  uint32_t spell_words[12];
  uint32_t spell_companions[12];
  uint32_t spell_mask;
  uint8_t spells_held;
  uint8_t reload_counts[768];
  uint32_t reload_nesting[2];
  uint32_t prompt_handle;
  uint32_t prompt_value;
  uint32_t prompt_object;
  int32_t prompt_id;  // -1 none
  int32_t tome_copy_wait_prompt;
  TomeTripState tome_trip;
  uint8_t tome_copy_books[176];
  uint32_t form_bodies[12];
  uint32_t form_body_sources[12][3];
  uint32_t form_fit_words[12];

  // Transient, reset by a load.
  uint8_t turn;
  int32_t change_count;
  uint8_t change_ticket_active;
  uint8_t held_request_active;
  uint8_t route_job_open;
  uint32_t route_job_room;
  WindowKept window_kept[2];  // player 1, player 2
  uint32_t stayer_counters[4];
  int32_t room_slot_rooms[2];
  RejoinRequest rejoin;
  uint8_t p1_closeup_hold;
  uint8_t stayer_words_hold;
  uint8_t stayer_find_hold;
  uint8_t p2_own_hold;
  int32_t closeup_input_mode;  // player 2's input mode; -1 none
  uint8_t just_loaded;
  uint8_t arrival_mark_set;
  float arrival_position[3];
  uint32_t arrival_frame;

  uint32_t room_request_count;      // one more for each room asked for
  uint32_t pending_use_scripts[8];  // the scripts that go on as player 2's
  uint8_t stay_mode;
  uint8_t change_hold_ticket;  // the stay ticket's state: 0 none, 1 or 2 the player whose door is held
  uint8_t p2_play_hold;        // the game's hold of play began in player 2's turn (coop_play_hold)
  uint8_t hand_over_count;     // 0 to 120: the window of player 2's use handed over to the game
  uint32_t logged_once;
  int16_t chapter_character;  // noted by chapter_load_watch

  // What the turn reads of the co-op world's and the co-op interaction's
  // keeping (rooms, scenes, player 2's own windows and looks), which those
  // set; transient.
  uint32_t scene_cut_count;  // one more for each room asked for that cut player 1's scene
  uint8_t room_request_is_p2;
  uint8_t p1_scene_held;
  uint32_t p1_scene_mark;  // scene_cut_count when the scene began
  uint8_t p1_scene_camera_note;
  uint8_t p2_script_scene;  // with the room_request_count it began at
  uint32_t p2_script_scene_stamp;
  uint8_t p2_scene;
  uint32_t p2_scene_stamp;
  int32_t closeup_kind;        // 1, 2, 3
  uint64_t door_motion_until;  // frame; 0 none
  uint8_t room_change;         // a room change runs: the slot tests are off
  int32_t ticket_room;         // the stay ticket's room, flag byte (bit 1) and look byte
  uint8_t ticket_flags;
  uint8_t ticket_look;
  uint32_t ticket_busy;      // the game's busy word at the ticket, bit 2 cleared
  uint32_t stayer_tally[7];  // looks, B, casts, Starts, kept, ways, prompts unmasked
  uint32_t stayer_tally_bits;
  uint32_t creature_run_count;  // a creature runs as its own room
  uint32_t creature_run_object;
  uint8_t p2_swapped_by_hook;  // player 2's state swapped in by a hook outside their turn
  uint32_t turn_p1_object;     // player 1's object as player 2's turn noted it
  int32_t arrival_scene;       // -1 none
  uint8_t found_note;          // a find to share: whether it was player 2's, its script
  uint8_t found_note_p2;
  int32_t found_note_script;
  uint8_t found_window;  // a found-item window is up: 1 player 1's, 2 player 2's
  uint8_t find_hold;     // coop_find_hold holds the game for a find
  uint8_t p2_closeup_behind_tome;
  uint8_t p2_window_copy;           // one of player 2's windows runs in their copy
  uint32_t p2_words_channel;        // the channel of player 2's own words window
  int32_t p2_closeup_press_prompt;  // the prompt their own close-up presses; -1 none
  uint32_t zone_list;               // the zones of player 1's room (116-byte records)
  uint32_t zone_count;
  // Player 2's own scripts: at most four left by their windows, the word
  // kept for r13-25940, a pending script with its as-player-2 byte, and a B
  // press the turn deferred to the controller.
  struct OwnScript {
    uint32_t script;
    uint32_t r5;
    uint8_t kind;  // 1 pick up, 2 a find's after-script, 0 otherwise
  } own_scripts[4];
  uint32_t own_script_word;
  uint8_t own_script_waits_logged;
  int32_t pending_script;
  uint8_t pending_script_as_p2;
  int32_t deferred_script;  // 0 none
  int32_t deferred_prompt;
  uint8_t door_script_pending;  // the deferred press was a door's
  uint8_t way_out_pending;
  int32_t way_out_script;
  // Player 2's looks as their look step leaves them.
  int32_t p2_prompt;  // -1 none
  int32_t p2_script;  // -2 a prompt whose action is not a script
  uint16_t p2_buttons;
  uint16_t p2_buttons_last;
  uint8_t p2_b_held_last;
  uint8_t p2_b_marked;
  uint8_t p2_b_next_look;
  int32_t p2_b_next_look_prompt;
  uint16_t p2_pad_kept;  // the refused turn's pad of the last frame
  uint32_t p2_threat[2];
  uint32_t p2_kept_summon;  // a summon of player 2's held back; 0 none
  uint8_t p2_pad_read;      // PADRead returns player 2's pad
  // The held copies' pending work and checks.
  uint32_t copy_restore_id;
  uint32_t copy_restore_node;  // 0 none
  uint32_t copy_give_item;     // 0 none
  uint32_t copy_give_words[2];
  uint32_t copy_take_ids[4];
  uint32_t copy_checks;
  uint32_t copy_checks_failed;

  // What the co-op installer found in the game's code (0 unknown): the
  // small-data offsets of the current player object's pointer, the
  // characters' list and the room word a new character is entered in (the
  // "making" word), and the node offsets of a character's status and actor
  // records with the health half-word in the status record.
  int16_t player_object_offset;
  int16_t status_pointer_offset;
  int16_t health_offset;
  int16_t actor_pointer_offset;
  int16_t character_list_offset;
  int16_t making_offset;
  // The cutscene's small-data flag and its timer float: no check of the
  // game's code gives them yet, so they stay 0 (unknown).
  int16_t cutscene_flag_offset;
  uint32_t cutscene_timer_address;
  // GXLoadPosMtxImm's guest address, kept for the room slots.
  uint32_t room_slots_mtx_function;
  // The installer's flags: the whole install ran (nothing co-op happens
  // without it), player 2's character step and own use, the stay bits (bit
  // 0 the stay hooks, bit 1 the split hooks), the split flag, lights per
  // room, the hero gates and the mover's lock renewal.
  uint8_t installed;
  uint8_t character_step_placed;
  int32_t own_use;
  uint8_t stay_bits;
  uint8_t split_on;
  uint8_t lights_per_room;
  uint8_t hero_id;
  uint8_t lock_renewal;

  // The per-frame update's, the pad and screen routing's, the placement's
  // and the sound routing's, which other co-op code reads or sets
  // (transient). Player 2 is made at most three times an appearance; the
  // character change reloads once its signature held for 60 frames.
  uint8_t making_attempts;
  uint32_t character_signature;
  uint32_t signature_stable_frames;
  uint8_t change_waited;  // the character change waited for the Tome to close
  // Player 2's close-up or use runs through the game (the assist), and the
  // B that PADRead presses for their use through player 1.
  uint8_t assist;
  uint8_t assist_press;
  // Player 2's B held over from their close-up or Tome (no use until it is
  // released), with their pad's buttons as the pad came back.
  uint8_t p2_b_held_over;
  uint16_t p2_buttons_noted;
  uint32_t use_counter;  // 0: no use through player 1 under way
  float use_position[3];
  uint8_t tome_opening_pending;
  // Close-ups of player 2's waiting for the game's busy bits (frames left):
  // their own, and a cast's.
  uint32_t closeup_wait;
  uint32_t cast_wait;
  uint8_t p2_quick_spell_tome;  // player 2's quick spell asked for the Tome
  uint8_t tome_words_split;     // the Tome's words split (the Tome mode switch's)
  // The pad read's masks (PadCoopView's), kept from one read to the next.
  uint16_t swallow_p1;
  uint16_t swallow_p2;
  uint16_t swallow_copy;
  uint16_t copy_held;
  uint16_t share_held;
  uint16_t p2_visible;
  // Player 2's change runs as theirs (the stay mode's bracket).
  uint8_t p2_change_bracket;
  // Keeping player 2 beside player 1.
  float p2_last_position[3];
  float p2_stood_height;  // NaN: none noted
  uint32_t stood_inside_count;
  uint64_t stood_back_off_frame;
  uint8_t moved_on;  // player 2 was brought along at a room change
  // The arrival word the zone look and the room hooks read: 2 placed beside
  // player 1, 1 at a room player 2 asked for; until its end frame.
  uint32_t arrival_word;
  uint64_t arrival_word_end;
  // Player 1's prompt list while the cameras are lent (the lending keeps it),
  // and their prompt element in player 2's close-up.
  uint8_t p1_prompt_list_lent[196];
  uint32_t p1_prompt_element;
  uint32_t p1_prompt_value;
  int32_t p1_prompt_id;  // -1 none
  // The subtitle line the game shows and its copy for the other half; whose
  // line it is and the make routine's arguments for a copy are the words'
  // keeping (speaker 1 or 2).
  struct SubtitleLine {
    uint32_t element;  // 0 none
    int32_t speaker;
    int16_t game_x;
    int32_t away;
    uint32_t counter;  // one more for each line seen
  } subtitle_line;
  struct SubtitleCopy {
    uint32_t element;  // 0 none
    uint32_t counter;  // the line's count when it was made
    int16_t x;
    int32_t away;
  } subtitle_copy;
  int32_t subtitle_speaker;
  uint32_t subtitle_line_args[6];
  // Music that player 2's scripts asked for in a room player 1 is not in,
  // replayed when player 1 arrives.
  struct DeferredMusic {
    int32_t room;  // -1 none
    uint8_t stop;
    uint8_t stream;
    uint8_t track;
    uint32_t stream_arg;
    uint32_t track_args[2];  // track, fade
  } deferred_music;
  // The music streams the co-op world tracks, by room.
  struct TrackedStream {
    uint32_t handle;  // 0 free
    uint32_t room;
  } streams[16];
};

inline constexpr uint8_t COOP_STAY_HOOKS_PLACED = 0x1;
inline constexpr uint8_t COOP_SPLIT_HOOKS_PLACED = 0x2;

// The state with every field at its none value.
CoopState coop_state_none();

inline CharFileLoad char_file_load = {};
inline BodyLoadChain body_load_chain = {};
inline ActorTest actor_test = {};
inline P2ScriptRun p2_script_run = {};
inline CoopState coop_state = coop_state_none();
