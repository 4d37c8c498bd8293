// The co-op camera hooks (see coop_camera_hooks.h).
#include "views/coop_camera/coop_camera_hooks.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "coop/coop_guest.h"
#include "coop/coop_state.h"
#include "coop/turn/camera_set.h"
#include "coop/turn/p2_scripts.h"
#include "coop/turn/stay_helpers.h"
#include "coop/turn/turn_checks.h"
#include "coop/turn/turn_controller.h"
#include "coop/turn/turn_stand_ins.h"
#include "coop/turn/turn_state.h"
#include "machine/cpu/guest_call.h"
#include "machine/hle/feature_hooks.h"
#include "machine/hle/hooks.h"
#include "platform/log_line.h"
#include "views/camera/camera_internal.h"
#include "views/camera/view_settings.h"

namespace views {

namespace {

constexpr uint32_t CAMERA_STEP = 0x801EB9A0;
constexpr uint32_t VIEW = 0x803012E0;  // eye, target, up, then three more words
// Twelve words, which end exactly where FOV begins (0x803012E0 + 48 = 0x80301310), so the field of
// view has to be saved separately.
constexpr uint32_t VIEW_SAVED = 48;
constexpr uint32_t FOV = 0x80301310;
// The return address by which coop_position_copy knows the one call whose point it alters; for
// other callers it makes a plain copy.
constexpr uint32_t DETAIL_CALLER = 0x8011CB74;
// Pi / 360: turns a full angle in degrees into half of it in radians, so 90 gives 0.785, whose
// tangent is 1.
constexpr float HALF_DEGREE = 0.008726646f;

// What the hooks remember between calls. The int switches start at -1, meaning the environment has
// not been read yet, and coop_camera_hooks_reset brings that state back.
struct CoopCameraState {
  // Set while coop_game_camera itself runs the camera step, so that a nested entry into the hook
  // leaves the step to the game.
  bool inside = false;
  float p2_fov = 0.0f;
  CameraVec3 p2_last_eye;
  bool p2_last_kept = false;
  uint32_t lod_copies = 0;
  int trace = -1;
  int lod_log = -1;
  int detail_behind = -1;
  int coop_log = -1;
  // Player 2's thing placed before their camera.
  bool placing = false;
  bool unprojecting = false;
  // 1 after a placement without a view of player 2's own, 2 after one under the lent camera. Below
  // zero it counts the frames placed with player 2's camera: -1 for the first, -2 for the next.
  int32_t placement_state = 0;
  // Starts at a value no real frame has, so that frame 0 also counts as new.
  uint64_t placement_frame = UINT64_MAX;
  // The twelve words at VIEW as floats, then the field of view at index 12.
  float saved_game_camera[13] = {};
};
CoopCameraState state;

// The variable's presence alone switches it on, so even "0" counts as on. The answer is cached
// until the state is reset.
bool env_on(const char* name, int* cache) {
  if (*cache < 0) *cache = std::getenv(name) != nullptr ? 1 : 0;
  return *cache == 1;
}

// The word at +52 of an object, or 0 when the object's first 56 bytes cannot be read. Callers
// therefore treat 0 as "no record".
uint32_t record_of(Machine* m, uint32_t object) {
  return coop_pointer_ok(m, object, 56) ? coop_read32(m, object + 52) : 0;
}

// The camera's 48 bytes and its field of view, saved and put back.
struct SavedView {
  bool kept = false;
  uint8_t bytes[VIEW_SAVED];
  uint32_t fov;
};
// Both ranges must be readable or nothing is kept, and view_restore then writes nothing. The field
// of view is held as raw bits, so it comes back exactly.
SavedView view_save(Machine* m) {
  SavedView v;
  v.kept = coop_pointer_ok(m, VIEW, VIEW_SAVED) && coop_pointer_ok(m, FOV, 4);
  if (v.kept) {
    std::memcpy(v.bytes, coop_host(m, VIEW), VIEW_SAVED);
    v.fov = coop_read32(m, FOV);
  }
  return v;
}
void view_restore(Machine* m, const SavedView& v) {
  if (!v.kept) return;
  std::memcpy(coop_host(m, VIEW), v.bytes, VIEW_SAVED);
  coop_write32(m, FOV, v.fov);
}

// How much narrower f2 is than f1, as a ratio of half-angle tangents: 90 against 60 gives 1 /
// 0.577 = 1.73. An angle outside 1 to 170 gives 1, which keeps the tangents away from zero and
// infinity.
float zoom_of(float f1, float f2) {
  const bool both = f1 > 1.0f && f1 < 170.0f && f2 > 1.0f && f2 < 170.0f;
  return both ? std::tan(f1 * HALF_DEGREE) / std::tan(f2 * HALF_DEGREE) : 1.0f;
}

// Tells the hook machinery not to run the guest function, because the hook has done its work. Any
// result registers are the caller's to set.
void answer(Machine* m) {
  hook_flags.run_guest = 0;
  hook_flags.pc_set = 0;
  (void)m;
}

}  // namespace

// Runs the game's camera step in the game's stead, with the control and player id words naming
// player 1 for its duration. Without player 2, with a lent camera or during coop_p2_camera_step,
// the game's own call goes ahead unchanged.
void coop_game_camera(Machine* m) {
  hook_flags.run_guest = 1;
  const CoopState& s = coop_state;
  if (state.inside || turn_state.camera_step_running != 0 || s.mod_coop != 1 || s.p2_object == 0 ||
      s.screen != 0 || s.lent != 0 || !coop_r13_valid(m))
    return;
  const uint32_t p1 = coop_p1_object(m);
  if (!coop_pointer_ok(m, p1, 56)) return;
  // Read before the overwrite and written back even when the step did not return, so that player
  // 1's values do not leak into whoever was being played.
  const uint32_t kept[2] = {coop_sdata_read(m, SDATA_CONTROL), coop_sdata_read(m, SDATA_PLAYER_ID)};
  coop_sdata_write(m, SDATA_CONTROL, coop_read32(m, p1 + 52));
  coop_sdata_write(m, SDATA_PLAYER_ID, coop_read32(m, p1 + 16));
  const uint32_t args[1] = {m->cpu.gpr[3]};
  uint32_t result = 0;
  state.inside = true;
  const bool returned = guest_call(m, CAMERA_STEP, args, 1, m->cpu.ps0[1], &result);
  state.inside = false;
  coop_sdata_write(m, SDATA_CONTROL, kept[0]);
  coop_sdata_write(m, SDATA_PLAYER_ID, kept[1]);
  if (!returned) log_topic("coop", "the game's camera step did not return");
  answer(m);
}

// Runs the camera step a second time for player 2 on camera set 1, copies the resulting view into
// p2_game_camera, then puts the game's set and view back. The other hooks here place player 2's
// found things from that copy.
void coop_p2_camera_step(Machine* m) {
  CoopState& s = coop_state;
  if (s.lent != 0 || !coop_r13_valid(m)) return;
  const uint32_t a = record_of(m, coop_p1_object(m));
  const uint32_t b = record_of(m, s.p2_object);
  // Rewriting owners makes sense only between two distinct, existing records; with equal ones the
  // two directions could not be told apart.
  const bool owners = a != 0 && b != 0 && a != b;
  // Player 1's set names player 1 alone.
  if (owners) camera_set_owner_rewrite(m, b, a, "player 1's camera record named player 2: theirs again");
  const bool own_view = s.p2_own_closeup != 0 || s.p2_words_flags[0] != 0;
  // A close-up or flagged words of player 2's own call for the step even when the setting is not
  // 2, but a differing room rules it out in both cases.
  if ((view_setting_mod_p2_camera() != 2 && !own_view) || coop_p2_room_differs(m)) return;

  // Saved before the set is switched, since the step below overwrites this same memory with player
  // 2's view.
  const SavedView saved = view_save(m);
  const int32_t choice = coop_cameras_choice();
  coop_cameras_switch(m, 1);
  // The opposite direction to the rewrite above, and it must follow the switch so that it acts on
  // player 2's set.
  if (owners) camera_set_owner_rewrite(m, a, b, "player 2's camera record named player 1: theirs again");
  // Read before the step replaces it; it is the numerator of the zoom ratio below.
  const float f1 = coop_read_float(m, FOV);
  const uint32_t args[1] = {3};
  uint32_t result = 0;
  // Makes coop_game_camera stand aside for this call; otherwise it would point the control words
  // at player 1.
  turn_state.camera_step_running = 1;
  const bool returned = guest_call(m, CAMERA_STEP, args, 1, 0.0, &result);
  turn_state.camera_step_running = 0;
  // When the step does not return, player 2's previous camera and stamp stay as they were.
  if (returned) {
    const uint64_t frame = coop_frame(m);
    CoopCamera& c = s.p2_game_camera;
    for (int i = 0; i < 3; ++i) {
      c.eye[i] = coop_read_float(m, VIEW + 4 * i);
      c.target[i] = coop_read_float(m, VIEW + 12 + 4 * i);
      c.up[i] = coop_read_float(m, VIEW + 24 + 4 * i);
    }
    const CameraVec3 eye = vec_from(c.eye);
    if (env_on("KV_COOP_TRACE", &state.trace) && state.p2_last_kept &&
        length(eye - state.p2_last_eye) > 60.0f)
      log_topic("trace", "player 2's camera jumps %.0f in a frame (frame %" PRIu64 ")",
                length(eye - state.p2_last_eye), frame);
    state.p2_last_eye = eye;
    state.p2_last_kept = true;
    state.p2_fov = coop_read_float(m, FOV);
    c.fov_ratio = zoom_of(f1, state.p2_fov);
    // A stamp of 0 means "no view yet" to coop_found_place, so frame 0 is stored as 1.
    c.stamp = frame != 0 ? frame : 1;
  }
  // Undone on success and failure alike: first the set, then the view bytes and field of view.
  coop_cameras_switch(m, choice);
  view_restore(m, saved);
}

// Stands in for the game's copy of a three-float point. For the detail caller the point is first
// moved: a player's close to the camera, and another one from behind the camera to in front of it.
// The source is never changed.
void coop_position_copy(Machine* m) {
  hook_flags.run_guest = 1;
  const uint32_t to = m->cpu.gpr[3], from = m->cpu.gpr[4];
  if (!coop_pointer_ok(m, to, 12) || !coop_pointer_ok(m, from, 12)) return;
  CameraVec3 point{coop_read_float(m, from), coop_read_float(m, from + 4), coop_read_float(m, from + 8)};
  if (m->cpu.lr == DETAIL_CALLER && coop_r13_valid(m)) {
    const CoopState& s = coop_state;
    // With the fade records found, entry 1 is the eye and entry 0 the target, the reverse of their
    // order at VIEW.
    const uint32_t eye_at = feature_values.fade_found ? feature_values.fade_camera_records[1] : VIEW;
    const uint32_t target_at = feature_values.fade_found ? feature_values.fade_camera_records[0] : VIEW + 12;
    const CameraVec3 eye = camera_read_vec(m, eye_at);
    const CameraVec3 target = camera_read_vec(m, target_at);
    const uint32_t d = record_of(m, s.p2_object);
    const uint32_t h = record_of(m, coop_p1_object(m));
    const uint32_t owner = coop_pointer_ok(m, from, 376) ? coop_read32(m, from + 372) : 0;
    // The point counts as a player's when it starts that player's record, or when the word 372
    // bytes after it names that record.
    const bool player = s.mod_coop == 1 && s.p2_object != 0 &&
                        ((d != 0 && (from == d || owner == d)) || (h != 0 && (from == h || owner == h)));
    if (player) {
      const float own = length(point - eye);
      // A tenth of the way from eye to target: with the target 500 away, the point lands 50 from
      // the eye.
      point = eye + (target - eye) * 0.1f;
      float* factors = coop_state.detail_factors;
      // New distance over true distance, player 1 in slot 0 and player 2 in slot 1. A point 400
      // away moved to 50 gives 0.125; one already at the eye gives 1 instead of dividing by zero.
      factors[from == h || owner == h ? 0 : 1] = own > 0.001f ? length(point - eye) / own : 1.0f;
      factors[2] = std::min(factors[0], factors[1]);
      if (env_on("KV_COOP_LOD_LOG", &state.lod_log) && ++state.lod_copies % 60 == 0)
        log_topic("coop", "%s's detail by the camera", from == h || owner == h ? "player 1" : "player 2");
    } else if (!env_on("KV_DETAIL_BEHIND", &state.detail_behind)) {
      const CameraVec3 view = target - eye;
      const CameraVec3 offset = point - eye;
      // A negative dot product means the point is behind the eye. It goes straight ahead at the
      // same distance, so 300 behind becomes 300 in front; a view of almost no length has no
      // direction and is left out.
      if (length(view) > 0.001f && dot(offset, view) < 0.0f) point = eye + normalised(view) * length(offset);
    }
  }
  coop_write_float(m, to, point.x);
  coop_write_float(m, to + 4, point.y);
  coop_write_float(m, to + 8, point.z);
  // The registers as the game's own copy leaves them.
  m->cpu.gpr[5] = coop_read32(m, to);
  m->cpu.gpr[0] = coop_read32(m, to + 8);
  answer(m);
}

namespace {

constexpr uint32_t FIRST_OBJECT = 0x801F6310;
constexpr uint32_t OBJECT_ROOM = 0x801F662C;
constexpr uint32_t IN_VIEW = 0x801F0638;
constexpr uint32_t IN_VIEW_WIDE = 0x801F077C;
constexpr uint32_t DRAW_RECORD = 0x8014ED1C;
constexpr uint32_t DRAWN_BY = 0x8002790C;
// Bounds the walk along the object list, so that a list linked into a ring still ends.
constexpr uint32_t MAX_OBJECTS = 1023;

bool p2_own_closeup_runs() { return coop_state.p2_own_closeup != 0; }

int32_t r2_word(Machine* m, int32_t offset) {
  return static_cast<int32_t>(coop_read32(m, m->cpu.gpr[2] + static_cast<uint32_t>(offset)));
}

// Whether the game's view test sees the object's record from the close-up's
// view (r3, r4 as the hook got them).
bool seen_in_view(Machine* m, uint32_t object, uint32_t record, uint32_t view_a, uint32_t view_b) {
  // For objects of type 5 the word at +624 is raised during the first test only. It is put back
  // before the wide test and before any return.
  const bool raised = coop_read32(m, object + 8) == 5;
  const uint32_t kept = coop_read32(m, record + 624);
  if (raised) coop_write32(m, record + 624, kept + static_cast<uint32_t>(r2_word(m, -32128)));
  uint32_t seen = 0;
  const bool ran = coop_call(m, IN_VIEW, {record, view_a, view_b}, &seen);
  if (raised) coop_write32(m, record + 624, kept);
  if (ran && seen != 0) return true;
  const uint32_t wide_bits = coop_read32(m, m->cpu.gpr[2] + static_cast<uint32_t>(-32132));
  float wide;
  std::memcpy(&wide, &wide_bits, sizeof wide);
  return coop_call(m, IN_VIEW_WIDE, {record, view_a, view_b}, &seen, wide) && seen != 0;
}

}  // namespace

// Answers the game's count of others in view during player 2's own close-up, and notes their
// records in hidden_others. It acts for two return addresses only; other callers get the game's
// own function.
void coop_hide_others(Machine* m) {
  hook_flags.run_guest = 1;
  CoopState& s = coop_state;
  const uint32_t back = m->cpu.lr;
  if (!p2_own_closeup_runs() || (back != 0x80024F84 && back != 0x800252B8) || s.p2_object == 0 ||
      !coop_r13_valid(m))
    return;
  const uint32_t view_a = m->cpu.gpr[3], view_b = m->cpu.gpr[4];
  // Cleared before the walk, so that no record from an earlier close-up survives in the list.
  s.hidden_others_count = 0;
  s.p1_in_p2_view = 0;
  const uint32_t p1 = coop_sdata_read(m, SDATA_PLAYER_OBJECT);
  const int32_t room = static_cast<int32_t>(coop_sdata_read(m, SDATA_ROOM_IN_PLAY));
  uint32_t node = 0, counted = 0;
  coop_call(m, FIRST_OBJECT, {}, &node);
  for (uint32_t n = 0; n < MAX_OBJECTS && coop_pointer_ok(m, node, 64);
       ++n, node = coop_read32(m, node + 4)) {
    // Skips the object the game is playing and player 2's. Player 1's noted object, if it is
    // another one, reaches the separate flag below and is not listed as hidden.
    if (node == p1 || node == s.p2_object) continue;
    uint32_t its_room = 0;
    const uint32_t type = coop_read32(m, node + 8);
    const uint32_t record = coop_read32(m, node + 52);
    // The order matters: the record is checked for 640 readable bytes before its word at +580 is
    // read. That word shifted right by 2 equals 8 for the values 32 to 35.
    if (!coop_call(m, OBJECT_ROOM, {node}, &its_room) || static_cast<int32_t>(its_room) != room ||
        coop_read32(m, node + 56) != 1 || type == 37 || type == 64 || type == 69 ||
        !coop_pointer_ok(m, record, 640) || (coop_read32(m, record + 580) >> 2) == 8)
      continue;
    // Comes after the plain reads because it costs one or two more guest calls per object.
    if (!seen_in_view(m, node, record, view_a, view_b)) continue;
    uint32_t drawn = 0;
    if (!coop_call(m, DRAW_RECORD, {node}, &drawn) || !coop_pointer_ok(m, drawn, 28) ||
        coop_read32(m, drawn + 24) != DRAWN_BY)
      continue;
    ++counted;
    if (node == s.p1_object_noted) {
      s.p1_in_p2_view = 1;
    } else if (s.hidden_others_count < 12) {
      // Only the first twelve records are kept. Later ones still add to the count the game
      // receives.
      s.hidden_others[s.hidden_others_count++] = record;
    }
  }
  if (coop_switch_set("KV_COOP_LOG", &state.coop_log))
    log_topic(
        "coop",
        "player 2's own close-up hides %u of the room's others from their view alone (%u seen, player 1 %s, "
        "blend %u, lr 0x%08X, frame %" PRIu64 ")",
        s.hidden_others_count, counted, s.p1_in_p2_view != 0 ? "in view" : "out of view", view_b, back,
        coop_frame(m));
  m->cpu.gpr[3] = counted;
  answer(m);
}

// Ends the hiding by emptying the list and answers 0 in the game's place, for three return
// addresses and only while player 2's own close-up runs.
void coop_hide_others_end(Machine* m) {
  hook_flags.run_guest = 1;
  CoopState& s = coop_state;
  const uint32_t back = m->cpu.lr;
  if (!p2_own_closeup_runs() || (back != 0x80024C14 && back != 0x80025164 && back != 0x8002555C) ||
      s.p2_object == 0 || !coop_r13_valid(m))
    return;
  s.hidden_others_count = 0;
  m->cpu.gpr[3] = 0;
  if (coop_switch_set("KV_COOP_LOG", &state.coop_log))
    log_topic("coop", "player 2's own close-up shows the room's others again (lr 0x%08X, frame %" PRIu64 ")",
              back, coop_frame(m));
  answer(m);
}

namespace {

constexpr uint32_t CHOSEN_SET = 0x801EE764;
constexpr uint32_t CHOSEN_INDEX = 0x801EE998;
constexpr uint32_t CHOSEN_SET_RECORD = 0x80603288;
constexpr uint32_t ROOM_CHANGE_BEGIN = 0x80152298;
constexpr uint32_t ROOM_CHANGE_END = 0x80152814;
constexpr int STACK_FRAMES = 23;

// Half-open: the end address itself is already outside the room change.
bool in_room_change(uint32_t back) { return back >= ROOM_CHANGE_BEGIN && back < ROOM_CHANGE_END; }

// The return address, or one saved up to 23 frames up the stack, lies in
// the game's room change.
bool chosen_by_room_change(Machine* m) {
  if (in_room_change(m->cpu.lr)) return true;
  // r1 is the stack pointer: each frame's first word links to the caller's frame, and a return
  // address is saved 4 bytes into it. The link is followed before the first read, and an
  // unreadable frame ends the search with "no".
  uint32_t frame = m->cpu.gpr[1];
  for (int i = 0; i < STACK_FRAMES; ++i) {
    if (!coop_pointer_ok(m, frame, 8)) return false;
    frame = coop_read32(m, frame);
    if (!coop_pointer_ok(m, frame, 8)) return false;
    if (in_room_change(coop_read32(m, frame + 4))) return true;
  }
  return false;
}

// Whether a camera choice made now is player 2's: their turn, their close-up, their script run as
// a use, or the game's player word naming their object.
bool in_p2_context(Machine* m) {
  const CoopState& s = coop_state;
  return s.turn != 0 || s.p2_own_closeup != 0 || (p2_script_run.running != 0 && p2_script_run.as_use != 0) ||
         (coop_r13_valid(m) && coop_sdata_read(m, SDATA_PLAYER_OBJECT) == s.p2_object);
}

}  // namespace

// Watches the game choose a camera and decides whose choice it was, testing the room change first,
// then player 2's context, then player 1's first look. Only a choice that passes every exit below
// raises choice_count.
void coop_camera_chosen(Machine* m) {
  CoopState& s = coop_state;
  CameraChoiceNotes& n = s.camera_choice;
  // One hook serves two guest addresses, and the program counter tells which was reached. Each has
  // its own filter.
  const uint32_t at = m->cpu.pc;
  if (s.mod_coop != 1 || s.p2_object == 0 || s.lent != 0) return;
  if (at == CHOSEN_SET && m->cpu.gpr[3] != CHOSEN_SET_RECORD) return;
  if (at == CHOSEN_INDEX && ((m->cpu.lr != 0x801F07C0 && m->cpu.lr != 0x801F0670) || n.p2_look_holds != 0))
    return;
  const bool coop_log = coop_switch_set("KV_COOP_LOG", &state.coop_log);
  const bool notes = coop_log || env_on("KV_COOP_TRACE", &state.trace);
  const uint64_t frame = coop_frame(m);
  const char* reason = nullptr;
  if (chosen_by_room_change(m)) {
    // A room change treated as player 2's is marked as taken and not counted.
    if (n.p2_change_as_theirs != 0) {
      n.zone_chose_pending = 0;
      n.camera_taken = 1;
      return;
    }
    reason = "the room change";
  } else if (in_p2_context(m)) {
    if (n.zone_chose_pending != 0) {
      if (notes) log_topic("coop", "player 2's zone chose their camera (frame %" PRIu64 ")", frame);
      n.zone_chose_pending = 0;
    }
    // The request is good for one choice: the first set chosen in player 2's context uses it up
    // and has r8 zeroed for the cut.
    if (at == CHOSEN_SET && n.cut_request != 0) {
      n.cut_request = 0;
      m->cpu.gpr[8] = 0;
      if (coop_log)
        log_topic("stay",
                  "player 2's first own camera in room %d after another room's: cut (frame %" PRIu64 ")",
                  coop_object_room(m, s.p2_object), frame);
    }
    return;
  } else if (n.p1_first_look_pending != 0) {
    reason = "player 1's first look";
  }
  if (reason == nullptr || coop_p2_in_other_slot_room(m)) return;
  const int32_t in_play =
      coop_r13_valid(m) ? static_cast<int32_t>(coop_sdata_read(m, SDATA_ROOM_IN_PLAY)) : -1;
  // All must hold: the noted arrival belongs to the current change, its room is valid and in play,
  // and player 2 is in it. The choice then goes uncounted, and came_in_said_change limits the log
  // to once per change.
  if (n.p1_came_change == s.change_count && n.p1_came_into_room >= 0 && n.p1_came_into_room == in_play &&
      coop_object_room(m, s.p2_object) == in_play) {
    if (n.came_in_said_change != s.change_count && coop_log) {
      n.came_in_said_change = s.change_count;
      log_topic("stay",
                "player 1 came into player 2's room %d: player 2's camera stays theirs (%s, frame %" PRIu64
                ")",
                in_play, reason, frame);
    }
    return;
  }
  ++n.choice_count;
  if (n.zone_chose_pending != 0 && notes)
    log_topic("coop", "the room's start chose a camera (%s, frame %" PRIu64 ")", reason, frame);
}

namespace {

constexpr uint32_t FOUND_PLACE = 0x800D8A88;
constexpr uint32_t UNPROJECT = 0x801EB15C;

// A vector too short to have a direction is returned as it is, which avoids dividing by almost
// zero.
CameraVec3 unit_or_same(CameraVec3 v) { return length(v) < 0.000001f ? v : normalised(v); }

struct Frame3 {
  CameraVec3 right, up, forward;
};
// The up vector is rebuilt from right and forward, so the axes are square even when the given up
// leans towards the view.
Frame3 frame_of(CameraVec3 eye, CameraVec3 target, CameraVec3 up) {
  const CameraVec3 f = unit_or_same(target - eye);
  const CameraVec3 r = unit_or_same(cross(f, up));
  return {r, cross(r, f), f};
}

bool placement_log_on(Machine*) {
  // The count goes down by one per frame placed, so this logs the first ten frames of a run and
  // then falls silent.
  return state.placement_state >= -10 && coop_switch_set("KV_COOP_LOG", &state.coop_log);
}

}  // namespace

// Moves a point so that it appears at the same place on player 2's screen as on player 1's. With
// fields of view 60 and 90, k is 1.73: x = 10 at depth 100 becomes 17.3, and both are 0.173 of the
// half-width for equal aspects.
CameraVec3 coop_found_point_in_p2_view(CameraVec3 point, const float p1_view[9], float p1_fov,
                                       const float p2_view[9], float p2_fov, float* k_out) {
  const CameraVec3 e1 = vec_from(p1_view), e2 = vec_from(p2_view);
  const Frame3 a = frame_of(e1, vec_from(p1_view + 3), vec_from(p1_view + 6));
  const Frame3 b = frame_of(e2, vec_from(p2_view + 3), vec_from(p2_view + 6));
  const CameraVec3 d = point - e1;
  const float x = dot(d, a.right), y = dot(d, a.up), z = dot(d, a.forward);
  const bool both = p1_fov > 1.0f && p1_fov < 170.0f && p2_fov > 1.0f && p2_fov < 170.0f;
  const float k = both ? std::tan(p2_fov * HALF_DEGREE) / std::tan(p1_fov * HALF_DEGREE) : 1.0f;
  if (k_out != nullptr) *k_out = k;
  // Depth is not scaled, so the thing stays as far ahead of player 2's camera as it was of player
  // 1's.
  return e2 + b.right * (k * x) + b.up * (k * y) + b.forward * z;
}

// Runs the game's placing routine for player 2's found thing with their camera written over the
// game's, then restores it. Under a lent camera, or before player 2 has a view, the game places
// the thing itself.
void coop_found_place(Machine* m) {
  hook_flags.run_guest = 1;
  CoopState& s = coop_state;
  const uint32_t thing = m->cpu.gpr[4];
  if (state.placing || m->cpu.lr != 0x8014F510 || s.p2_own_find == 0 || s.p2_object == 0 ||
      !coop_r13_valid(m) || !coop_pointer_ok(m, thing, 56))
    return;
  const uint32_t record = coop_read32(m, thing + 52);
  // A zero record is refused first, so that it cannot match an empty slot among the two noted
  // ones.
  if (record == 0 || (record != s.p2_found_records[0] && record != s.p2_found_records[1])) return;
  const bool log = coop_switch_set("KV_COOP_LOG", &state.coop_log);
  const uint64_t frame = coop_frame(m);
  if (s.lent != 0) {
    if (state.placement_state != 2 && log)
      log_topic("coop",
                "placement: player 2's thing placed by the lent camera, the game's own (frame %" PRIu64 ")",
                frame);
    state.placement_state = 2;
    return;
  }
  const CoopCamera& c = s.p2_game_camera;
  if (c.stamp == 0) {
    if (state.placement_state != 1 && log)
      log_topic("coop", "placement: player 2's thing placed by player 1's camera (no own view yet)");
    state.placement_state = 1;
    return;
  }
  const SavedView saved = view_save(m);
  if (!saved.kept) return;
  // Taken once per frame, before player 2's view is written; coop_found_unproject needs the game's
  // camera when VIEW no longer holds it. Coming from state 0, 1 or 2 the count restarts at -1.
  if (state.placement_frame != frame) {
    state.placement_frame = frame;
    for (int i = 0; i < 12; ++i) state.saved_game_camera[i] = coop_read_float(m, VIEW + 4 * i);
    state.saved_game_camera[12] = coop_read_float(m, FOV);
    state.placement_state = state.placement_state >= 0 ? -1 : state.placement_state - 1;
  }
  const float view[9] = {c.eye[0],    c.eye[1], c.eye[2], c.target[0], c.target[1],
                         c.target[2], c.up[0],  c.up[1],  c.up[2]};
  // Only eye, target and up are replaced; the three words after them keep the game's values until
  // the restore.
  for (int i = 0; i < 9; ++i) coop_write_float(m, VIEW + 4 * i, view[i]);
  coop_write_float(m, FOV, state.p2_fov);
  const uint32_t args[2] = {m->cpu.gpr[3], thing};
  uint32_t result = 0;
  // Lets the nested call through this hook untouched and switches on coop_found_unproject for its
  // duration.
  state.placing = true;
  guest_call(m, FOUND_PLACE, args, 2, m->cpu.ps0[1], &result);
  state.placing = false;
  view_restore(m, saved);
  m->cpu.gpr[3] = result;
  if (placement_log_on(m)) {
    const CameraVec3 at = camera_read_vec(m, record);
    log_topic("coop",
              "placement: player 2's thing 0x%08X at %.0f %.0f %.0f, their eye %.0f %.0f %.0f fov %.1f (r3 "
              "%u, frame "
              "%" PRIu64 ")",
              thing, at.x, at.y, at.z, c.eye[0], c.eye[1], c.eye[2], state.p2_fov, result, frame);
  }
  answer(m);
}

// Active only inside coop_found_place's own call: it runs the game's unprojection, then carries
// the point it wrote from the saved game camera's frame into player 2's.
void coop_found_unproject(Machine* m) {
  hook_flags.run_guest = 1;
  if (!state.placing || state.unprojecting || m->cpu.lr != 0x800D8B84) return;
  const uint32_t point_at = m->cpu.gpr[5];
  const uint32_t args[3] = {m->cpu.gpr[3], m->cpu.gpr[4], point_at};
  uint32_t result = 0;
  // The call below may enter this hook again; the flag makes that entry fall through to the game's
  // routine.
  state.unprojecting = true;
  guest_call(m, UNPROJECT, args, 3, m->cpu.ps0[1], &result);
  state.unprojecting = false;
  const CoopCamera& c = coop_state.p2_game_camera;
  const float p2_view[9] = {c.eye[0],    c.eye[1], c.eye[2], c.target[0], c.target[1],
                            c.target[2], c.up[0],  c.up[1],  c.up[2]};
  const CameraVec3 point = camera_read_vec(m, point_at);
  float k = 1.0f;
  const CameraVec3 moved = coop_found_point_in_p2_view(
      point, state.saved_game_camera, state.saved_game_camera[12], p2_view, state.p2_fov, &k);
  // Overwrites the game's output in place, so the placing routine goes on with the moved point.
  camera_write_vec(m, point_at, moved);
  m->cpu.gpr[3] = result;
  if (placement_log_on(m)) {
    const Frame3 a = frame_of(vec_from(state.saved_game_camera), vec_from(state.saved_game_camera + 3),
                              vec_from(state.saved_game_camera + 6));
    const CameraVec3 d = point - vec_from(state.saved_game_camera);
    log_topic(
        "coop",
        "placement: unproject %.0f %.0f %.0f in player 1's frame (x %.0f y %.0f z %.0f, k %.2f) -> %.0f %.0f "
        "%.0f in player 2's",
        point.x, point.y, point.z, dot(d, a.right), dot(d, a.up), dot(d, a.forward), k, moved.x, moved.y,
        moved.z);
  }
  answer(m);
}

// In degrees, and 0 until player 2's camera step has returned once.
float coop_p2_camera_fov() { return state.p2_fov; }

void coop_camera_hooks_reset() { state = CoopCameraState{}; }

}  // namespace views
