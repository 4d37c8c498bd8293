// BC1, BC2, BC3 and BC7 block decoding to RGBA8 on the CPU, for the pack
// pictures that callers need as plain pixels, and the top-level expansion of
// a PackImage.
#include "textures/image_io.h"
#include "textures/texel_codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

using namespace textures_detail;

namespace {

// --- BC1 colours ---------------------------------------------------------------
// The constants are exact integer forms of v x 255 / 31 (or / 63) rounded,
// and of the 2:1 and 1:1 blends of the stored fields rounded once.

struct Rgb565 {
  uint32_t r, g, b;
};

Rgb565 fields(uint16_t c) { return {uint32_t(c >> 11) & 31, uint32_t(c >> 5) & 63, uint32_t(c) & 31}; }

// Fills the palette that the 2-bit indices pick from. With red 31 in c0 and 0 in c1, entries 0 and
// 1 get 255 and 0; when four is set, entries 2 and 3 get (62 * 351 + 61) >> 7 = 170 and (31 * 351
// + 61) >> 7 = 85.
void bc1_colours(uint16_t c0, uint16_t c1, bool four, uint8_t colours[4][4]) {
  const Rgb565 a = fields(c0), b = fields(c1);
  auto widen = [](Rgb565 f, uint8_t* out) {
    put(out, uint8_t((f.r * 527 + 23) >> 6), uint8_t((f.g * 259 + 33) >> 6), uint8_t((f.b * 527 + 23) >> 6),
        255);
  };
  widen(a, colours[0]);
  widen(b, colours[1]);
  if (four) {
    auto third = [](Rgb565 p, Rgb565 q, uint8_t* out) {
      const uint32_t r = 2 * p.r + q.r, g = 2 * p.g + q.g, bl = 2 * p.b + q.b;
      put(out, uint8_t((r * 351 + 61) >> 7), uint8_t((g * 2763 + 1039) >> 11), uint8_t((bl * 351 + 61) >> 7),
          255);
    };
    third(a, b, colours[2]);
    third(b, a, colours[3]);
  } else {
    // The three-colour form has a single even mix and keeps entry 3 for transparent black, the one
    // entry with alpha 0. Reds of 31 and 0 mix to (31 * 1053 + 125) >> 8 = 128.
    const uint32_t r = a.r + b.r, g = a.g + b.g, bl = a.b + b.b;
    put(colours[2], uint8_t((r * 1053 + 125) >> 8), uint8_t((g * 4145 + 1019) >> 11),
        uint8_t((bl * 1053 + 125) >> 8), 255);
    put(colours[3], 0, 0, 0, 0);
  }
}

void bc1_pixels(const uint8_t* block, uint8_t* dst, size_t stride, bool four) {
  const uint16_t c0 = load_le16(block), c1 = load_le16(block + 2);
  uint8_t colours[4][4];
  // The packed words are compared as whole integers, so the order of the endpoints acts as a mode
  // bit: c0 > c1 selects four colours, and equal words fall to the three-colour form. BC2 and BC3
  // force four colours because their alpha has its own half of the block, so endpoint order must
  // not bring in the black entry.
  bc1_colours(c0, c1, four || c0 > c1, colours);
  // Two bits a texel, row by row from the lowest bit: the texel at x = 1, y = 2 has its index in
  // bits 18 and 19.
  const uint32_t bits = load_le32(block + 4);
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x)
      std::memcpy(dst + y * stride + x * 4, colours[(bits >> (2 * (4 * y + x))) & 3], 4);
  }
}

// --- BC7 -------------------------------------------------------------------------

struct Bc7Mode {
  uint8_t subsets;
  // A width of 0 in the header fields means that the block has no such field. The decoder then
  // reads 0, which stands for no rotation and no swap of index sets.
  uint8_t partition_bits;
  uint8_t rotation_bits;
  uint8_t index_select_bits;
  // Stored bits per channel, before a p-bit is added below them as an extra lowest bit.
  uint8_t colour_bits;
  // 0 when the mode stores no alpha; its endpoints then get alpha 255.
  uint8_t alpha_bits;
  uint8_t endpoint_pbits;  // one p-bit per endpoint
  uint8_t shared_pbits;    // one p-bit per subset, shared by its two endpoints
  uint8_t index_bits;
  uint8_t index2_bits;  // the second index set of modes 4 and 5
};

// Row n describes mode n, and each row has to account for exactly 128 bits. Mode 0 has 1 mode bit,
// 4 partition bits, 6 endpoints * 3 channels * 4 bits = 72 colour bits, 6 p-bits and 16 * 3 - 3 =
// 45 index bits, as each of its three anchors drops one.
constexpr std::array<Bc7Mode, 8> kBc7Modes = {{
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0},
    {2, 6, 0, 0, 6, 0, 0, 1, 3, 0},
    {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0},
    {1, 0, 2, 1, 5, 6, 0, 0, 2, 3},
    {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0},
    {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
}};

// Two-subset partitions: bit i set when pixel i belongs to subset 1.
constexpr std::array<uint16_t, 64> kPartitions2 = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8,
    0xFF00, 0xFFF0, 0xF000, 0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE, 0x088C, 0x3110,
    0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C, 0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696,
    0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660, 0x0272, 0x04E4, 0x4E40, 0x2720,
    0xC936, 0x936C, 0x39C6, 0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22,
};

// Three-subset partitions: the subset of each pixel, 2 bits a pixel, pixel 0
// in the lowest bits.
constexpr uint32_t pack3(std::array<uint8_t, 16> p) {
  uint32_t v = 0;
  // Sixteen 2-bit entries fill the word exactly. A 2 at pixel 9 becomes 2 << 18, and
  // bc7_decode_block gets it back with the same shift.
  for (int i = 0; i < 16; ++i) v |= uint32_t(p[i]) << (2 * i);
  return v;
}

constexpr std::array<uint32_t, 64> kPartitions3 = {
    pack3({0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 1, 2, 2, 2, 2}),
    pack3({0, 0, 0, 1, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 2, 1}),
    pack3({0, 0, 0, 0, 2, 0, 0, 1, 2, 2, 1, 1, 2, 2, 1, 1}),
    pack3({0, 2, 2, 2, 0, 0, 2, 2, 0, 0, 1, 1, 0, 1, 1, 1}),
    pack3({0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2}),
    pack3({0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 2, 2}),
    pack3({0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1}),
    pack3({0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1}),
    pack3({0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}),
    pack3({0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2}),
    pack3({0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2}),
    pack3({0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2}),
    pack3({0, 1, 1, 2, 0, 1, 1, 2, 0, 1, 1, 2, 0, 1, 1, 2}),
    pack3({0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2}),
    pack3({0, 0, 1, 1, 0, 1, 1, 2, 1, 1, 2, 2, 1, 2, 2, 2}),
    pack3({0, 0, 1, 1, 2, 0, 0, 1, 2, 2, 0, 0, 2, 2, 2, 0}),
    pack3({0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 2, 1, 1, 2, 2}),
    pack3({0, 1, 1, 1, 0, 0, 1, 1, 2, 0, 0, 1, 2, 2, 0, 0}),
    pack3({0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2}),
    pack3({0, 0, 2, 2, 0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 1, 1}),
    pack3({0, 1, 1, 1, 0, 1, 1, 1, 0, 2, 2, 2, 0, 2, 2, 2}),
    pack3({0, 0, 0, 1, 0, 0, 0, 1, 2, 2, 2, 1, 2, 2, 2, 1}),
    pack3({0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 2, 2, 0, 1, 2, 2}),
    pack3({0, 0, 0, 0, 1, 1, 0, 0, 2, 2, 1, 0, 2, 2, 1, 0}),
    pack3({0, 1, 2, 2, 0, 1, 2, 2, 0, 0, 1, 1, 0, 0, 0, 0}),
    pack3({0, 0, 1, 2, 0, 0, 1, 2, 1, 1, 2, 2, 2, 2, 2, 2}),
    pack3({0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1, 0, 1, 1, 0}),
    pack3({0, 0, 0, 0, 0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1}),
    pack3({0, 0, 2, 2, 1, 1, 0, 2, 1, 1, 0, 2, 0, 0, 2, 2}),
    pack3({0, 1, 1, 0, 0, 1, 1, 0, 2, 0, 0, 2, 2, 2, 2, 2}),
    pack3({0, 0, 1, 1, 0, 1, 2, 2, 0, 1, 2, 2, 0, 0, 1, 1}),
    pack3({0, 0, 0, 0, 2, 0, 0, 0, 2, 2, 1, 1, 2, 2, 2, 1}),
    pack3({0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 2, 2, 2}),
    pack3({0, 2, 2, 2, 0, 0, 2, 2, 0, 0, 1, 2, 0, 0, 1, 1}),
    pack3({0, 0, 1, 1, 0, 0, 1, 2, 0, 0, 2, 2, 0, 2, 2, 2}),
    pack3({0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0}),
    pack3({0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0}),
    pack3({0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0}),
    pack3({0, 1, 2, 0, 2, 0, 1, 2, 1, 2, 0, 1, 0, 1, 2, 0}),
    pack3({0, 0, 1, 1, 2, 2, 0, 0, 1, 1, 2, 2, 0, 0, 1, 1}),
    pack3({0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0, 1, 1}),
    pack3({0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2}),
    pack3({0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1}),
    pack3({0, 0, 2, 2, 1, 1, 2, 2, 0, 0, 2, 2, 1, 1, 2, 2}),
    pack3({0, 0, 2, 2, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 1, 1}),
    pack3({0, 2, 2, 0, 1, 2, 2, 1, 0, 2, 2, 0, 1, 2, 2, 1}),
    pack3({0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 0, 1, 0, 1}),
    pack3({0, 0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1}),
    pack3({0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2}),
    pack3({0, 2, 2, 2, 0, 1, 1, 1, 0, 2, 2, 2, 0, 1, 1, 1}),
    pack3({0, 0, 0, 2, 1, 1, 1, 2, 0, 0, 0, 2, 1, 1, 1, 2}),
    pack3({0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2}),
    pack3({0, 2, 2, 2, 0, 1, 1, 1, 0, 1, 1, 1, 0, 2, 2, 2}),
    pack3({0, 0, 0, 2, 1, 1, 1, 2, 1, 1, 1, 2, 0, 0, 0, 2}),
    pack3({0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 2, 2}),
    pack3({0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 1, 2}),
    pack3({0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 2, 2, 2, 2, 2, 2}),
    pack3({0, 0, 2, 2, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2}),
    pack3({0, 0, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 0, 0, 2, 2}),
    pack3({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2}),
    pack3({0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1}),
    pack3({0, 2, 2, 2, 1, 2, 2, 2, 0, 2, 2, 2, 1, 2, 2, 2}),
    pack3({0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}),
    pack3({0, 1, 1, 1, 2, 0, 1, 1, 2, 2, 0, 1, 2, 2, 2, 0}),
};

// Anchor pixels (their index has an implied top bit of 0): subset 0 always
// anchors at pixel 0; these give subset 1 of the two-subset partitions and
// subsets 1 and 2 of the three-subset ones.
constexpr std::array<uint8_t, 64> kAnchor2 = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 2,  8, 2,  2, 8,
    8,  15, 2,  8,  2,  2,  8,  8,  2,  2,  15, 15, 6,  8,  2,  8,  15, 15, 2, 8,  2, 2,
    2,  15, 15, 6,  6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2, 15,
};
// Has to agree with kPartitions3: in partition 0, pixel 3 lies in subset 1 and pixel 15 in subset
// 2, as the first entries of this table and the next say. A wrong entry would shorten the wrong
// pixel's index and misalign the indices between it and the right one.
constexpr std::array<uint8_t, 64> kAnchor3a = {
    3,  3,  15, 15, 8, 3,  15, 15, 8,  8,  6, 6,  6, 5,  3, 3,  3,  3,  8,  15, 3,  3,
    6,  10, 5,  8,  8, 6,  8,  5,  15, 15, 8, 15, 3, 5,  6, 10, 8,  15, 15, 3,  15, 5,
    15, 15, 15, 15, 3, 15, 5,  5,  5,  8,  5, 10, 5, 10, 8, 13, 15, 12, 3,  3,
};
constexpr std::array<uint8_t, 64> kAnchor3b = {
    15, 8, 8, 3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,  15, 8,  15, 3,  15, 8,
    15, 8, 3, 15, 6,  10, 15, 15, 10, 8,  15, 3,  15, 10, 10, 8,  9,  10, 6,  15, 8,  15,
    3,  6, 6, 8,  15, 3,  15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8,
};

// Shares of the second endpoint, out of 64. Each table is symmetric (21 + 43 = 64), so swapping
// two endpoints and inverting their indices gives the same pixels. That is what allows an anchor's
// top index bit to be fixed at 0.
constexpr std::array<uint8_t, 4> kWeights2 = {0, 21, 43, 64};
constexpr std::array<uint8_t, 8> kWeights3 = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr std::array<uint8_t, 16> kWeights4 = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

const uint8_t* weights_for(uint32_t bits) {
  return bits == 2 ? kWeights2.data() : bits == 3 ? kWeights3.data() : kWeights4.data();
}

// Reads fields from the 128-bit block, lowest bit first.
class BitReader {
 public:
  explicit BitReader(const uint8_t* block) : block_(block) {}
  uint32_t take(uint32_t count) {
    uint32_t v = 0;
    // Goes bit by bit so that a field may straddle bytes. A count of 0 returns 0 without moving,
    // which lets bc7_decode_block ask for fields that a mode lacks. The position is not compared
    // with the block's end; reads stay within 16 bytes because every row of kBc7Modes adds up to
    // 128 bits.
    for (uint32_t i = 0; i < count; ++i, ++pos_) v |= uint32_t((block_[pos_ >> 3] >> (pos_ & 7)) & 1) << i;
    return v;
  }
  void skip(uint32_t count) { pos_ += count; }

 private:
  const uint8_t* block_;
  uint32_t pos_ = 0;
};

uint8_t unquantize(uint32_t value, uint32_t bits) {
  // Moves the value to the top of the byte and repeats its high bits below, so that 0 stays 0 and
  // the largest value becomes 255. Five-bit 22 gives 176 | 5 = 181. One repetition fills the gap
  // only for widths of 4 or more; the modes give 5 to 8.
  value <<= 8 - bits;
  return uint8_t(value | (value >> bits));
}

uint8_t interpolate(uint32_t e0, uint32_t e1, uint32_t weight) {
  // The 32 rounds to nearest, and weights 0 and 64 return the endpoints unchanged. Between 0 and
  // 255, weight 21 gives (5355 + 32) >> 6 = 84.
  return uint8_t(((64 - weight) * e0 + weight * e1 + 32) >> 6);
}

}  // namespace

void bc1_decode_block(const uint8_t* block, uint8_t* dst, size_t stride, bool force_four_colour) {
  bc1_pixels(block, dst, stride, force_four_colour);
}

void bc2_decode_block(const uint8_t* block, uint8_t* dst, size_t stride) {
  // The colour half comes second in the block but is decoded first, because it writes whole pixels
  // with alpha 255; the loop below then replaces just the alpha byte.
  bc1_pixels(block + 8, dst, stride, true);
  for (uint32_t y = 0; y < 4; ++y) {
    const uint16_t row = load_le16(block + 2 * y);
    // Multiplying by 17 repeats the 4-bit value in both halves of the byte, so 15 becomes 255 and
    // 10 becomes 170.
    for (uint32_t x = 0; x < 4; ++x) dst[y * stride + x * 4 + 3] = uint8_t(((row >> (4 * x)) & 15) * 17);
  }
}

void bc3_decode_block(const uint8_t* block, uint8_t* dst, size_t stride) {
  bc1_pixels(block + 8, dst, stride, true);
  const uint32_t a0 = block[0], a1 = block[1];
  uint8_t alpha[8] = {uint8_t(a0), uint8_t(a1)};
  // The order of the two alphas picks the palette. 200 and 60 give six blends in between, the
  // first (6 * 200 + 60) / 7 = 180. 60 and 200, or two equal values, give four blends, the first
  // (4 * 60 + 200) / 5 = 88, and leave room for exact 0 and 255. Division truncates.
  if (a0 > a1) {
    for (uint32_t i = 1; i < 7; ++i) alpha[i + 1] = uint8_t(((7 - i) * a0 + i * a1) / 7);
  } else {
    for (uint32_t i = 1; i < 5; ++i) alpha[i + 1] = uint8_t(((5 - i) * a0 + i * a1) / 5);
    alpha[6] = 0;
    alpha[7] = 255;
  }
  // The 48 index bits are gathered into one integer because 3-bit indices cross byte borders:
  // pixel 5 uses bits 15 to 17.
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
  for (uint32_t p = 0; p < 16; ++p) dst[(p / 4) * stride + (p % 4) * 4 + 3] = alpha[(bits >> (3 * p)) & 7];
}

void bc7_decode_block(const uint8_t* block, uint8_t* dst, size_t stride) {
  // A first byte of 0 names no mode, and the block becomes transparent black. The return is also
  // needed because countr_zero would give 8 here, one past the last row of kBc7Modes.
  if (block[0] == 0) {
    for (uint32_t y = 0; y < 4; ++y) std::memset(dst + y * stride, 0, 16);
    return;
  }
  // The mode is the number of zero bits below the lowest set bit: 0x50 ends in four zeros, so it
  // is mode 4, and 5 bits are skipped. From there on, the order of the take calls is the layout of
  // the block and cannot be changed.
  const uint32_t mode_number = uint32_t(std::countr_zero(block[0]));
  const Bc7Mode& mode = kBc7Modes[mode_number];
  BitReader in(block);
  in.skip(mode_number + 1);
  const uint32_t partition = in.take(mode.partition_bits);
  const uint32_t rotation = in.take(mode.rotation_bits);
  const uint32_t index_select = in.take(mode.index_select_bits);

  const uint32_t endpoints = 2u * mode.subsets;
  uint32_t ep[6][4] = {};
  // Endpoints are stored channel by channel: all reds, then all greens, then all blues. Subset s
  // owns entries 2s and 2s + 1 of ep.
  for (uint32_t ch = 0; ch < 3; ++ch) {
    for (uint32_t e = 0; e < endpoints; ++e) ep[e][ch] = in.take(mode.colour_bits);
  }
  if (mode.alpha_bits) {
    for (uint32_t e = 0; e < endpoints; ++e) ep[e][3] = in.take(mode.alpha_bits);
  }
  uint32_t pbit[6] = {};
  const bool has_pbit = mode.endpoint_pbits || mode.shared_pbits;
  if (mode.endpoint_pbits) {
    for (uint32_t e = 0; e < endpoints; ++e) pbit[e] = in.take(1);
  } else if (mode.shared_pbits) {
    for (uint32_t s = 0; s < mode.subsets; ++s) pbit[2 * s] = pbit[2 * s + 1] = in.take(1);
  }
  const uint32_t colour_bits = mode.colour_bits + (has_pbit ? 1 : 0);
  const uint32_t alpha_bits = mode.alpha_bits + (has_pbit ? 1 : 0);
  for (uint32_t e = 0; e < endpoints; ++e) {
    for (uint32_t ch = 0; ch < 3; ++ch) {
      // The p-bit becomes the lowest bit before widening, shared by all channels of the endpoint.
      // In mode 0, a stored 9 with p-bit 1 is 19 in 5 bits, which widens to 152 | 4 = 156.
      ep[e][ch] = unquantize(has_pbit ? (ep[e][ch] << 1) | pbit[e] : ep[e][ch], colour_bits);
    }
    ep[e][3] =
        mode.alpha_bits ? unquantize(has_pbit ? (ep[e][3] << 1) | pbit[e] : ep[e][3], alpha_bits) : 255;
  }

  uint32_t subset[16];
  for (uint32_t p = 0; p < 16; ++p) {
    subset[p] = mode.subsets == 1   ? 0
                : mode.subsets == 2 ? (kPartitions2[partition] >> p) & 1
                                    : (kPartitions3[partition] >> (2 * p)) & 3;
  }
  auto is_anchor = [&](uint32_t p) {
    if (p == 0) return true;
    if (mode.subsets == 2) return p == kAnchor2[partition];
    if (mode.subsets == 3) return p == kAnchor3a[partition] || p == kAnchor3b[partition];
    return false;
  };
  uint32_t index[16], index2[16] = {};
  // Indices have no fixed position: each anchor is one bit shorter, so pixels must be read in
  // order from 0.
  for (uint32_t p = 0; p < 16; ++p) index[p] = in.take(mode.index_bits - (is_anchor(p) ? 1 : 0));
  if (mode.index2_bits) {
    // Pixel 0 is the sole anchor here, since the modes with a second index set have one subset.
    for (uint32_t p = 0; p < 16; ++p) index2[p] = in.take(mode.index2_bits - (p == 0 ? 1 : 0));
  }

  // Modes 4 and 5 weight colour and alpha by separate index sets; mode 4's
  // selection bit swaps which set is which.
  const bool swap_sets = index_select != 0;
  const uint32_t colour_index_bits = (mode.index2_bits && swap_sets) ? mode.index2_bits : mode.index_bits;
  const uint32_t alpha_index_bits =
      mode.index2_bits ? (swap_sets ? mode.index_bits : mode.index2_bits) : mode.index_bits;
  const uint8_t* colour_weights = weights_for(colour_index_bits);
  const uint8_t* alpha_weights = weights_for(alpha_index_bits);

  for (uint32_t p = 0; p < 16; ++p) {
    const uint32_t* e0 = ep[2 * subset[p]];
    const uint32_t* e1 = ep[2 * subset[p] + 1];
    uint32_t ci = index[p], ai = index[p];
    if (mode.index2_bits) {
      ci = swap_sets ? index2[p] : index[p];
      ai = swap_sets ? index[p] : index2[p];
    }
    uint8_t px[4];
    for (uint32_t ch = 0; ch < 3; ++ch) px[ch] = interpolate(e0[ch], e1[ch], colour_weights[ci]);
    px[3] = interpolate(e0[3], e1[3], alpha_weights[ai]);
    // Rotation comes after interpolation, so the channel that trades places with alpha has been
    // blended with the alpha endpoints and weights. 1 swaps alpha with red, 2 with green and 3
    // with blue.
    if (rotation) std::swap(px[3], px[rotation - 1]);
    std::memcpy(dst + (p / 4) * stride + (p % 4) * 4, px, 4);
  }
}

bool pack_image_to_rgba8(const PackImage& image, std::vector<uint8_t>& rgba) {
  // 128-bit sizes: sides near 2^32 must fail the checks, not wrap past them.
  using u128 = unsigned __int128;
  const uint64_t texels = uint64_t(image.width) * image.height;
  if (image.kind == kPackImageRgba8) {
    // Surplus bytes are accepted and ignored. Both size checks come before rgba is touched, so on
    // false the caller's vector keeps its old contents.
    if (image.pixels.size() < u128(texels) * 4) return false;
    rgba.assign(image.pixels.begin(), image.pixels.begin() + texels * 4);
    return true;
  }
  // Rounds up to whole blocks, in 64 bits so that adding 3 cannot wrap. A width of 5 gives 2
  // blocks, the second with one useful column.
  const uint32_t blocks_x = uint32_t((uint64_t(image.width) + 3) / 4);
  const uint32_t blocks_y = uint32_t((uint64_t(image.height) + 3) / 4);
  // Kinds other than RGBA8, BC1, BC2 and BC3 are sized here and decoded below as BC7, so a new
  // kind needs its own case in both places.
  const size_t block_bytes = image.kind == kPackImageBc1 ? 8 : 16;
  if (image.pixels.size() < u128(uint64_t(blocks_x) * blocks_y) * block_bytes) return false;

  rgba.assign(texels * 4, 0);
  const size_t stride = size_t(image.width) * 4;
  const uint8_t* src = image.pixels.data();
  uint8_t tile[4 * 16];
  for (uint32_t by = 0; by < blocks_y; ++by) {
    for (uint32_t bx = 0; bx < blocks_x; ++bx, src += block_bytes) {
      // Blocks that overhang the right or bottom edge are decoded aside
      // and clipped, so a picture with odd sides cannot write past its rows.
      const uint32_t cols = std::min(4u, image.width - 4 * bx), rows = std::min(4u, image.height - 4 * by);
      const bool whole = cols == 4 && rows == 4;
      // Whole blocks decode straight into the picture. Others go through tile, whose rows are 16
      // bytes apart, because the block decoders write all 4 rows of 16 bytes whatever the
      // picture's size.
      uint8_t* dst = whole ? rgba.data() + size_t(4 * by) * stride + size_t(16) * bx : tile;
      const size_t dst_stride = whole ? stride : 16;
      switch (image.kind) {
        case kPackImageBc1:
          bc1_decode_block(src, dst, dst_stride, false);
          break;
        case kPackImageBc2:
          bc2_decode_block(src, dst, dst_stride);
          break;
        case kPackImageBc3:
          bc3_decode_block(src, dst, dst_stride);
          break;
        default:
          bc7_decode_block(src, dst, dst_stride);
          break;
      }
      if (!whole) {
        for (uint32_t y = 0; y < rows; ++y) {
          std::memcpy(rgba.data() + size_t(4 * by + y) * stride + size_t(16) * bx, tile + y * 16, cols * 4);
        }
      }
    }
  }
  return true;
}
