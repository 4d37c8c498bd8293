// The co-op hooks by name, as the installer's tables place them. A hook
// whose body has not landed yet is its stand-in here (see stand_ins.h):
// the issue that builds a body declares its function in its own header,
// includes it here and deletes the stand-in's line, and the fixture's list
// of stand-ins loses its name. Rows 1 to 60 of the hook table use their row
// number as the stand-in's id, the other placements ids from 61 on.
#pragma once

#include "coop/character/character_hooks.h"
#include "coop/character/character_step.h"
#include "coop/character/move_sets.h"
#include "coop/fights/enemy_rooms.h"
#include "coop/fights/fight_events.h"
#include "coop/fights/grab_events.h"
#include "coop/frame/sound_routing.h"
#include "coop/install/stand_ins.h"
#include "coop/menus/title_hooks.h"
#include "coop/menus/tome_options.h"
#include "coop/turn/p2_scripts.h"
#include "coop/turn/stay_helpers.h"
#include "coop/turn/turn_controller.h"
#include "sdk/gx/gx_notify.h"

// The rows of the hook table.
inline constexpr HookFn hle_coop_found = coop_notify_stand_in<6>;
inline constexpr HookFn coop_bar_frame = coop_notify_stand_in<7>;
inline constexpr HookFn coop_find_node = coop_replace_stand_in<8>;
inline constexpr HookFn coop_stat_most = coop_replace_stand_in<9>;
inline constexpr HookFn coop_thing_look = coop_replace_stand_in<10>;
inline constexpr HookFn coop_talk_check = coop_replace_stand_in<11>;
inline constexpr HookFn coop_torch_held = coop_replace_stand_in<13>;
inline constexpr HookFn coop_torch_let_go = coop_replace_stand_in<14>;
inline constexpr HookFn coop_torch_frame = coop_replace_stand_in<15>;
inline constexpr HookFn coop_door_motion = coop_replace_stand_in<17>;
inline constexpr HookFn coop_script_go_to_room = coop_replace_stand_in<18>;
inline constexpr HookFn coop_cast = coop_replace_stand_in<19>;
inline constexpr HookFn tw_mode_change = coop_replace_stand_in<20>;
inline constexpr HookFn tw_tome_start = coop_replace_stand_in<21>;
inline constexpr HookFn coop_controlled_id = coop_replace_stand_in<22>;
inline constexpr HookFn coop_play_hold = coop_replace_stand_in<23>;
inline constexpr HookFn coop_enchanted_look = coop_replace_stand_in<24>;
inline constexpr HookFn coop_sign_follow = coop_replace_stand_in<25>;
inline constexpr HookFn coop_lasting_find = coop_replace_stand_in<26>;
inline constexpr HookFn coop_spells_update = coop_replace_stand_in<27>;
inline constexpr HookFn coop_game_camera = coop_replace_stand_in<28>;
inline constexpr HookFn coop_position_copy = coop_replace_stand_in<32>;
inline constexpr HookFn notify_GXSetDrawDone = hle_gx_set_draw_done;  // placed by the SDK tables
inline constexpr HookFn coop_prompt_choose = coop_replace_stand_in<41>;
inline constexpr HookFn coop_prompt_set = coop_replace_stand_in<42>;
inline constexpr HookFn coop_prompt_clear = coop_replace_stand_in<43>;
inline constexpr HookFn coop_scan_player1 = coop_replace_stand_in<44>;
inline constexpr HookFn coop_camera_chosen = coop_notify_stand_in<45>;
inline constexpr HookFn coop_words_hold = coop_replace_stand_in<46>;
inline constexpr HookFn coop_find_hold = coop_replace_stand_in<47>;
inline constexpr HookFn coop_flags_ask = coop_replace_stand_in<48>;
inline constexpr HookFn coop_words_tick = coop_replace_stand_in<49>;
inline constexpr HookFn coop_hide_others = coop_replace_stand_in<50>;
inline constexpr HookFn coop_hide_others_end = coop_replace_stand_in<51>;
inline constexpr HookFn coop_found_place = coop_replace_stand_in<52>;
inline constexpr HookFn coop_found_unproject = coop_replace_stand_in<53>;
inline constexpr HookFn coop_look_prompt = coop_notify_stand_in<54>;
inline constexpr HookFn coop_script_sends = coop_notify_stand_in<55>;
inline constexpr HookFn coop_show_asked = coop_replace_stand_in<56>;
inline constexpr HookFn coop_show_main_asked = coop_replace_stand_in<57>;
inline constexpr HookFn coop_found_object_draw = coop_notify_stand_in<58>;
inline constexpr HookFn coop_busy_ask = coop_replace_stand_in<59>;
inline constexpr HookFn fog_object_draw = coop_replace_stand_in<60>;

// Placements with a name of their own that are not rows: the Tome Options
// page's stops (the co-op world's), and the pack loader's and the move
// start's hooks (the co-op interaction's).
inline constexpr HookFn tome_options_move_up_down = coop_replace_stand_in<61>;
inline constexpr HookFn tome_options_move_left_right = coop_replace_stand_in<62>;
inline constexpr HookFn tome_options_choose = coop_replace_stand_in<63>;
inline constexpr HookFn move_start_hook = coop_replace_stand_in<64>;
inline constexpr HookFn level_pack_hook = coop_replace_stand_in<65>;
