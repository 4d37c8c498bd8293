// The shared XF copy of draws: its uniform block and hash, and the index-span
// measure of indexed attributes.
#include "gx_runtime/frontend/draw_xf.h"

#include <bit>
#include <cstring>

#include "platform/fnv1a.h"

using gxruntime::vantor_recomp::XfUniform;

namespace {

uint64_t load_le64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return v;
}

uint64_t fold(uint64_t x) { return x ^ (x >> 31); }

// The console's light record: three unused words, the colour, then the
// cosine and distance attenuation, the position and the direction.
constexpr int LIGHT_COLOUR = 3;
constexpr int LIGHT_COS_ATTEN = 4;
constexpr int LIGHT_DIST_ATTEN = 7;
constexpr int LIGHT_POSITION = 10;
constexpr int LIGHT_DIRECTION = 13;

// Each 8-byte word of a 32-byte chunk goes into its own lane through a
// multiply, a rotation and a multiply, keyed by the word's place: a lane is
// the sum of its words' terms, so a chunk's terms can be taken back out and
// others put in without the words around them.
constexpr uint64_t LANE_MULTIPLIERS[4] = {0xc2b2ae3d27d4eb4full, 0x165667b19e3779f9ull, 0xd6e8feb86659fd93ull,
                                          0x9fb21c651e98df25ull};

// The four lanes folded into one word, the tail bytes, then the final mix.
uint64_t finish_lanes(uint64_t a, uint64_t b, uint64_t c, uint64_t d, const uint8_t* tail,
                      size_t tail_length) {
  uint64_t h = fold(a) * 0xc2b2ae3d27d4eb4full ^ fold(b) * 0x48180ab7777ec1edull ^
               fold(c) * 0xcd7d6731c728988bull ^ fold(d) * 0x52e2c3ac16d26f29ull;
  for (size_t i = 0; i < tail_length; ++i) h = fnv1a64_step(h, tail[i]);
  h = (h ^ (h >> 33)) * 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h | 1;
}

// The key of the first word of chunk `index`; each word after it adds K.
uint64_t chunk_key(uint64_t seed, size_t index) { return seed + GX_HASH_SEED * (4 * uint64_t{index} + 1); }

uint64_t word_term(uint64_t word, uint64_t key, int lane) {
  return std::rotl((word ^ key) * LANE_MULTIPLIERS[lane], 31) * GX_HASH_SEED;
}

}  // namespace

void gx_hash64_add_chunks(const void* bytes, size_t first, size_t count, uint64_t seed, GxHashLanes& lanes) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint64_t key = chunk_key(seed, first);
  uint64_t a = 0, b = 0, c = 0, d = 0;
  for (size_t k = 0; k < count; ++k, p += 32, key += 4 * GX_HASH_SEED) {
    a += word_term(load_le64(p), key, 0);
    b += word_term(load_le64(p + 8), key + GX_HASH_SEED, 1);
    c += word_term(load_le64(p + 16), key + 2 * GX_HASH_SEED, 2);
    d += word_term(load_le64(p + 24), key + 3 * GX_HASH_SEED, 3);
  }
  lanes.sum[0] += a;
  lanes.sum[1] += b;
  lanes.sum[2] += c;
  lanes.sum[3] += d;
}

void gx_hash64_replace_chunk(const void* before, const void* after, size_t index, uint64_t seed,
                             GxHashLanes& lanes) {
  const auto* out = static_cast<const uint8_t*>(before);
  const auto* in = static_cast<const uint8_t*>(after);
  const uint64_t key = chunk_key(seed, index);
  // Each lane at once: its old term out, its new one in (the same sums as
  // the whole block's, modulo 2^64).
  lanes.sum[0] += word_term(load_le64(in), key, 0) - word_term(load_le64(out), key, 0);
  lanes.sum[1] += word_term(load_le64(in + 8), key + GX_HASH_SEED, 1) -
                  word_term(load_le64(out + 8), key + GX_HASH_SEED, 1);
  lanes.sum[2] += word_term(load_le64(in + 16), key + 2 * GX_HASH_SEED, 2) -
                  word_term(load_le64(out + 16), key + 2 * GX_HASH_SEED, 2);
  lanes.sum[3] += word_term(load_le64(in + 24), key + 3 * GX_HASH_SEED, 3) -
                  word_term(load_le64(out + 24), key + 3 * GX_HASH_SEED, 3);
}

uint64_t gx_hash64_finish(const GxHashLanes& lanes, const void* tail, size_t length, uint64_t seed) {
  constexpr uint64_t K = GX_HASH_SEED;
  const uint64_t a = (seed ^ length) + lanes.sum[0];
  const uint64_t b = seed + K + lanes.sum[1];
  const uint64_t c = (seed ^ 0x013c6ef372fe94f8ull) + lanes.sum[2];
  const uint64_t d = seed + 0x61c8864680b583ebull + lanes.sum[3];
  return finish_lanes(a, b, c, d, static_cast<const uint8_t*>(tail), length % 32);
}

uint64_t gx_key64(const void* bytes, size_t length, uint64_t seed) {
  constexpr uint64_t K = GX_HASH_SEED;
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint64_t a = seed ^ length;
  uint64_t b = seed + K;
  uint64_t c = seed ^ 0x013c6ef372fe94f8ull;
  uint64_t d = seed + 0x61c8864680b583ebull;
  size_t i = 0;
  for (; i + 32 <= length; i += 32) {
    a = (a ^ load_le64(p + i)) * K;
    b = (b ^ load_le64(p + i + 8)) * K;
    c = (c ^ load_le64(p + i + 16)) * K;
    d = (d ^ load_le64(p + i + 24)) * K;
  }
  return finish_lanes(a, b, c, d, p + i, length - i);
}

uint64_t gx_hash64(const void* bytes, size_t length, uint64_t seed) {
  GxHashLanes lanes{};
  gx_hash64_add_chunks(bytes, 0, length / 32, seed, lanes);
  return gx_hash64_finish(lanes, static_cast<const uint8_t*>(bytes) + length / 32 * 32, length, seed);
}

void drawxf_fill_uniform_block(const XfRawBlock& raw, XfUniform& uniform) {
  // Every word of the block is written here once; the block has no padding.
  std::memset(uniform.rows[63], 0, sizeof uniform.rows[63]);
  drawxf_fill_uniform_parts(
      raw, uniform, XF_UNIFORM_POSITION_ROWS | XF_UNIFORM_TEXTURE_ROWS | XF_UNIFORM_LIGHTS | XF_UNIFORM_POST);
}

void drawxf_fill_uniform_parts(const XfRawBlock& raw, XfUniform& uniform, uint32_t parts) {
  // Rows 0-29 are the position matrices, rows 30-62 the texture matrices,
  // row 63 is zero: the XF matrix memory as one array of rows.
  static_assert(sizeof raw.position + sizeof raw.texture == 63 * 16);
  if (parts & XF_UNIFORM_POSITION_ROWS) std::memcpy(uniform.rows, raw.position, sizeof raw.position);
  if (parts & XF_UNIFORM_TEXTURE_ROWS)
    std::memcpy(reinterpret_cast<uint8_t*>(uniform.rows) + sizeof raw.position, raw.texture,
                sizeof raw.texture);
  if (parts & XF_UNIFORM_POST) std::memcpy(uniform.post, raw.post, sizeof raw.post);
  if (!(parts & XF_UNIFORM_LIGHTS)) return;
  for (int l = 0; l < 8; ++l) {
    const uint32_t* w = raw.light[l];
    auto& light = uniform.lights[l];
    const uint32_t colour = w[LIGHT_COLOUR];
    for (int k = 0; k < 4; ++k) light.colour[k] = (colour >> (24 - 8 * k)) & 0xFF;
    for (int k = 0; k < 3; ++k) {
      light.cos_atten[k] = std::bit_cast<float>(w[LIGHT_COS_ATTEN + k]);
      light.dist_atten[k] = std::bit_cast<float>(w[LIGHT_DIST_ATTEN + k]);
      light.position[k] = std::bit_cast<float>(w[LIGHT_POSITION + k]);
      light.direction[k] = std::bit_cast<float>(w[LIGHT_DIRECTION + k]);
    }
    light.cos_atten[3] = light.dist_atten[3] = light.position[3] = light.direction[3] = 0.0f;
  }
}

bool gx_max_index_span(const uint8_t* payload, uint32_t vertex_size, uint32_t count, uint32_t offset,
                       uint32_t index_size, uint32_t stride, uint32_t element_size, uint32_t extra,
                       uint32_t* span) {
  if (vertex_size == 0 || count == 0 || payload == nullptr || span == nullptr) return false;
  if (index_size != 1 && index_size != 2) return false;
  if (element_size == 0 || stride == 0) return false;
  if (static_cast<uint64_t>(offset) + index_size > vertex_size) return false;
  uint64_t largest = 0;
  for (uint32_t v = 0; v < count; ++v) {
    const uint8_t* at = payload + static_cast<size_t>(v) * vertex_size + offset;
    const uint32_t index = index_size == 1 ? at[0] : (uint32_t{at[0]} << 8 | at[1]);
    // 64-bit, so that a large index times a large stride cannot wrap below
    // the check of the span against what resolves.
    const uint64_t end = uint64_t{index} * stride + element_size + extra;
    if (end > largest) largest = end;
  }
  if (largest > UINT32_MAX) return false;
  *span = static_cast<uint32_t>(largest);
  return true;
}

void drawxf_apply_matrix(uint32_t position_matrix, const DrawMatrixRows& matrix, XfRawBlock& raw) {
  if (!matrix.carried) return;
  static_assert(sizeof raw.position[0] == sizeof matrix.position &&
                sizeof raw.normal[0] == sizeof matrix.normal);
  // Matrices past the position matrices are texture rows, which a shared
  // record always holds as the draw saw them.
  if (position_matrix < 10)
    std::memcpy(raw.position[position_matrix], matrix.position, sizeof matrix.position);
  if (position_matrix <= 10) {
    std::memcpy(raw.normal[position_matrix], matrix.normal, sizeof matrix.normal);
    raw.normal_mask[position_matrix] = matrix.normal_mask;
  }
}
