// The views' hooks on the game's camera: the frame sync on the game camera's
// look-at call (the main update, split screen, the room's lights and the
// flags the host camera needs of the game each frame), the fade measured
// from the host camera's view, and the camera-stack log.
#include <cinttypes>
#include <cstdlib>

#include "coop/coop_state.h"
#include "machine/cpu/guest_call.h"
#include "machine/hle/feature_hooks.h"
#include "machine/hle/hle_services.h"
#include "platform/log_line.h"
#include "views/camera/camera.h"
#include "views/camera/camera_hooks.h"
#include "views/camera/camera_internal.h"
#include "views/camera/split_screen.h"
#include "views/view_hooks/room_lights.h"

namespace {

// Ties the host camera to the game's frame at two points. camera_lookat_notify acts only on the
// call that returns to the noted address, and there updates the camera, the split screen and the
// lights before it sets the game's flags. camera_fade_replace runs the game's fade with the host's
// eye and target put into guest memory for the length of the call. camstack_watch only logs. The
// shared state holds cached environment switches, log counters and the guard against the fade hook
// entering itself.
constexpr uint32_t FADE = 0x8011CA04;
constexpr int32_t SDATA_FADE_TIMES[2] = {-23932, -23928};
constexpr int32_t SDATA_FLAGGED = -26528;

struct ViewHookState {
  int shadow_log = -1;  // VANTOR_SHADOW_LOG
  int detail_time = -1;
  uint64_t sync_logged = UINT64_MAX;
  bool fade_inside = false;
  uint32_t fade_calls = 0;
};
ViewHookState state;

bool env_switch(const char* name, int* cache) {
  // -1 means not looked up yet. Afterwards the answer stays until view_hooks_reset(), and a
  // variable set to any value, even an empty one, counts as on.
  if (*cache < 0) *cache = std::getenv(name) != nullptr ? 1 : 0;
  return *cache == 1;
}

bool r13_with_room(const Machine* m) {
  const uint32_t r13 = m->cpu.gpr[13];
  return r13 >= 0x80008000u && camera_pointer_ok(m, r13 - 0x8000u, 0x10000);
}
uint32_t sdata_address(const Machine* m, int32_t offset) {
  return m->cpu.gpr[13] + static_cast<uint32_t>(offset);
}

// Reads small data without checking r13, so the caller must do that first.
void player_flags(Machine* m) {
  const FeatureValues& f = feature_values;
  const bool hidden = f.draw_flags_found && camera_read32(m, sdata_address(m, f.draw_flag_offsets[0])) == 0;
  // Bit 1 of the word, or -1 when its place is not known: a word of 6 gives (6 >> 1) & 1 = 1, a
  // word of 4 gives 0.
  const int32_t mode =
      f.mode_bits_found
          ? static_cast<int32_t>((camera_read32(m, sdata_address(m, f.mode_bits_offset)) >> 1) & 1)
          : -1;
  camera_set_player_flags(hidden, mode);
}

// Bits the host camera needs set on the record the game's word names.
void frame_flags(Machine* m) {
  if (!r13_with_room(m)) return;
  const uint32_t record = camera_read32(m, sdata_address(m, SDATA_FLAGGED));
  // Accepts only the 24 MiB from 0x80000000, so an empty or stray word leads to no write.
  if (record < 0x80000000u || record > 0x817FFFFFu) return;
  const struct {
    uint32_t offset, bit;
  } words[] = {{112, 0x00000001u}, {92, 0x00002000u}, {76, 0x01000000u}};
  for (const auto& w : words)
    camera_write32(m, record + w.offset, camera_read32(m, record + w.offset) | w.bit);
}

void fade_log(Machine* m, const float eye[3]) {
  // The counter moves only while logging is on, and each 30th counted call writes a line.
  if (!camera_switches().log || ++state.fade_calls % 30 != 0) return;
  const uint32_t player = camera_player_object(m);
  log_topic("camera", "fade: player fade %.2f flags 0x%08X eye %.0f %.0f %.0f",
            player != 0 ? camera_read_float(m, player + 684) : 0.0f,
            player != 0 ? camera_read32(m, player + 596) : 0u, eye[0], eye[1], eye[2]);
}

}  // namespace

void camera_lookat_notify(Machine* m) {
  const uint32_t noted = feature_values.camera_call_return;
  // Other callers of the look-at routine are ignored, and so is every call while the return
  // address is unknown.
  if (noted == 0 || m->cpu.lr != noted) return;
  if (r13_with_room(m)) player_flags(m);
  camera_update(m);
  split_update(m);
  const uint64_t frame = camera_frame(m);
  // sync_logged stops a second line when this point is reached more than once in the same frame.
  if (env_switch("VANTOR_SHADOW_LOG", &state.shadow_log) && frame % 20 == 0 && frame != state.sync_logged) {
    state.sync_logged = frame;
    log_topic("sync", "game frame %" PRIu64, frame);
  }
  room_lights_frame(m);
  frame_flags(m);
}

void camera_fade_replace(Machine* m) {
  hook_flags.run_guest = 1;
  // guest_call below comes back to this hook; the inner entry leaves run_guest at 1, so the game's
  // fade really runs.
  if (state.fade_inside) return;
  float eye[3], target[3];
  const bool view = camera_view_eye_target(eye, target);
  const bool detail_time = env_switch("KV_DETAIL_TIME", &state.detail_time);
  const bool words = !detail_time && r13_with_room(m);
  // With neither a host view nor words to clear, the game's routine runs as usual.
  if (!view && !words) return;
  uint32_t kept_words[2] = {};
  // The two words are 0 only during the call. Restoring them matters to other readers, such as
  // detail_frame_watch, which logs the same two.
  if (words) {
    for (int i = 0; i < 2; ++i) {
      kept_words[i] = camera_read32(m, sdata_address(m, SDATA_FADE_TIMES[i]));
      camera_write32(m, sdata_address(m, SDATA_FADE_TIMES[i]), 0);
    }
  }
  const uint32_t target_at = feature_values.fade_camera_records[0];
  const uint32_t eye_at = feature_values.fade_camera_records[1];
  // Needs both a host view and known record addresses; without the view, eye and target are never
  // filled in.
  const bool swap = view && feature_values.fade_found;
  CameraVec3 kept_eye, kept_target;
  if (swap) {
    kept_eye = camera_read_vec(m, eye_at);
    kept_target = camera_read_vec(m, target_at);
    camera_write_vec(m, eye_at, vec_from(eye));
    camera_write_vec(m, target_at, vec_from(target));
  }
  const uint32_t args[3] = {m->cpu.gpr[3], m->cpu.gpr[4], m->cpu.gpr[5]};
  uint32_t result = 0;
  state.fade_inside = true;
  const bool returned = guest_call(m, FADE, args, 3, m->cpu.ps0[1], &result);
  state.fade_inside = false;
  // Restored even when the fade did not return, so the game's own camera never keeps the host's
  // values.
  if (swap) {
    camera_write_vec(m, eye_at, kept_eye);
    camera_write_vec(m, target_at, kept_target);
  }
  if (words) {
    for (int i = 0; i < 2; ++i) camera_write32(m, sdata_address(m, SDATA_FADE_TIMES[i]), kept_words[i]);
  }
  if (!returned) log_topic("camera", "the fade did not return");
  // On a failed call r3 stays as the call left it, since result then holds no answer.
  if (returned) m->cpu.gpr[3] = result;
  if (view) fade_log(m, eye);
  hook_flags.run_guest = 0;
  hook_flags.pc_set = 0;
}

void camstack_watch(Machine* m) {
  const uint32_t pc = m->cpu.pc;
  const char* kind = pc == 0x801ECD68u   ? "push"
                     : pc == 0x801ECCECu ? "pop"
                     : pc == 0x801EEB58u ? "index"
                     : pc == 0x80024B24u ? "close-up cancel"
                                         : "prompt slot cleared";
  // The return addresses saved one and two frames up the stack.
  uint32_t up[2] = {4, 4};
  // r1 points at the current frame. The first word of each frame leads to the caller's, and the
  // return address lies at +4 there, as the PowerPC calling convention lays it out.
  uint32_t frame = m->cpu.gpr[1];
  for (uint32_t& back : up) {
    frame = camera_pointer_ok(m, frame, 8) ? camera_read32(m, frame) : 0;
    // A broken chain ends the walk and leaves the remaining entries at their initial 4.
    if (!camera_pointer_ok(m, frame, 8)) break;
    back = camera_read32(m, frame + 4);
  }
  const bool r13 = r13_with_room(m);
  auto word = [&](int32_t offset) {
    return r13 ? static_cast<int32_t>(camera_read32(m, sdata_address(m, offset))) : 0;
  };
  const CoopState& s = coop_state;
  log_topic(
      "camstack",
      "%s lr 0x%08X (0x%08X 0x%08X) r3 %d r4 %d depth %d index %d menu-mode %d lent %d tw %d/%d turn %d "
      "look %d frame %" PRIu64,
      kind, m->cpu.lr, up[0], up[1], static_cast<int32_t>(m->cpu.gpr[3]), static_cast<int32_t>(m->cpu.gpr[4]),
      word(-21700), word(-26864), word(-26240), s.lent, s.tome_world_behind, s.world_tick, s.turn,
      s.p2_own_closeup, camera_frame(m));
}

void view_hooks_reset() {
  // Also forgets the cached switches, so the environment is read again.
  state = ViewHookState{};
  room_lights_reset();
}
