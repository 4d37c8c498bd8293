// Sound and music routing for two players (see sound_routing.h).
#include "coop/frame/sound_routing.h"

#include <algorithm>
#include <cinttypes>

#include "coop/coop_accessors.h"
#include "coop/coop_camera_services.h"
#include "coop/coop_guest.h"
#include "coop/coop_install.h"
#include "coop/coop_player.h"
#include "coop/coop_state.h"
#include "coop/coop_stay.h"
#include "coop/frame/frame_state.h"
#include "coop/frame/frame_update.h"
#include "coop/turn/stay_helpers.h"
#include "coop/turn/turn_controller.h"
#include "platform/log_line.h"

namespace {

// -1 means the switch has not been read yet; coop_sound_routing_reset puts it back so that the
// next call reads KV_COOP_LOG again.
int coop_log_switch = -1;

constexpr uint32_t MOVE_SOUND = 0x8019E240;
constexpr uint32_t TRACK_FADE = 0x8019F360;
constexpr uint32_t STREAM_STOP = 0x801A4B58;
constexpr uint32_t STREAM_DROP = 0x801A0EAC;
constexpr uint32_t TRACK_GAIN = 0x801A01D0;
constexpr uint32_t MUSIC_TRACK = 0x801A5CB8;   // fn168
constexpr uint32_t MUSIC_STREAM = 0x801A1750;  // fn54
constexpr uint32_t MUSIC_STOP = 0x801A172C;    // fn56
constexpr uint32_t TRACKS = 0x805D80C0;
constexpr uint32_t TRACK_BYTES = 152;
constexpr uint32_t TRACK_COUNT = 80;
// This lies 80 bytes into the first track record (0x805D8110 - 0x805D80C0 = 0x50), so offset 52
// from the gain's r3 is offset 132 of the record, the same room and sound word the fade reads.
constexpr uint32_t GAIN_TRACKS = 0x805D8110;  // where the gain's r3 points into the records
constexpr uint32_t ENCHANT_AT = 104;          // in the control block
constexpr uint32_t TOME_SOUND_RAM = 0x22D8020;

// From here to GAIN_CALLERS the addresses are matched against lr, not called: each is where a
// caller of a hooked routine gets control back, which is how one hook tells its callers apart.
constexpr uint32_t ARRIVAL_RESET = 0x8015206C;
constexpr uint32_t ARRIVAL_RESET_B = 0x8015207C;
constexpr uint32_t THE_CHANGE = 0x80152354;
constexpr uint32_t THE_PRESS[2] = {0x801668FC, 0x80166970};
constexpr uint32_t A_DUCK = 0x80164DD8;
constexpr uint32_t TOME_CALLERS[] = {0x80110E58, 0x80110E70, 0x80110E8C, 0x80110EC4, 0x801110C4, 0x801110FC,
                                     0x80111138, 0x80111148, 0x8011114C, 0x8011115C, 0x80111160, 0x80111164};
constexpr uint32_t TOME_MUSIC_CALLER = 0x80110E8C;
constexpr uint32_t SCRIPT_SITES[] = {0x8016A348, 0x80169E94, 0x80169F8C, 0x8016A280,
                                     0x8016A294, 0x8016A03C, 0x8016A13C, 0x8016A1F0};
constexpr uint32_t GAIN_CALLERS[2] = {0x801A0310, 0x8019F230};

bool coop_log() { return coop_switch_set("KV_COOP_LOG", &coop_log_switch); }
uint64_t frame_of(Machine* m) { return coop_frame(m); }
int32_t i32(uint32_t v) { return static_cast<int32_t>(v); }

template <size_t N>
bool among(uint32_t v, const uint32_t (&list)[N]) {
  return std::find(std::begin(list), std::end(list), v) != std::end(list);
}

// The hook lets the game's routine run.
void run_game(Machine*) { hook_run_guest_after = 1; }
// The hook did the work: the routine returns at once with r3 as it is.
void passed_over(Machine*) {
  hook_run_guest_after = 0;
  hook_set_pc = 0;
}

// Needs only the co-op mode and player 2's object; stay_with_p2 asks for stay mode instead, so a
// hook picks the test by which of its rules applies.
bool p2_present() { return coop_state.mod_coop == 1 && coop_state.p2_object != 0; }
bool stay_with_p2() { return coop_stay_mode_on() && coop_state.p2_object != 0; }

// The mover of the change the change-hold ticket holds (1 player 1, 2
// player 2); player 1 without one.
int32_t ticket_mover() { return coop_state.change_hold_ticket == 2 ? 2 : 1; }

// The object's word 52 points to its block, and the room is the block's word 592, hence the 596
// bytes that have to be readable. -1 stands for no object or no readable block.
int32_t block_room(Machine* m, uint32_t object) {
  if (object == 0) return -1;
  const uint32_t block = coop_read32(m, object + 52);
  return coop_pointer_ok(m, block, 596) ? i32(coop_read32(m, block + 592)) : -1;
}

// Step 4 of the fade: every active track outside the stayer's room faded.
void fade_other_rooms(Machine* m, const char* label, int32_t mover) {
  // Without a known room to spare, the game's own fade runs over everything, as if there were no
  // hook.
  const int32_t kept = coop_stayer_room(m, mover);
  if (kept == -1) return run_game(m);
  // Only the low byte of r3 is the time, so it ranges from 0 to 255.
  const uint32_t time = m->cpu.gpr[3] & 0xFF;
  int32_t kept_tracks = 0;
  int32_t faded = 0;
  // TRACK_FADE calls below may come back through coop_sound_fade; while this flag is up, that hook
  // skips the stay steps instead of starting this loop again.
  frame_state.in_fade = 1;
  for (uint32_t i = 0; i < TRACK_COUNT; ++i) {
    const uint32_t track = TRACKS + i * TRACK_BYTES;
    if (!coop_pointer_ok(m, track, TRACK_BYTES) || (coop_read32(m, track + 140) & 0xFF) == 0) continue;
    // The upper half of the word is the room and the lower half the sound: 0x00050123 is sound
    // 0x123 in room 5. The unsigned shift keeps the room from ever coming out as -1.
    if (i32(coop_read32(m, track + 132) >> 16) == kept) {
      ++kept_tracks;
      continue;
    }
    // Tracks with this byte set don't take the caller's time as it is. With word 116 at -1 they go
    // to 0 in mode 4; otherwise the time is capped at 117 and raised by 10, so 30 gives 40 and 200
    // gives 127, the most a byte's signed range holds.
    if (((coop_read32(m, track + 144) >> 8) & 0xFF) != 0) {
      if (i32(coop_read32(m, track + 116)) == -1) {
        coop_call(m, TRACK_FADE, {i, 0, 4});
      } else {
        coop_call(m, TRACK_FADE, {i, std::min(time, 117u) + 10, 6});
      }
    } else {
      coop_call(m, TRACK_FADE, {i, time, 4});
    }
    ++faded;
  }
  frame_state.in_fade = 0;
  if (coop_log()) {
    log_topic("sound", "fade at %s: mover %d, room %d kept (%d tracks), %d faded over %u (frame %" PRIu64 ")",
              label, mover, kept, kept_tracks, faded, time, frame_of(m));
  }
  // The loop stands in for the whole routine; letting the game's fade run as well would fade the
  // kept room too.
  passed_over(m);
}

// The stay mode's steps of the fade; false when they leave the call alone.
bool stay_fade(Machine* m) {
  const CoopState& s = coop_state;
  const uint32_t lr = m->cpu.lr;
  const bool bracket = s.p2_change_bracket != 0;
  if (lr == ARRIVAL_RESET || lr == ARRIVAL_RESET_B) {
    // With no bracket open the arrival is player 1's: music put off for the room now in play is
    // started first, then the game's reset goes on. Only the first of the two addresses replays,
    // the second just lets the game run.
    if (!bracket) {
      if (lr == ARRIVAL_RESET) coop_deferred_music_replay(m, i32(coop_sdata_read(m, SDATA_ROOM_IN_PLAY)));
      run_game(m);
      return true;
    }
    if (lr == ARRIVAL_RESET && coop_log()) {
      log_topic("sound",
                "the arrival's group reset is player 2's: passed over, player 1's duck stays (frame %" PRIu64
                ")",
                frame_of(m));
    }
    passed_over(m);
    return true;
  }
  if (lr == THE_CHANGE) {
    const int32_t mover = ticket_mover();
    // A ticket for player 2 without the bracket is not taken as a stay change, so no room is
    // spared and the game's fade runs.
    if (mover == 2 && !bracket) {
      if (coop_log()) {
        log_topic("sound",
                  "fade at the change: player 2's change with no bracket: the game's (frame %" PRIu64 ")",
                  frame_of(m));
      }
      run_game(m);
      return true;
    }
    fade_other_rooms(m, "the change", mover);
    return true;
  }
  if (among(lr, THE_PRESS)) {
    fade_other_rooms(m, "the press", ticket_mover());
    return true;
  }
  // The address alone is not enough: r4 has to be 25. Other calls from here fall through to false,
  // and coop_sound_fade goes on to its remaining test.
  if (lr == A_DUCK && m->cpu.gpr[4] == 25) {
    // Both conditions are needed. In a shared room player 2's duck is heard by both, so it goes
    // through.
    if (coop_script_is_p2s(m) && coop_rooms_differ(m)) {
      if (coop_log()) {
        log_topic("sound",
                  "a duck (fn151) by player 2 apart: passed over, player 1's music stays (frame %" PRIu64 ")",
                  frame_of(m));
      }
      passed_over(m);
    } else {
      run_game(m);
    }
    return true;
  }
  return false;
}

void music_row(Machine* m, uint32_t routine, int32_t number) { coop_music_per_room(m, routine, number); }

bool p2_script_listed(int32_t script) {
  // Zero marks an empty slot in the pending list, so script 0 must not count as listed.
  if (script == 0) return false;
  for (uint32_t listed : coop_state.pending_use_scripts) {
    if (listed != 0 && i32(listed) == script) return true;
  }
  return false;
}

}  // namespace

void coop_move_sound(Machine* m) {
  CoopState& s = coop_state;
  FrameState& f = frame_state;
  const uint32_t p2_block = s.p2_object != 0 ? coop_read32(m, s.p2_object + 52) : 0;
  // Only a call for player 2's own block, made outside their turn and with their equipment not
  // already swapped in, is taken over. The in_move_sound test lets the nested MOVE_SOUND call
  // below reach the game's routine instead of recursing.
  if (!p2_present() || !coop_r13_valid(m) || s.turn != 0 || s.p2_equipment_swapped != 0 ||
      f.in_move_sound != 0 || p2_block == 0 || m->cpu.gpr[3] != p2_block ||
      !coop_object_listed(m, s.p2_object))
    return run_game(m);
  CoopPlayerGlobals saved{};
  // From here until the swap back the game's globals are player 2's, so there must be no early
  // return between the two.
  coop_player_globals_swap(m, true, &saved);
  // Player 2's enchantment is the sound's while it plays.
  const uint32_t control = coop_read32(m, SLICE_POINTER_ADDRESS);
  const uint32_t enchant = be_load32(s.player_records[1].slice + SLICE_POINTED + ENCHANT_AT);
  // An enchantment of 0 is not lent, and the control block then keeps the value it has.
  const bool lend = coop_pointer_ok(m, control, SLICE_POINTED_SIZE) && enchant != 0;
  const uint32_t before = lend ? coop_read32(m, control + ENCHANT_AT) : 0;
  if (lend) coop_write32(m, control + ENCHANT_AT, enchant);
  f.in_move_sound = 1;
  uint32_t result = 0;
  coop_call(m, MOVE_SOUND, {m->cpu.gpr[3], m->cpu.gpr[4]}, &result);
  f.in_move_sound = 0;
  // Undone in the reverse order of the setup: the enchantment goes back before the globals do.
  if (lend) coop_write32(m, control + ENCHANT_AT, before);
  coop_player_globals_swap(m, false, &saved);
  // The nested call's result is handed on in r3, since passing over returns to the caller with
  // whatever r3 holds.
  m->cpu.gpr[3] = result;
  passed_over(m);
}

void coop_sound_fade(Machine* m) {
  // The stay steps come first and settle the call when they return true; the Tome test is reached
  // only by calls they leave alone.
  if (stay_with_p2() && frame_state.in_fade == 0 && stay_fade(m)) return;
  // Passing over also depends on the size of RAM: a machine with 0x1800000 bytes is below the
  // 0x22D8020 asked for here, so its Tome calls run the game's fade.
  if (among(m->cpu.lr, TOME_CALLERS) && p2_present() && m->ram_size >= TOME_SOUND_RAM) {
    if (m->cpu.lr == TOME_MUSIC_CALLER) coop_sdata_write(m, SDATA_TOME_MUSIC, 0);
    return passed_over(m);
  }
  run_game(m);
}

void coop_music_fn168(Machine* m) { music_row(m, MUSIC_TRACK, 168); }
void coop_music_fn54(Machine* m) { music_row(m, MUSIC_STREAM, 54); }
void coop_music_fn56(Machine* m) { music_row(m, MUSIC_STOP, 56); }
void coop_music_fn58(Machine* m) { music_row(m, 0x801A16A0, 58); }
void coop_music_fn57(Machine* m) { music_row(m, 0x801A1990, 57); }
void coop_music_fn59(Machine* m) { music_row(m, 0x801A19D0, 59); }
void coop_music_fn147_1(Machine* m) { music_row(m, 0x801A661C, 147); }
void coop_music_fn147_0(Machine* m) { music_row(m, 0x801A65E4, 147); }

void coop_music_per_room(Machine* m, uint32_t routine, int32_t number) {
  // A call from elsewhere in the game, or from a script that isn't player 2's, is never put off.
  if (!among(m->cpu.lr, SCRIPT_SITES) || !coop_script_is_p2s(m)) return run_game(m);
  CoopState::DeferredMusic& d = coop_state.deferred_music;
  const int32_t script = static_cast<int16_t>(coop_read16(m, coop_sdata_address(m, SDATA_SCRIPT_ID)));
  const int32_t p2_room = coop_object_room(m, coop_state.p2_object);
  if (!coop_rooms_differ(m)) {
    if (coop_log()) {
      log_topic("sound",
                "music fn%d (script %d) by player 2 in room %d with player 1: passes (frame %" PRIu64 ")",
                number, script, p2_room, frame_of(m));
    }
    return run_game(m);
  }
  // Only one room's music is held at a time. A request from a new room throws away what the former
  // room had waiting.
  if (p2_room != d.room) d = {-1, 0, 0, 0, 0, {0, 0}};
  d.room = p2_room;
  // A stop cancels the stream and track asked for before it, while later ones are added beside it:
  // stream A, stop, stream B leaves the stop and B to replay. A second stream or track overwrites
  // the first one's arguments.
  if (routine == MUSIC_STOP) {
    d.stop = 1;
    d.stream = 0;
    d.track = 0;
  } else if (routine == MUSIC_STREAM) {
    d.stream = 1;
    d.stream_arg = m->cpu.gpr[3];
  } else if (routine == MUSIC_TRACK) {
    d.track = 1;
    d.track_args[0] = m->cpu.gpr[3];
    d.track_args[1] = m->cpu.gpr[4];
  }
  if (coop_log()) {
    log_topic("sound",
              "music fn%d (script %d) by player 2 apart in room %d: deferred, the music is player 1's (frame "
              "%" PRIu64 ")",
              number, script, p2_room, frame_of(m));
  }
  // The script's caller sees 0 as the routine's result, though nothing was played.
  m->cpu.gpr[3] = 0;
  passed_over(m);
}

void coop_deferred_music_replay(Machine* m, int32_t room) {
  CoopState::DeferredMusic& d = coop_state.deferred_music;
  // -1 means nothing is waiting. Music for another room stays held until that room is the one
  // arrived in.
  if (d.room == -1 || room != d.room) return;
  // Copied and cleared before the calls, so a replay entered again from one of them finds nothing
  // and can't play the music twice.
  const CoopState::DeferredMusic was = d;
  d = {-1, 0, 0, 0, 0, {0, 0}};
  if (was.stop != 0) coop_call(m, MUSIC_STOP, {});
  if (was.stream != 0) coop_call(m, MUSIC_STREAM, {was.stream_arg, 0, 0, 0});
  if (was.track != 0) coop_call(m, MUSIC_TRACK, {was.track_args[0], was.track_args[1]});
  if (coop_log()) {
    log_topic("sound",
              "music deferred for room %d replayed as player 1 arrives: stop %d, stream %u (%d), track %u "
              "fade %u (%d) "
              "(frame %" PRIu64 ")",
              room, was.stop, was.stream_arg, was.stream, was.track_args[0], was.track_args[1], was.track,
              frame_of(m));
  }
}

void coop_stream_drop(Machine* m) {
  CoopState& s = coop_state;
  FrameState& f = frame_state;
  const int32_t mover = ticket_mover();
  // A change by player 1 always qualifies; one by player 2 only inside its bracket, the same rule
  // the fade follows.
  if (!stay_with_p2() || f.in_stream_drop != 0 || !(mover == 1 || s.p2_change_bracket != 0))
    return run_game(m);
  const int32_t kept = coop_stayer_room(m, mover);
  if (kept == -1) return run_game(m);
  int32_t stopped = 0;
  f.in_stream_drop = 1;
  for (CoopState::TrackedStream& stream : s.streams) {
    // Handle and room both 0 is a free slot.
    if (stream.handle == 0 && stream.room == 0) continue;
    // A stream without a room is stopped as well.
    if (stream.room != 0 && i32(stream.room) == kept) continue;
    // A slot may have a room but no handle; it is freed below without a stop call, and still
    // counts in the log's number.
    if (stream.handle != 0) coop_call(m, STREAM_STOP, {stream.handle, 0xFFFFFFFFu, 1});
    stream = {};
    ++stopped;
  }
  f.in_stream_drop = 0;
  if (coop_log()) {
    log_topic("sound",
              "the change's stream drop: room %d's streams stay, %d of other rooms stopped (frame %" PRIu64
              ")",
              kept, stopped, frame_of(m));
  }
  passed_over(m);
}

void coop_track_gain(Machine* m) {
  CoopState& s = coop_state;
  FrameState& f = frame_state;
  float eye[3];
  float target[3];
  // in_gain lets the nested TRACK_GAIN call through to the game. The eye test comes last because
  // it also fills in the eye used below.
  if (f.in_gain != 0 || coop_tome_copy_turn != 0 || !among(m->cpu.lr, GAIN_CALLERS) ||
      !coop_players_in_slot_rooms(m) || !coop_split_p2_eye_target(eye, target))
    return run_game(m);
  const uint32_t record = m->cpu.gpr[3];
  const int32_t p2_room = coop_object_room(m, s.p2_object);
  // A track outside player 2's room keeps the gain the game works out with its own camera.
  if (!coop_pointer_ok(m, record + 52, 4) || i32(coop_read32(m, record + 52) >> 16) != p2_room)
    return run_game(m);
  // Heard from player 2's eye, standing where they stand.
  uint32_t eye_before[3];
  // Saved as raw words, not floats, so the camera gets back exactly the bits it had.
  for (int i = 0; i < 3; ++i) eye_before[i] = coop_read32(m, GUEST_CAMERA_EYE + 4 * i);
  const uint32_t position_before = coop_sdata_read(m, SDATA_CONTROL);
  for (int i = 0; i < 3; ++i) coop_write_float(m, GUEST_CAMERA_EYE + 4 * i, eye[i]);
  // The control pointer is lent along with the eye; both must be put back before returning, or the
  // game would go on with player 2's block as the one in control.
  coop_sdata_write(m, SDATA_CONTROL, coop_read32(m, s.p2_object + 52));
  f.in_gain = 1;
  uint32_t gain = 0;
  // The fourth to last detail of the original call, its floating-point argument in f1, is passed
  // on beside r3 to r6.
  coop_call(m, TRACK_GAIN, {record, m->cpu.gpr[4], m->cpu.gpr[5], m->cpu.gpr[6]}, &gain, m->cpu.ps0[1]);
  f.in_gain = 0;
  for (int i = 0; i < 3; ++i) coop_write32(m, GUEST_CAMERA_EYE + 4 * i, eye_before[i]);
  coop_sdata_write(m, SDATA_CONTROL, position_before);
  m->cpu.gpr[3] = gain & 0xFF;
  const uint32_t n = f.gain_calls++;
  // Logs the first eight calls and then one in 256, as this can run for many tracks a frame. The
  // track number comes from the record: 0x805D81A8 is 0x98, or 152, bytes past GAIN_TRACKS, so
  // track 1.
  if (coop_log() && (n < 8 || n % 256 == 0)) {
    log_topic("sound", "gain of track %u (sound %u, room %d) as player 2: %u (frame %" PRIu64 ")",
              (record - GAIN_TRACKS) / TRACK_BYTES, coop_read32(m, record + 52) & 0xFFFF, p2_room,
              gain & 0xFF, frame_of(m));
  }
  passed_over(m);
}

int32_t coop_stayer_room(Machine* m, int32_t mover) {
  const CoopState& s = coop_state;
  if (!stay_with_p2()) return -1;
  // When player 1 moves, player 2 is the stayer. Any other mover value is treated as player 2.
  if (mover == 1) return block_room(m, s.p2_object);
  const uint32_t current = coop_sdata_read(m, SDATA_PLAYER_OBJECT);
  // The game's player object may be player 2's at this moment, or none; the object noted earlier
  // for player 1 is used then.
  const uint32_t p1 = current != 0 && current != s.p2_object ? current : s.p1_object_noted;
  return block_room(m, p1);
}

bool coop_script_is_p2s(Machine* m) {
  const CoopState& s = coop_state;
  if (!coop_stay_mode_on() || !p2_present() || !coop_r13_valid(m)) return false;
  // Four signs are tried in turn, and one is enough: the bracket, player 2's object in play, the
  // script owner matching word 16 of that object, and last the list of pending scripts.
  if (s.p2_change_bracket != 0 || coop_sdata_read(m, SDATA_PLAYER_OBJECT) == s.p2_object) return true;
  if (coop_sdata_read(m, SDATA_SCRIPT_OWNER) == coop_read32(m, s.p2_object + 16)) return true;
  // The id is a signed halfword: 0xFFFE becomes -2 and matches a listed 0xFFFFFFFE, not
  // 0x0000FFFE.
  return p2_script_listed(static_cast<int16_t>(coop_read16(m, coop_sdata_address(m, SDATA_SCRIPT_ID))));
}

void coop_sound_routing_reset() {
  // Music already put off lives in coop_state and the gain call count in frame_state; neither is
  // cleared here.
  coop_log_switch = -1;
  frame_state.in_move_sound = frame_state.in_fade = frame_state.in_stream_drop = frame_state.in_gain = 0;
}
