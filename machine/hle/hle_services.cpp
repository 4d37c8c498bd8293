// The live hook-layer service and feature-body tables and their forwarders.
#include "machine/hle/hle_services.h"

#include "platform/hook_census.h"

// Holds one live copy of each table and puts a null test in front of the service slots, so the run
// loop and installers can call through them at any time. A filled slot receives the caller's
// arguments unchanged and its answer goes straight back; an empty one yields nothing, false or
// unarmed. Feature bodies get no such forwarders and are handed out as a whole struct. Each
// forwarder reads its slot twice, once for the test and once for the call, without a lock, so an
// install must not overlap a call. The atomics in game_frame_words stand apart from both tables,
// and no install or clear resets them.
GameFrameWords game_frame_words;

namespace {
// The braces leave every function pointer null, so the forwarders already give their empty answers
// before the first install.
HleServices live{};
FeatureBodies bodies{};
}  // namespace

// Replaces the table as a whole and never merges: a second table that fills only game_frame_tick
// empties the other slots. The struct is copied, so the caller's HleServices may be a local.
void hle_services_install(const HleServices* table) { live = table != nullptr ? *table : HleServices{}; }

void hle_services_clear() { hle_services_install(nullptr); }

// The three hook tables are not function pointers and cannot go through HOOK_SLOT, so they are
// entered by hand and count as filled when they hold at least one row.
void hle_services_census(HookCensus& census) {
  census.add_filled("HleServices", "table_a", live.table_a.count != 0);
  census.add_filled("HleServices", "table_b", live.table_b.count != 0);
  census.add_filled("HleServices", "notify_table", live.notify_table.count != 0);
  static constexpr HookSlotName services[] = {
      HOOK_SLOT(HleServices, sdk_reset_run_state),
      HOOK_SLOT(HleServices, sdk_resolve_names),
      HOOK_SLOT(HleServices, input_script_reset),
      HOOK_SLOT(HleServices, gx_reset_run_state),
      HOOK_SLOT(HleServices, coop_install),
      HOOK_SLOT(HleServices, deliver_callback),
      HOOK_SLOT(HleServices, callback_injection_resume),
      HOOK_SLOT(HleServices, gx_continuation),
      HOOK_SLOT(HleServices, book_reload_continuation),
      HOOK_SLOT(HleServices, coop_continuation),
      HOOK_SLOT(HleServices, game_frame_tick),
      HOOK_SLOT(HleServices, hook_stands_aside),
      HOOK_SLOT(HleServices, xfb_ram_sync),
      HOOK_SLOT(HleServices, xfb_texture),
  };
  // Stops the build when a slot is added to HleServices but not to the list above. The size must
  // be three HleTables plus one pointer per listed name; with 14 names and 8-byte pointers that is
  // 112 bytes after the tables.
  static_assert(sizeof(HleServices) ==
                3 * sizeof(HleTable) + sizeof services / sizeof services[0] * sizeof(void (*)()));
  census.add("HleServices", live, services);
  static constexpr HookSlotName feature_slots[] = {
      HOOK_SLOT(FeatureBodies, camera_lookat_notify),
      HOOK_SLOT(FeatureBodies, camera_set_player_slot),
      HOOK_SLOT(FeatureBodies, camera_enable_collision_routines),
      HOOK_SLOT(FeatureBodies, camera_use_game_collision),
      HOOK_SLOT(FeatureBodies, camera_projection_hook),
      HOOK_SLOT(FeatureBodies, camera_fade_replace),
      HOOK_SLOT(FeatureBodies, camera_set_fade_camera),
      HOOK_SLOT(FeatureBodies, camstack_watch),
      HOOK_SLOT(FeatureBodies, detail_pools_init),
      HOOK_SLOT(FeatureBodies, detail_pool_take),
      HOOK_SLOT(FeatureBodies, detail_pool_fits),
      HOOK_SLOT(FeatureBodies, detail_share_totals),
      HOOK_SLOT(FeatureBodies, detail_totals_watch),
      HOOK_SLOT(FeatureBodies, detail_draw_watch),
      HOOK_SLOT(FeatureBodies, detail_frame_watch),
      HOOK_SLOT(FeatureBodies, camera_characters_draw_hook),
      HOOK_SLOT(FeatureBodies, camera_bones_hook),
      HOOK_SLOT(FeatureBodies, camera_skinning_start_hook),
      HOOK_SLOT(FeatureBodies, camera_skinning_hook),
      HOOK_SLOT(FeatureBodies, widescreen_toggle_notify),
      HOOK_SLOT(FeatureBodies, widescreen_book_install),
      HOOK_SLOT(FeatureBodies, sanity_test_answer),
      HOOK_SLOT(FeatureBodies, sanity_door_roll),
      HOOK_SLOT(FeatureBodies, sanity_mod_gate),
      HOOK_SLOT(FeatureBodies, sanity_door_arrival),
      HOOK_SLOT(FeatureBodies, sanity_wait_log),
      HOOK_SLOT(FeatureBodies, sanity_run_log),
      HOOK_SLOT(FeatureBodies, sanity_sound_log),
      HOOK_SLOT(FeatureBodies, sanity_stream_log),
      HOOK_SLOT(FeatureBodies, flash_disc_notify),
      HOOK_SLOT(FeatureBodies, flash_notify_a),
      HOOK_SLOT(FeatureBodies, flash_notify_b),
  };
  static_assert(hook_slots_cover<FeatureBodies>(feature_slots));
  census.add("FeatureBodies", bodies, feature_slots);
}

// These three return references into the live table, not copies, so a later install or clear
// changes what a kept reference shows.
const HleTable& hle_sdk_table_a() { return live.table_a; }
const HleTable& hle_sdk_table_b() { return live.table_b; }
const HleTable& hle_sdk_notify_table() { return live.notify_table; }

void hle_sdk_reset_run_state() {
  if (live.sdk_reset_run_state != nullptr) live.sdk_reset_run_state();
}

void hle_sdk_resolve_names() {
  if (live.sdk_resolve_names != nullptr) live.sdk_resolve_names();
}

void hle_input_script_reset() {
  if (live.input_script_reset != nullptr) live.input_script_reset();
}

void hle_gx_reset_run_state() {
  if (live.gx_reset_run_state != nullptr) live.gx_reset_run_state();
}

void hle_coop_install(Machine* m) {
  if (live.coop_install != nullptr) live.coop_install(m);
}

bool hle_deliver_queued_callback(Machine* m) {
  return live.deliver_callback != nullptr && live.deliver_callback(m);
}

bool hle_callback_injection_resume(Machine* m) {
  return live.callback_injection_resume != nullptr && live.callback_injection_resume(m);
}

// One slot serves two sentinels, 0x7FFF0010 and 0x7FFF0020, so the PC is passed along to tell them
// apart.
bool hle_gx_continuation(Machine* m, uint32_t pc) {
  return live.gx_continuation != nullptr && live.gx_continuation(m, pc);
}

bool hle_book_reload_continuation(Machine* m) {
  return live.book_reload_continuation != nullptr && live.book_reload_continuation(m);
}

CoopContinuation hle_coop_continuation_at(Machine* m, uint32_t pc) {
  return live.coop_continuation != nullptr ? live.coop_continuation(m, pc) : CoopContinuation::unarmed;
}

void hle_game_frame_tick() {
  if (live.game_frame_tick != nullptr) live.game_frame_tick();
}

// False lets the hook do its usual work, so without the co-op layer no hook stands aside.
bool hle_hook_stands_aside(void (*hook)(Machine* m)) {
  return live.hook_stands_aside != nullptr && live.hook_stands_aside(hook);
}

void hle_xfb_ram_sync(uint32_t address) {
  if (live.xfb_ram_sync != nullptr) live.xfb_ram_sync(address);
}

void hle_xfb_texture(uint32_t address, uint32_t reader_r4) {
  if (live.xfb_texture != nullptr) live.xfb_texture(address, reader_r4);
}

// Affects only later readers of the table. A body that an installer has already placed sits in
// hook_slots as its own pointer, so emptying this table does not unhook it.
void feature_bodies_install(const FeatureBodies* table) {
  bodies = table != nullptr ? *table : FeatureBodies{};
}

// Callers must test a set-up call for null before making it. Hook bodies need no test when they go
// through the hook_place functions, which refuse a null function.
const FeatureBodies& feature_bodies() { return bodies; }
