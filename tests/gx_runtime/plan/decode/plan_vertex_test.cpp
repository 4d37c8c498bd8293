// Vertex walks and vertex decoding of the planner.
#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace
}  // namespace gxruntime::plan
