// The GX layer's textures for its draws: before each draw the draw path
// prepares the texture maps the draw's shader samples, turning texture
// object slots and palettes into GPU textures. Textures with a guest
// address are converted once per (address, version) and palette textures
// once per (address, version, palette key, palette version); a palette
// texture whose indices are an EFB copy is converted on the GPU. Host code
// drops cached textures when their guest data changes (extension
// subcommands 0x32-0x34), and the texture replacement registry asks for all
// of them to be made again. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gx/shader/shader_info.h"
#include "gx/state/gx_state.h"

namespace vantor::gx {

// What a slot's data is once resolved: size, format, level count and the
// bytes those levels take (all of which lie behind the host pointer).
struct TextureData {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format = 0;
  uint32_t levels = 1;
  uint32_t bytes = 0;
};

// True when the slot has host data (a host pointer above 0xFFFF) or now has
// it from guest memory: the register slot resolved with its size, the
// reload bit set (such a texture is never cached) and the mipmap flag from
// the filter. `data` describes the levels either way: a host object has
// them by its mipmap flag alone, a register slot by its flag or its filter.
// Before a host object's bytes are read they are measured against what
// lies behind its pointer: a short one (or a short palette) draws its map
// untextured, said once a map.
bool gx_resolve_texture_data(TexObjSlot& slot, TextureData* data);

// Each map 0-7 of the shader's sampled textures gets its binding.
void gx_prepare_textures(const ShaderInfo& info);

// A copy of the TLUT loaded where map `map` looks (its TLUT register), with
// the map's palette format; false when the map has none or it is empty.
bool gx_loaded_tlut_for_map(uint32_t map, TlutRecord* out);

// Subcommands 0x32-0x34.
void gx_invalidate_texture(uint32_t guest_address);
void gx_invalidate_tlut(uint32_t key);
void gx_destroy_texture_object(uint64_t key);
// The replacement registry's request: every cached texture is made again
// at the next preparation.
void gx_request_texture_reload();
// Empties the static and palette caches and resets the texture bindings,
// slots, TLUT records and per-map TLUT references (shutdown).
void gx_release_textures();

// What the caches hold (tests).
size_t gx_static_texture_count();
size_t gx_palette_entry_count();

}  // namespace vantor::gx
