// The tables through which the run loop and the hook layer reach the layers
// above the machine: the SDK emulation (its hook tables, run state,
// completion callbacks and GX continuations), the GX runtime's XFB reads,
// the front end's frame tick, the views' and the co-op mode's continuations
// and installers, and the hook bodies the feature installers place. Program
// entry fills them at start-up; every caller goes through a forwarder that
// reads the live slot at the call and answers a fixed value while the slot
// is empty, so the hook layer also runs with empty tables (no SDK rows, no
// continuations, no feature bodies).
//
// Installed and cleared on the main thread while no game thread runs; the
// forwarders run on the game thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "machine/hle/hle_coop_continuations.h"
#include "machine/hle/hle_rows.h"

struct Machine;
class HookCensus;

struct HleServices {
  // The SDK emulation's three hook tables, read by the installer in this order.
  HleTable table_a;
  HleTable table_b;
  HleTable notify_table;
  // The installer's steps for the SDK emulation: its per-run state (before
  // the tables), its guest addresses (with the hook layer's own), the
  // input script's last pad state and the GX host path's run state.
  void (*sdk_reset_run_state)();
  void (*sdk_resolve_names)();
  void (*input_script_reset)();
  void (*gx_reset_run_state)();
  // The co-op installer, after the game feature installers.
  void (*coop_install)(Machine* m);
  // The run loop, before every block: true when a queued completion
  // callback started (the PC and LR changed).
  bool (*deliver_callback)(Machine* m);
  // The dispatcher's continuations, each true when it consumed the PC: the
  // callback injection's next step (at 0x7FFF0000), the GX host path's
  // (0x7FFF0010, 0x7FFF0020) and the book reload (0x7FFF0030); the co-op
  // sentinels answer as CoopContinuation.
  bool (*callback_injection_resume)(Machine* m);
  bool (*gx_continuation)(Machine* m, uint32_t pc);
  bool (*book_reload_continuation)(Machine* m);
  CoopContinuation (*coop_continuation)(Machine* m, uint32_t pc);
  // VIFlush without the GX threads: the front end's per-frame work.
  void (*game_frame_tick)();
  // True while a hook must stand aside (the co-op Tome-copy turn's own hooks).
  bool (*hook_stands_aside)(void (*hook)(Machine* m));
  // The GX runtime's answers to a game read of its own XFB.
  void (*xfb_ram_sync)(uint32_t address);
  void (*xfb_texture)(uint32_t address, uint32_t reader_r4);
};

// Copies every slot of `table` into the live table, or empties it for null.
void hle_services_install(const HleServices* table);
void hle_services_clear();
// The live tables' slots by name (services, then feature bodies), for the
// census of program entry.
void hle_services_census(HookCensus& census);

// The live tables (empty ones while the table is empty).
const HleTable& hle_sdk_table_a();
const HleTable& hle_sdk_table_b();
const HleTable& hle_sdk_notify_table();
// The forwarders: nothing happens while empty; the continuations and the
// stand-aside answer false, the co-op one CoopContinuation::unarmed.
void hle_sdk_reset_run_state();
void hle_sdk_resolve_names();
void hle_input_script_reset();
void hle_gx_reset_run_state();
void hle_coop_install(Machine* m);
bool hle_deliver_queued_callback(Machine* m);
bool hle_callback_injection_resume(Machine* m);
bool hle_gx_continuation(Machine* m, uint32_t pc);
bool hle_book_reload_continuation(Machine* m);
CoopContinuation hle_coop_continuation_at(Machine* m, uint32_t pc);
void hle_game_frame_tick();

// What the game thread hands the front end's frame tick on the main thread:
// the small-data base (r13) at the game's latest VIFlush, written by the
// dispatcher, and the count of the options menu's passes with its state word
// at 3, added to by the widescreen toggle's hook. The tick reads both.
struct GameFrameWords {
  std::atomic<uint32_t> small_data_base{0};
  std::atomic<int32_t> options_event_counter{0};
};
extern GameFrameWords game_frame_words;

// Whether r13 can be the game's small-data base: inside guest RAM, at least
// 0x80008000 and at most 0x8000 bytes short of its end (early boot has not
// set it yet).
inline bool small_data_base_valid(uint32_t r13, uint32_t ram_size) {
  return r13 >= 0x80008000u && ram_size >= 0x8000u && r13 - 0x80000000u <= ram_size - 0x8000u;
}
bool hle_hook_stands_aside(void (*hook)(Machine* m));
void hle_xfb_ram_sync(uint32_t address);
void hle_xfb_texture(uint32_t address, uint32_t reader_r4);

// The hook bodies of the views and the co-op mode that the game feature
// installers place, with the views' camera set-up calls. A null body is not
// placed (the feature stays the game's own); a null set-up call does nothing.
using FeatureHookFn = void (*)(Machine* m);
struct FeatureBodies {
  // The third-person camera.
  FeatureHookFn camera_lookat_notify;
  void (*camera_set_player_slot)(int32_t offset);
  void (*camera_enable_collision_routines)();  // every collision routine on
  void (*camera_use_game_collision)();         // the game's collision test in use
  FeatureHookFn camera_projection_hook;
  FeatureHookFn camera_fade_replace;
  void (*camera_set_fade_camera)(uint32_t guest_address);
  FeatureHookFn camstack_watch;
  // Detail pools, watches, characters, bones and skinning.
  FeatureHookFn detail_pools_init;
  FeatureHookFn detail_pool_take;
  FeatureHookFn detail_pool_fits;
  FeatureHookFn detail_share_totals;
  FeatureHookFn detail_totals_watch;
  FeatureHookFn detail_draw_watch;
  FeatureHookFn detail_frame_watch;
  FeatureHookFn camera_characters_draw_hook;
  FeatureHookFn camera_bones_hook;
  FeatureHookFn camera_skinning_start_hook;
  FeatureHookFn camera_skinning_hook;
  // Widescreen.
  FeatureHookFn widescreen_toggle_notify;
  void (*widescreen_book_install)(Machine* m);
  // The co-op mode's world effects.
  FeatureHookFn sanity_test_answer;
  FeatureHookFn sanity_door_roll;
  FeatureHookFn sanity_mod_gate;
  FeatureHookFn sanity_door_arrival;
  FeatureHookFn sanity_wait_log;
  FeatureHookFn sanity_run_log;
  FeatureHookFn sanity_sound_log;
  FeatureHookFn sanity_stream_log;
  FeatureHookFn flash_disc_notify;
  FeatureHookFn flash_notify_a;
  FeatureHookFn flash_notify_b;
};

// Copies `table`, or empties it for null.
void feature_bodies_install(const FeatureBodies* table);
// The live bodies; read by the feature installers.
const FeatureBodies& feature_bodies();
