// Private to textures/: the per-texel rules of the console formats, shared by
// the one-level decoders, convert_texture and the palette paths so that every
// path decodes a texel the same way.
#pragma once

#include <cstdint>
#include <cstring>

namespace textures_detail {

inline uint16_t load_be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint16_t load_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t load_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Field widening by bit replication, so that full scale stays full scale.
constexpr uint8_t expand3(uint32_t v) { return static_cast<uint8_t>((v << 5) | (v << 2) | (v >> 1)); }
constexpr uint8_t expand4(uint32_t v) { return static_cast<uint8_t>(v * 17); }
constexpr uint8_t expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
constexpr uint8_t expand6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

inline void put(uint8_t* out, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  out[0] = r;
  out[1] = g;
  out[2] = b;
  out[3] = a;
}

// 16-bit texels and palette entries (big-endian words already assembled).
inline void ia8_to_rgba(uint16_t v, uint8_t* out) {
  const uint8_t i = static_cast<uint8_t>(v & 0xFF);
  put(out, i, i, i, static_cast<uint8_t>(v >> 8));
}

inline void rgb565_to_rgba(uint16_t v, uint8_t* out) {
  put(out, expand5((v >> 11) & 0x1F), expand6((v >> 5) & 0x3F), expand5(v & 0x1F), 255);
}

inline void rgb5a3_to_rgba(uint16_t v, uint8_t* out) {
  if (v & 0x8000) {
    put(out, expand5((v >> 10) & 0x1F), expand5((v >> 5) & 0x1F), expand5(v & 0x1F), 255);
  } else {
    put(out, expand4((v >> 8) & 0xF), expand4((v >> 4) & 0xF), expand4(v & 0xF), expand3((v >> 12) & 0x7));
  }
}

// The four colours of a CMPR sub-block or a host BC1 block. The two differ
// only in colour 3 of the three-colour mode: the console keeps the average
// colour there with alpha 0, the PC format gives transparent black.
inline void two_colour_palette(uint16_t c0, uint16_t c1, bool bc1_black, uint8_t colours[4][4]) {
  rgb565_to_rgba(c0, colours[0]);
  rgb565_to_rgba(c1, colours[1]);
  if (c0 > c1) {
    for (int ch = 0; ch < 3; ++ch) {
      colours[2][ch] = static_cast<uint8_t>((5 * colours[0][ch] + 3 * colours[1][ch]) >> 3);
      colours[3][ch] = static_cast<uint8_t>((3 * colours[0][ch] + 5 * colours[1][ch]) >> 3);
    }
    colours[2][3] = 255;
    colours[3][3] = 255;
  } else {
    for (int ch = 0; ch < 3; ++ch) {
      colours[2][ch] = static_cast<uint8_t>((colours[0][ch] + colours[1][ch]) >> 1);
      colours[3][ch] = bc1_black ? 0 : colours[2][ch];
    }
    colours[2][3] = 255;
    colours[3][3] = 0;
  }
}

// One CMPR sub-block (8 bytes, big-endian colours, row bytes with the
// leftmost texel in bits 7-6) into `out` with the given row stride in texels,
// writing only the first `cols` columns of the first `rows` rows.
inline void decode_cmpr_subblock(const uint8_t* block, uint8_t* out, size_t stride_texels, uint32_t cols,
                                 uint32_t rows) {
  uint8_t colours[4][4];
  two_colour_palette(load_be16(block), load_be16(block + 2), false, colours);
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t bits = block[4 + y];
    uint8_t* line = out + y * stride_texels * 4;
    for (uint32_t x = 0; x < cols; ++x) {
      std::memcpy(line + x * 4, colours[(bits >> (6 - 2 * x)) & 3], 4);
    }
  }
}

}  // namespace textures_detail
