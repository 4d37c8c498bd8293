// The GX layer's draws: every draw command of the command processor becomes
// one GPU draw of the GX type in the open render pass, or is appended to the
// draw before it. The raw vertex bytes (as the guest wrote them) and the
// bytes of the arrays the draw indexes go into the frame's staging slices;
// the console's primitives become 16-bit triangle-list indices; the pipeline
// configuration is filled from GxState and its pipeline asked of the
// pipeline cache. Main thread, inside the command processor.
#pragma once

#include <cstdint>
#include <vector>

#include "gfx/frame/staging.h"
#include "gx/processor/layer_calls.h"
#include "gx/shader/shader_config.h"

namespace vantor::gx {

// Draw opcodes (opcode & 0xF8).
enum GxPrimitive : uint8_t {
  GX_QUADS = 0x80,
  GX_TRIANGLES = 0x90,
  GX_TRIANGLESTRIP = 0x98,
  GX_TRIANGLEFAN = 0xA0,
  GX_LINES = 0xA8,
  GX_LINESTRIP = 0xB0,
  GX_POINTS = 0xB8,
};

// Which draws may be joined into one: lines and points are each drawn as
// one quad an instance and never join anything.
enum class PrimitiveClass : uint8_t { Triangles = 0, Lines = 1, Points = 2, Unsupported = 3 };
PrimitiveClass primitive_class(uint8_t primitive);

// What a recorded GX draw command carries (the render worker's
// gx_execute_draw reads it back). The vertex format, primitive class and
// whether it may take the next draw's vertices ride along for the merge
// test of the next draw.
struct GxDrawData {
  uint64_t pipeline = 0;
  gfx::BufferRange vertices{};  // in the vertex slice
  gfx::BufferRange indices{};   // in the index slice; size 0: none
  gfx::BufferRange uniforms{};
  uint32_t vertex_count = 0;
  uint32_t index_count = 0;
  uint32_t instance_count = 1;
  uint8_t format = 0;
  PrimitiveClass primitive_class = PrimitiveClass::Triangles;
  uint8_t joinable = 1;  // 0: host-built geometry with its own indices
  uint8_t pad = 0;
  uint64_t bind_group = 0;  // 0: none
  uint32_t dst_alpha = 0xFFFFFFFF;
  uint32_t pad2 = 0;
};
static_assert(sizeof(GxDrawData) == 64);
static_assert(offsetof(GxDrawData, vertices) == 8);
static_assert(offsetof(GxDrawData, indices) == 16);
static_assert(offsetof(GxDrawData, uniforms) == 24);
static_assert(offsetof(GxDrawData, vertex_count) == 32);
static_assert(offsetof(GxDrawData, instance_count) == 40);
static_assert(offsetof(GxDrawData, format) == 44);
static_assert(offsetof(GxDrawData, joinable) == 46);
static_assert(offsetof(GxDrawData, bind_group) == 48);
static_assert(offsetof(GxDrawData, dst_alpha) == 56);

// The most vertices one GPU draw takes: its indices are 16 bits.
inline constexpr uint32_t kMaxDrawVertices = 65535;

// A draw command's `count` vertices of `format` (their bytes measured by the
// processor). Merges with the open pass's last GX draw when nothing changed
// in between; otherwise stages and records a draw of its own. A primitive
// outside the table or a configuration the shader check refuses is fatal in
// host bytes and skips the draw with one warning (per value) in guest bytes.
void gx_draw(uint8_t primitive, uint8_t format, uint16_t count, const uint8_t* vertices, uint32_t bytes,
             bool big_endian, DrawOrigin origin);

// Appends the triangle-list indices of `count` vertices from `base` to
// `out`; returns how many. Lines, line strips and points give the one quad
// 0, 1, 3, 3, 2, 0 that each instance draws. Another primitive is fatal.
uint32_t gx_build_indices(std::vector<uint16_t>& out, uint8_t primitive, uint16_t base, uint32_t count);

// Records one draw of staged vertices (and indices): array uploads, shader
// info, textures, pipeline and uniforms; nothing while everything is culled.
// `extents` holds what the draw's indices reach into each array. The host
// builds such draws (subcommand 0x41): none ever takes another's vertices.
void gx_record_draw(uint8_t primitive, uint8_t format, uint32_t vertex_count, gfx::BufferRange vertices,
                    gfx::BufferRange indices, uint32_t index_count, const uint32_t* extents);

// The pipeline configuration of a draw of `primitive` in `format` under the
// current state, filled into a default one.
void populate_pipeline_config(PipelineConfig& config, uint8_t primitive, uint8_t format);

// Frame end: the arrays' staged ranges belong to the frame that ended.
void gx_forget_staged_arrays();

}  // namespace vantor::gx
