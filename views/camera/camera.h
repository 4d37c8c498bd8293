// What the rest of the program asks of the host camera, all on the game
// thread: the installer's setters, the pad mapper's inputs and its stick
// turn, pad recordings' CameraRecord, the face-the-view button, the held
// things put back before a save or a draw-done, the main update that the
// frame-sync hook runs on the game camera's look-at call, and the queries of
// photo mode, the fade, the co-op turn and split screen.
#pragma once

#include <cstdint>

#include "views/camera/camera_state.h"

struct Machine;

// The names of the `camera` setting's values 0..3 ("Original", "Original",
// "Third person (beta)", "First person (beta)"); "" for any other.
const char* camera_mode_name(uint32_t mode);
// KV_CAM when set to 0 or more (read once), else the `camera` setting.
int32_t camera_mode_in_force();

// Install time.
void camera_set_player_slot(int32_t offset);
void camera_set_fade_camera(uint32_t guest_address);
void camera_set_collision_test(CameraCollisionTest test);

// The pad mapper, on every pad read.
bool camera_host_mode_on();
void camera_set_look_input(float x, float y, bool aiming, bool in_control);
void camera_set_move_stick(float x, float y);
void camera_set_tome_open(bool open);
// The angle to turn the main stick by; 0 while no mode runs or the player aims.
float camera_view_yaw();
// The frame-sync hook: the game hides the player; bit 1 of its mode word (-1 unknown).
void camera_set_player_flags(bool hidden, int32_t look_mode);

// The frame's camera, for photo mode and the fade.
void camera_game_up_local(float out[3]);
bool camera_game_eye_target(float eye[3], float target[3]);
bool camera_view_eye_target(float eye[3], float target[3]);

// A pad recording's first line. A record holding a value that is not finite
// is ignored; the others are brought within the orbit's limits and applied
// by the next main update.
void camera_save_record(float record[8]);
void camera_restore_record(const float record[8]);

// PADRead's buttons: true while the face-the-view press is to be swallowed.
bool camera_face_view_action(Machine* m, uint16_t buttons);

// The held things: hidden or shown by the main update, put back by
// GXSetDrawDone and before a quick save.
void camera_hold_things(Machine* m);
void camera_restore_held_list(Machine* m);

// The main update, on the game camera's look-at call (r4 eye, r5 up, r6
// target); it substitutes the mode's eye and target in the call.
void camera_update(Machine* m);

// Split screen's queries.
bool split_screen_on();
bool split_p2_eye_target(float eye[3], float target[3]);
// Player 2's look-at view matrix, three rows of four.
bool split_p2_view_matrix(float out[3][4]);

// Every field, private state and cached switch back at its start. For tests.
void camera_reset();
