// What the co-op mode asks of the camera and views, which sit above it:
// player 2's camera step, player 2's split-screen eye and target, and the
// camera's collision test against the room. One table of host functions
// that program entry fills; each forwarder answers none (no step, no view,
// no hit) while its slot is empty. Installed before the game thread runs;
// called on the game thread inside the co-op hooks.
#pragma once

#include <cstdint>

struct Machine;
class HookCensus;

struct CoopCameraServices {
  // Runs the game's camera routine for player 2 with player 2's camera set,
  // keeping player 2's eye, view words and field-of-view ratio.
  void (*coop_p2_camera_step)(Machine* m);
  // Player 2's view eye and target (three floats each); false while split
  // screen is off or player 2's view is not valid.
  bool (*split_p2_eye_target)(float eye[3], float target[3]);
  // Whether the segment between the points hits the game's collision.
  bool (*camera_collision_test)(Machine* m, uint32_t node, const float from[3], const float to[3]);
  // The co-op camera hooks' bodies, rows of the co-op hook table that the
  // installer places in their stand-ins' stead once filled: the game's
  // camera kept on player 1, the camera choices noted, detail by the camera,
  // the room's others hidden from player 2's close-up and shown again, and
  // player 2's found thing placed before their camera.
  void (*coop_game_camera)(Machine* m);
  void (*coop_camera_chosen)(Machine* m);
  void (*coop_position_copy)(Machine* m);
  void (*coop_hide_others)(Machine* m);
  void (*coop_hide_others_end)(Machine* m);
  void (*coop_found_place)(Machine* m);
  void (*coop_found_unproject)(Machine* m);
};

// Fills the slots that are set in `table`; the others keep what they hold.
void coop_camera_services_add(const CoopCameraServices* table);
// Empties the table (tests).
void coop_camera_services_reset();
void coop_camera_services_census(HookCensus& census);

void coop_p2_camera_step(Machine* m);
// The body the table holds for a co-op hook row's stand-in `row_fn`, or
// `row_fn` itself while its slot is empty.
using CoopCameraHookFn = void (*)(Machine* m);
CoopCameraHookFn coop_camera_row_body(CoopCameraHookFn row_fn);
bool coop_split_p2_eye_target(float eye[3], float target[3]);
bool coop_camera_collision_test(Machine* m, uint32_t node, const float from[3], const float to[3]);
