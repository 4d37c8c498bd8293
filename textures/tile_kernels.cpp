// The whole-tile decoders of the console formats (see tile_kernels.h). Each
// writes host words of RGBA8 (red in the lowest byte), so the file assumes a
// little-endian host, as every platform the port runs on is.
#include "textures/tile_kernels.h"

#include "textures/gx_texture.h"
#include "textures/texel_codec.h"

#include <array>
#include <bit>
#include <cstring>
#include <memory>

namespace textures_detail {
namespace {

static_assert(std::endian::native == std::endian::little, "texel words are built for a little-endian host");

inline uint32_t word_of(const uint8_t rgba[4]) {
  uint32_t v;
  std::memcpy(&v, rgba, 4);
  return v;
}

inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
inline uint16_t load_host16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// A table from the two bytes of a texel, as the host loads them, to its RGBA8
// word. Built once on first use; 256 KiB each, so it stays in the L2 cache
// while a texture decodes.
using Texel16 = void (*)(uint16_t, uint8_t*);

std::unique_ptr<uint32_t[]> build_lut16(Texel16 decode) {
  auto table = std::make_unique<uint32_t[]>(65536);
  for (uint32_t raw = 0; raw < 65536; ++raw) {
    uint8_t rgba[4];
    decode(std::byteswap(static_cast<uint16_t>(raw)), rgba);
    table[raw] = word_of(rgba);
  }
  return table;
}

const uint32_t* lut_ia8() {
  static const std::unique_ptr<uint32_t[]> table = build_lut16(ia8_to_rgba);
  return table.get();
}
const uint32_t* lut_rgb565() {
  static const std::unique_ptr<uint32_t[]> table = build_lut16(rgb565_to_rgba);
  return table.get();
}
const uint32_t* lut_rgb5a3() {
  static const std::unique_ptr<uint32_t[]> table = build_lut16(rgb5a3_to_rgba);
  return table.get();
}

// I4: one byte holds two texels, the left one in the high nibble.
const std::array<uint64_t, 256>& lut_i4() {
  static const std::array<uint64_t, 256> table = [] {
    std::array<uint64_t, 256> t{};
    for (uint32_t b = 0; b < 256; ++b) {
      const uint64_t left = expand4(b >> 4) * 0x01010101ull;
      const uint64_t right = expand4(b & 0xF) * 0x01010101ull;
      t[b] = left | (right << 32);
    }
    return t;
  }();
  return table;
}

const std::array<uint32_t, 256>& lut_ia4() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t b = 0; b < 256; ++b) {
      const uint32_t i = expand4(b & 0xF);
      t[b] = i | (i << 8) | (i << 16) | (uint32_t(expand4(b >> 4)) << 24);
    }
    return t;
  }();
  return table;
}

// 4 x 4 tiles of 16-bit texels through a lookup table.
void tiles_16bit(const uint32_t* lut, const uint8_t* tiles, uint32_t count, uint8_t* rgba, size_t stride) {
  for (uint32_t t = 0; t < count; ++t) {
    const uint8_t* s = tiles + size_t(t) * 32;
    uint8_t* o = rgba + size_t(t) * 16;
    for (uint32_t r = 0; r < 4; ++r, s += 8, o += stride * 4) {
      store32(o, lut[load_host16(s)]);
      store32(o + 4, lut[load_host16(s + 2)]);
      store32(o + 8, lut[load_host16(s + 4)]);
      store32(o + 12, lut[load_host16(s + 6)]);
    }
  }
}

void tiles_i4(const uint8_t* tiles, uint32_t count, uint8_t* rgba, size_t stride) {
  const uint64_t* lut = lut_i4().data();
  for (uint32_t t = 0; t < count; ++t) {
    const uint8_t* s = tiles + size_t(t) * 32;
    uint8_t* o = rgba + size_t(t) * 32;
    for (uint32_t r = 0; r < 8; ++r, s += 4, o += stride * 4) {
      for (uint32_t k = 0; k < 4; ++k) store64(o + 8 * k, lut[s[k]]);
    }
  }
}

void tiles_i8(const uint8_t* tiles, uint32_t count, uint8_t* rgba, size_t stride) {
  for (uint32_t t = 0; t < count; ++t) {
    const uint8_t* s = tiles + size_t(t) * 32;
    uint8_t* o = rgba + size_t(t) * 32;
    for (uint32_t r = 0; r < 4; ++r, s += 8, o += stride * 4) {
      for (uint32_t k = 0; k < 8; ++k) store32(o + 4 * k, s[k] * 0x01010101u);
    }
  }
}

void tiles_ia4(const uint8_t* tiles, uint32_t count, uint8_t* rgba, size_t stride) {
  const uint32_t* lut = lut_ia4().data();
  for (uint32_t t = 0; t < count; ++t) {
    const uint8_t* s = tiles + size_t(t) * 32;
    uint8_t* o = rgba + size_t(t) * 32;
    for (uint32_t r = 0; r < 4; ++r, s += 8, o += stride * 4) {
      for (uint32_t k = 0; k < 8; ++k) store32(o + 4 * k, lut[s[k]]);
    }
  }
}

// RGBA8 tiles hold 16 (alpha, red) pairs, then 16 (green, blue) pairs: two
// pairs side by side make the word A R G B, one rotation away from R G B A.
void tiles_rgba8(const uint8_t* tiles, uint32_t count, uint8_t* rgba, size_t stride) {
  for (uint32_t t = 0; t < count; ++t) {
    const uint8_t* ar = tiles + size_t(t) * 64;
    const uint8_t* gb = ar + 32;
    uint8_t* o = rgba + size_t(t) * 16;
    for (uint32_t r = 0; r < 4; ++r, ar += 8, gb += 8, o += stride * 4) {
      for (uint32_t c = 0; c < 4; c += 2) {
        uint32_t a, g;
        std::memcpy(&a, ar + 2 * c, 4);
        std::memcpy(&g, gb + 2 * c, 4);
        store32(o + 4 * c, std::rotr((a & 0xFFFF) | (g << 16), 8));
        store32(o + 4 * c + 4, std::rotr((a >> 16) | (g & 0xFFFF0000u), 8));
      }
    }
  }
}

// The four channels of an RGBA8 word in 16-bit lanes, so that the blends of
// the two CMPR end colours run on all channels at once without overflow.
inline uint64_t spread(uint32_t w) {
  uint64_t v = w;
  v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
  return (v | (v << 8)) & 0x00FF00FF00FF00FFull;
}
inline uint32_t gather(uint64_t v) {
  v &= 0x00FF00FF00FF00FFull;
  v = (v | (v >> 8)) & 0x0000FFFF0000FFFFull;
  return uint32_t(v | (v >> 16));
}

// CMPR: each 8 x 8 tile is four 4 x 4 sub-blocks of two RGB565 colours and
// 2-bit indices, left to right, top to bottom. The colours are worked out as
// the per-texel rule in texel_codec.h does, on whole words.
void tiles_cmpr(const uint8_t* tiles, uint32_t count, uint8_t* rgba, size_t stride) {
  const uint32_t* lut = lut_rgb565();
  for (uint32_t t = 0; t < count; ++t) {
    const uint8_t* tile = tiles + size_t(t) * 32;
    uint8_t* tile_out = rgba + size_t(t) * 32;
    for (uint32_t b = 0; b < 4; ++b) {
      const uint8_t* block = tile + b * 8;
      const uint32_t w0 = lut[load_host16(block)], w1 = lut[load_host16(block + 2)];
      const uint64_t s0 = spread(w0), s1 = spread(w1);
      // Both modes are worked out and one is picked by mask: on real
      // textures the mode changes from block to block, and a branch on it
      // would be mispredicted half the time.
      const uint32_t four = gather((5 * s0 + 3 * s1) >> 3) | 0xFF000000u;
      const uint32_t four3 = gather((3 * s0 + 5 * s1) >> 3) | 0xFF000000u;
      const uint32_t half = gather((s0 + s1) >> 1) | 0xFF000000u;
      const uint32_t mask = 0u - uint32_t(load_be16(block) > load_be16(block + 2));
      const uint32_t words[4] = {w0, w1, (four & mask) | (half & ~mask),
                                 (four3 & mask) | (half & 0x00FFFFFFu & ~mask)};
      uint8_t* o = tile_out + ((b >> 1) * 4 * stride + (b & 1) * 4) * 4;
      for (uint32_t y = 0; y < 4; ++y, o += stride * 4) {
        const uint32_t bits = block[4 + y];
        store32(o, words[bits >> 6]);
        store32(o + 4, words[(bits >> 4) & 3]);
        store32(o + 8, words[(bits >> 2) & 3]);
        store32(o + 12, words[bits & 3]);
      }
    }
  }
}

void tiles_c4(const uint8_t* tiles, uint32_t count, const uint32_t* palette, uint8_t* rgba, size_t stride) {
  for (uint32_t t = 0; t < count; ++t) {
    const uint8_t* s = tiles + size_t(t) * 32;
    uint8_t* o = rgba + size_t(t) * 32;
    for (uint32_t r = 0; r < 8; ++r, s += 4, o += stride * 4) {
      for (uint32_t k = 0; k < 4; ++k) {
        store32(o + 8 * k, palette[s[k] >> 4]);
        store32(o + 8 * k + 4, palette[s[k] & 0xF]);
      }
    }
  }
}

void tiles_c8(const uint8_t* tiles, uint32_t count, const uint32_t* palette, uint8_t* rgba, size_t stride) {
  for (uint32_t t = 0; t < count; ++t) {
    const uint8_t* s = tiles + size_t(t) * 32;
    uint8_t* o = rgba + size_t(t) * 32;
    for (uint32_t r = 0; r < 4; ++r, s += 8, o += stride * 4) {
      for (uint32_t k = 0; k < 8; ++k) store32(o + 4 * k, palette[s[k]]);
    }
  }
}

void tiles_c14x2(const uint8_t* tiles, uint32_t count, const uint32_t* palette, uint8_t* rgba,
                 size_t stride) {
  for (uint32_t t = 0; t < count; ++t) {
    const uint8_t* s = tiles + size_t(t) * 32;
    uint8_t* o = rgba + size_t(t) * 16;
    for (uint32_t r = 0; r < 4; ++r, s += 8, o += stride * 4) {
      for (uint32_t k = 0; k < 4; ++k) store32(o + 4 * k, palette[load_be16(s + 2 * k) & 0x3FFF]);
    }
  }
}

}  // namespace

bool decode_whole_tiles_rgba(uint32_t format, const uint8_t* tiles, uint32_t count, uint8_t* rgba,
                             size_t stride_texels) {
  switch (format) {
    case GX_TF_I4:
      tiles_i4(tiles, count, rgba, stride_texels);
      return true;
    case GX_TF_I8:
      tiles_i8(tiles, count, rgba, stride_texels);
      return true;
    case GX_TF_IA4:
      tiles_ia4(tiles, count, rgba, stride_texels);
      return true;
    case GX_TF_IA8:
      tiles_16bit(lut_ia8(), tiles, count, rgba, stride_texels);
      return true;
    case GX_TF_RGB565:
      tiles_16bit(lut_rgb565(), tiles, count, rgba, stride_texels);
      return true;
    case GX_TF_RGB5A3:
      tiles_16bit(lut_rgb5a3(), tiles, count, rgba, stride_texels);
      return true;
    case GX_TF_RGBA8:
      tiles_rgba8(tiles, count, rgba, stride_texels);
      return true;
    case GX_TF_CMPR:
      tiles_cmpr(tiles, count, rgba, stride_texels);
      return true;
    default:
      return false;
  }
}

bool decode_whole_tiles_paletted(uint32_t format, const uint8_t* tiles, uint32_t count,
                                 const uint32_t* palette, uint8_t* rgba, size_t stride_texels) {
  switch (format) {
    case GX_TF_C4:
      tiles_c4(tiles, count, palette, rgba, stride_texels);
      return true;
    case GX_TF_C8:
      tiles_c8(tiles, count, palette, rgba, stride_texels);
      return true;
    case GX_TF_C14X2:
      tiles_c14x2(tiles, count, palette, rgba, stride_texels);
      return true;
    default:
      return false;
  }
}

uint32_t padded_palette_size(uint32_t format) {
  switch (format) {
    case GX_TF_C4:
      return 16;
    case GX_TF_C8:
      return 256;
    case GX_TF_C14X2:
      return 16384;
    default:
      return 0;
  }
}

}  // namespace textures_detail
