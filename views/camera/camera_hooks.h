// The host camera's hooks inside the game's code, which the feature
// installers place: the game camera's look-at and projection, the fade, the
// camera-stack and detail watches, the larger mesh pools, the characters'
// draw, bones and skinning. The installer places the functions; what they do
// belongs to the camera and views. Game thread.
#pragma once

#include <initializer_list>

#include "machine/hle/hooks.h"

// The first-person body's five hooks.
// Notify on C_MTXPerspective: from the game camera's two calls, the mode's
// field of view (f1) and near plane (f3).
void camera_projection_hook(Machine* m);
// Replace on the routine that draws the characters: draws them with the
// body decision in the player's two draw-flag words.
void camera_characters_draw_hook(Machine* m);
// Notify on the bone-matrix routine: records the player's matrices.
void camera_bones_hook(Machine* m);
// Notify on the routine that skins and draws one character: collapses the
// player's bones to the arms for its draw.
void camera_skinning_start_hook(Machine* m);
// Replace on the draw the skinning routine calls: draws, then puts the
// bones back.
void camera_skinning_hook(Machine* m);

// Stand-ins for the hooks whose bodies come with the views' frame sync,
// fade, camera-stack and detail watches: each leaves the game's own code to
// run (a replace hook says so with run_guest, or the dispatcher would return
// to the caller and the game's function would never run).
inline void camera_lookat_notify(Machine*) {}
inline void camera_fade_replace(Machine*) { hook_flags.run_guest = 1; }
inline void camstack_watch(Machine*) {}
inline void detail_pools_init(Machine*) { hook_flags.run_guest = 1; }
inline void detail_pool_take(Machine*) { hook_flags.run_guest = 1; }
inline void detail_pool_fits(Machine*) { hook_flags.run_guest = 1; }
inline void detail_share_totals(Machine*) { hook_flags.run_guest = 1; }
inline void detail_totals_watch(Machine*) {}
inline void detail_draw_watch(Machine*) {}
inline void detail_frame_watch(Machine*) {}

// Whether `hook` is one of the stand-ins above, so that tests tell them from
// the real bodies.
inline bool camera_hook_is_stand_in(HookFn hook) {
  for (HookFn stand_in :
       {camera_lookat_notify, camera_fade_replace, camstack_watch, detail_pools_init, detail_pool_take,
        detail_pool_fits, detail_share_totals, detail_totals_watch, detail_draw_watch, detail_frame_watch}) {
    if (hook == stand_in) return true;
  }
  return false;
}
