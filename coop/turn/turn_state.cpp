// The turn's state kept and dropped (see turn_state.h).
#include "coop/turn/turn_state.h"

#include "coop/turn/camera_set.h"
#include "coop/turn/p2_scripts.h"
#include "coop/turn/sanity_driver.h"
#include "coop/turn/stay_helpers.h"
#include "coop/turn/turn_checks.h"
#include "coop/turn/turn_controller.h"

void turn_reset() {
  turn_state = TurnState{};
  turn_controller_reset();
  turn_checks_reset();
  turn_presses_reset();
  held_copies_reset();
  p2_scripts_reset();
  stay_helpers_reset();
  sanity_driver_reset();
  camera_set_reset();
}

void turn_state_loaded() {
  TurnState& t = turn_state;
  // Player 1's slices copied before the load are not the loaded game's.
  t.quiet.flags[0] = t.quiet.flags[1] = t.quiet.flags[2] = t.quiet.flags[3] = 0;
  t.in_screen.flags[0] = t.in_screen.flags[1] = 0;
  t.take_from_quiet = 0;
  t.door_turn_now = t.door_turn_last = 0;
  t.stayer_seen = 0;
  t.look_noted = 0;
  t.kept = {};
  t.doors[0] = {};
  t.doors[1] = {};
  t.prompt_list_swapped = 0;
  t.event_run = t.in_p2_event = t.event_as_p2 = t.sighting_reentry = 0;
  // The loaded magick block and flags are the game's now: turning All
  // magick off must not put back what the game had before the load.
  t.magick_saved_valid = 0;
}
