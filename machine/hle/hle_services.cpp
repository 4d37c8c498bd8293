// The live hook-layer service and feature-body tables and their forwarders.
#include "machine/hle/hle_services.h"

namespace {
HleServices live{};
FeatureBodies bodies{};
}  // namespace

void hle_services_install(const HleServices* table) { live = table != nullptr ? *table : HleServices{}; }

void hle_services_clear() { hle_services_install(nullptr); }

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

bool hle_hook_stands_aside(void (*hook)(Machine* m)) {
  return live.hook_stands_aside != nullptr && live.hook_stands_aside(hook);
}

void hle_xfb_ram_sync(uint32_t address) {
  if (live.xfb_ram_sync != nullptr) live.xfb_ram_sync(address);
}

void hle_xfb_texture(uint32_t address, uint32_t reader_r4) {
  if (live.xfb_texture != nullptr) live.xfb_texture(address, reader_r4);
}

void feature_bodies_install(const FeatureBodies* table) {
  bodies = table != nullptr ? *table : FeatureBodies{};
}

const FeatureBodies& feature_bodies() { return bodies; }
