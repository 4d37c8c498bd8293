// The vertex walk (the attribute steps a vertex descriptor and attribute
// format group make) and the decoding of a draw's vertices into fixed
// 156-byte records. Used by the planner on the plan threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gx_runtime/sink/consuming_sink.h"

namespace gxruntime::plan {

enum WalkKind : uint8_t {
  WALK_POSITION_MATRIX = 0,
  WALK_TEXTURE_MATRIX = 1,
  WALK_POSITION = 2,
  WALK_NORMAL = 3,
  WALK_COLOUR = 4,
  WALK_TEXCOORD = 5,
};

struct WalkStep {
  uint8_t kind;
  uint8_t array;   // 0 position, 1 normal, 2-3 colours, 4-11 texture coordinates
  uint8_t input;   // 1 direct, 2 8-bit index, 3 16-bit index
  uint8_t format;  // component format 0-7, or colour format 0-5
  uint8_t count;   // components per element
  uint8_t shift;   // fraction bits
  uint8_t slot;    // coordinate, matrix or colour number; the NBT part of a split normal
  uint8_t pad;
  uint32_t size;  // bytes of one element
};
static_assert(sizeof(WalkStep) == 12);
static_assert(offsetof(WalkStep, size) == 8);

struct VertexWalk {
  WalkStep steps[24];
  uint32_t step_count;
  uint32_t stride;
  uint8_t has_position_matrix;
  uint8_t has_texture_matrix;
  uint8_t has_normal;
  uint8_t has_nbt;
  uint8_t has_colour0;
  uint8_t has_colour1;
  uint8_t texcoord_mask;
  uint8_t texture_matrix_mask;
  uint8_t scale_8bit;  // VAT A bit 30: 8-bit positions and coordinates take their shift
};

struct PlanVertex {
  float position[3];
  uint32_t position_row;
  float colour[2][4];
  float texcoord[8][2];
  float normal[3];
  uint8_t texture_matrix[8];
  float binormal[3];
  float tangent[3];
};
static_assert(sizeof(PlanVertex) == 156);
static_assert(offsetof(PlanVertex, colour) == 16);
static_assert(offsetof(PlanVertex, normal) == 112);
static_assert(offsetof(PlanVertex, binormal) == 132);
static_assert(offsetof(PlanVertex, tangent) == 144);

// False when the format cannot be walked (no position, or a colour format
// above 5).
bool gxcore_derive_vertex_walk(uint32_t vcd_low, uint32_t vcd_high, const uint32_t vat[3], VertexWalk* walk);

// What a reused vertex list holds where its last decode wrote no
// attribute: the blank vertex's values, when `written` is set. A list whose
// storage comes back to the next draw of the same layout then needs only
// the attributes written, not 156 bytes a vertex. Whoever writes the list
// otherwise must clear this.
struct VertexBlank {
  uint64_t written = 0;  // the words (and texture matrix bytes) the decode writes; bit 63: set
  uint32_t row = 0;      // the blank position row, where no matrix index writes it
};

// Decodes every vertex of the record's payload; returns null or the
// rejection's reason text. Takes each attribute with a loop specialised for
// its input, format and component count, and falls back to the general walk
// below for a draw that fails. With `blank`, the vertices `out` holds on
// entry that `blank` vouches for keep their blank values and get only their
// attributes written; `blank` then says what `out` holds.
const char* gxcore_decode_vertices(const VertexWalk& walk, const DrawRecord& record,
                                   std::vector<PlanVertex>& out, VertexBlank* blank = nullptr);

// The same decode, vertex by vertex with a switch per attribute: the
// reference the specialised loops must match, and the walk that names the
// first failure in vertex order.
const char* gxcore_decode_vertices_general(const VertexWalk& walk, const DrawRecord& record,
                                           std::vector<PlanVertex>& out);

// One colour element of a colour format 0-5 into r, g, b, a (0-1).
void gxcore_decode_colour(uint32_t format, const uint8_t* bytes, float out[4]);

}  // namespace gxruntime::plan
