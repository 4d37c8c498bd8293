// Program entry's co-op and view side: what the co-op mode asks of the
// front end and the renderer, what the SDK emulation, the pad read and the
// menus ask of the co-op mode and the views, and the bodies of the game
// feature installers (camera, detail pools, characters, widescreen, sanity
// effects, flashes).
#include "art/tome/plaques.h"
#include "coop/character/body_fit.h"
#include "coop/character/character_forms.h"
#include "coop/character/player_bodies.h"
#include "coop/coop_accessors.h"
#include "coop/coop_camera_services.h"
#include "coop/coop_continuations.h"
#include "coop/coop_front_services.h"
#include "coop/coop_install.h"
#include "coop/coop_player.h"
#include "coop/coop_quick_state.h"
#include "coop/coop_services.h"
#include "coop/coop_state.h"
#include "coop/fights/reload_counts.h"
#include "coop/frame/frame_trace.h"
#include "coop/frame/frame_update.h"
#include "coop/menus/title_hooks.h"
#include "coop/sanity/sanity_tester.h"
#include "coop/turn/p2_scripts.h"
#include "coop/turn/stay_helpers.h"
#include "coop/world_effect_hooks.h"
#include "frontend/handoff.h"
#include "frontend/live_page.h"
#include "frontend/menu/menu_hooks.h"
#include "frontend/overlay/overlays.h"
#include "frontend/settings.h"
#include "gfx/frame/entry_points.h"
#include "gx_runtime/entry/renderer_entry.h"
#include "gx_runtime/runtime_signals.h"
#include "gx_runtime/trace/frame_marks.h"
#include "machine/hle/hle_services.h"
#include "post/graphics_option_text.h"
#include "post/photo/photo_mode.h"
#include "program/start.h"
#include "sdk/pad/read/pad_filter.h"
#include "sdk/upper_hooks.h"
#include "textures/hooks/hook_table.h"
#include "views/camera/camera.h"
#include "views/camera/camera_collision.h"
#include "views/camera/camera_hooks.h"
#include "views/camera/view_settings.h"
#include "views/coop_camera/coop_camera_hooks.h"
#include "views/widescreen_hooks.h"

namespace {

// What the SDK emulation asks of the co-op world and the views. A room's
// screen flash and the found-object marks have no keeper yet: their slots
// stay empty.
void install_sdk_upper_hooks() {
  SdkUpperHooks upper{};
  upper.tome_copy_turn = [] { return coop_tome_copy_turn != 0; };
  upper.camera_restore_held_list = camera_restore_held_list;
  // PADRead's road to a character file asks which model a choice wears.
  upper.character_model_for = character_model_for;
  upper.is_player_character_model = is_player_character_model;
  upper.sanity_effect_repeat_tick = sanity_effect_repeat_tick;
  // The pad read hands the game an empty pad while photo mode holds it.
  upper.photo_mode_active = vantor::photo::photo_mode_active;
  sdk_upper_hooks_install(&upper);
}

// The pad read's co-op services from what the co-op mode keeps, the host
// camera's inputs, stick turn, face-the-view button and recording record,
// and player 1's pad filter under the host pad read.
void install_pad_read_services() {
  SdkUpperHooks pad_read{};
  pad_read.pad_coop_get = pad_coop_view_from_state;
  pad_read.pad_coop_put = pad_coop_view_to_state;
  pad_read.pad_read_counted = coop_note_pad_read;
  pad_read.coop_model_loaded = [](Machine* m, int32_t model) { return coop_services.model_loaded(m, model); };
  pad_read.char_file_load_start = [](Machine* m, int32_t model) {
    char_file_load.character = model;
    char_file_load.pending = 1;
    // The guest comes back into PADRead from its start.
    coop_save_cpu(m, char_file_load.saved, m->cpu.pc);
  };
  pad_read.char_file_load_pending = [] { return char_file_load.pending != 0; };
  // The co-op mode (its own table) and the pad read see the same count of
  // closed pages; the title's pick hook publishes the question it asked.
  pad_read.page_close_count = page_close_count;
  pad_read.take_pick_answer = take_pick_answer;
  pad_read.title_page_request_get = title_page_request_get;
  pad_read.title_page_request_end = title_page_request_end;
  pad_read.request_frame_mark = request_frame_mark;
  pad_read.camera_host_mode_on = camera_host_mode_on;
  pad_read.camera_set_tome_open = camera_set_tome_open;
  pad_read.camera_set_look_input = camera_set_look_input;
  pad_read.camera_set_move_stick = camera_set_move_stick;
  pad_read.camera_view_yaw = camera_view_yaw;
  pad_read.camera_face_view_action = camera_face_view_action;
  pad_read.camera_save_record = camera_save_record;
  pad_read.camera_restore_record = camera_restore_record;
  // The pad read's memory watch and both-players table find the players.
  pad_read.coop_player_list_node = coop_player_list_node;
  pad_read.coop_p1_object = coop_p1_object;
  // The per-frame co-op update and the routing of its pad and screen, and
  // the co-op columns of the both-players table.
  pad_read.coop_frame_update = coop_frame_update;
  pad_read.coop_frame_trace = coop_frame_trace;
  pad_read.both_extras = coop_both_extras;
  pad_read.coop_node_action_id = coop_node_action_id;
  sdk_upper_hooks_add(&pad_read);
  gx_set_pad_filter(pad_filter);
}

void install_feature_bodies() {
  const FeatureBodies bodies{
      camera_lookat_notify,
      camera_set_player_slot,
      [] {
        for (uint8_t& on : camera_collision_routines) on = 1;
      },
      [] { camera_set_collision_test(camera_collision_wrapper); },
      camera_projection_hook,
      camera_fade_replace,
      camera_set_fade_camera,
      camstack_watch,
      detail_pools_init,
      detail_pool_take,
      detail_pool_fits,
      detail_share_totals,
      detail_totals_watch,
      detail_draw_watch,
      detail_frame_watch,
      camera_characters_draw_hook,
      camera_bones_hook,
      camera_skinning_start_hook,
      camera_skinning_hook,
      widescreen_toggle_notify,
      widescreen_book_install,
      sanity_test_answer,
      sanity_door_roll,
      sanity_mod_gate,
      sanity_door_arrival,
      sanity_wait_log,
      sanity_run_log,
      sanity_sound_log,
      sanity_stream_log,
      flash_disc_notify,
      flash_notify_a,
      flash_notify_b,
  };
  feature_bodies_install(&bodies);
}

// What the menus ask of the co-op mode and the post effects: the game's pad
// reads (a pick's restart waits for them to stop), the Mods page's cheat
// switches and the graphics options' value texts.
void install_menu_services() {
  MenuUpperHooks menus{};
  menus.pad_read_count = pad_read_count;
  menus.coop_cheat_set = coop_cheat_set;
  menus.coop_cheat_on = coop_cheat_on;
  menus.coop_tome_page_in_half = coop_tome_page_in_half;
  menus.graphics_option_text = graphics_option_text;
  // The sanity-effect tester: its list, its status, the requests its driver
  // in the turn takes, and the random effects at doors.
  menus.sanity_test_count = sanity_test_count;
  menus.sanity_test_effect_id = sanity_test_effect_id;
  menus.sanity_test_effect_name = sanity_test_effect_name;
  menus.sanity_test_effect_text = sanity_test_effect_text;
  menus.sanity_test_last_effect = sanity_test_last_effect;
  menus.sanity_effect_pending = sanity_effect_pending;
  menus.photo_mode_active = vantor::photo::photo_mode_active;
  menus.photo_mode_update = vantor::photo::photo_mode_update;
  // The sanity-effect tester's requests go to its driver in the turn.
  menus.sanity_test_play = sanity_test_play;
  menus.sanity_test_end = sanity_test_end;
  menus.sanity_door_effects_on = sanity_door_effects_on;
  menus.sanity_door_effects_set = sanity_door_effects_set;
  menus.sanity_door_level = sanity_door_level;
  menus.sanity_door_next_level = sanity_door_next_level;
  menu_upper_hooks_add(&menus);
}

// What the co-op mode asks of the front end and the renderer. The picture
// art's title calls have no keeper yet: their slots stay empty.
void install_coop_front_services() {
  CoopFrontServices front{};
  front.request_page = request_page;
  front.page_close_count = page_close_count;
  front.rooms_need_restart = rooms_need_restart;
  front.mod_coop = [] { return settings.mod_coop; };
  // An answer from the environment plays this run only: settings.ini keeps
  // the user's own value.
  front.set_mod_coop = override_coop_for_run;
  front.split_layout = [] { return settings.mod_split; };
  front.post_notice = [](const char* text) { post_notice(text); };
  front.set_split_page_half = vantor::set_split_page_half;
  front.set_split_menu_half = vantor::set_split_menu_half;
  front.set_split_held_view = vantor::set_split_held_view;
  front.set_split_view_state = dol_vantor_set_split_view_state;
  front.set_unpaced = dol_vantor_set_unpaced;
  front.make_plaque_marker = [](int32_t i, uint8_t* out) {
    make_plaque_marker(static_cast<uint32_t>(i), out);
  };
  front.keep_options_page_picture = keep_options_page_picture;
  front.plaques_version = [] {
    const TextureFeatures& features = texture_features();
    return features.plaques_version != nullptr ? static_cast<uint32_t>(features.plaques_version()) : 0u;
  };
  front.request_quit = [] { dol_vantor_request_quit(); };
  front.aspect = [] { return settings.aspect; };
  front.mod_insanity = [] { return settings.mod_insanity; };
  front.set_player_character = [](int32_t player, int32_t character) {
    if (player == 0 || player == 1) settings.character[player] = character;
  };
  coop_front_services_add(&front);
}

// The views read the front end's settings live, at each use.
void install_view_settings() {
  const ViewSettings views{
      [] { return settings.camera; },
      [] { return settings.mod_split; },
      [] { return settings.mod_p2_camera; },
  };
  view_settings_install(&views);
}

// What the dispatcher's continuations ask of the co-op core: whether a
// model came in, the current-player swap at a script run's end and the
// stayer's rules; the players' bodies, the packs' tables and the form moves.
void install_coop_services() {
  coop_services.model_loaded = coop_model_loaded;
  coop_services.player_body_load = coop_player_body_load;
  coop_services.pack_child = [](Machine* m, uint32_t pack, uint32_t absolute) {
    return guest_pack_child(m, pack, absolute != 0);
  };
  coop_services.form_moves_fit = coop_form_moves_fit;
  coop_services.player_globals_swap = coop_player_globals_swap_slot;
  coop_services.stayer_presses_mode = stayer_presses_mode;
  coop_services.stayer_in_ticket_room = coop_stayer_in_ticket_room;
  coop_services.reload_counts_swap = coop_reload_counts_swap_slot;
}

// What the co-op mode asks of the camera and views: player 2's split-screen
// view, the host camera's collision test (a segment, no radius), player 2's
// camera step and the co-op camera hooks built so far.
void install_coop_camera_services() {
  CoopCameraServices camera{};
  camera.coop_p2_camera_step = views::coop_p2_camera_step;
  camera.coop_game_camera = views::coop_game_camera;
  camera.coop_position_copy = views::coop_position_copy;
  camera.coop_hide_others = views::coop_hide_others;
  camera.coop_camera_chosen = views::coop_camera_chosen;
  camera.coop_found_place = views::coop_found_place;
  camera.coop_found_unproject = views::coop_found_unproject;
  camera.coop_hide_others_end = views::coop_hide_others_end;
  camera.split_p2_eye_target = split_p2_eye_target;
  camera.camera_collision_test = [](Machine* m, uint32_t node, const float from[3], const float to[3]) {
    float hit[3];
    return camera_collision_test(m, node, from, to, 0.0f, hit);
  };
  coop_camera_services_add(&camera);
}

}  // namespace

void install_coop_and_view_services() {
  install_coop_front_services();
  install_view_settings();
  install_coop_services();
  install_coop_camera_services();
  install_sdk_upper_hooks();
  install_pad_read_services();
  install_feature_bodies();
  install_menu_services();
}
