// The co-op mode's table of the camera and views, and its forwarders.
#include "coop/coop_camera_services.h"

#include "coop/install/hook_bodies.h"
#include "platform/hook_census.h"

namespace {
// Keeps one table of function pointers, null until the add call fills its slots. Two forwarders
// and the camera step test their slot on each call, so an empty one gives false or does nothing
// instead of jumping through null. The hook bodies go another way: coop_camera_row_body hands out
// the pointer held at that moment, so the table must be filled before the rows are looked up.
CoopCameraServices live{};  // written at start-up, read on the game thread
}  // namespace

void coop_camera_services_add(const CoopCameraServices* table) {
  // A null table is ignored and leaves the slots as they were.
  if (table != nullptr) hook_table_add(live, *table);
}

void coop_camera_services_reset() { live = CoopCameraServices{}; }

void coop_camera_services_census(HookCensus& census) {
  static constexpr HookSlotName slots[] = {
      HOOK_SLOT(CoopCameraServices, coop_p2_camera_step),
      HOOK_SLOT(CoopCameraServices, split_p2_eye_target),
      HOOK_SLOT(CoopCameraServices, camera_collision_test),
      HOOK_SLOT(CoopCameraServices, coop_game_camera),
      HOOK_SLOT(CoopCameraServices, coop_camera_chosen),
      HOOK_SLOT(CoopCameraServices, coop_position_copy),
      HOOK_SLOT(CoopCameraServices, coop_hide_others),
      HOOK_SLOT(CoopCameraServices, coop_hide_others_end),
      HOOK_SLOT(CoopCameraServices, coop_found_place),
      HOOK_SLOT(CoopCameraServices, coop_found_unproject),
  };
  // The build stops here once the list and the struct disagree, so a new slot also needs its row
  // above.
  static_assert(hook_slots_cover<CoopCameraServices>(slots));
  census.add("CoopCameraServices", live, slots);
}

void coop_p2_camera_step(Machine* m) {
  if (live.coop_p2_camera_step != nullptr) live.coop_p2_camera_step(m);
}

bool coop_split_p2_eye_target(float eye[3], float target[3]) {
  return live.split_p2_eye_target != nullptr && live.split_p2_eye_target(eye, target);
}

bool coop_camera_collision_test(Machine* m, uint32_t node, const float from[3], const float to[3]) {
  return live.camera_collision_test != nullptr && live.camera_collision_test(m, node, from, to);
}

CoopCameraHookFn coop_camera_row_body(CoopCameraHookFn row_fn) {
  const struct {
    CoopCameraHookFn stand_in;
    CoopCameraHookFn body;
  } rows[] = {
      {::coop_game_camera, live.coop_game_camera},         {::coop_camera_chosen, live.coop_camera_chosen},
      {::coop_position_copy, live.coop_position_copy},     {::coop_hide_others, live.coop_hide_others},
      {::coop_hide_others_end, live.coop_hide_others_end}, {::coop_found_place, live.coop_found_place},
      {::coop_found_unproject, live.coop_found_unproject},
  };
  for (const auto& row : rows) {
    if (row_fn == row.stand_in) return row.body != nullptr ? row.body : row_fn;
  }
  return row_fn;
}
