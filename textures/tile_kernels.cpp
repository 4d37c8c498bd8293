// The whole-tile decoders of the console formats (see tile_kernels.h). Each
// writes host words of RGBA8 (red in the lowest byte), so the file assumes a
// little-endian host, as every platform the port runs on is.
#include "textures/tile_kernels.h"

#include "textures/gx_texture.h"
#include "textures/texel_codec.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace textures_detail {
namespace {

static_assert(std::endian::native == std::endian::little, "texel words are built for a little-endian host");

inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
inline uint16_t load_host16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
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

// The whole-block decoders of the 16-bit formats, CMPR and C14X2: a tile's
// 16 texels at once in lanes of 32 bits, written with the compiler's vector
// types so that one body serves the baseline SIMD of the build and, compiled
// again for AVX2, the wider registers where the processor has them.
// Every function that passes these by value is inlined into its kernel, so
// no call passes them in registers the caller's ABI would not have.
#pragma GCC diagnostic ignored "-Wpsabi"
using U16x16 = uint16_t __attribute__((vector_size(32)));
using I16x16 = int16_t __attribute__((vector_size(32)));
using U16x8 = uint16_t __attribute__((vector_size(16)));
using U32x8 = uint32_t __attribute__((vector_size(32)));
using U32x4 = uint32_t __attribute__((vector_size(16)));
using I32x4 = int32_t __attribute__((vector_size(16)));

// The 16 texels of a 4 x 4 tile, byte-swapped from big-endian.
[[gnu::always_inline]] inline U16x16 tile_texels16(const uint8_t* s) {
  U16x16 v;
  std::memcpy(&v, s, sizeof v);
  return (v << 8) | (v >> 8);
}

// One row of four RGBA8 words into the picture. The shuffles here keep to
// 16 or 32 bytes, which the compiler turns into an instruction or two; a
// 64-byte one it takes apart texel by texel.
[[gnu::always_inline]] inline void store_row(const U32x4& words, uint8_t* o) { std::memcpy(o, &words, 16); }

// The 16 texels' halves interleaved into RGBA8 words, four rows of four.
[[gnu::always_inline]] inline void store_interleaved(U16x16 rg, U16x16 ba, uint8_t* o, size_t stride) {
  const U16x8 rg0 = __builtin_shufflevector(rg, rg, 0, 1, 2, 3, 4, 5, 6, 7);
  const U16x8 rg1 = __builtin_shufflevector(rg, rg, 8, 9, 10, 11, 12, 13, 14, 15);
  const U16x8 ba0 = __builtin_shufflevector(ba, ba, 0, 1, 2, 3, 4, 5, 6, 7);
  const U16x8 ba1 = __builtin_shufflevector(ba, ba, 8, 9, 10, 11, 12, 13, 14, 15);
  store_row(U32x4(__builtin_shufflevector(rg0, ba0, 0, 8, 1, 9, 2, 10, 3, 11)), o);
  store_row(U32x4(__builtin_shufflevector(rg0, ba0, 4, 12, 5, 13, 6, 14, 7, 15)), o + stride * 4);
  store_row(U32x4(__builtin_shufflevector(rg1, ba1, 0, 8, 1, 9, 2, 10, 3, 11)), o + stride * 8);
  store_row(U32x4(__builtin_shufflevector(rg1, ba1, 4, 12, 5, 13, 6, 14, 7, 15)), o + stride * 12);
}

[[gnu::always_inline]] inline U16x16 x5(U16x16 v) { return (v << 3) | (v >> 2); }

// Each format gives a texel's red and green (`rg`, red low) and its blue
// and alpha (`ba`) in 16-bit lanes; the two interleave into RGBA8 words.
struct Ia8 {
  [[gnu::always_inline]] static void halves(U16x16 v, U16x16& rg, U16x16& ba) {
    const U16x16 i = v & 0xFF;
    rg = i | i << 8;
    ba = i | (v & 0xFF00);
  }
};
struct Rgb565 {
  [[gnu::always_inline]] static void halves(U16x16 v, U16x16& rg, U16x16& ba) {
    const U16x16 g = (v >> 5) & 0x3F;
    rg = x5(v >> 11) | ((g << 2) | (g >> 4)) << 8;
    ba = x5(v & 0x1F) | 0xFF00;
  }
};
struct Rgb5a3 {
  [[gnu::always_inline]] static void halves(U16x16 v, U16x16& rg, U16x16& ba) {
    // Opaque texels are RGB555; the others RGB444 with a 3-bit alpha, each
    // 4-bit field doubled into its byte (x * 17) and the alpha widened by
    // repeating its bits.
    const U16x16 opaque = U16x16(I16x16(v) >> 15);
    const U16x16 rg4 = ((v >> 8) & 0xF) | ((v << 4) & 0x0F00);
    const U16x16 b4 = v & 0xF, a = (v >> 12) & 7;
    const U16x16 rg_clear = rg4 | rg4 << 4;
    const U16x16 ba_clear = b4 | b4 << 4 | ((a << 5) | (a << 2) | (a >> 1)) << 8;
    const U16x16 rg_opaque = x5((v >> 10) & 0x1F) | x5((v >> 5) & 0x1F) << 8;
    const U16x16 ba_opaque = x5(v & 0x1F) | 0xFF00;
    rg = (rg_opaque & opaque) | (rg_clear & ~opaque);
    ba = (ba_opaque & opaque) | (ba_clear & ~opaque);
  }
};

template <class Format>
[[gnu::always_inline]] inline void tiles16_body(const uint8_t* tiles, uint32_t count, uint8_t* rgba,
                                                size_t stride) {
  for (uint32_t t = 0; t < count; ++t) {
    U16x16 rg, ba;
    Format::halves(tile_texels16(tiles + size_t(t) * 32), rg, ba);
    store_interleaved(rg, ba, rgba + size_t(t) * 16, stride);
  }
}

// CMPR: each 8 x 8 tile is four 4 x 4 sub-blocks of two RGB565 colours and
// 2-bit indices, left to right, top to bottom. The colours are worked out as
// the per-texel rule in texel_codec.h does, on whole words; the 16 indices
// pick among them by comparison, lane by lane.
// Channel c (0 red, 1 green, 2 blue) of RGB565 colours, widened to 8 bits.
[[gnu::always_inline]] inline I32x4 channel565(I32x4 c, int channel) {
  if (channel == 0) return ((c >> 11) << 3) | (c >> 13);
  if (channel == 1) return (((c >> 5) & 0x3F) << 2) | ((c >> 9) & 3);
  return ((c & 0x1F) << 3) | ((c >> 2) & 7);
}

// Lanes L and L + 1 of each, each repeated four times.
template <int L>
[[gnu::always_inline]] inline U32x8 pair_of(U32x4 v) {
  return __builtin_shufflevector(v, v, L, L, L, L, L + 1, L + 1, L + 1, L + 1);
}

// The four rows of two CMPR sub-blocks side by side (L and L + 1): a row is
// eight texels, lanes 0-3 from the left sub-block and 4-7 from the right
// one, each lane's index in its sub-block's row byte, the leftmost texel in
// the top bits.
template <int L>
[[gnu::always_inline]] inline void cmpr_half_tile(U32x4 w0, U32x4 w1, U32x4 w2, U32x4 w3, U32x4 indices,
                                                  uint8_t* o, size_t stride) {
  const U32x8 low = {0x40, 0x10, 0x04, 0x01, 0x40, 0x10, 0x04, 0x01}, high = low << 1;
  const U32x8 q0 = pair_of<L>(w0), q1 = pair_of<L>(w1), q2 = pair_of<L>(w2), q3 = pair_of<L>(w3);
  const U32x8 rows = pair_of<L>(indices);
  for (uint32_t y = 0; y < 4; ++y, o += stride * 4) {
    const U32x8 bits = rows >> (8 * y);
    const auto odd = (bits & low) == low, upper = (bits & high) == high;
    const U32x8 picked = upper ? (odd ? q3 : q2) : (odd ? q1 : q0);
    std::memcpy(o, &picked, sizeof picked);
  }
}

[[gnu::always_inline]] inline void cmpr_body(const uint8_t* tiles, uint32_t count, uint8_t* rgba,
                                             size_t stride) {
  for (uint32_t t = 0; t < count; ++t) {
    const uint8_t* tile = tiles + size_t(t) * 32;
    uint8_t* tile_out = rgba + size_t(t) * 32;
    // The four colours of each of the four sub-blocks at once, a sub-block
    // in each lane, as the per-texel rule in texel_codec.h works them out.
    U32x8 raw;
    std::memcpy(&raw, tile, sizeof raw);
    const U32x4 heads = __builtin_shufflevector(raw, raw, 0, 2, 4, 6);
    const U32x4 indices = __builtin_shufflevector(raw, raw, 1, 3, 5, 7);
    const I32x4 c0 = I32x4((heads & 0xFF) << 8 | ((heads >> 8) & 0xFF));
    const I32x4 c1 = I32x4(((heads >> 8) & 0xFF00) | (heads >> 24));
    // Both modes are worked out and one is picked by mask: on real textures
    // the mode changes from block to block.
    const I32x4 four_colour = c0 > c1;
    U32x4 w0 = 0xFF000000u - U32x4{}, w1 = w0, w2 = w0, w3 = w0 & U32x4(four_colour);
    for (int channel = 0; channel < 3; ++channel) {
      const I32x4 a = channel565(c0, channel), b = channel565(c1, channel);
      const I32x4 third = (5 * a + 3 * b) >> 3, two_thirds = (3 * a + 5 * b) >> 3, half = (a + b) >> 1;
      const int shift = 8 * channel;
      w0 |= U32x4(a) << shift;
      w1 |= U32x4(b) << shift;
      w2 |= U32x4(four_colour ? third : half) << shift;
      w3 |= U32x4(four_colour ? two_thirds : half) << shift;
    }
    // Sub-blocks 0 and 1 lie side by side, as do 2 and 3.
    cmpr_half_tile<0>(w0, w1, w2, w3, indices, tile_out, stride);
    cmpr_half_tile<2>(w0, w1, w2, w3, indices, tile_out + stride * 16, stride);
  }
}

[[gnu::always_inline]] inline void c14x2_body(const uint8_t* tiles, uint32_t count, const uint32_t* palette,
                                              uint8_t* rgba, size_t stride) {
  for (uint32_t t = 0; t < count; ++t) {
    const U16x16 index = tile_texels16(tiles + size_t(t) * 32) & 0x3FFF;
    uint8_t* o = rgba + size_t(t) * 16;
    for (uint32_t r = 0; r < 4; ++r, o += stride * 4) {
      const U32x4 words = {palette[index[4 * r]], palette[index[4 * r + 1]], palette[index[4 * r + 2]],
                           palette[index[4 * r + 3]]};
      store_row(words, o);
    }
  }
}

// The kernels above once for the build's baseline and once for AVX2.
struct WideKernels {
  void (*ia8)(const uint8_t*, uint32_t, uint8_t*, size_t);
  void (*rgb565)(const uint8_t*, uint32_t, uint8_t*, size_t);
  void (*rgb5a3)(const uint8_t*, uint32_t, uint8_t*, size_t);
  void (*cmpr)(const uint8_t*, uint32_t, uint8_t*, size_t);
  void (*c14x2)(const uint8_t*, uint32_t, const uint32_t*, uint8_t*, size_t);
};

#define KV_TEXTURE_KERNELS(attributes, name, c14x2)                                                      \
  attributes void name##_ia8(const uint8_t* s, uint32_t n, uint8_t* o, size_t st) {                      \
    tiles16_body<Ia8>(s, n, o, st);                                                                      \
  }                                                                                                      \
  attributes void name##_rgb565(const uint8_t* s, uint32_t n, uint8_t* o, size_t st) {                   \
    tiles16_body<Rgb565>(s, n, o, st);                                                                   \
  }                                                                                                      \
  attributes void name##_rgb5a3(const uint8_t* s, uint32_t n, uint8_t* o, size_t st) {                   \
    tiles16_body<Rgb5a3>(s, n, o, st);                                                                   \
  }                                                                                                      \
  attributes void name##_cmpr(const uint8_t* s, uint32_t n, uint8_t* o, size_t st) {                     \
    cmpr_body(s, n, o, st);                                                                              \
  }                                                                                                      \
  attributes void name##_c14x2(const uint8_t* s, uint32_t n, const uint32_t* p, uint8_t* o, size_t st) { \
    c14x2(s, n, p, o, st);                                                                               \
  }                                                                                                      \
  constexpr WideKernels name = {name##_ia8, name##_rgb565, name##_rgb5a3, name##_cmpr, name##_c14x2};

KV_TEXTURE_KERNELS(, kBaseline, c14x2_body)
#if defined(__x86_64__)
// C14X2 on AVX2: the palette words fetched eight at a time by gather.
[[gnu::target("avx2"), gnu::always_inline]] inline void c14x2_gather_body(const uint8_t* tiles,
                                                                          uint32_t count,
                                                                          const uint32_t* palette,
                                                                          uint8_t* rgba, size_t stride) {
  const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5,
                                        4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  const __m256i mask = _mm256_set1_epi16(0x3FFF);
  const auto* words = reinterpret_cast<const int*>(palette);
  for (uint32_t t = 0; t < count; ++t) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tiles + size_t(t) * 32));
    v = _mm256_and_si256(_mm256_shuffle_epi8(v, swap), mask);
    const __m256i top = _mm256_i32gather_epi32(words, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(v)), 4);
    const __m256i bottom =
        _mm256_i32gather_epi32(words, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1)), 4);
    auto* o = rgba + size_t(t) * 16;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(top));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + stride * 4), _mm256_extracti128_si256(top, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + stride * 8), _mm256_castsi256_si128(bottom));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + stride * 12), _mm256_extracti128_si256(bottom, 1));
  }
}
KV_TEXTURE_KERNELS([[gnu::target("avx2")]], kAvx2, c14x2_gather_body)
bool wide_available() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
#else
constexpr WideKernels kAvx2 = kBaseline;
bool wide_available() { return false; }
#endif
#undef KV_TEXTURE_KERNELS

std::atomic<bool> g_wide_off{false};  // tests only

const WideKernels& kernels() {
  return wide_available() && !g_wide_off.load(std::memory_order_relaxed) ? kAvx2 : kBaseline;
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
      kernels().ia8(tiles, count, rgba, stride_texels);
      return true;
    case GX_TF_RGB565:
      kernels().rgb565(tiles, count, rgba, stride_texels);
      return true;
    case GX_TF_RGB5A3:
      kernels().rgb5a3(tiles, count, rgba, stride_texels);
      return true;
    case GX_TF_RGBA8:
      tiles_rgba8(tiles, count, rgba, stride_texels);
      return true;
    case GX_TF_CMPR:
      kernels().cmpr(tiles, count, rgba, stride_texels);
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
      kernels().c14x2(tiles, count, palette, rgba, stride_texels);
      return true;
    default:
      return false;
  }
}

bool use_wide_kernels(bool on) {
  g_wide_off.store(!on, std::memory_order_relaxed);
  return wide_available();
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
