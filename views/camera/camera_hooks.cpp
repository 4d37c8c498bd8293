// The first-person body's hooks in the game's drawing: the projection's field
// of view and near plane, the characters' draw with the body decision, the
// bone matrices recorded, and the player's bones collapsed to the arms for
// one skinned draw.
#include "views/camera/camera_hooks.h"

#include "coop/coop_state.h"
#include "machine/cpu/guest_call.h"
#include "machine/hle/feature_hooks.h"
#include "machine/hle/hle_services.h"
#include "platform/log_line.h"
#include "views/camera/camera_body.h"
#include "views/camera/camera_internal.h"

namespace {

// A guest call of the hooked routine itself with the registers as the game
// passed them; the routine's r3 becomes the hook's answer.
bool call_hooked_routine(Machine* m, uint32_t routine) {
  uint32_t args[8];
  for (int i = 0; i < 8; ++i) args[i] = m->cpu.gpr[3 + i];
  uint32_t result = 0;
  const bool returned = guest_call(m, routine, args, 8, m->cpu.ps0[1], &result);
  if (returned) m->cpu.gpr[3] = result;
  return returned;
}

// Player 2's skinning arguments, every 30th game frame.
void skin_log(Machine* m) {
  const uint32_t p2 = coop_state.p2_object;
  const uint32_t skinned = camera_body_state.skinned_object;
  if (p2 == 0 || !camera_pointer_ok(m, p2, 56) || skinned != camera_read32(m, p2 + 52)) return;
  if (camera_frame(m) % 30 != 0) return;
  LogLine line("skin");
  line.add("p2 args");
  for (int i = 3; i <= 10; ++i) line.add(" %08X", m->cpu.gpr[i]);
  line.add(" | r3:");
  for (uint32_t k = 0; k < 16 && camera_pointer_ok(m, m->cpu.gpr[3] + 4 * k, 4); ++k) {
    line.add(" %08X", camera_read32(m, m->cpu.gpr[3] + 4 * k));
  }
  line.write();
}

}  // namespace

void camera_projection_hook(Machine* m) {
  const uint32_t back = m->cpu.lr;
  const uint32_t* sites = feature_values.projection_call_returns;
  if (back == 0 || (back != sites[0] && back != sites[1])) return;
  const double fov = camera_projection_fov(static_cast<float>(m->cpu.ps0[1]));
  m->cpu.ps0[1] = fov;
  m->cpu.ps1[1] = fov;
  m->cpu.ps0[3] = camera_projection_near(static_cast<float>(m->cpu.ps0[3]), camera_frame(m));
}

void camera_characters_draw_hook(Machine* m) {
  hook_flags.run_guest = 1;
  CameraBodyState& b = camera_body_state;
  if (b.draw_inside || !feature_values.draw_flags_found ||
      !small_data_base_valid(m->cpu.gpr[13], m->ram_size))
    return;
  const int32_t show = camera_body_shown();
  if (show != 0 && show != 1) return;
  const uint32_t words[2] = {
      m->cpu.gpr[13] + static_cast<uint32_t>(int32_t{feature_values.draw_flag_offsets[0]}),
      m->cpu.gpr[13] + static_cast<uint32_t>(int32_t{feature_values.draw_flag_offsets[1]})};
  const uint32_t kept[2] = {camera_read32(m, words[0]), camera_read32(m, words[1])};
  for (uint32_t word : words) camera_write32(m, word, static_cast<uint32_t>(show));
  b.draw_inside = true;
  const bool returned = call_hooked_routine(m, m->cpu.pc);
  b.draw_inside = false;
  for (int i = 0; i < 2; ++i) camera_write32(m, words[i], kept[i]);
  if (!returned) log_topic("camera", "the characters' draw did not return");
  // The draw ran: the game's routine is skipped with its answer.
  hook_flags.run_guest = 0;
  hook_flags.pc_set = 0;
}

void camera_bones_hook(Machine* m) { camera_bones_seen(m, m->cpu.gpr[3], m->cpu.gpr[4], m->cpu.gpr[5]); }

void camera_skinning_start_hook(Machine* m) {
  camera_body_state.skinned_object = m->cpu.gpr[3];
  camera_arms_collapse(m, m->cpu.gpr[3]);
}

void camera_skinning_hook(Machine* m) {
  CameraBodyState& b = camera_body_state;
  if (b.skin_inside) {
    hook_flags.run_guest = 1;
    return;
  }
  if (camera_switches().skin_log) skin_log(m);
  b.skin_inside = true;
  const bool returned = call_hooked_routine(m, m->cpu.pc);
  b.skin_inside = false;
  camera_arms_restore(m);
  if (!returned) log_topic("camera", "the characters' skinning did not return");
  hook_flags.run_guest = 0;
  hook_flags.pc_set = 0;
}
