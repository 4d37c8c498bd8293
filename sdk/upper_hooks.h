// What the SDK emulation asks of the layers above it (the co-op world, the
// co-op interaction code, the split-screen views), as a table of host
// functions those layers fill at start-up. Each forwarder answers a fixed
// value while its slot is empty: no turn, no flash, no mark.
//
// Installed on the main thread before the game thread runs; the forwarders
// run on the game thread.
#pragma once

#include <cstdint>

struct Machine;
struct PadState;
class HookCensus;

// What the pad read sees of the co-op mode at one read, and the masks it
// hands back (put after the read).
struct PadCoopView {
  bool coop_on;
  bool installer_found;  // the installer found the game's player and character list
  int32_t tome_owner;    // -1 none, 0 player 1, 1 player 2
  bool tome_shared;      // the Tome is open with the world going on behind it
  bool world_tick;
  bool tome_copy_up;
  bool tome_copy_p1s;
  bool tome_copy_turn;
  bool p1_pad_step;
  bool p2_pad_step;
  bool held_b;
  uint32_t p2_object;
  bool p2_screen;
  bool menu_offsets_known;
  int32_t menu_offset;
  int32_t menu_depth_offset;
  bool cutscene_offsets_known;
  int32_t cutscene_offset;
  uint32_t cutscene_timer;      // guest address of the float
  bool page_hold;               // the game's menu page holds the pad
  bool page_hold_current;       // and the page is still open
  uint64_t jump_to_game_frame;  // the game's Jump to Game step, 0 none
  // Read and written back.
  uint16_t swallow_p1;
  uint16_t swallow_p2;
  uint16_t swallow_copy;
  uint16_t copy_held;
  uint16_t share_held;
  uint16_t p2_visible;
  // The co-op installer's finds for the traces (0 unknown).
  int32_t actor_offset;   // node offset of the actor record pointer
  int32_t list_offset;    // small-data offset of the character list head
  int32_t status_offset;  // node offset of the status record pointer
  int32_t health_offset;  // offset of the health half-word in the status record
  int32_t room_offset;    // small-data offset of the room word
};

// What the both-players table shows of the co-op mode and the views.
struct PadBothExtras {
  int32_t script;
  bool camera_kept[2];  // player 1's, player 2's
  float camera_eye[2][3];
  float camera_target[2][3];
  bool lent;
  int32_t own2;  // 1 when any of the three ownership flags is set, else the fourth
  float lod[3];  // player 1's, player 2's, the low factor
};

// The co-op world's room-change timing as the pad read sees it.
struct PadChangeTiming {
  bool pending;
  bool presented_after_tail;  // set by the VI flush hook
  uint64_t tail_frame;
};

// The co-op world's change-hold trace: open while a ticket waits.
struct PadChangeHold {
  bool open;
  uint64_t ticket_frame;
  uint64_t tail_frame;  // 0 no tail yet
  int32_t rooms[3];
};

// The title menu's Solo / Co-op page request.
struct TitlePageRequest {
  bool pending;
  int32_t row;  // 0 Start Game, 1 Load Game
  uint32_t close_count;
};

struct SdkUpperHooks {
  bool (*tome_copy_turn)();                      // the co-op world's Tome-copy turn runs
  void (*camera_restore_held_list)(Machine* m);  // the views put the game's held list back
  int32_t (*flash_half)();                       // the half a room's screen flash is drawn for; -1 none
  bool (*found_object_mark)(uint8_t* player);    // a found object is drawn for `player`
  bool (*own_room_change_in_stay)();             // player 2's own room change runs in stay mode
  // The pad read's co-op and camera services.
  bool (*pad_coop_get)(Machine* m, PadCoopView* view);  // false: no co-op mode
  void (*pad_coop_put)(const PadCoopView* view);
  void (*pad_read_counted)();
  void (*coop_frame_update)(Machine* m, bool free_play);
  void (*coop_frame_trace)(Machine* m, bool menu_open, bool cutscene, PadState* states);
  bool (*camera_face_view_action)(Machine* m, uint16_t buttons);
  bool (*coop_model_loaded)(Machine* m, int32_t model);
  uint32_t (*coop_player_list_node)(Machine* m);
  int32_t (*player_character)(int player);  // 1..12, 0 none
  int64_t (*player_costume)(int player);    // the CostumeMask: four bits a character
  int32_t (*character_model_for)(int32_t character, int64_t costume);
  bool (*is_player_character_model)(int32_t model);
  // Saves the CPU for the dispatcher's return at the character-file
  // sentinel and marks the load in progress; the pending answer clears when
  // the loader came back.
  void (*char_file_load_start)(Machine* m, int32_t model);
  bool (*char_file_load_pending)();
  // The host camera's eight-float record and its look input.
  void (*camera_save_record)(float record[8]);
  void (*camera_restore_record)(const float record[8]);
  void (*camera_set_look_input)(float x, float y, bool aiming, bool not_in_cutscene);
  // The normal read's per-frame duties of the co-op world.
  void (*sanity_effect_repeat_tick)(Machine* m);
  bool (*change_time_get)(PadChangeTiming* timing);
  void (*change_time_set_end)(uint64_t stamp_ns);
  void (*change_time_report)(const char* suffix);  // prints the line and ends the timing
  bool (*change_hold_get)(PadChangeHold* hold);
  void (*change_hold_end)();
  uint32_t (*coop_p1_object)(Machine* m);
  // Player 1's pad filter's photo mode and host camera.
  bool (*photo_mode_active)();
  bool (*camera_host_mode_on)();
  void (*camera_set_tome_open)(bool open);
  void (*camera_set_move_stick)(float x, float y);
  float (*camera_view_yaw)();
  // The front end's Solo / Co-op page, for the title automation.
  bool (*title_page_request_get)(TitlePageRequest* request);
  void (*title_page_request_end)();
  uint32_t (*page_close_count)();
  int32_t (*take_pick_answer)();  // negative: no pick; else row * 2 + co-op
  // The both-players table's extras and the action of a character node.
  void (*both_extras)(Machine* m, PadBothExtras* extras);
  int32_t (*coop_node_action_id)(Machine* m, uint32_t node);  // -1 when a pointer is invalid
  // Marks the frame in the renderer's trace (the share or touchpad button, M).
  void (*request_frame_mark)();
};

void sdk_upper_hooks_install(const SdkUpperHooks* table);
// Puts the table's filled slots in, keeping the others as they are.
void sdk_upper_hooks_add(const SdkUpperHooks* table);
// The live slots by name, for the census of program entry.
void sdk_upper_hooks_census(HookCensus& census);

bool sdk_tome_copy_turn();
void sdk_camera_restore_held_list(Machine* m);
int32_t sdk_flash_half();
bool sdk_found_object_mark(uint8_t* player);
bool sdk_own_room_change_in_stay();

// The pad read's services; each answers "none" while its slot is empty.
bool sdk_pad_coop_get(Machine* m, PadCoopView* view);
void sdk_pad_coop_put(const PadCoopView* view);
void sdk_pad_read_counted();
void sdk_coop_frame_update(Machine* m, bool free_play);
void sdk_coop_frame_trace(Machine* m, bool menu_open, bool cutscene, PadState* states);
bool sdk_camera_face_view_action(Machine* m, uint16_t buttons);
bool sdk_coop_model_loaded(Machine* m, int32_t model);
uint32_t sdk_coop_player_list_node(Machine* m);
int32_t sdk_player_character(int player);
int64_t sdk_player_costume(int player);
int32_t sdk_character_model_for(int32_t character, int64_t costume);
bool sdk_is_player_character_model(int32_t model);
// False while no one can bring the guest back from the loader.
bool sdk_char_file_load_start(Machine* m, int32_t model);
bool sdk_char_file_load_pending();
// Zeros while no camera is there.
void sdk_camera_save_record(float record[8]);
void sdk_camera_restore_record(const float record[8]);
void sdk_camera_set_look_input(float x, float y, bool aiming, bool not_in_cutscene);
void sdk_sanity_effect_repeat_tick(Machine* m);
// Not pending while no co-op world is there.
bool sdk_change_time_get(PadChangeTiming* timing);
void sdk_change_time_set_end(uint64_t stamp_ns);
void sdk_change_time_report(const char* suffix);
bool sdk_change_hold_get(PadChangeHold* hold);
void sdk_change_hold_end();
uint32_t sdk_coop_p1_object(Machine* m);
bool sdk_photo_mode_active();
bool sdk_camera_host_mode_on();
void sdk_camera_set_tome_open(bool open);
void sdk_camera_set_move_stick(float x, float y);
float sdk_camera_view_yaw();
bool sdk_title_page_request_get(TitlePageRequest* request);
void sdk_title_page_request_end();
uint32_t sdk_page_close_count();
int32_t sdk_take_pick_answer();
// Zeros while no co-op mode is there.
void sdk_both_extras(Machine* m, PadBothExtras* extras);
int32_t sdk_coop_node_action_id(Machine* m, uint32_t node);
void sdk_request_frame_mark();
