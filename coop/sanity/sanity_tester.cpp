// The sanity-effect tester's state, operations, sanity routines, log and
// door rows (see sanity_tester.h).
#include "coop/sanity/sanity_tester.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "coop/coop_guest.h"
#include "coop/coop_state.h"
#include "coop/sanity/sanity_guest.h"
#include "coop/turn/turn_controller.h"
#include "machine/hle/feature_hooks.h"
#include "platform/log_line.h"

namespace {

// Keeps the sanity tester's one record and every operation on it. The menu calls just leave
// requests in sanity_tester, while the functions that take a Machine read or set the meter by
// calling the game's own routines. Those give up early when the game's effect code was not found
// or a pointer they need is missing. sanity_log puts frame, chapter and room before each message
// and sends it both to the error stream and to the log file. The two door pickers score rows of
// the same table, and a row queued for replay is started again by the per-frame tick until its
// runs are used up.
constexpr const char* LOG_FOLDER = "logs";
constexpr const char* LOG_PATH = "logs/sanity-effects.log";

// The game's routine answering one sanity half-word into the word below
// the guest stack.
bool read_stat(Machine* m, uint32_t routine, uint32_t object, uint32_t* value) {
  // The stack pointer is rounded down to 16 bytes and moved 768 below, clear of the frame in use:
  // 0x80401238 gives 0x80401230, then 0x80400F30.
  const uint32_t at = (m->cpu.gpr[1] & ~uint32_t{15}) - 768;
  if (!coop_pointer_ok(m, at, 2)) return false;
  // Cleared first, so a routine that writes nothing answers 0 and not old stack bytes.
  coop_write16(m, at, 0);
  if (!coop_call(m, routine, {object, 1, at})) return false;
  *value = coop_read16(m, at);
  return true;
}

// Opens, writes and closes the file for each line, so no line waits in a buffer for a later one.
void append_line(const char* line) {
  SanityTesterState& t = sanity_tester;
  std::error_code ignored;
  std::filesystem::create_directories(LOG_FOLDER, ignored);
  std::FILE* f = std::fopen(LOG_PATH, "a");
  bool written = false;
  if (f != nullptr) {
    written = std::fputs(line, f) >= 0;
    // The close comes first in the test, so the file is closed even after a failed write; its
    // result counts because buffered text may fail only when flushed.
    written = std::fclose(f) == 0 && written;
  }
  // Said once until the state is reset, and through log_topic directly, since sanity_log would
  // lead back here.
  if (!written && t.log_file_failed == 0) {
    t.log_file_failed = 1;
    log_topic("sanity", "%s cannot be written: the sanity lines go to the standard error stream only",
              LOG_PATH);
  }
}

}  // namespace

void sanity_tester_reset() { sanity_tester = SanityTesterState{}; }

bool sanity_effects_found() { return feature_values.sanity_effects_found; }

int32_t sanity_test_count() { return sanity::TEST_EFFECT_COUNT; }

// Rows count from 0; a row outside the table answers 0, a number that sanity_effect_name gives no
// name.
int32_t sanity_test_effect_id(int32_t row) {
  return row >= 0 && row < sanity::TEST_EFFECT_COUNT ? sanity::TEST_EFFECTS[row].effect : 0;
}

std::string sanity_test_effect_name(int32_t row) {
  return row >= 0 && row < sanity::TEST_EFFECT_COUNT ? sanity::TEST_EFFECTS[row].name : "";
}

std::string sanity_test_effect_text(int32_t row) {
  return row >= 0 && row < sanity::TEST_EFFECT_COUNT ? sanity::TEST_EFFECTS[row].text : "";
}

std::string sanity_test_last_effect() {
  return sanity_tester.status[0] != '\0' ? sanity_tester.status : "None yet";
}

bool sanity_effect_pending() { return sanity_tester.effect_under_way >= 0; }

// Leaves a request for a later frame; a second one made before the first is taken up replaces it.
// A refusal changes nothing but the status text.
void sanity_test_play(int32_t effect, bool ignore_rules) {
  SanityTesterState& t = sanity_tester;
  if (!sanity_effects_found()) {
    sanity_status("Refused: %s (%s)", sanity_effect_name(effect), "the game's effects not found");
    return;
  }
  t.ignore_rules = ignore_rules ? 1 : 0;
  t.waited_frames = 0;
  t.requested_effect = effect;
}

void sanity_test_end() { sanity_tester.end_request = 1; }

bool sanity_door_effects_on() { return sanity_tester.door_effects_on != 0; }

// Switching on keeps a level chosen before and picks 1 when there is none yet, then asks for the
// sanity to be set. Switching off leaves the level as it was.
void sanity_door_effects_set(bool on) {
  SanityTesterState& t = sanity_tester;
  t.door_effects_on = on ? 1 : 0;
  if (!on) return;
  if (t.level == 0) t.level = 1;
  t.set_sanity_now = 1;
}

int32_t sanity_door_level() { return sanity_tester.level; }

void sanity_door_next_level() { sanity_tester.cycle_request = 1; }

const char* sanity_effect_name(int32_t effect) {
  // These numbers are turned away first because the row found below indexes the table without a
  // check.
  if (effect < 1 || effect > 38 || effect == 2 || effect == 3 || effect == 37) return "(no name)";
  return sanity::TEST_EFFECTS[sanity::test_row_of(effect)].name;
}

// Both outputs are written only when both reads succeed. A maximum of 0 still writes them and then
// returns false, so a caller must start its variables at 0 or test the result.
bool sanity_get(Machine* m, uint32_t* current, uint32_t* maximum) {
  if (!sanity_effects_found() || !coop_r13_valid(m)) return false;
  const uint32_t object = coop_sdata_read(m, sanity_guest::SDATA_PLAYER_OBJECT);
  if (object == 0) return false;
  uint32_t most = 0;
  uint32_t now = 0;
  if (!read_stat(m, sanity_guest::SANITY_MOST, object, &most) ||
      !read_stat(m, sanity_guest::SANITY_NOW, object, &now))
    return false;
  *maximum = most;
  *current = now;
  return most > 0;
}

void sanity_set_level(Machine* m, bool forced) {
  const SanityTesterState& t = sanity_tester;
  // The level indexes LEVEL_PERCENT below, so 0 (doors not started) and anything above 7 stop
  // here.
  if (!sanity_effects_found() || !coop_r13_valid(m) || t.level <= 0 || t.level > 7) return;
  const uint32_t object = coop_sdata_read(m, sanity_guest::SDATA_PLAYER_OBJECT);
  if (object == 0) return;
  uint32_t now = 0;
  uint32_t most = 0;
  // The result can be ignored: after a failed read the maximum is still 0 and the next line
  // returns.
  sanity_get(m, &now, &most);
  if (most < 1) return;
  // Whole-number share, rounded down: a maximum of 80 at 25 percent gives 40 * 2 / 4 = 20, while a
  // maximum of 3 gives 0, which is raised to 1.
  uint32_t target = most * static_cast<uint32_t>(sanity::LEVEL_PERCENT[t.level]) / 100;
  if (target < 1) target = 1;
  // With a target of 20, a sanity of 15 stays unless forced, and a sanity of 50 goes down to 20.
  // An equal value saves the call.
  if (target == now || (!forced && now < target)) return;
  coop_call(m, sanity_guest::SANITY_SET, {object, 1, target, 0});
  if (forced) sanity_log(m, "sanity set to %u of %u, level %d", target, most, t.level);
}

// Goes from object to tracker record to tracker data, each call needing the answer of the one
// before. The outputs are written only once the whole chain has held.
bool sanity_player_object(Machine* m, uint32_t* object, uint32_t* data) {
  if (!sanity_effects_found()) return false;
  uint32_t found = 0;
  if (!coop_call(m, sanity_guest::SANITY_OBJECT, {}, &found) || found == 0) return false;
  uint32_t record = 0;
  if (!coop_call(m, sanity_guest::TRACKER_RECORD, {found, 32}, &record)) return false;
  uint32_t tracker = 0;
  if (!coop_call(m, sanity_guest::TRACKER_DATA, {record}, &tracker) || !coop_pointer_ok(m, tracker, 200))
    return false;
  *object = found;
  *data = tracker;
  return true;
}

void sanity_log(Machine* m, const char* format, ...) {
  char text[240];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  const uint64_t frame = coop_frame(m);
  const uint32_t chapter = coop_read32(m, sanity_guest::CHAPTER);
  const uint32_t room = coop_sdata_read(m, sanity_guest::SDATA_ROOM_IN_PLAY);
  log_topic("sanity", "frame %" PRIu64 " chapter %u room %u: %s", frame, chapter, room, text);
  // Room for the longest line: the fixed words, a 20-digit frame, two 10-digit numbers, 239 bytes
  // of message, the line end and the closing zero make 304 bytes.
  char line[320];
  std::snprintf(line, sizeof line, "frame %" PRIu64 " chapter %u room %u: %s\n", frame, chapter, room, text);
  append_line(line);
}

void sanity_log_state(Machine* m, const char* label) {
  const SanityTesterState& t = sanity_tester;
  uint32_t now = 0;
  uint32_t most = 0;
  // Put back to 0 because sanity_get may have written values before it returned false.
  if (!sanity_get(m, &now, &most)) now = most = 0;
  // The tracker address was noted earlier and may be 0, so it is checked again before its byte 21
  // is read; the effect record below is treated alike.
  const uint32_t level = coop_pointer_ok(m, t.tracker_data, 200) ? coop_read8(m, t.tracker_data + 21) : 0;
  // The co-op core notes no place of the player in single play.
  const float place[3] = {0, 0, 0};
  const uint32_t flags = coop_pointer_ok(m, t.effect_record, 36) ? coop_read32(m, t.effect_record + 24) : 0;
  sanity_log(m, "  %s: sanity %d of %d, level %u, player at %.0f %.0f %.0f, mode %u, rule flags 0x%08X",
             label, static_cast<int32_t>(now), static_cast<int32_t>(most), level,
             static_cast<double>(place[0]), static_cast<double>(place[1]), static_cast<double>(place[2]),
             coop_sdata_read(m, sanity_guest::SDATA_GAME_MODE), flags);
}

void sanity_status(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(sanity_tester.status, sizeof sanity_tester.status, format, args);
  va_end(args);
}

// The lowest score wins: 0 for a plain door to a room not yet sent to, 1 for a flagged one, 2 and
// 3 for the same doors once their room was sent to. On a tie the earlier row stays. Chapter 0 also
// takes the rows of chapter 12.
const sanity::DoorRule* sanity_room_rule(Machine* m) {
  const int32_t chapter = static_cast<int32_t>(coop_read32(m, sanity_guest::CHAPTER));
  const int32_t room = static_cast<int32_t>(coop_sdata_read(m, sanity_guest::SDATA_ROOM_IN_PLAY));
  const sanity::DoorRule* best = nullptr;
  int32_t best_score = 4;  // above any score
  for (const sanity::DoorRule& row : sanity::door_rules()) {
    const bool chapter_fits = row.chapter == chapter || (chapter == 0 && row.chapter == 12);
    // The range keeps the bit lookup inside the eight words of sent_rooms: room 511 is bit 63 of
    // word 7, room 130 bit 2 of word 2.
    if (!chapter_fits || row.from != room || row.to < 0 || row.to > 511) continue;
    const bool sent = (sanity_tester.sent_rooms[row.to / 64] & (uint64_t{1} << (row.to % 64))) != 0;
    const int32_t score = 2 * (sent ? 1 : 0) + (row.flag != 0 ? 1 : 0);
    if (score < best_score) {
      best = &row;
      best_score = score;
    }
  }
  return best;
}

const sanity::DoorRule* sanity_pick_room_row(Machine* m, int32_t effect) {
  const int32_t chapter = static_cast<int32_t>(coop_read32(m, sanity_guest::CHAPTER));
  const int32_t room = static_cast<int32_t>(coop_sdata_read(m, sanity_guest::SDATA_ROOM_IN_PLAY));
  const std::span<const int16_t> preferred = sanity::preferred_rooms(effect);
  const sanity::DoorRule* best = nullptr;
  int32_t best_score = 4;
  for (const sanity::DoorRule& row : sanity::door_rules()) {
    if (row.chapter != chapter || row.from != room) continue;
    // Being off the effect's preferred list weighs more than a flag, so a flagged door to a
    // preferred room (1) beats a plain door elsewhere (2).
    const int32_t score = (row.flag != 0 ? 1 : 0) + 2 * (sanity::listed(preferred, row.to) ? 0 : 1);
    if (score < best_score) {
      best = &row;
      best_score = score;
    }
  }
  return best;
}

// Keeps the pointer, not a copy, so the row must outlive the replay. Two extra runs make three in
// all; null empties the queue. Frame 0 lets the first run start at the next tick that finds no
// script running.
void sanity_queue_door_row(const sanity::DoorRule* row) {
  SanityTesterState& t = sanity_tester;
  t.door_row = row;
  t.runs_left = row != nullptr ? row->extra_runs + 1 : 0;
  t.next_run_frame = 0;
}

void sanity_effect_repeat_tick(Machine* m) {
  SanityTesterState& t = sanity_tester;
  if (t.door_row == nullptr || coop_state.mod_coop != 0 || !coop_r13_valid(m) || !sanity_effects_found())
    return;
  const uint64_t frame = coop_frame(m);
  if (frame < t.next_run_frame || coop_sdata_read(m, sanity_guest::SDATA_RUNNING_SCRIPT) != 0) return;
  coop_call(m, sanity_guest::SCRIPT_START,
            {static_cast<uint32_t>(static_cast<int32_t>(t.door_row->script)), 0, 0});
  // A run at frame 1000 allows the next from frame 1030, or later if a script is still running
  // then.
  t.next_run_frame = frame + 30;
  // The run is counted whatever the call answered, so the queue comes to an end.
  if (--t.runs_left <= 0) {
    t.door_row = nullptr;
    t.runs_left = 0;
  }
}
