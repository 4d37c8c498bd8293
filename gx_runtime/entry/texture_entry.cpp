// Texture hook and texture pack registration: process-wide copies of the
// caller's functions and the forwarders the renderer calls.
#include "gx_runtime/entry/texture_entry.h"

#include <atomic>

#include "platform/hook_census.h"

namespace {

// Written at start-up (and by tests) on the main thread, read there by the
// forwarders the renderer calls while it decodes textures.
TextureEntryTargets g_targets{};
// The struct is copied, so the caller's own table may go away after registration, but the
// functions and whatever `user` points to must stay valid until another registration replaces
// them.
TextureHooks g_hooks{};
TexturePackSource g_pack{};
std::atomic<bool> g_bc_supported{false};

// The trailing argument is ignored: the caller's `user` value comes from g_hooks, so a new
// registration takes effect in the forwarders at once.
bool forward_replaceable(uint32_t format, uint32_t width, uint32_t height, void*) {
  return g_hooks.replaceable != nullptr && g_hooks.replaceable(format, width, height, g_hooks.user);
}

int forward_make_unhashed(const uint8_t* pixels, uint32_t width, uint32_t height, uint8_t** out_pixels,
                          uint32_t* out_width, uint32_t* out_height, void*) {
  // Answering 0 here leaves the three outputs unwritten.
  if (g_hooks.make_unhashed == nullptr) return 0;
  return g_hooks.make_unhashed(pixels, width, height, out_pixels, out_width, out_height, g_hooks.user);
}

uint64_t forward_generation(uint32_t format, uint32_t width, uint32_t height, void*) {
  return g_hooks.generation != nullptr ? g_hooks.generation(format, width, height, g_hooks.user) : 0;
}

// There is no null test, unlike the forwarders above, because registration puts this one in the
// table only when the caller's slot is set. The next two forwarders rely on the same rule.
bool forward_smooth_lightmap(uint32_t format, uint32_t width, uint32_t height, void*) {
  return g_hooks.smooth_lightmap(format, width, height, g_hooks.user);
}

bool forward_hash_qualifies(uint32_t format, uint32_t width, uint32_t height, uint64_t hash, void*) {
  return g_hooks.hash_qualifies(format, width, height, hash, g_hooks.user);
}

int forward_make(const uint8_t* pixels, uint32_t width, uint32_t height, uint64_t hash, uint8_t** out_pixels,
                 uint32_t* out_width, uint32_t* out_height, void*) {
  return g_hooks.make(pixels, width, height, hash, out_pixels, out_width, out_height, g_hooks.user);
}

// TexturePackSource carries no `user` value, so the trailing argument is dropped rather than
// replaced.
int forward_fetch(uint32_t format, uint32_t width, uint32_t height, uint64_t hash, uint8_t** pixels,
                  uint32_t* out_width, uint32_t* out_height, uint32_t* mip_count, uint32_t* kind,
                  size_t* bytes, void*) {
  *mip_count = 1;
  *kind = 0;
  if (g_pack.fetch == nullptr) return 0;
  return g_pack.fetch(format, width, height, hash, pixels, out_width, out_height, mip_count, kind, bytes);
}

uint64_t forward_state(void*) {
  if (g_pack.state == nullptr) return 0;
  // A negative state would read as a huge mode number; no pack applies.
  const int state = g_pack.state();
  // State 2 passes through as 2, while -1, which would widen to 2^64 - 1, becomes 0.
  return state > 0 ? static_cast<uint64_t>(state) : 0;
}

}  // namespace

// Only stores the targets. Hooks or a pack registered earlier are not passed on, so they must be
// registered again to reach the renderer.
void texture_entry_targets_install(const TextureEntryTargets* targets) {
  g_targets = targets != nullptr ? *targets : TextureEntryTargets{};
}

bool dol_vantor_set_texture_hooks(const TextureHooks* hooks) {
  // Copied before the target test, so texture_hook_slots() shows the new functions even when this
  // returns false.
  g_hooks = hooks != nullptr ? *hooks : TextureHooks{};
  if (g_targets.install_hooks == nullptr) return false;
  // `user` stays null in this table, since the forwarders take it from g_hooks.
  TextureHooks table{};
  if (hooks != nullptr) {
    table.replaceable = forward_replaceable;
    table.make_unhashed = forward_make_unhashed;
    table.generation = forward_generation;
    if (hooks->smooth_lightmap != nullptr) table.smooth_lightmap = forward_smooth_lightmap;
    if (hooks->hash_qualifies != nullptr) table.hash_qualifies = forward_hash_qualifies;
    if (hooks->make != nullptr) table.make = forward_make;
  }
  // For null hooks this hands over an all-null table, which still counts as success.
  g_targets.install_hooks(table);
  return true;
}

bool dol_vantor_set_texture_pack_lookup(const TexturePackSource* source) {
  g_pack = source != nullptr ? *source : TexturePackSource{};
  if (g_targets.install_pack == nullptr) return false;
  RendererPackSource pack{};
  if (source != nullptr) {
    // Both go in even if the caller set just one, as each forwarder tests its own slot.
    pack.fetch = forward_fetch;
    pack.state = forward_state;
  }
  g_targets.install_pack(pack);
  return true;
}

// Both references are to the live copies, so a later registration changes what a holder sees.
const TextureHooks& texture_hook_slots() { return g_hooks; }
const TexturePackSource& texture_pack_slots() { return g_pack; }

void dol_vantor_set_bc_textures_supported(bool supported) { g_bc_supported.store(supported); }
bool dol_vantor_bc_textures_supported() { return g_bc_supported.load(); }

void texture_entry_census(HookCensus& census) {
  static constexpr HookSlotName slots0[] = {
      HOOK_SLOT(TextureEntryTargets, install_hooks),
      HOOK_SLOT(TextureEntryTargets, install_pack),
  };
  static_assert(hook_slots_cover<TextureEntryTargets>(slots0));
  // Reports the slots as they stand now, so installs made after this call are missed.
  census.add("TextureEntryTargets", g_targets, slots0);
  // make_unhashed stays empty by design: the hooks make with the block's
  // hash. The pack's pair is registered only when a pack folder holds
  // textures, so it is no start-up slot.
  static constexpr HookSlotName slots1[] = {
      HOOK_SLOT(TextureHooks, replaceable),
      HOOK_SLOT(TextureHooks, generation),
      HOOK_SLOT(TextureHooks, smooth_lightmap),
      HOOK_SLOT(TextureHooks, hash_qualifies),
      HOOK_SLOT(TextureHooks, make),
  };
  // This list has no coverage assertion like the one for slots0, so a hook added to TextureHooks
  // must be added to it by hand.
  census.add("TextureEntryHooks", g_hooks, slots1);
}
