// The per-draw records of the GX stream front end: the vertex layout of each
// vertex format, the draw state of one draw, and the shared, immutable copy
// of the XF state (matrices, lights, registers) that every draw decoded while
// that state stayed unchanged refers to. The draw planner reads all three.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// The XF memory and registers as the guest wrote them (floats keep their bit
// patterns); a position matrix that was not written whole is all zero.
struct XfRawBlock {
  uint32_t position[10][12];
  uint32_t normal[11][9];
  uint16_t normal_mask[11];
  uint32_t light[8][16];
  uint16_t light_mask[8];
  uint32_t registers_1009[9];  // 0x1009-0x1011
  uint32_t registers_1009_mask;
  uint32_t texture[11][12];  // 0x078-0x0FB
  uint16_t texture_mask[11];
  uint32_t registers_1018[64];  // 0x1018-0x1057
  uint64_t registers_1018_mask;
  uint32_t post[64][4];  // 0x500-0x5FF
  uint8_t post_mask[64];
  uint32_t dual_texture;  // 0x1012
  uint8_t dual_texture_written;
};

namespace gxruntime::vantor_recomp {

struct XfLight {
  uint32_t colour[4];   // r, g, b, a, 0-255
  float cos_atten[4];   // A0-A2, 0
  float dist_atten[4];  // K0-K2, 0
  float position[4];
  float direction[4];
};
static_assert(sizeof(XfLight) == 80);

// The vertex shader's view of the XF state: matrix rows 0-62 and a zero row,
// the eight lights, the 64 post-transform rows.
struct XfUniform {
  uint32_t rows[64][4];
  XfLight lights[8];
  uint32_t post[64][4];
};
static_assert(sizeof(XfUniform) == 2688);
static_assert(offsetof(XfUniform, lights) == 1024);
static_assert(offsetof(XfUniform, post) == 1664);

struct DrawXf {
  XfRawBlock raw;
  XfUniform uniform;
  uint64_t hash;  // gx_hash64 of the uniform block, seed GX_HASH_SEED
  // The front end's stamps of the register ranges the raw block holds
  // (0x1009-0x1011, 0x1018-0x1057, 0x1012): equal stamps, equal registers.
  // Only a record the front end stamped has them.
  uint64_t register_stamps[3];
  uint8_t stamped;
};

}  // namespace gxruntime::vantor_recomp

using SharedDrawXf = std::shared_ptr<const gxruntime::vantor_recomp::DrawXf>;

enum DrawStateFlags : uint32_t {
  DRAW_VIEWPORT_CAPTURED = 1,
  DRAW_PROJECTION_CAPTURED = 2,
  DRAW_PER_VERTEX_MATRIX = 4,
};

// The position and normal matrix a draw without matrix indices in its
// vertices is transformed by, as it saw them. Draws that each load their own
// matrix then share one XF record (its uniform block and hash unchanged):
// that record's copy of this one matrix may be older, and whoever reads the
// draw's matrix takes it from here.
struct DrawMatrixRows {
  uint32_t position[3][4];  // rows 3m to 3m + 2 of the uniform block, m the draw's position matrix
  uint32_t normal[9];       // normal matrix m (none past 10)
  uint16_t normal_mask;
  uint8_t carried;  // 0: the draw reads its matrix from its XF record, and the rest is zero
  uint8_t unused;   // so that there is no padding: the rows compare as bytes
};
static_assert(sizeof(DrawMatrixRows) == 88);

// One decoded draw's state; pooled by the front end.
struct DrawState {
  uint32_t flags;
  uint32_t position_matrix;
  uint32_t matrix_use_mask;       // bit n: some vertex names position matrix n
  uint32_t complete_matrix_mask;  // bit n: all 12 words of position matrix n written
  uint32_t viewport[6];           // XF 0x101A-0x101F
  uint32_t projection[6];         // XF 0x1020-0x1025
  uint32_t projection_type;       // XF 0x1026
  DrawMatrixRows matrix;
  SharedDrawXf xf;
};

// A raw block with the draw's carried matrix (if any) put in the place of
// the record's copy: the XF memory as that draw saw it.
void drawxf_apply_matrix(uint32_t position_matrix, const DrawMatrixRows& matrix, XfRawBlock& raw);

enum LayoutAttributeId : uint8_t {
  ATTR_POSITION = 0,
  ATTR_NORMAL = 1,
  ATTR_COLOUR0 = 2,
  ATTR_COLOUR1 = 3,
  ATTR_TEXCOORD0 = 4,  // ... texture coordinate 7 = 11
};

// One indexed attribute of a vertex; the same numbers name the CP arrays.
struct LayoutAttribute {
  uint8_t present;
  uint8_t attribute;
  uint32_t offset;        // in the vertex
  uint8_t index_size;     // 1 or 2
  uint32_t element_size;  // bytes of one array element
  uint32_t extra;         // always 0
};

inline constexpr uint32_t LAYOUT_MAX_ENTRIES = 24;

struct VertexLayout {
  uint8_t valid;
  uint32_t vertex_size;
  LayoutAttribute by_attribute[16];             // the first occurrence of each indexed attribute
  LayoutAttribute entries[LAYOUT_MAX_ENTRIES];  // every index in the vertex, in vertex order
  uint32_t entry_count;
};

inline constexpr uint64_t GX_HASH_SEED = 0x9e3779b97f4a7c15ull;

// The 64-bit hash of byte blocks that are kept up to date as they change
// (the XF uniform blocks); never 0.
uint64_t gx_hash64(const void* bytes, size_t length, uint64_t seed);
// The 64-bit hash of blocks hashed once, whole (the plan keys): each lane a
// chain of multiplies, fewer instructions a byte than gx_hash64; never 0.
uint64_t gx_key64(const void* bytes, size_t length, uint64_t seed);
// The same hash kept up to date over a block of whole 32-byte chunks: its
// lanes are sums of one term per chunk, so a block whose few chunks changed
// takes their terms back out and puts the new ones in rather than hashing
// every byte again.
struct GxHashLanes {
  uint64_t sum[4];
};
// Adds the terms of `count` chunks from `bytes`, the first of them chunk
// number `first` of the block.
void gx_hash64_add_chunks(const void* bytes, size_t first, size_t count, uint64_t seed, GxHashLanes& lanes);
// Chunk number `index` went from `before` to `after` (32 bytes each).
void gx_hash64_replace_chunk(const void* before, const void* after, size_t index, uint64_t seed,
                             GxHashLanes& lanes);
// The hash of a block of `length` bytes whose whole chunks made `lanes`;
// `tail` is its last length % 32 bytes.
uint64_t gx_hash64_finish(const GxHashLanes& lanes, const void* tail, size_t length, uint64_t seed);
// The uniform block of a raw XF block.
void drawxf_fill_uniform_block(const XfRawBlock& raw, gxruntime::vantor_recomp::XfUniform& uniform);
// The parts of the uniform block that the raw block's regions make: a record
// whose other regions are unchanged refills only these.
enum XfUniformParts : uint32_t {
  XF_UNIFORM_POSITION_ROWS = 1,  // rows 0-29, from the position matrices
  XF_UNIFORM_TEXTURE_ROWS = 2,   // rows 30-62, from the texture matrices
  XF_UNIFORM_LIGHTS = 4,
  XF_UNIFORM_POST = 8,
};
void drawxf_fill_uniform_parts(const XfRawBlock& raw, gxruntime::vantor_recomp::XfUniform& uniform,
                               uint32_t parts);
// The largest (index x stride + element size + extra) over `count` vertices
// of `payload`; false for missing inputs, an index size other than 1 or 2, a
// zero element size or stride, or an index that does not fit the vertex.
bool gx_max_index_span(const uint8_t* payload, uint32_t vertex_size, uint32_t count, uint32_t offset,
                       uint32_t index_size, uint32_t stride, uint32_t element_size, uint32_t extra,
                       uint32_t* span);
