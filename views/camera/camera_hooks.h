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

// The frame sync (notify on the game camera's C_MTXLookAt call): the main
// update, split screen, the room's lights and the per-frame flags.
void camera_lookat_notify(Machine* m);
// Replace on the fade: it measures from the host camera's view.
void camera_fade_replace(Machine* m);
// KV_CAMSTACK_LOG's notify on the camera stack's routines.
void camstack_watch(Machine* m);
// The mesh pools (replace hooks): their reset, an allocation, the fit test
// and the share's totals.
void detail_pools_init(Machine* m);
void detail_pool_take(Machine* m);
void detail_pool_fits(Machine* m);
void detail_share_totals(Machine* m);
// KV_DETAIL_LOG's watches: the share's lists, the levels asked and the
// frame's line.
void detail_totals_watch(Machine* m);
void detail_draw_watch(Machine* m);
void detail_frame_watch(Machine* m);

// Whether `hook` stands in for a body not built yet: every camera hook has
// its body now, so none does (the installer's tests keep asking).
inline bool camera_hook_is_stand_in(HookFn) { return false; }

// The hooks' private state and cached switches back at their start. For tests.
void view_hooks_reset();
void detail_pools_reset();
void detail_log_reset();
