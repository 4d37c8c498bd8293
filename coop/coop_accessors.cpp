// The co-op accessors (see coop_accessors.h).
#include "coop/coop_accessors.h"

#include <cmath>

#include "coop/coop_front_services.h"
#include "coop/coop_guest.h"
#include "coop/coop_install.h"
#include "coop/coop_state.h"
#include "coop/turn/turn_state.h"
#include "platform/log_line.h"
#include "sdk/upper_hooks.h"

namespace {

constexpr uint32_t CAMERA_KIND_WORD = 0x80307178;
constexpr uint32_t CAMERA_TABLE = 0x806031F4;
constexpr uint32_t CAMERA_STRIDE = 136;
constexpr int32_t SDATA_CAMERA_INDEX = -26864;
constexpr int32_t SDATA_PLAYER_POSITION = -26524;

// Copies a stored camera out; a stamp of 0 means none was stored. The outputs are written before
// the finite test, so a caller must go by the result and not by the values. `up` may be null, the
// other outputs may not.
bool camera_out(const CoopCamera& c, float eye[3], float target[3], float up[3], float* fov) {
  if (c.stamp == 0) return false;
  for (int i = 0; i < 3; ++i) {
    eye[i] = c.eye[i];
    target[i] = c.target[i];
    if (up != nullptr) up[i] = c.up[i];
  }
  *fov = c.fov_ratio;
  return std::isfinite(c.eye[0]) && std::isfinite(c.target[0]);
}

bool read_position(Machine* m, uint32_t p, float out[3]) {
  if (!coop_pointer_ok(m, p, 12)) return false;
  for (int i = 0; i < 3; ++i) out[i] = coop_read_float(m, p + 4 * i);
  return true;
}

// A new stand-on offset when a scene's camera runs and both players are known.
bool new_offset(Machine* m, float out[3]) {
  if (coop_sdata_read(m, SDATA_BUSY) == 0) return false;
  uint32_t index = coop_sdata_read(m, SDATA_CAMERA_INDEX);
  // The table has twelve entries, 0 to 11, and as the index is unsigned a negative word is refused
  // too. Index 2 reads the camera pointer at 0x80603304, which is 272 bytes in.
  if (index > 11) return false;
  uint32_t camera = coop_read32(m, CAMERA_TABLE + index * CAMERA_STRIDE);
  if (!coop_pointer_ok(m, camera, 56)) return false;
  uint32_t kind = coop_read32(m, camera + 52);
  if (kind != 0x1FCFEFFE && kind != 0x1FCE0FFD) return false;
  uint32_t p1 = coop_sdata_read(m, SDATA_PLAYER_POSITION);
  uint32_t p2 = coop_read32(m, coop_state.p2_object + 52);
  // When the game's position word already points at player 2's own position, the difference would
  // be zero and say nothing about where they stand from player 1.
  if (p1 == p2) return false;
  float a[3];
  float b[3];
  if (!read_position(m, p1, a) || !read_position(m, p2, b)) return false;
  for (int i = 0; i < 3; ++i) {
    out[i] = b[i] - a[i];
    if (!std::isfinite(out[i])) return false;
  }
  return true;
}

}  // namespace

// While the world runs behind the Tome the menu flag is not consulted, and the menu counts as open
// only when the world is not ticking. Otherwise both the flag and a depth above zero are needed,
// and an unknown flag offset reads as closed.
bool coop_menu_open(Machine* m) {
  const CoopState& s = coop_state;
  if (s.tome_world_behind != 0) return s.world_tick == 0;
  if (s.menu_flag_offset == 0 || !coop_r13_valid(m)) return false;
  return coop_sdata_read(m, s.menu_flag_offset) != 0 &&
         static_cast<int32_t>(coop_sdata_read(m, s.menu_depth_offset)) > 0;
}

bool coop_p2_screen() { return coop_state.screen != 0; }

uint32_t pad_read_count() { return coop_state.pad_read_count; }
void coop_note_pad_read() { ++coop_state.pad_read_count; }
bool coop_cast_scene_on() { return coop_state.cast_closeup != 0; }
bool coop_p2_words_up() { return coop_state.p2_words_flags[0] != 0; }
bool coop_tome_world_behind() { return coop_state.tome_world_behind != 0; }
bool coop_tome_shared_full() {
  return coop_state.tome_world_behind != 0 && coop_state.tome_shared_in_p2_half == 0;
}
bool coop_tome_copy_is_p1s() { return coop_state.tome_copy_up != 0 && coop_state.tome_copy_is_p1s != 0; }
bool coop_camera_lent() { return coop_state.lent != 0; }

bool coop_p2_game_camera(float eye[3], float target[3], float* fov_ratio) {
  return camera_out(coop_state.p2_game_camera, eye, target, nullptr, fov_ratio);
}

bool coop_p2_closeup_camera(float eye[3], float target[3], float up[3], float* fov_ratio) {
  return camera_out(coop_state.p2_closeup_camera, eye, target, up, fov_ratio);
}

// Gives player 2's offset from player 1 for a scene's camera. While new_offset succeeds the offset
// is fresh and at full strength; afterwards the last one fades by 5% a frame instead of jumping to
// zero. Losing co-op, player 2 or the camera kind ends it at once.
bool coop_p2_camera_offset(Machine* m, float offset[3]) {
  CoopState& s = coop_state;
  if (s.mod_coop != 1 || s.p2_object == 0 || !coop_r13_valid(m) || coop_read32(m, CAMERA_KIND_WORD) != 16) {
    s.stand_on_strength = 0.0f;
    return false;
  }
  uint64_t frame = coop_frame(m);
  float fresh[3];
  if (new_offset(m, fresh)) {
    for (int i = 0; i < 3; ++i) s.stand_on_offset[i] = fresh[i];
    s.stand_on_strength = 1.0f;
  } else {
    // The fade ends here: called once a frame, the strength falls from 1 to below 0.01 after 90
    // frames, and the next call returns false.
    if (s.stand_on_strength < 0.01f) {
      s.stand_on_strength = 0.0f;
      return false;
    }
    // A second call in the same frame gets the same strength, because only frames passed since the
    // last call count.
    if (frame > s.stand_on_frame) {
      // A long gap (a load, a pause) fades at most a second's worth at once.
      uint64_t passed = frame - s.stand_on_frame;
      // The cap leaves about 0.046 of a full strength (0.95 to the 60th), which is still above the
      // cut-off, so one faint offset follows even a long gap.
      if (passed > 60) passed = 60;
      s.stand_on_strength *= std::pow(0.95f, static_cast<float>(passed));
    }
  }
  s.stand_on_frame = frame;
  for (int i = 0; i < 3; ++i) offset[i] = s.stand_on_offset[i] * s.stand_on_strength;
  return true;
}

void coop_cheat_set(int which, uint8_t on) {
  if (which == 1 || which == 2) coop_state.cheats[which] = on;
}

// Only the lowest bit counts, so a stored value of 2 reads as off.
bool coop_cheat_on(int which) { return (which == 1 || which == 2) && (coop_state.cheats[which] & 1) != 0; }

// The coordinates are written before they are tested, so they mean nothing when the result is
// false.
bool coop_p2_position(Machine* m, float* x, float* y, float* z) {
  if (coop_state.p2_object == 0) return false;
  uint32_t block = coop_read32(m, coop_state.p2_object + 52);
  if (!coop_pointer_ok(m, block, 16)) return false;
  *x = coop_read_float(m, block);
  *y = coop_read_float(m, block + 4);
  *z = coop_read_float(m, block + 8);
  return std::isfinite(*x) && std::isfinite(*y) && (*z == 0.0f || std::isfinite(*z));
}

// Opening gives the page a player's half and takes the split away from the menu; closing gives the
// menu back the half that the Tome's present state calls for. The result is true only for an
// opening with player 0 or 1.
bool coop_tome_page_in_half(bool open, int32_t player) {
  CoopState& s = coop_state;
  const int32_t layout = coop_split_layout();
  const bool in_half = player == 0 || player == 1;
  if (open) {
    if (s.tome_world_behind == 0 && s.tome_copy_up == 0 && s.tome_owner < 0) return false;
    // Set even when the player is neither 0 nor 1, so that the close still restores the menu half
    // released below.
    s.tome_page_in_half = 1;
    if (in_half) {
      coop_set_split_page_half(static_cast<uint32_t>(player), layout);
      log_topic("coop", "a Tome page in player %d's half (sharing %d, copy %d%s, owner %d)", player + 1,
                s.tome_world_behind, s.tome_copy_up, s.tome_copy_is_p1s != 0 ? " p1" : "", s.tome_owner);
    }
    coop_set_split_menu_half(static_cast<uint32_t>(-1), 0);
    coop_set_split_held_view(-1);
    s.split_view_state = 0;
    coop_set_split_view_state(0);
    return in_half;
  }
  // A close without an open before it changes nothing.
  if (s.tome_page_in_half == 0) return false;
  s.tome_page_in_half = 0;
  coop_set_split_page_half(static_cast<uint32_t>(-1), 0);
  // The order decides when several states hold: player 1's copy comes first, then sharing in
  // player 2's half, then the owner.
  if (s.tome_copy_up != 0 && s.tome_copy_is_p1s != 0) {
    coop_set_split_menu_half(0, layout);
    coop_set_split_held_view(1);
  } else if (s.tome_shared_in_p2_half != 0) {
    coop_set_split_menu_half(1, layout);
    coop_set_split_held_view(0);
  } else if (s.tome_owner >= 0) {
    coop_set_split_menu_half(static_cast<uint32_t>(s.tome_owner), layout);
    // Without a copy the held view is the other player's: owner 0 gives 1 and owner 1 gives 0.
    coop_set_split_held_view(s.tome_copy_up != 0 ? 2 : 1 - s.tome_owner);
  }
  return false;
}

namespace {
// The masks as the view took them: what the read changed and what the
// co-op routing changed during the read both stand afterwards (each bit
// takes the side that changed it).
struct MasksGiven {
  uint16_t swallow_p1, swallow_p2, swallow_copy, copy_held, share_held;
};
// One snapshot for one read: each write-back must follow its own pad_coop_view_from_state, since
// another call in between would replace the values it is compared with.
MasksGiven masks_given{};

// A bit both sides agree on stands. Where they differ, the one unlike `given` made the change and
// wins. With given 0x3, read back 0x2 and now 0x7, the read cleared bit 0 and the routing set bit
// 2, so the result is 0x6.
uint16_t merged(uint16_t read_back, uint16_t now, uint16_t given) {
  return static_cast<uint16_t>((read_back & now) | ((read_back | now) & ~given));
}
}  // namespace

bool pad_coop_view_from_state(Machine*, PadCoopView* v) {
  CoopState& s = coop_state;
  // The co-op mode follows the setting, which the pages may change.
  s.mod_coop = coop_mod_coop_setting() ? 1 : 0;
  v->coop_on = s.mod_coop == 1;
  v->installer_found = s.installed != 0;
  v->tome_owner = s.tome_owner;
  v->tome_shared = s.tome_world_behind != 0;
  v->world_tick = s.world_tick != 0;
  v->tome_copy_up = s.tome_copy_up != 0;
  v->tome_copy_p1s = s.tome_copy_up != 0 && s.tome_copy_is_p1s != 0;
  v->tome_copy_turn = coop_tome_copy_turn != 0;
  v->p2_object = s.p2_object;
  v->p2_screen = s.screen != 0;
  // Player 2's turn reads their pad; player 1's turn in player 2's screen
  // reads player 1's without Start and without the co-op routing.
  v->p2_pad_step = s.p2_pad_read != 0;
  v->p1_pad_step = turn_state.in_screen.flags[1] != 0;
  v->menu_offsets_known = s.menu_flag_offset != 0;
  v->menu_offset = s.menu_flag_offset;
  v->menu_depth_offset = s.menu_depth_offset;
  v->cutscene_offsets_known = s.cutscene_flag_offset != 0 && s.cutscene_timer_address != 0;
  v->cutscene_offset = s.cutscene_flag_offset;
  v->cutscene_timer = s.cutscene_timer_address;
  v->page_hold = s.game_menu_request != 0;
  // The hold is current only while no page has closed since the request was noted.
  v->page_hold_current = s.game_menu_close_count == coop_page_close_count();
  v->actor_offset = s.actor_pointer_offset;
  v->list_offset = s.character_list_offset;
  v->status_offset = s.status_pointer_offset;
  v->health_offset = s.health_offset;
  v->room_offset = s.making_offset;
  v->held_b = s.assist_press != 0;
  v->swallow_p1 = s.swallow_p1;
  v->swallow_p2 = s.swallow_p2;
  v->swallow_copy = s.swallow_copy;
  v->copy_held = s.copy_held;
  v->share_held = s.share_held;
  v->p2_visible = s.p2_visible;
  // Taken from the same values the view was just given; a mask changed between the two would make
  // the merge credit the change to the wrong side.
  masks_given = {s.swallow_p1, s.swallow_p2, s.swallow_copy, s.copy_held, s.share_held};
  return true;
}

void pad_coop_view_to_state(const PadCoopView* v) {
  CoopState& s = coop_state;
  // The view can end a page hold but not start one.
  if (!v->page_hold) s.game_menu_request = 0;
  const MasksGiven& g = masks_given;
  s.swallow_p1 = merged(v->swallow_p1, s.swallow_p1, g.swallow_p1);
  s.swallow_p2 = merged(v->swallow_p2, s.swallow_p2, g.swallow_p2);
  s.swallow_copy = merged(v->swallow_copy, s.swallow_copy, g.swallow_copy);
  s.copy_held = merged(v->copy_held, s.copy_held, g.copy_held);
  s.share_held = merged(v->share_held, s.share_held, g.share_held);
  // This one is not merged: the view's value replaces whatever was set during the read.
  s.p2_visible = v->p2_visible;
}
