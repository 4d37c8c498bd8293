// Vertex walks and vertex decoding of the planner.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gx_runtime/plan/decode/plan_vertex.h"

namespace gxruntime::plan {
namespace {

DrawRecord record_of(std::vector<uint8_t> payload, uint32_t vertices) {
  DrawRecord r{};
  r.vertex_count = vertices;
  r.payload = std::move(payload);
  return r;
}

TEST(PlanVertexWalk, StepsStridesAndPresence) {
  VertexWalk w;
  // Position matrix index, texture matrix 2, position indexed 16-bit,
  // NBT normal 8-bit index with three indices, colour 1 RGBA4 direct,
  // coordinate 0 float pair direct, coordinate 4 u8 single direct.
  uint32_t vcd_low = 1u | (1u << 3) | (3u << 9) | (2u << 11) | (1u << 15);
  uint32_t vcd_high = 1u | (1u << 8);
  uint32_t vat[3] = {
      1u | (4u << 1) | (1u << 9) | (3u << 10) | (1u << 31) | (3u << 18) | (1u << 21) | (4u << 22), 0, 0};
  ASSERT_TRUE(gxcore_derive_vertex_walk(vcd_low, vcd_high, vat, &w));
  EXPECT_EQ(w.step_count, 9u);  // matrix, matrix, position, 3 normals, colour, 2 coordinates
  EXPECT_EQ(w.stride, 1u + 1 + 2 + 3 + 2 + 8 + 1);
  EXPECT_EQ(w.has_nbt, 1);
  EXPECT_EQ(w.has_colour0, 0);
  EXPECT_EQ(w.has_colour1, 1);
  EXPECT_EQ(w.texcoord_mask, 0x11);
  EXPECT_EQ(w.texture_matrix_mask, 0x4);
  EXPECT_EQ(w.steps[3].size, 18u);  // the split normal still names nine components
  EXPECT_EQ(w.steps[3].shift, 14);
  EXPECT_EQ(w.steps[8].count, 1);

  uint32_t no_position[3] = {};
  EXPECT_FALSE(gxcore_derive_vertex_walk(0, 0, no_position, &w));
  uint32_t bad_colour[3] = {6u << 14, 0, 0};
  EXPECT_FALSE(gxcore_derive_vertex_walk((1u << 9) | (1u << 13), 0, bad_colour, &w));
}

TEST(PlanVertexDecode, ComponentsShiftsAndDefaults) {
  VertexWalk w;
  // Signed 8-bit XY positions with shift 4; a one-component s8 coordinate.
  uint32_t vat[3] = {(1u << 1) | (4u << 4) | (1u << 22), 0, 0};
  ASSERT_TRUE(gxcore_derive_vertex_walk(1u << 9, 1u, vat, &w));
  EXPECT_EQ(w.stride, 3u);
  std::vector<PlanVertex> out;
  DrawRecord r = record_of({0x10, 0xF0, 0x20}, 1);
  r.state.position_matrix = 2;
  ASSERT_EQ(gxcore_decode_vertices(w, r, out), nullptr);
  EXPECT_EQ(out[0].position[0], 16.0f);  // VAT A bit 30 clear: no shift for 8-bit
  EXPECT_EQ(out[0].position[1], -16.0f);
  EXPECT_EQ(out[0].position[2], 0.0f);
  EXPECT_EQ(out[0].texcoord[0][0], 32.0f);
  EXPECT_EQ(out[0].texcoord[0][1], 0.0f);
  EXPECT_EQ(out[0].position_row, 6u);
  EXPECT_EQ(out[0].colour[1][0], 1.0f);
  vat[0] |= 1u << 30;
  ASSERT_TRUE(gxcore_derive_vertex_walk(1u << 9, 0, vat, &w));
  r = record_of({0x10, 0x00}, 1);
  ASSERT_EQ(gxcore_decode_vertices(w, r, out), nullptr);
  EXPECT_EQ(out[0].position[0], 1.0f);

  // s16 normal 0x4000 is 1.0.
  uint32_t nvat[3] = {(4u << 1) | (3u << 10), 0, 0};
  ASSERT_TRUE(gxcore_derive_vertex_walk((1u << 9) | (1u << 11), 0, nvat, &w));
  std::vector<uint8_t> bytes(8 + 6, 0);
  bytes[8] = 0x40;
  bytes[12] = 0xC0;
  r = record_of(bytes, 1);
  ASSERT_EQ(gxcore_decode_vertices(w, r, out), nullptr);
  EXPECT_EQ(out[0].normal[0], 1.0f);
  EXPECT_EQ(out[0].normal[2], -1.0f);
}

TEST(PlanVertexDecode, SplitNbtIndicesReadTheirParts) {
  VertexWalk w;
  uint32_t vat[3] = {(4u << 1) | (1u << 9) | (1u << 10) | (1u << 31), 0, 0};  // s8 NBT
  ASSERT_TRUE(gxcore_derive_vertex_walk((1u << 9) | (2u << 11), 0, vat, &w));
  EXPECT_EQ(w.stride, 8u + 3);
  static const uint8_t normals[18] = {64, 0, 0, 0, 64, 0, 0, 0, 64, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  DrawRecord r = record_of({0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}, 1);
  r.span_count = 1;
  r.spans[0] = ArraySpan{1, 0, 9, 18, 1, 1, normals, 18, 8, 1, 9};
  std::vector<PlanVertex> out;
  ASSERT_EQ(gxcore_decode_vertices(w, r, out), nullptr);
  EXPECT_EQ(out[0].normal[0], 1.0f);            // element 0, components 0-2
  EXPECT_EQ(out[0].binormal[0], 4.0f / 64.0f);  // element 1, components 3-5
  EXPECT_EQ(out[0].tangent[2], 9.0f / 64.0f);   // element 1, components 6-8
}

TEST(PlanVertexDecode, Colours) {
  struct Row {
    uint32_t format;
    std::vector<uint8_t> bytes;
    float expected[4];
  };
  const Row rows[] = {
      {0, {0xFF, 0xFF}, {1, 1, 1, 1}},
      {0, {0xF8, 0x00}, {1, 0, 0, 1}},
      {1, {0xFF, 0x00, 0x33}, {1, 0, 0.2f, 1}},
      {2, {0x00, 0xFF, 0x00, 0x00}, {0, 1, 0, 1}},
      {3, {0x0F, 0x00}, {0, 1, 0, 0}},
      {4, {0xFC, 0x00, 0x3F}, {1, 0, 0, 1}},
      {5, {0x00, 0x33, 0x66, 0xFF}, {0, 0.2f, 0.4f, 1}},
      {9, {0, 0, 0, 0}, {1, 1, 1, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    float c[4];
    gxcore_decode_colour(row.format, row.bytes.data(), c);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(c[i], row.expected[i]) << i;
  }
}

// Every channel value is its quotient by 255 to the last bit, whichever
// format carries it: 8-bit channels, RGBA4 (times 17) and RGB565's 5 and 6
// bits repeated down to 8.
TEST(PlanVertexDecode, ColourChannelsAreExactQuotients) {
  for (uint32_t k = 0; k < 256; ++k) {
    SCOPED_TRACE(k);
    const uint8_t rgba8[4] = {static_cast<uint8_t>(k), 0, 0, static_cast<uint8_t>(255 - k)};
    float c[4];
    gxcore_decode_colour(5, rgba8, c);
    EXPECT_EQ(c[0], static_cast<float>(k) / 255.0f);
    EXPECT_EQ(c[3], static_cast<float>(255 - k) / 255.0f);
    if (k < 16) {
      const uint8_t rgba4[2] = {static_cast<uint8_t>(k << 4), 0};
      gxcore_decode_colour(3, rgba4, c);
      EXPECT_EQ(c[0], static_cast<float>(k * 17) / 255.0f);
    }
    if (k < 32) {
      const uint8_t rgb565[2] = {static_cast<uint8_t>(k << 3), 0};
      gxcore_decode_colour(0, rgb565, c);
      EXPECT_EQ(c[0], static_cast<float>((k << 3 | k >> 2) & 0xFF) / 255.0f);
    }
  }
}

// The specialised loops against the general walk: the same bytes in every
// vertex, and the same failure text, over layouts of every attribute kind,
// format, count, scale and input.
struct DecodeLayout {
  const char* name;
  uint32_t vcd_low, vcd_high;
  uint32_t vat[3];
};

// A small deterministic generator, so that a failing row repeats.
struct Bytes {
  uint32_t state;
  uint8_t next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<uint8_t>(state >> 24);
  }
};

// Decodes `vertices` vertices of random bytes under the layout both ways.
// `index_limit` bounds the indices the payload's index bytes may name (the
// arrays hold 16 elements): above 16 some lie outside their array.
// With `reused`, the specialised decode writes into that vector and its
// blank, as the planner's plans do from draw to draw.
void expect_same_decode(const DecodeLayout& layout, uint32_t seed, uint32_t vertices, uint32_t index_limit,
                        bool resolve_arrays, size_t payload_cut, std::vector<PlanVertex>* reused = nullptr,
                        VertexBlank* blank = nullptr) {
  SCOPED_TRACE(testing::Message() << layout.name << " seed " << seed);
  VertexWalk w;
  if (!gxcore_derive_vertex_walk(layout.vcd_low, layout.vcd_high, layout.vat, &w)) return;
  Bytes bytes{seed};
  std::vector<uint8_t> payload(size_t{vertices} * w.stride);
  for (uint8_t& b : payload) b = bytes.next();
  // Index bytes within the limit, so that most draws decode.
  size_t offset = 0;
  for (uint32_t v = 0; v < vertices; ++v) {
    for (uint32_t k = 0; k < w.step_count; ++k) {
      const WalkStep& st = w.steps[k];
      const uint32_t width = st.kind <= WALK_TEXTURE_MATRIX ? 1 : (st.input == 1 ? st.size : st.input - 1u);
      if (st.kind > WALK_TEXTURE_MATRIX && st.input == 2) payload[offset] = bytes.next() % index_limit;
      if (st.kind > WALK_TEXTURE_MATRIX && st.input == 3) {
        const uint32_t index = (uint32_t{bytes.next()} << 8 | bytes.next()) % index_limit;
        payload[offset] = static_cast<uint8_t>(index >> 8);
        payload[offset + 1] = static_cast<uint8_t>(index);
      }
      offset += width;
    }
  }
  payload.resize(payload.size() - std::min(payload_cut, payload.size() - 1));
  DrawRecord r = record_of(payload, vertices);
  r.state.position_matrix = seed % 10;
  std::vector<std::vector<uint8_t>> arrays;
  arrays.reserve(RECORD_MAX_SPANS);
  for (uint32_t k = 0; k < w.step_count; ++k) {
    const WalkStep& st = w.steps[k];
    if (st.kind <= WALK_TEXTURE_MATRIX || st.input == 1) continue;
    bool have = false;
    for (uint32_t s = 0; s < r.span_count; ++s) have |= r.spans[s].array == st.array;
    if (have) continue;
    // Padded elements on some seeds, and on odd seeds a last element one
    // byte short: index 15 then lies just outside.
    const uint32_t stride = st.size + seed % 3;
    const uint32_t available = 15 * stride + st.size - (seed & 1);
    std::vector<uint8_t>& array = arrays.emplace_back(16 * stride);
    for (uint8_t& b : array) b = bytes.next();
    ArraySpan& span = r.spans[r.span_count++];
    span = ArraySpan{st.array, 0, stride, 16 * stride, 1, 0, array.data(), available, 0, 0, st.size};
    span.resolved = resolve_arrays ? 1 : 0;
    span.index_size = st.input == 2 ? 1 : 2;
  }
  std::vector<PlanVertex> general, own(3);  // a reused vector keeps nothing of its last draw
  std::vector<PlanVertex>& specialised = reused != nullptr ? *reused : own;
  const char* general_failure = gxcore_decode_vertices_general(w, r, general);
  const char* specialised_failure = gxcore_decode_vertices(w, r, specialised, blank);
  ASSERT_EQ(general_failure == nullptr, specialised_failure == nullptr);
  if (general_failure != nullptr) {
    EXPECT_STREQ(specialised_failure, general_failure);
    return;
  }
  ASSERT_EQ(general.size(), specialised.size());
  for (size_t v = 0; v < general.size(); ++v)
    ASSERT_EQ(std::memcmp(&general[v], &specialised[v], sizeof(PlanVertex)), 0) << "vertex " << v;
}

constexpr uint32_t kXyzFloat = 1u | 4u << 1;

const DecodeLayout kDecodeLayouts[] = {
    // The demo's road: float XYZ, float normal, float ST, direct.
    {"lit textured", 1u << 9 | 1u << 11, 1u, {kXyzFloat | 4u << 10 | 1u << 21 | 4u << 22, 0, 0}},
    {"xyz u8 shifted", 1u << 9, 0, {1u | 0u << 1 | 5u << 4 | 1u << 30, 0, 0}},
    {"xyz u8 unscaled", 1u << 9, 0, {1u | 0u << 1 | 5u << 4, 0, 0}},
    {"xy s8", 1u << 9, 0, {1u << 1 | 3u << 4, 0, 0}},
    {"xyz u16", 1u << 9, 0, {1u | 2u << 1 | 9u << 4, 0, 0}},
    {"xyz s16 index16", 3u << 9, 0, {1u | 3u << 1 | 12u << 4, 0, 0}},
    {"xyz float index8", 2u << 9, 0, {kXyzFloat, 0, 0}},
    {"xyz format 7", 1u << 9, 0, {1u | 7u << 1, 0, 0}},
    {"matrices", 1u | 1u << 2 | 1u << 8 | 1u << 9, 0, {kXyzFloat, 0, 0}},
    {"normal s8", 1u << 9 | 1u << 11, 0, {kXyzFloat | 1u << 10, 0, 0}},
    {"normal s16 index8", 1u << 9 | 2u << 11, 0, {kXyzFloat | 3u << 10, 0, 0}},
    {"nbt float", 1u << 9 | 1u << 11, 0, {kXyzFloat | 1u << 9 | 4u << 10, 0, 0}},
    // Direct floats taken in groups: three and two, and counts of 2, 1, 2.
    {"nbt and st float",
     1u << 9 | 1u << 11,
     1u,
     {kXyzFloat | 1u << 9 | 4u << 10 | 1u << 21 | 4u << 22, 0, 0}},
    {"xy, s and st float", 1u << 9, 1u | 1u << 2, {4u << 1 | 4u << 22, 1u | 4u << 1, 0}},
    {"nbt s16 index16", 1u << 9 | 3u << 11, 0, {kXyzFloat | 1u << 9 | 3u << 10, 0, 0}},
    {"nbt split s8", 1u << 9 | 2u << 11, 0, {kXyzFloat | 1u << 9 | 1u << 10 | 1u << 31, 0, 0}},
    {"nbt split s16 index16", 1u << 9 | 3u << 11, 0, {kXyzFloat | 1u << 9 | 3u << 10 | 1u << 31, 0, 0}},
    {"rgb565 direct", 1u << 9 | 1u << 13, 0, {kXyzFloat | 0u << 14, 0, 0}},
    {"rgb8 index8", 1u << 9 | 2u << 13, 0, {kXyzFloat | 1u << 14, 0, 0}},
    {"rgbx8 index16", 1u << 9 | 3u << 13, 0, {kXyzFloat | 2u << 14, 0, 0}},
    {"rgba4 both", 1u << 9 | 1u << 13 | 1u << 15, 0, {kXyzFloat | 3u << 14 | 3u << 18, 0, 0}},
    {"rgba6 colour 1", 1u << 9 | 1u << 15, 0, {kXyzFloat | 4u << 18, 0, 0}},
    {"rgba8 both indexed", 1u << 9 | 2u << 13 | 3u << 15, 0, {kXyzFloat | 5u << 14 | 5u << 18, 0, 0}},
    {"st u8 shifted", 1u << 9, 1u, {kXyzFloat | 1u << 21 | 0u << 22 | 7u << 25 | 1u << 30, 0, 0}},
    {"s s8", 1u << 9, 1u, {kXyzFloat | 1u << 22 | 2u << 25, 0, 0}},
    {"st u16 index8", 1u << 9, 2u, {kXyzFloat | 1u << 21 | 2u << 22 | 8u << 25, 0, 0}},
    {"eight coordinates",
     1u << 9,
     0x5555u,
     {kXyzFloat | 1u << 21 | 4u << 22,
      1u | 3u << 1 | 4u << 4 | 1u << 9 | 1u << 10 | 1u << 18 | 4u << 19 | 1u << 27,
      1u << 5 | 2u << 6 | 1u << 14 | 4u << 15 | 1u << 23 | 3u << 24}},
    {"everything indexed",
     1u | 1u << 1 | 3u << 9 | 2u << 11 | 3u << 13 | 2u << 15,
     2u | 3u << 2,
     {1u | 3u << 1 | 4u << 4 | 3u << 10 | 1u << 14 | 3u << 18 | 1u << 21 | 3u << 22 | 6u << 25, 1u | 1u << 1,
      0}},
};

// One vector and its blank carried from draw to draw, as a plan's are:
// layouts that write other parts of a vertex, fewer and more vertices,
// other matrix rows and failed draws in between, each draw's vertices the
// same as the general walk's into a fresh vector.
TEST(PlanVertexDecode, ReusedVerticesMatchTheGeneralWalk) {
  std::vector<PlanVertex> reused;
  VertexBlank blank;
  uint32_t seed = 1;
  for (int pass = 0; pass < 3; ++pass) {
    for (const DecodeLayout& layout : kDecodeLayouts) {
      ++seed;
      expect_same_decode(layout, seed, 1 + seed % 13, 16, true, 0, &reused, &blank);
      expect_same_decode(layout, seed + 1, 1 + seed % 13, 16, true, 0, &reused, &blank);
      if (seed % 4 == 0) expect_same_decode(layout, seed, 9, 20, true, 0, &reused, &blank);
      if (seed % 5 == 0) expect_same_decode(layout, seed, 5, 16, true, 3, &reused, &blank);
    }
  }
}

TEST(PlanVertexDecode, SpecialisedLoopsMatchTheGeneralWalk) {
  for (const DecodeLayout& layout : kDecodeLayouts) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      expect_same_decode(layout, seed, 1 + seed * 7, 16, true, 0);
      // Indices outside their arrays, arrays never resolved, a short
      // payload: both name the same failure.
      expect_same_decode(layout, seed, 9, 20, true, 0);
      expect_same_decode(layout, seed, 5, 16, false, 0);
      expect_same_decode(layout, seed, 5, 16, true, 3);
    }
  }
  // Format words from the generator: every field's codes, including those
  // no game sends.
  Bytes words{7};
  auto word = [&] {
    return uint32_t{words.next()} << 24 | uint32_t{words.next()} << 16 | words.next() << 8 | words.next();
  };
  for (uint32_t n = 0; n < 400; ++n) {
    const DecodeLayout layout{
        "generated", (word() & 0x1FFFFu) | 1u << 9, word() & 0xFFFFu, {word(), word(), word()}};
    expect_same_decode(layout, n, 6, n % 3 == 0 ? 24 : 16, true, 0);
  }
}

}  // namespace
}  // namespace gxruntime::plan
