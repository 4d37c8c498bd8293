// One texture map of a draw as the planner hands it to the renderer: where
// its bytes and palette live in guest memory and how it is sampled. The
// sampler record is the decode of the map's two mode registers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace vantor::gfx::gxcore {

struct SamplerState {
  uint8_t set;             // non-zero: this record applies
  uint8_t wrap_s, wrap_t;  // 0 clamp, 1 repeat, 2 mirror
  uint8_t mag_linear, min_linear;
  uint8_t mip_mode;  // 0 none, 1 nearest, 2 linear (3 as read)
  uint8_t diagonal_lod;
  uint8_t max_aniso_code;
  uint8_t lod_clamp;
  int8_t lod_bias_raw;
  uint8_t min_lod_raw, max_lod_raw;
  uint8_t address_s, address_t;
  uint8_t eff_mag_linear, eff_min_linear;
  uint8_t mipmap_filter;  // 2 without mips, 0 nearest, 1 linear
  uint8_t pad0[3];        // zero, so records compare and hash as bytes
  float lod_min, lod_max, lod_bias;
  uint8_t anisotropy;  // 1, 2 or 4
  uint8_t anisotropic;
  uint8_t pad1[2];
  uint32_t mip_levels;
};
static_assert(sizeof(SamplerState) == 40);
static_assert(offsetof(SamplerState, mip_mode) == 5);
static_assert(offsetof(SamplerState, lod_bias_raw) == 9);
static_assert(offsetof(SamplerState, mipmap_filter) == 16);
static_assert(offsetof(SamplerState, lod_min) == 20);
static_assert(offsetof(SamplerState, lod_max) == 24);
static_assert(offsetof(SamplerState, anisotropy) == 32);
static_assert(offsetof(SamplerState, mip_levels) == 36);

// The decode of a texture unit whose mode registers were never written:
// clamped, no mips, anisotropy 1, one level.
constexpr SamplerState sampler_state_defaults() {
  SamplerState s{};
  s.mipmap_filter = 2;
  s.anisotropy = 1;
  s.mip_levels = 1;
  return s;
}

// The texture part of a map: the plan's single texture has only this.
struct DrawTextureImage {
  uint8_t valid;
  uint8_t pad0[3];     // zero, so records compare and hash as bytes
  uint32_t address;    // guest physical, 32-byte aligned
  uint32_t byte_size;  // as the format and dimensions give it
  uint32_t format;     // GX texture format 0-14
  uint32_t width, height;
  const uint8_t* data;  // host view of the bytes; null when the address did not resolve
  uint32_t readable;    // bytes readable at data
  uint8_t tlut_valid;
  uint8_t pad1[3];
  uint32_t tlut_address;
  uint32_t tlut_format;  // IA8, RGB565 or RGB5A3
  uint32_t tlut_entries;
  const uint8_t* tlut_data;
  uint32_t tlut_readable;
  uint8_t pad2[4];
};
static_assert(sizeof(DrawTextureImage) == 72);
static_assert(offsetof(DrawTextureImage, address) == 4);
static_assert(offsetof(DrawTextureImage, height) == 20);
static_assert(offsetof(DrawTextureImage, data) == 24);
static_assert(offsetof(DrawTextureImage, readable) == 32);
static_assert(offsetof(DrawTextureImage, tlut_valid) == 36);
static_assert(offsetof(DrawTextureImage, tlut_entries) == 48);
static_assert(offsetof(DrawTextureImage, tlut_data) == 56);
static_assert(offsetof(DrawTextureImage, tlut_readable) == 64);

// The same fields with the map's own sampler state after them.
struct DrawTexture {
  uint8_t valid;
  uint8_t pad0[3];
  uint32_t address;
  uint32_t byte_size;
  uint32_t format;
  uint32_t width, height;
  const uint8_t* data;
  uint32_t readable;
  uint8_t tlut_valid;
  uint8_t pad1[3];
  uint32_t tlut_address;
  uint32_t tlut_format;
  uint32_t tlut_entries;
  const uint8_t* tlut_data;
  uint32_t tlut_readable;
  SamplerState sampler;  // applies when sampler.set; else the plan's sampler of this map
  uint8_t pad2[4];
};
static_assert(sizeof(DrawTexture) == 112);
static_assert(offsetof(DrawTexture, data) == offsetof(DrawTextureImage, data));
static_assert(offsetof(DrawTexture, tlut_readable) == offsetof(DrawTextureImage, tlut_readable));
static_assert(offsetof(DrawTexture, sampler) == 68);

constexpr DrawTexture draw_texture_defaults() {
  DrawTexture t{};
  t.sampler = sampler_state_defaults();
  return t;
}

}  // namespace vantor::gfx::gxcore
