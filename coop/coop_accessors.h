// What the rest of the program reads of the co-op mode: the menu and pad
// tests, the cameras and position of player 2, the stand-on offset of the
// split-screen camera and the Mods page's cheat switches. None changes
// anything unless its comment says so. Game thread.
#pragma once

#include <cstdint>

#include "machine/hle/hooks.h"

struct Machine;
struct PadCoopView;

// The dispatcher's three flags under the names the co-op hooks use: the
// guest function runs after a replace, the turn controller's guard, and the
// hook set the PC itself.
inline uint8_t& hook_run_guest_after = hook_flags.run_guest;
inline uint8_t& hook_controller_guard = hook_flags.coop_guard;
inline uint8_t& hook_set_pc = hook_flags.pc_set;

bool coop_menu_open(Machine* m);
bool coop_p2_screen();
uint32_t pad_read_count();
// Counts one PADRead of the game.
void coop_note_pad_read();
bool coop_cast_scene_on();
bool coop_p2_words_up();
bool coop_tome_world_behind();
bool coop_tome_shared_full();
bool coop_tome_copy_is_p1s();
bool coop_camera_lent();
bool coop_p2_game_camera(float eye[3], float target[3], float* fov_ratio);
bool coop_p2_closeup_camera(float eye[3], float target[3], float up[3], float* fov_ratio);
// Player 2's split-screen camera follows what player 1 stands on while a
// scene runs: the offset, fading by 0.95 a frame once no new one comes.
// Changes the offset's strength and frame.
bool coop_p2_camera_offset(Machine* m, float offset[3]);
void coop_cheat_set(int which, uint8_t on);
bool coop_cheat_on(int which);
bool coop_p2_position(Machine* m, float* x, float* y, float* z);
// A Tome-look page opened (open true) in player `player`'s half (0 or 1;
// any other value none) or closed: while the Tome is shared, copied or owned
// the page takes that half and the shared menu half and the held view are
// let go; the close puts the shared Tome's view back. True when the page was
// put in a half. Called by the live-page step.
bool coop_tome_page_in_half(bool open, int32_t player);

// What the pad read sees of the co-op mode at one read (the co-op setting
// taken up first), and the page hold it hands back.
bool pad_coop_view_from_state(Machine* m, PadCoopView* v);
void pad_coop_view_to_state(const PadCoopView* v);
