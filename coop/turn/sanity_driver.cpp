// The sanity-effect tester's driver (see sanity_driver.h).
#include "coop/turn/sanity_driver.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "coop/coop_accessors.h"
#include "coop/coop_front_services.h"
#include "coop/coop_guest.h"
#include "coop/sanity/sanity_tester.h"
#include "coop/turn/turn_checks.h"
#include "coop/turn/turn_controller.h"
#include "coop/turn/turn_state.h"
#include "platform/log_line.h"

namespace {

// Runs the sanity-effect tester as a chain of small steps that share one global state and that
// sanity_driver_frame calls in a fixed order each frame. A request sits in requested_effect until
// take_request sends it to the game's tracker as event 83 and notes the record that appears there.
// From the next frame on, follow watches that record until it leaves the waiting and running
// states, then reports and clears it. The door mode and the sweep work beside this, and the sweep
// queues doors and raises end_request for a later frame to act on.
constexpr uint32_t CHAPTER = 0x80307178;
constexpr uint32_t SLOT_ROOMS = 0x8058AFCC;
constexpr int32_t SDATA_SCENE = -25696;
constexpr int32_t SDATA_SWEEP_WORD = -23568;
constexpr uint32_t EVENT_SEND = 0x801F59B0;
constexpr uint32_t TRACKER_LOOKUP = 0x801F62C8;
constexpr uint32_t PLAYER_STATE_BLOCK = 0x801F6300;
constexpr uint32_t PUSH_ON = 0x8006BE04;
constexpr uint32_t HOLD_RELEASE_SCENE = 0x80042974;
constexpr uint32_t HOLD_RELEASE = 0x80042B30;
constexpr uint32_t STAT_SET = 0x800354F8;
constexpr uint32_t GATE_ROUTINES[6] = {0x80157364, 0x8007AA64, 0x8004303C,
                                       0x801C5260, 0x800ACD44, 0x800ACD4C};
// A request made while the game is not in play waits this many frames; the next frame out of play
// drops it with a notice.
constexpr uint64_t NOT_IN_PLAY_FRAMES = 1800;

SanityTesterState& driver() { return sanity_tester; }

void notice(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The text goes to the tester's status and to the on-screen notices. Anything past 119 characters
// is cut off by vsnprintf, so long effect names can't overrun the buffer.
void notice(const char* format, ...) {
  char text[120];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  sanity_status("%s", text);
  coop_post_notice(text);
}

const char* name_of(int32_t effect) { return sanity_effect_name(effect); }

bool in_play(Machine* m) {
  return coop_sdata_read(m, SDATA_GAME_MODE) == 2 && !coop_cutscene_playing(m) && !coop_menu_open(m);
}

// A failed call gives 0, the same as a routine that really returned 0, so callers check a returned
// pointer with coop_pointer_ok before they read through it.
uint32_t call_value(Machine* m, uint32_t routine, std::initializer_list<uint32_t> args) {
  uint32_t r = 0;
  return coop_call(m, routine, args, &r) ? r : 0;
}

void send_event(Machine* m, uint32_t event, uint32_t target, uint32_t value) {
  coop_call(m, EVENT_SEND, {event, target, value, 0});
}

// KV_SANITY_TEST: the delay counted down, then the request made once.
void test_switch(Machine* m) {
  // The variable is read once, and test_read keeps later frames from parsing it again. Since this
  // step runs before take_request, a delay of 0 makes the request and has it looked at in the same
  // frame.
  SanityTesterState& d = driver();
  (void)m;
  if (d.test_read == 0) {
    d.test_read = 1;
    const char* text = std::getenv("KV_SANITY_TEST");
    int effect = 0;
    int delay = 0;
    int ignore = 0;
    // Two numbers are enough and the third stays 0 when left out: "12,300" is effect 12 after 300
    // frames with the game's rules kept. Fewer than two turns the test off with -1.
    if (text != nullptr && std::sscanf(text, "%d,%d,%d", &effect, &delay, &ignore) >= 2) {
      d.test_effect = effect;
      d.test_delay = delay;
      d.test_ignore = ignore;
    } else {
      d.test_effect = -1;
    }
  }
  if (d.test_effect < 0) return;
  // The frame that reads the switch counts too: with a delay of 2, the first two frames count down
  // to 0 and the third makes the request.
  if (d.test_delay >= 1) {
    --d.test_delay;
    return;
  }
  d.requested_effect = d.test_effect;
  d.ignore_rules = d.test_ignore != 0 ? 1 : 0;
  d.waited_frames = 0;
  // Back to -1 so that the request is made a single time.
  d.test_effect = -1;
}

void room_list(Machine* m) {
  SanityTesterState& d = driver();
  const uint32_t room = coop_sdata_read(m, SDATA_ROOM_IN_PLAY);
  const uint32_t slot = coop_read32(m, SLOT_ACTIVE);
  // The room number is checked before it indexes the bit set: room 130 is bit 2 of word 2. As the
  // value is unsigned, a room word of -1 is above 511 and is left out as well.
  if (room > 511 || (d.rooms_listed[room / 64] & (uint64_t{1} << (room % 64))) != 0 || slot > 16) return;
  const uint32_t record = coop_read32(m, SLOT_ROOMS + 4 * slot);
  if (!coop_pointer_ok(m, record, 136)) return;
  // The room is marked only once its record could be read, so a room whose record isn't ready yet
  // is tried again on the next frame.
  d.rooms_listed[room / 64] |= uint64_t{1} << (room % 64);
  const uint32_t count = coop_read16(m, record + 128);
  const uint32_t list = coop_read32(m, record + 132);
  // The heading takes 23 characters and an entry at most 7 (" -32768"), so 24 entries need 191 of
  // the 224 bytes. Longer lists are logged up to their 24th entry.
  char text[24 * 8 + 32] = "room's own effect list:";
  size_t used = std::char_traits<char>::length(text);
  if (count == 0) {
    std::snprintf(text + used, sizeof text - used, " none");
  }
  for (uint32_t i = 0; i < count && i < 24; ++i) {
    used += static_cast<size_t>(std::snprintf(text + used, sizeof text - used, " %d",
                                              int{static_cast<int16_t>(coop_read16(m, list + 2 * i))}));
    // snprintf returns the length it wanted to write, so used could pass the end of the buffer,
    // and the unsigned size left for the next entry would wrap to a huge number.
    if (used >= sizeof text) break;
  }
  sanity_log(m, "%s", text);
}

void follow(Machine* m) {
  SanityTesterState& d = driver();
  if (d.effect_under_way < 0) return;
  // When the tracker's memory can no longer be read there is no record left to judge, so the
  // effect is let go without a result.
  if (!coop_pointer_ok(m, d.tracker_data, 12)) {
    d.effect_under_way = -1;
    return;
  }
  const uint32_t record = coop_read32(m, d.tracker_data + 4);
  if (d.log_as_it_came != 0) {
    d.log_as_it_came = 0;
    sanity_log_state(m, "as it came");
  }
  const uint32_t room = coop_sdata_read(m, SDATA_ROOM_IN_PLAY);
  const uint32_t mode = coop_sdata_read(m, SDATA_GAME_MODE);
  if (room != d.last_room) sanity_log(m, "  room %u to %u", d.last_room, room);
  if (mode != d.last_mode) sanity_log(m, "  game mode %u to %u", d.last_mode, mode);
  d.last_room = room;
  d.last_mode = mode;
  // The state is the effect's record's (5 waiting, 4 running).
  const int32_t state = static_cast<int16_t>(coop_read16(m, record + 10));
  const int32_t effect = d.effect_under_way;
  // The integer division accepts just 4 and 5, as 3 / 2 is 1 and 6 / 2 is 3. The record must also
  // be the one take_request noted; another record in its place means this effect is over.
  if (record == d.effect_record && state / 2 == 2) {
    d.effect_state = state;
    // Only a door queued by take_request sets door_looked. If the effect still waits 240 frames
    // later this is said once, and the effect goes on being followed.
    if (state == 5 && d.door_looked != 0 && coop_frame(m) >= d.looked_stamp + 240) {
      d.door_looked = 0;
      sanity_log(m, "  the door to here didn't start %d %s", effect, name_of(effect));
      notice("Door didn't start it: %s. Try Ignore", name_of(effect));
    }
    return;
  }
  // effect_state holds the last state seen while the record was still there. A last state of 4
  // means the effect ran; 5, or the 0 set at the request, means it went away before it started.
  const bool ended = d.effect_state == 4;
  if (!ended) {
    uint32_t values[6];
    for (int i = 0; i < 6; ++i) values[i] = call_value(m, GATE_ROUTINES[i], {});
    uint32_t object = 0;
    uint32_t data = 0;
    // 999 stays in the log line when the player's state block couldn't be read, which tells that
    // case from a real state byte.
    uint32_t states[2] = {999, 999};
    if (sanity_player_object(m, &object, &data)) {
      const uint32_t block = call_value(m, PLAYER_STATE_BLOCK, {object});
      if (coop_pointer_ok(m, block, 160)) {
        states[0] = coop_read8(m, block + 159);
        states[1] = coop_read8(m, block + 158);
      }
    }
    sanity_log(
        m, "  gate %s: room change %u, 7AA64 %u, 4303C %u, C5260 %u, ACD44 %u, ACD4C %u, player state %u %u",
        "as it dropped", values[0], values[1], values[2], values[3], values[4], values[5], states[0],
        states[1]);
  }
  sanity_log(m, "%d %s %s after %" PRIu64 " frames", effect, name_of(effect),
             ended ? "ended" : "dropped by the game", coop_frame(m) - d.stamp);
  sanity_log_state(m, "at its end");
  if (ended) {
    notice("Played: %s", name_of(effect));
  } else {
    notice("Dropped by the game: %s", name_of(effect));
  }
  d.effect_under_way = -1;
  d.host_started = -1;
  d.effect_state = 0;
}

void doors_mode(Machine* m) {
  SanityTesterState& d = driver();
  if (d.doors_read == 0) {
    d.doors_read = 1;
    if (std::getenv("KV_SANITY_DOORS") != nullptr) {
      d.door_effects_on = 1;
      // A level of 0 means none was chosen yet. A level already picked is kept when the switch
      // turns the mode on.
      if (d.level == 0) d.level = 1;
      d.set_sanity_now = 1;
    }
  }
  if (d.door_effects_on == 0) return;
  if (d.cycle_request != 0) {
    d.cycle_request = 0;
    // Steps 1, 2, 3 and back to 1, since 3 % 3 + 1 is 1. A level still at 0 also goes to 1.
    d.level = d.level % 3 + 1;
    for (uint8_t& b : d.played) b = 0;
    d.set_sanity_now = 1;
  }
  if (d.set_sanity_now != 0) {
    d.set_sanity_now = 0;
    // A change of level is applied at once with true. While no effect is under way the same level
    // is applied again every 60 frames with false.
    sanity_set_level(m, true);
  } else if (d.effect_under_way < 0 && coop_frame(m) % 60 == 0) {
    sanity_set_level(m, false);
  }
}

void end_request(Machine* m) {
  SanityTesterState& d = driver();
  if (d.end_request == 0) return;
  // Cleared before the checks, so a request with no player, effect or tracker to act on is dropped
  // and not kept for a later effect.
  d.end_request = 0;
  uint32_t object = 0;
  uint32_t data = 0;
  if (!sanity_player_object(m, &object, &data) || coop_read32(m, data + 4) == 0) return;
  const uint32_t tracker = call_value(m, TRACKER_LOOKUP, {object});
  if (!coop_pointer_ok(m, tracker, 12)) return;
  send_event(m, 82, tracker, 0);
  sanity_log(m, "ended from the menu");
}

void quit_sweep(Machine*) {
  SanityTesterState& d = driver();
  d.sweep_doors = -1;
  coop_request_quit();
}

void sweep(Machine* m) {
  SanityTesterState& d = driver();
  // -2 stands for a switch not read yet and -1 for no sweep. Text that is no positive number
  // counts as no sweep.
  if (d.sweep_doors == -2) {
    const char* text = std::getenv("KV_SANITY_SWEEP");
    const long n = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    d.sweep_doors = n > 0 ? static_cast<int32_t>(n) : -1;
  }
  if (d.sweep_doors <= 0) return;
  coop_sdata_write(m, SDATA_SWEEP_WORD, 0);
  const uint64_t frame = coop_frame(m);
  if (d.door_row != nullptr) return;  // a door's script is being replayed
  // The first frame of the sweep only sets a start time 240 frames ahead.
  if (d.next_action == 0) {
    d.next_action = frame + 240;
    return;
  }
  if (frame < d.next_action || coop_sdata_read(m, SDATA_GAME_MODE) != 2 || coop_cutscene_playing(m) ||
      coop_menu_open(m))
    return;
  if (coop_sdata_read(m, SDATA_SCENE) != 0) {
    if (d.scene_start == 0) d.scene_start = frame;
    // A scene first seen at frame 1000 is let go at frame 2200. Clearing scene_start afterwards
    // gives a scene that still holds another full wait before the next try.
    if (frame - d.scene_start > 1199) {
      sanity_log(m, "SWEEP: a scene has held for 1200 frames after door script %d: letting go",
                 d.last_door_script);
      const bool scene_bit = (coop_sdata_read(m, SDATA_BUSY) & 0x20) != 0;
      coop_call(m, scene_bit ? HOLD_RELEASE_SCENE : HOLD_RELEASE, {0});
      // The scene word is cleared by hand only when neither player 1's scene nor a script or scene
      // of player 2's still counts on it.
      if (!coop_p1_scene_held(m)) {
        if (!coop_p2_script_scene_current() && !coop_p2_scene_current()) coop_sdata_write(m, SDATA_SCENE, 0);
      }
      d.scene_start = 0;
    }
    return;
  }
  d.scene_start = 0;
  if (d.effect_under_way >= 0) {
    const uint32_t record = coop_read32(m, d.tracker_data + 4);
    const bool long_one = (coop_read32(m, record + 24) & 2) != 0;
    const uint64_t ran = frame - d.stamp;
    // Records with flag 2 get at least 1500 frames and the others 400 before the next door. A long
    // effect still on between 1500 and 3000 frames doesn't stop the sweep; past 3000 it is ended
    // first. The end_request step has already run in this frame, so the event goes out in the next
    // one.
    if (ran < (long_one ? 1500u : 400u)) return;
    if (long_one && ran > 3000) {
      sanity_log(m, "sweep: %d %s still on after %" PRIu64 " frames, ending it", d.effect_under_way,
                 name_of(d.effect_under_way), ran);
      d.end_request = 1;
      d.next_action = frame + 120;
      return;
    }
  }
  // With N = 10 and both counters starting at 0, the sanity is set before doors 0, 10, 20 and 30,
  // and the sweep is done when the count reaches 40.
  if (d.doors_count % d.sweep_doors == 0) {
    if (d.level_position > 3) {
      sanity_log(m, "SWEEP DONE after %d doors", d.doors_count);
      quit_sweep(m);
      return;
    }
    uint32_t current = 0;
    uint32_t most = 0;
    if (sanity_get(m, &current, &most)) {
      static constexpr uint32_t SHARE[4] = {92, 70, 45, 20};
      // Integer percent of the maximum: of 80, the first share gives 73 and the last 16. A result
      // of 0 is raised to 1, so the sweep never asks for an empty meter.
      uint32_t value = most * SHARE[d.level_position] / 100;
      if (value < 1) value = 1;
      uint32_t object = 0;
      uint32_t data = 0;
      if (sanity_player_object(m, &object, &data)) coop_call(m, STAT_SET, {object, 1, value, 0});
      sanity_log(m, "SWEEP: sanity set to %u of %u (%u%%)", value, most, SHARE[d.level_position]);
      ++d.level_position;
    }
  }
  if (const sanity::DoorRule* row = sanity_room_rule(m)) {
    d.sent_rooms[row->to / 64] |= uint64_t{1} << (row->to % 64);
    d.last_door_script = row->script;
    ++d.doors_count;
    sanity_queue_door_row(row);
    d.next_action = frame + 300;
  } else {
    sanity_log(m, "SWEEP: no door known out of room %d: stopping",
               static_cast<int32_t>(coop_sdata_read(m, SDATA_ROOM_IN_PLAY)));
    quit_sweep(m);
  }
}

// Picks a reason from the room, then the chapter, then the effect, and the first match wins. Most
// answers are literals, but one is written into own, so that buffer must live as long as the
// returned text is used.
const char* refusal(Machine* m, int32_t effect, char* own, size_t size) {
  const uint32_t room = coop_sdata_read(m, SDATA_ROOM_IN_PLAY);
  const uint32_t chapter = coop_read32(m, CHAPTER);
  for (uint32_t r : {5u, 39u, 83u, 157u, 185u, 191u, 213u, 292u}) {
    if (room == r) return "this room has none";
  }
  if (chapter == 13 || chapter == 15 || chapter == 16) return "this chapter has none";
  switch (effect) {
    case 13:
      return "five chapters only, and once";
    case 12:
      if (chapter != 0) return "flag 959: not its turn";
      std::snprintf(own, size, "not in chapter 0: its hero is not the one it plays on");
      return own;
    case 9:
      if (chapter == 1 || chapter == 3 || chapter == 4) return "not in chapters 1, 3, 4";
      break;
    case 27:
      if (chapter <= 4) return "not before chapter 5";
      break;
    default:
      break;
  }
  return "the game's rules";
}

void take_request(Machine* m) {
  SanityTesterState& d = driver();
  const int32_t effect = d.requested_effect;
  if (effect < 0) return;
  if (!sanity_effects_found()) {
    d.requested_effect = -1;
    sanity_log(m, "%d %s asked for: the game's effects not found", effect, name_of(effect));
    notice("Refused: %s (%s)", name_of(effect), "the game's effects not found");
    return;
  }
  if (!in_play(m)) {
    if (++d.waited_frames > NOT_IN_PLAY_FRAMES) {
      d.requested_effect = -1;
      sanity_log(m, "%d %s asked for: not in play", effect, name_of(effect));
      notice("Not in play: %s", name_of(effect));
    }
    return;
  }
  // From here the request is used up whatever comes of it; only the wait for play above keeps it
  // for another frame.
  d.requested_effect = -1;
  uint32_t object = 0;
  uint32_t data = 0;
  const uint32_t tracker =
      sanity_player_object(m, &object, &data) ? call_value(m, TRACKER_LOOKUP, {object}) : 0;
  if (!coop_pointer_ok(m, tracker, 12)) {
    sanity_log(m, "%d %s asked for: no tracker here", effect, name_of(effect));
    notice("No sanity here: %s", name_of(effect));
    return;
  }
  if (coop_read32(m, tracker + 4) != 0) {
    sanity_log(m, "%d %s asked for: %d is on", effect, name_of(effect), d.host_started);
    notice("Another effect is on: %s", name_of(effect));
    return;
  }
  sanity_log(m, "%d %s asked for from the menu%s", effect, name_of(effect),
             d.ignore_rules != 0 ? ", ignoring the game's limits" : "");
  // Set before the event is sent, so code that runs inside the send already finds the effect's
  // number here. A refusal sets it back to -1.
  d.host_started = effect;
  d.tracker_data = tracker;
  const uint32_t list = coop_read32(m, data + 196);
  // Event 83 is given an address and not a number, so the effect is first written into the game's
  // own memory at list + 56.
  coop_write32(m, list + 56, static_cast<uint32_t>(effect));
  send_event(m, 83, tracker, list + 56);
  // The send has finished by now, so the tracker's record word is the answer: 0 means the game
  // took no effect, anything else is the record that follow will watch.
  const uint32_t record = coop_read32(m, tracker + 4);
  if (record == 0) {
    char own[96];
    const char* why = refusal(m, effect, own, sizeof own);
    sanity_log(m, "%d %s refused: %s", effect, name_of(effect), why);
    d.host_started = -1;
    notice("Refused: %s (%s)", name_of(effect), why);
    return;
  }
  d.effect_under_way = effect;
  d.effect_record = record;
  d.stamp = coop_frame(m);
  d.last_room = coop_sdata_read(m, SDATA_ROOM_IN_PLAY);
  d.last_mode = coop_sdata_read(m, SDATA_GAME_MODE);
  d.effect_state = 0;
  d.log_as_it_came = 1;
  notice("Waiting: %s", name_of(effect));
  // Without flag 2 nothing more is done to set the effect off. With it, the branches below either
  // trigger the effect, queue a door for it or tell the player what to do.
  if ((coop_read32(m, record + 24) & 2) == 0) return;
  if (effect == 25 || effect == 26 || effect == 28) {
    sanity_log(m, "%d %s waiting for a press of Start", effect, name_of(effect));
    notice("Press Start: %s", name_of(effect));
  } else if (effect == 15 || effect == 34 || effect == 36) {
    coop_call(m, PUSH_ON, {object, data});
    send_event(m, 84, tracker, 0);
  } else if (effect == 20) {
    sanity_log(m, "%d %s waiting for the Tome to open", effect, name_of(effect));
    notice("Open the Tome: %s", name_of(effect));
  } else {
    if (const sanity::DoorRule* row = sanity_pick_room_row(m, effect)) {
      sanity_queue_door_row(row);
      d.door_looked = 1;
      d.looked_stamp = coop_frame(m);
      sanity_log(m, "%d %s through the door of script %d to room %d", effect, name_of(effect), row->script,
                 row->to);
      notice("Going to room %d: %s", row->to, name_of(effect));
    } else {
      sanity_log(m, "%d %s waiting: no door known from here", effect, name_of(effect));
      notice("Walk through a door: %s", name_of(effect));
    }
  }
}

}  // namespace

// Nothing runs without a valid r13, as the small-data reads depend on it. follow comes before
// take_request, so a finished effect is cleared before a new request is looked at, and a new one
// is first followed a frame later.
void sanity_driver_frame(Machine* m) {
  if (!coop_r13_valid(m)) return;
  test_switch(m);
  room_list(m);
  follow(m);
  doors_mode(m);
  end_request(m);
  sweep(m);
  take_request(m);
}

void sanity_driver_reset() { sanity_tester_reset(); }
