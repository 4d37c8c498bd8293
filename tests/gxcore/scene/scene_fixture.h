// Draw plans and fake upper layers for the scene bookkeeping tests: boxes of
// vertices under an identity position matrix, perspective and orthographic
// projections, and a services table whose answers the test sets.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "gx_runtime/plan/layout/draw_plan.h"
#include "gxcore/scene/aspect.h"
#include "gxcore/scene/lighting_block.h"
#include "gxcore/scene/room_lights.h"
#include "gxcore/scene/scene_bookkeeping.h"
#include "gxcore/scene/scene_diagnostics.h"
#include "gxcore/scene/scene_services.h"

namespace vantor::gfx::gxcore::test {

// Builds draw plans by hand and stands in for the layers above the scene bookkeeping. The services
// table reads its strengths from one shared Fakes and writes back counts and the last lighting
// block, so a test can change an answer between draws and then check what came through. SceneTest
// installs a fresh set and resets the bookkeeping before each test. Plans start from
// perspective_plan or layer_plan, which flat_plan and lit_plan refine, and go into the bookkeeping
// calls together with scene_facts or layer_facts.
struct Fakes {
  float char_shadows = 0.0f;
  float volumetric = 0.0f;
  int scene_starts = 0;
  int scene_marks = 0;
  int scene_splits = 0;
  bool split_result = true;
  LightingBlock last_block{};
  float last_params = 0.0f;
  uint8_t last_per_view = 0;
};

inline Fakes& fakes() {
  // Being a static in an inline function, this is one object for all test files in the program.
  static Fakes f;
  return f;
}

inline void keep_block(const vantor::gfx::SceneRecord& scene) {
  fakes().last_params = scene.params[0];
  fakes().last_per_view = scene.lighting.per_view;
  // The memcpy below reads a whole LightingBlock, so the size is checked first. ASSERT_EQ returns
  // from the function it stands in, which must return void, so it could not stand in the split
  // service's bool lambda.
  ASSERT_EQ(scene.lighting.frame_block.size(), sizeof(LightingBlock));
  ASSERT_EQ(scene.lighting.view_blocks[1].size(), sizeof(LightingBlock));
  std::memcpy(&fakes().last_block, scene.lighting.frame_block.data(), sizeof(LightingBlock));
}

inline void install_fakes() {
  fakes() = Fakes{};
  SceneServices s;
  // The strengths are read at each call, so a test can change them after SetUp.
  s.char_shadows_strength = [] { return fakes().char_shadows; };
  s.volumetric_strength = [] { return fakes().volumetric; };
  s.mark_scene_start = [] { ++fakes().scene_starts; };
  s.mark_scene_pass = [](const vantor::gfx::SceneRecord& scene, bool keep_lighting) {
    ++fakes().scene_marks;
    EXPECT_TRUE(keep_lighting);
    keep_block(scene);
  };
  s.split_scene_pass = [](const vantor::gfx::SceneRecord& scene) {
    ++fakes().scene_splits;
    keep_block(scene);
    return fakes().split_result;
  };
  scene_services() = s;
  gxcore_reset_aspect_state();
  gxcore_reset_scene_state();
  gxcore_reset_scene_diagnostics();
  gxcore_reset_room_lights();
  gxcore_reset_cached_casters();
}

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override { install_fakes(); }
  void TearDown() override { scene_services() = SceneServices{}; }
};

inline void identity_position(DrawPlan& plan) {
  std::memset(plan.vertex_constants.posnormalmatrix, 0, sizeof(plan.vertex_constants.posnormalmatrix));
  // The translation column stays zero, so vertex positions are view positions as they stand.
  for (int i = 0; i < 3; ++i) plan.vertex_constants.posnormalmatrix[i][i] = 1.0f;
}

// Vertices spread over the box lo..hi, the first and last at its corners.
inline void fill_box(DrawPlan& plan, const float lo[3], const float hi[3], uint32_t count) {
  plan.vertices.assign(count, gxruntime::plan::PlanVertex{});
  for (uint32_t i = 0; i < count; ++i) {
    // The vertices lie on the box's diagonal: a count of 3 gives t = 0, 0.5 and 1. A single vertex
    // takes lo, which avoids dividing by zero.
    const float t = count > 1 ? static_cast<float>(i) / static_cast<float>(count - 1) : 0.0f;
    for (int a = 0; a < 3; ++a) plan.vertices[i].position[a] = lo[a] + (hi[a] - lo[a]) * t;
  }
  plan.vertex_count = count;
}

inline std::unique_ptr<DrawPlan> perspective_plan(float ratio, float viewport_x_scale = 320.0f) {
  auto plan = std::make_unique<DrawPlan>();
  identity_position(*plan);
  plan->vertex_constants.projection[0][0] = 1.0f;
  plan->vertex_constants.projection[1][1] = ratio;
  plan->vertex_constants.projection[2][2] = -1.0f;
  // Makes w equal to -z, so the box at z -10 gets w = 10 and lies in front of the camera.
  plan->vertex_constants.projection[3][2] = -1.0f;
  plan->viewport_valid = 1;
  plan->viewport[0] = viewport_x_scale;
  const float lo[3] = {0, 0, -10}, hi[3] = {1, 1, -10};
  fill_box(*plan, lo, hi, 3);
  return plan;
}

// A 2D draw in EFB pixels on a layer 640 wide: x over -1..1 in clip space.
inline std::unique_ptr<DrawPlan> layer_plan(float x0, float x1, float y0, float y1) {
  auto plan = std::make_unique<DrawPlan>();
  identity_position(*plan);
  auto& m = plan->vertex_constants.projection;
  m[0][0] = 2.0f / 640.0f;
  m[0][3] = -1.0f;
  // y points down: 0 maps to 1 and 480 to -1.
  m[1][1] = -2.0f / 480.0f;
  m[1][3] = 1.0f;
  m[3][3] = 1.0f;
  const float lo[3] = {x0, y0, 0}, hi[3] = {x1, y1, 0};
  fill_box(*plan, lo, hi, 4);
  return plan;
}

// The flags are given by position, so a reordered DrawFacts would still compile but carry the
// wrong flags.
inline DrawFacts scene_facts(uint32_t frame) { return DrawFacts{frame, true, false, true, false}; }
inline DrawFacts layer_facts(uint32_t frame) { return DrawFacts{frame, false, true, false, false}; }

// The game's shadow geometry: alpha only, unlit, untextured.
inline std::unique_ptr<DrawPlan> flat_plan(const float centre[3], uint32_t vertices = 24,
                                           float half = 10.0f) {
  auto plan = perspective_plan(1.33f);
  plan->shader.alpha_write = 1;
  plan->shader.color_write = 0;
  plan->shader.lighting_on = 0;
  // centre[2] is the bottom of the box, not its middle: z -100 gives a box from -100 to -98.
  const float lo[3] = {centre[0] - half, centre[1] - half, centre[2]};
  const float hi[3] = {centre[0] + half, centre[1] + half, centre[2] + 2.0f};
  fill_box(*plan, lo, hi, vertices);
  return plan;
}

// A lit draw (a character's body) over the box lo..hi with its own lights.
inline std::unique_ptr<DrawPlan> lit_plan(const VertexSharedConstants& shared, const float lo[3],
                                          const float hi[3]) {
  auto plan = perspective_plan(1.33f);
  plan->shader.color_write = 1;
  plan->shader.alpha_write = 1;
  plan->shader.lighting_on = 1;
  // The plan keeps a pointer, so shared must outlive it; a temporary passed here would leave it
  // dangling.
  plan->shared_constants = &shared;
  fill_box(*plan, lo, hi, 30);
  return plan;
}

}  // namespace vantor::gfx::gxcore::test
