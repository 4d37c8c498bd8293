// Program entry's co-op and view side: what the SDK emulation and the pad
// read ask of the co-op mode and the views, and the bodies of the game
// feature installers (camera, detail pools, characters, widescreen, sanity
// effects, flashes).
#include "coop/coop_accessors.h"
#include "coop/coop_continuations.h"
#include "coop/coop_install.h"
#include "coop/coop_quick_state.h"
#include "coop/coop_services.h"
#include "coop/coop_state.h"
#include "coop/world_effect_hooks.h"
#include "frontend/handoff.h"
#include "frontend/live_page.h"
#include "frontend/menu/menu_hooks.h"
#include "gx_runtime/trace/frame_marks.h"
#include "machine/hle/hle_services.h"
#include "post/graphics_option_text.h"
#include "program/start.h"
#include "sdk/pad/read/pad_filter.h"
#include "sdk/upper_hooks.h"
#include "views/camera_held_list.h"
#include "views/camera_hooks.h"
#include "views/widescreen_hooks.h"

namespace {

// What the SDK emulation asks of the co-op world and the views. A room's
// screen flash and the found-object marks have no keeper yet: their slots
// stay empty.
void install_sdk_upper_hooks() {
  SdkUpperHooks upper{};
  upper.tome_copy_turn = [] { return coop_tome_copy_turn != 0; };
  upper.camera_restore_held_list = camera_restore_held_list;
  sdk_upper_hooks_install(&upper);
}

// What the pad read sees of the co-op mode. The swallow and held masks, the
// pad steps and the cutscene words have no keeper in the co-op mode yet, so
// they read as none.
bool pad_coop_view_from_state(Machine*, PadCoopView* v) {
  const CoopState& s = coop_state;
  v->coop_on = s.mod_coop == 1;
  v->tome_owner = s.tome_owner;
  v->tome_shared = s.tome_sharing != 0;
  v->world_tick = s.tome_worlds_turn != 0;
  v->tome_copy_up = s.tome_copy_up != 0;
  v->tome_copy_p1s = s.tome_copy_up != 0 && s.tome_copy_is_p1s != 0;
  v->tome_copy_turn = coop_tome_copy_turn != 0;
  v->p2_object = s.p2_object;
  v->p2_screen = s.screen_flag != 0;
  v->menu_offsets_known = s.menu_flag_offset != 0;
  v->menu_offset = s.menu_flag_offset;
  v->menu_depth_offset = s.menu_depth_offset;
  v->page_hold = s.game_menu_request != 0;
  v->page_hold_current =
      coop_page_close_count != nullptr && s.game_menu_close_count == coop_page_close_count();
  v->actor_offset = s.actor_pointer_offset;
  return true;
}

// The read hands back the hold it let go of.
void pad_coop_view_to_state(const PadCoopView* v) {
  if (!v->page_hold) coop_state.game_menu_request = 0;
}

// The pad read's co-op services from what the co-op mode keeps, and player
// 1's pad filter under the host pad read. The camera's slots stay empty
// until the host camera is built.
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
  // The co-op mode and the pad read see the same count of closed pages.
  coop_page_close_count = page_close_count;
  pad_read.page_close_count = page_close_count;
  pad_read.take_pick_answer = take_pick_answer;
  pad_read.request_frame_mark = request_frame_mark;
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
      camera_projection_notify,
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
      characters_draw_replace,
      bones_notify,
      skinning_caller_notify,
      skinning_replace,
      widescreen_toggle_notify,
      widescreen_book_install,
      sanity_test_answer,
      sanity_door_choice,
      sanity_mod_gate,
      sanity_arrival_check,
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
  menus.graphics_option_text = graphics_option_text;
  menu_upper_hooks_add(&menus);
}

}  // namespace

void install_coop_and_view_services() {
  install_sdk_upper_hooks();
  install_pad_read_services();
  install_feature_bodies();
  install_menu_services();
}
