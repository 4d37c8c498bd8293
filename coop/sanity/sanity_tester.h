// The sanity-effect tester and the record of every sanity effect that plays:
// the one state of the tester, of the per-frame driver in the turn and of
// the door effects; the menus' operations; the game's sanity meter read and
// set through its own routines; the tracker; the sanity log; the door-row
// pickers and the replay of a door script. Single player only: nothing here
// asks the game anything while co-op is on, and nothing calls the game's
// sanity routines unless the installer found its effect code. Game thread,
// but for the menus' operations, which write single words and bytes that
// the next frame reads.
#pragma once

#include <cstdint>
#include <string>

#include "coop/sanity/sanity_tables.h"

struct Machine;

// The tester's state: one record.
struct SanityTesterState {
  int32_t requested_effect = -1;  // asked for by the menus, -1 none
  uint8_t ignore_rules = 0;       // the game's limits ignored for the host's effect
  uint8_t end_request = 0;
  int32_t host_started = -1;  // the effect the host started, -1 none
  uint32_t waited_frames = 0;
  uint32_t tracker_data = 0;      // the game's sanity tracker's data
  int32_t effect_under_way = -1;  // the effect that waits or runs, -1 none
  uint32_t effect_record = 0;
  int16_t effect_state = 0;  // its record's state as last seen (5 waiting)
  uint8_t log_as_it_came = 0;
  uint64_t stamp = 0;  // the frame it began waiting, then running
  uint32_t start_room = 0;
  uint32_t start_mode = 0;
  uint32_t sound_lines = 0;                    // at most 64 per effect
  const sanity::DoorRule* door_row = nullptr;  // the door script replayed
  int32_t runs_left = 0;
  uint64_t next_run_frame = 0;
  uint8_t door_looked = 0;  // a door's arrival looked at the waiting effect
  uint8_t door_effects_on = 0;
  int32_t level = 0;  // the door level 1 to 3; 0 until the doors first start
  uint8_t set_sanity_now = 0;
  uint8_t cycle_request = 0;  // the menus ask for the next level
  uint8_t played[48] = {};    // per effect: played in this round of door effects
  int32_t start_on_arriving = 0;
  uint32_t last_door_from = 0;  // the door that started an effect itself
  uint32_t last_door_to = 0;
  uint8_t last_door_same = 0;
  uint64_t looked_stamp = 0;
  char status[120] = {};        // the last message for the menus
  uint64_t sent_rooms[8] = {};  // to rooms the door sweep sent the player to

  // The driver's own: the room list logged once per room, the room and mode
  // last seen, the switches read once, the door sweep.
  uint64_t rooms_listed[8] = {};
  uint32_t last_room = 0;
  uint32_t last_mode = 0;
  int8_t test_read = 0;
  int32_t test_effect = -1;
  int32_t test_delay = 0;
  int32_t test_ignore = 0;
  int8_t doors_read = 0;
  int32_t sweep_doors = -2;  // -2 unread, -1 off
  int32_t doors_count = 0;
  int32_t level_position = 0;
  uint64_t next_action = 0;
  uint64_t scene_start = 0;  // 0 none
  int32_t last_door_script = 0;

  // The last 16 streams started, for the Tome trip.
  struct Stream {
    uint32_t stream;
    uint32_t room;
  };
  Stream streams[16] = {};
  uint32_t stream_count = 0;  // streams noted so far; the ring's next is count % 16

  uint8_t log_file_failed = 0;  // the log file's failure said
};

inline SanityTesterState sanity_tester{};

// Everything at its start (tests, and a new run).
void sanity_tester_reset();

// Whether the installer found the game's effect code: only then does the
// host call the game's sanity routines.
bool sanity_effects_found();

// The menus' operations.
int32_t sanity_test_count();
int32_t sanity_test_effect_id(int32_t row);
std::string sanity_test_effect_name(int32_t row);
std::string sanity_test_effect_text(int32_t row);
// The status text, or "None yet".
std::string sanity_test_last_effect();
// An effect waits or runs.
bool sanity_effect_pending();
// Asks for an effect at the game's next chance in play; refused at once
// (said in the status text) when the game's effect code is not there.
void sanity_test_play(int32_t effect, bool ignore_rules);
void sanity_test_end();
bool sanity_door_effects_on();
void sanity_door_effects_set(bool on);
int32_t sanity_door_level();
// Asks the turn's next frame for the next door level (1, 2, 3, 1, ...).
void sanity_door_next_level();

// The effect's name; "(no name)" for 2, 3, 37 and numbers outside 1 to 38.
const char* sanity_effect_name(int32_t effect);

// The player's current and most sanity through the game's routines; false
// (no call made) without a player object, or when the maximum is 0.
bool sanity_get(Machine* m, uint32_t* current, uint32_t* maximum);
// The sanity set to the door level's share of the maximum; unless forced
// it is only ever lowered.
void sanity_set_level(Machine* m, bool forced);
// The game's object for the sanity and its tracker's data (200 bytes in
// RAM); false when either is missing.
bool sanity_player_object(Machine* m, uint32_t* object, uint32_t* data);

// One line "[sanity] frame F chapter C room R: MESSAGE" on the standard
// error stream and "frame F chapter C room R: MESSAGE" appended to
// logs/sanity-effects.log (the folder made when missing); the message is
// cut to 239 bytes.
void sanity_log(Machine* m, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The state line: sanity, level, player's place, mode and rule flags.
void sanity_log_state(Machine* m, const char* label);
// The status text for the menus (formatted, cut to 119 bytes).
void sanity_status(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The door sweep's next door out of the room in play, and the door through
// which an effect is best reached; null when none.
const sanity::DoorRule* sanity_room_rule(Machine* m);
const sanity::DoorRule* sanity_pick_room_row(Machine* m, int32_t effect);
// A door row queued for replay: its script runs 1 + extra runs times.
void sanity_queue_door_row(const sanity::DoorRule* row);
// Once a frame from the pad read: the queued door script run again 30
// frames after the last run, never while a script runs.
void sanity_effect_repeat_tick(Machine* m);
