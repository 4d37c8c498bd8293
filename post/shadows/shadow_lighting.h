// The scene pass's lighting block as the shadow passes read it (the gxcore
// renderer's layout, carried by the pass as bytes): the tiles' lamp
// projections into the shadow atlas, and the block moved into the camera of
// an output the frame end encodes again (a split view, a replay under a
// rewritten camera). Plain arithmetic, any thread; the render worker calls it.
#pragma once

#include "gxcore/scene/lighting_block.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vantor::post {

using LightingBlock = gfx::gxcore::LightingBlock;
using CasterTile = gfx::gxcore::CasterTile;

// The atlas: twelve 1024 x 1024 tiles, four to a row, three rows.
inline constexpr uint32_t kAtlasTile = 1024;
inline constexpr uint32_t kAtlasColumns = 4;
inline constexpr uint32_t kAtlasWidth = kAtlasTile * kAtlasColumns;
inline constexpr uint32_t kAtlasHeight = kAtlasTile * 3;
inline constexpr uint32_t kMaxTiles = uint32_t(gfx::gxcore::kMaxCasterTiles);
inline constexpr uint32_t kMaxLamps = uint32_t(gfx::gxcore::kMaxBlockLights);

// False, with `out` zeroed, when the bytes are no whole block; the counts of
// a block read are clamped to 0..12.
bool read_lighting_block(const std::vector<uint8_t>& bytes, LightingBlock* out);
std::vector<uint8_t> lighting_block_bytes(const LightingBlock& block);

// One tile's lamp projection: rows r0..r3 take a view-space point to the
// atlas's clip space (w the distance from the lamp along the tile's axis,
// stored depth a + b / w running from 0 at the near plane to 1 at the far
// one). A tile whose numbers cannot make a frustum (its lamp on the caster,
// a radius or a distance of no size, a depth range that rounds away) is not
// valid: its rows are zero and nothing is drawn into it or read from it.
struct TileMatrix {
  std::array<std::array<float, 4>, 4> rows{};
  float a = 0.0f;
  float b = 0.0f;
  float near = 0.0f;
  float far = 0.0f;
  bool valid = false;
};
// The smallest radius and depth range a tile is given, so that a caster of
// no size or a lamp within a few units of it still makes a finite frustum.
inline constexpr float kTileEpsilon = 1e-3f;
TileMatrix shadow_tile_matrix(const CasterTile& tile);

// The tile buffer: twelve 256-byte slots, slot n holding tile n's rows in
// its first 64 bytes; slots past the tile count and invalid tiles are zero.
inline constexpr uint32_t kTileSlotBytes = 256;
inline constexpr uint32_t kTileBufferBytes = kTileSlotBytes * kMaxTiles;
std::vector<uint8_t> tile_buffer_bytes(const LightingBlock& block);

// The camera position of a 3 x 4 world-to-view matrix: -(R^T t).
std::array<float, 3> camera_position(const float view[12]);

// What moving a block into an output's camera did.
enum class ViewMove : uint8_t {
  Kept,        // no uniform bytes, no view-matrix offset, or the same matrix
  Moved,       // positions and floors taken into the output's camera
  OutOfRange,  // the offset and its 48 bytes lie past the recorded bytes
};
// Copies `block` into `out` and, when the 12 floats at the block's
// view-matrix offset (its tag) in `uniforms` differ from the block's own
// view matrix, moves every tile's middle, lamp and floor plane and every
// lamp's position from that matrix into the new one, the old one taken as a
// rigid transform. Radii, colours, strengths, casters, counts and the
// block's own view matrix and offset stay.
ViewMove move_into_view(const LightingBlock& block, std::span<const uint8_t> uniforms, LightingBlock* out);

}  // namespace vantor::post
