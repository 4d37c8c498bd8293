// The renderer entry points of texture substitution: the texture layer hands
// its hook table and its texture pack here at start-up, and they reach the
// gxcore texture cache as tables of forwarders over process-wide copies of
// the caller's functions. The GX runtime sits below the renderer, so the
// installs go through a table program entry fills (TextureEntryTargets).
// Everything here runs on the main thread, which also submits the draws.
#pragma once

#include <cstddef>
#include <cstdint>

// The texture substitution table: 0 replaceable test, 1 make without hash,
// 2 generation, 3 light-map test, 4 hash test, 5 make with the block hash.
// Makes answer 0 (not ours), 1 (pixels given: a malloc block the renderer
// releases with free) or 2 (pending: ask again in a later frame). Pixels are
// RGBA8, rows from the texture's first texel row.
struct TextureHooks {
  bool (*replaceable)(uint32_t format, uint32_t width, uint32_t height, void* user) = nullptr;
  int (*make_unhashed)(const uint8_t* pixels, uint32_t width, uint32_t height, uint8_t** out_pixels,
                       uint32_t* out_width, uint32_t* out_height, void* user) = nullptr;
  uint64_t (*generation)(uint32_t format, uint32_t width, uint32_t height, void* user) = nullptr;
  bool (*smooth_lightmap)(uint32_t format, uint32_t width, uint32_t height, void* user) = nullptr;
  bool (*hash_qualifies)(uint32_t format, uint32_t width, uint32_t height, uint64_t hash,
                         void* user) = nullptr;
  int (*make)(const uint8_t* pixels, uint32_t width, uint32_t height, uint64_t hash, uint8_t** out_pixels,
              uint32_t* out_width, uint32_t* out_height, void* user) = nullptr;
  void* user = nullptr;
};

// The texture pack: fetch answers 0 not in the pack, 1 given (a malloc block
// of *bytes bytes holding every mip level, RGBA8 for kind 0, else block
// compressed: 1 BC1, 2 BC2, 3 BC3, other BC7), 2 pending; state answers 0
// when no pack applies, else a number that changes with the pack's mode.
struct TexturePackSource {
  int (*fetch)(uint32_t format, uint32_t width, uint32_t height, uint64_t hash, uint8_t** pixels,
               uint32_t* out_width, uint32_t* out_height, uint32_t* mip_count, uint32_t* kind,
               size_t* bytes) = nullptr;
  int (*state)() = nullptr;
};

// What the renderer's texture cache is handed: the cache's own pack shape,
// with a user value.
struct RendererPackSource {
  int (*fetch)(uint32_t format, uint32_t width, uint32_t height, uint64_t hash, uint8_t** pixels,
               uint32_t* out_width, uint32_t* out_height, uint32_t* mip_count, uint32_t* kind, size_t* bytes,
               void* user) = nullptr;
  uint64_t (*state)(void* user) = nullptr;
  void* user = nullptr;
};

// The renderer's side, filled by program entry once the renderer is up.
struct TextureEntryTargets {
  void (*install_hooks)(const TextureHooks& hooks) = nullptr;
  void (*install_pack)(const RendererPackSource& pack) = nullptr;
};
// Null empties the table: the entry points then install nothing.
void texture_entry_targets_install(const TextureEntryTargets* targets);
class HookCensus;
// The live slots by name (the renderer's targets and the texture hooks given
// through the entry points), for the census of program entry.
void texture_entry_census(HookCensus& census);

// Copies the caller's six functions and user value and installs forwarders:
// slots 0-2 always (answering 0 or false while the caller's slot is null),
// slots 3-5 only where the caller's slot is set, so that the renderer tells
// "no hook". Null removes every hook. False when the renderer is not up.
bool dol_vantor_set_texture_hooks(const TextureHooks* hooks);
// Copies the caller's fetch and state and installs their forwarders; the
// fetch forwarder presets the mip count to 1 and the kind to 0 before it asks
// the caller (0 with no fetch). Null installs an empty source. False when the
// renderer is not up.
bool dol_vantor_set_texture_pack_lookup(const TexturePackSource* source);

// The caller's functions as last registered (all null before, or after a
// null registration).
const TextureHooks& texture_hook_slots();
const TexturePackSource& texture_pack_slots();

// Whether the GPU adapter offers BC texture compression; set by program
// entry once the device exists, read from any thread.
void dol_vantor_set_bc_textures_supported(bool supported);
bool dol_vantor_bc_textures_supported();
