// The records the draw capture keeps of a frame, and what a re-aimed copy of
// a captured frame is made from: one record per gxcore draw beside a copy of
// the frame's uniform bytes, the camera step of a view and the context of
// player 2's view. Shared by the capture, the in-between frames, the split
// views and photo mode.
#pragma once

#include "gfx/frame/hooks.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vantor::gfx {

// The gxcore renderer's uniform blocks of one draw.
inline constexpr uint32_t kVertexBlockSize = 688;
inline constexpr uint32_t kTransformBlockSize = 2688;

// One submitted gxcore draw. The bytes after the offsets are filled only for
// flat (orthographic) draws while split screen or photo mode wants them.
struct CapturedDraw {
  uint64_t geometry_key = 0;      // its first positions, seeded with the state key
  uint64_t state_key = 0;         // its pipeline, vertex count and textures
  uint32_t vertex_offset = 0;     // of its vertex uniform block in the payload
  uint32_t transform_offset = 0;  // of its transform uniform block
  uint8_t whole_screen = 0;
  uint8_t adds_light = 0;
  uint8_t blend = 0;
  uint8_t blend_src = 0;
  uint8_t blend_dst = 0;
  uint8_t pad[3] = {};
  uint32_t texture = 0;  // identity of the first texture bound, 0 none
  uint32_t vertex_count = 0;
  std::array<float, 4> bounds{};  // min x, min y, max x, max y in device coordinates
};
static_assert(sizeof(CapturedDraw) == 56);
static_assert(offsetof(CapturedDraw, state_key) == 8);
static_assert(offsetof(CapturedDraw, vertex_offset) == 16);
static_assert(offsetof(CapturedDraw, transform_offset) == 20);
static_assert(offsetof(CapturedDraw, whole_screen) == 24);
static_assert(offsetof(CapturedDraw, blend_dst) == 28);
static_assert(offsetof(CapturedDraw, texture) == 32);
static_assert(offsetof(CapturedDraw, vertex_count) == 36);
static_assert(offsetof(CapturedDraw, bounds) == 40);

// One captured frame: its uniform bytes at the offsets they had in the
// frame's uniform staging area, and its draws in submission order.
struct CaptureSlot {
  std::vector<uint8_t> payload;
  std::vector<CapturedDraw> draws;
};

// A full copy of a frame's uniform bytes that an output is drawn with,
// shared with the render worker until the frame has been drawn.
using UniformCopy = std::shared_ptr<std::vector<uint8_t>>;

// What a view's copy reads of player 2's view and of the view's camera.
struct SplitCornerContext {
  uint8_t enabled = 0;  // player 2's view of this frame
  float scale = 0.0f;
  std::array<float, 3> position{};
  float band_a = 0.0f;
  float band_b = 0.0f;
  std::array<float, 3> back{};  // the view's back axis (rotation elements 2, 5, 8)
  std::array<float, 3> eye{};
  uint32_t frame = 0;
};

// A 4 by 4 matrix by rows.
using Matrix4 = std::array<float, 16>;
// The projection a perspective draw gets in a view.
using ViewMatrixStep = Matrix4 (*)(const Matrix4& projection, const SplitViewParams& view);
// Where a screen-anchored effect at (x, y) goes in a view: false when it is
// not visible there, else the 2 by 2 turn by rows.
using CornerTurnStep = bool (*)(float x, float y, const Matrix4& projection, const SplitViewParams& view,
                                std::array<float, 4>* turn);

}  // namespace vantor::gfx
