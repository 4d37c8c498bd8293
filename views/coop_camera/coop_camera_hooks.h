// The co-op camera hooks: the game's one camera serving two players. The
// game's camera step kept on player 1, the step run again for player 2 in
// their turn (their view kept in the co-op state's player-2 camera), and
// detail measured from the camera rather than from a point that favours one
// player. The co-op installer places them through its camera table, which
// program entry fills. Game thread.
#pragma once

#include "views/camera/camera_math.h"

struct Machine;

namespace views {

// Replace on the game's camera step (0x801EB9A0): runs it with player 1 as
// the current player.
void coop_game_camera(Machine* m);
// Called by the co-op controller in player 2's turn: the camera step with
// player 2's camera set, their view kept.
void coop_p2_camera_step(Machine* m);
// Replace on the position copy (0x80118274): the detail computation's copy
// of a player's position is the camera's, and a thing behind the camera
// keeps the detail it would have in front (unless KV_DETAIL_BEHIND).
void coop_position_copy(Machine* m);

// Replace on the routines that hide the room's others (0x800255A4) and show
// them again (0x8002576C) around a close-up: in player 2's own close-up the
// others that player 2's view sees are kept for player 1's view alone.
void coop_hide_others(Machine* m);
void coop_hide_others_end(Machine* m);

// Notify on the game's two camera choices (0x801EE764, 0x801EE998): notes
// them for the stay bookkeeping, cuts player 2's first own camera after
// another room's and counts the choices it lets stand.
void coop_camera_chosen(Machine* m);

// Replace on the routine that places a found thing before the camera
// (0x800D8A88): player 2's found thing is placed before player 2's camera,
// with player 1's camera until player 2 has one.
void coop_found_place(Machine* m);
// Replace on the unproject (0x801EB15C) while that placement runs: the
// point is moved from player 1's view into player 2's.
void coop_found_unproject(Machine* m);
// The point's offset from player 1's eye (view: eye, target, up) in player
// 1's right, up and forward axes, laid out along player 2's, the sideways
// parts scaled by k = tan(fov2/2) / tan(fov1/2) (1 unless both fields of
// view lie strictly between 1 and 170).
CameraVec3 coop_found_point_in_p2_view(CameraVec3 point, const float p1_view[9], float p1_fov,
                                       const float p2_view[9], float p2_fov, float* k_out);

// Player 2's field of view at their last camera step (0: none yet).
float coop_p2_camera_fov();
// The hooks' private state and switches back at their start. For tests.
void coop_camera_hooks_reset();

}  // namespace views
