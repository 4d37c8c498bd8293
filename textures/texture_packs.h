// Texture packs: folders of pictures named after the game textures they
// replace. Start-up (texpack_load_all) indexes the pack folder and starts the
// decode workers; the texture cache asks texpack_state and texpack_fetch for
// every game texture; the front end and the picture art use texpack_load,
// texpack_count, texpack_path and texpack_busy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gx_runtime/entry/texture_entry.h"

// Indexes the pack folder (KV_TEXTURE_PACK, else "textures" beside the
// resource folder when there is one, else "textures") and its "-spellfx"
// companion, prints the summary lines and, with a non-empty index, starts the
// decode workers. Once, on the start-up thread.
void texpack_load_all();
// The resource folder whose parent holds the default pack folder; before
// texpack_load_all.
void texpack_set_resource_dir(const std::string& dir);
// Stops the decode workers and joins them; pending work and ready pictures
// are dropped. Safe to call when nothing was started.
void texpack_shutdown();

// What the pack's pictures may take once decoded (levels included), checked
// from each picture's header before it is decoded: one picture, and the
// pack as a whole (each picture counted once). A graphics card of today
// holds both comfortably; one picture never takes more than the device's
// largest buffer. KV_TEXPACK_PICTURE_MB and KV_TEXPACK_PACK_MB set them in
// megabytes at texpack_load_all.
inline constexpr uint64_t kTexpackPictureBudget = uint64_t{256} << 20;
inline constexpr uint64_t kTexpackPackBudget = uint64_t{2} << 30;
// 0 puts a budget back to its default; before the workers start.
void texpack_set_budgets(uint64_t picture_bytes, uint64_t pack_bytes);
// The budgets in force (the picture's already capped by the device's limit)
// and what the pack's decoded pictures have taken of the second so far.
uint64_t texpack_picture_budget();
uint64_t texpack_pack_budget();
uint64_t texpack_budget_used();

uint64_t texpack_count();
std::string texpack_path(uint32_t format, uint32_t width, uint32_t height, uint64_t hash);

// 0 no replacement, 1 handed over (the caller owns *pixels, a malloc block of
// *bytes bytes, released with free), 2 being prepared: ask again later. On 0
// and 2 the outputs are untouched.
int texpack_fetch(uint32_t format, uint32_t width, uint32_t height, uint64_t hash, uint8_t** pixels,
                  uint32_t* out_width, uint32_t* out_height, uint32_t* mip_count, uint32_t* kind,
                  size_t* bytes);
// 0 packs off or empty, 2 spell effects on with a spell index, 1 otherwise.
int texpack_state();
bool texpack_busy();
// The top level of a pack picture as RGBA8, on the caller's thread.
bool texpack_load(uint32_t format, uint32_t width, uint32_t height, uint64_t hash, std::vector<uint8_t>& rgba,
                  uint32_t& width_out, uint32_t& height_out);

// The settings and the GPU capability the pack reads at the moment of use,
// pushed by the layers that own them (any thread).
void texpack_set_options(bool hd_textures, bool spell_fx);
void texpack_set_bc_supported(bool supported);
// The largest side a pack texture may have; 0 (the default) is the device's
// own limit. For tests.
void texpack_set_texture_side(uint32_t side);
bool texpack_hd_textures();
bool texpack_spell_fx();
bool texpack_bc_supported();

// The source the pack registers with the renderer (fetch and state) once
// its workers run; while they are stopped an empty one stands in its place
// and this answers null.
const TexturePackSource* registered_texture_pack_source();
