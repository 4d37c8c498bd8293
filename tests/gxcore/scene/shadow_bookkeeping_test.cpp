// Flats becoming caster boxes, the shadow quad, light-set keys, the frame
// camera and the scene marks that split the scene pass.
#include <gtest/gtest.h>

#include "scene_fixture.h"

namespace vantor::gfx::gxcore::test {
namespace {

using ShadowBookkeepingTest = SceneTest;

// Feeds single draws to gxcore_scene_observe_draw and checks its answer, the drop flag or the
// light-set key, along with the shadow records and scene state that build up behind it. The
// records belong to a frame: while a shadow effect is on, draws with the same frame number add to
// them and a new number starts them afresh. Recording depends on the fake strengths, which some
// tests change between draws to compare the outcomes.
VertexSharedConstants shared_with_light(int32_t red) {
  VertexSharedConstants shared{};
  shared.lights[0].color[0] = red;
  shared.lights[0].pos[2] = 100.0f;
  return shared;
}

TEST_F(ShadowBookkeepingTest, FlatsOfTwentyFourVerticesBecomeCastersAndAreDropped) {
  fakes().char_shadows = 1.0f;
  const float at[3] = {0, 0, -100};
  EXPECT_TRUE(gxcore_scene_observe_draw(*flat_plan(at, 24), scene_facts(1)).drop);
  EXPECT_EQ(gxcore_shadow_records().caster_count, 1u);
  const float far[3] = {500, 0, -100};
  // The second flat stands 500 units off, too far to merge, so a count still at 1 shows that it
  // was not recorded.
  EXPECT_FALSE(gxcore_scene_observe_draw(*flat_plan(far, 23), scene_facts(1)).drop) << "23 vertices: drawn";
  EXPECT_EQ(gxcore_shadow_records().caster_count, 1u);

  fakes().char_shadows = 0.0f;
  fakes().volumetric = 1.0f;
  EXPECT_FALSE(gxcore_scene_observe_draw(*flat_plan(far, 24), scene_facts(1)).drop)
      << "without character shadows a flat is recorded but drawn";
  EXPECT_EQ(gxcore_shadow_records().caster_count, 2u);
  fakes().volumetric = 0.0f;
  EXPECT_FALSE(gxcore_scene_observe_draw(*flat_plan(at, 24), scene_facts(2)).drop)
      << "no shadow effect: untouched";
  // With both strengths at 0, frame 2 does not reach the records, which still belong to frame 1.
  EXPECT_EQ(gxcore_shadow_records().frame, 1u);
}

TEST_F(ShadowBookkeepingTest, BoxesCloserThanEightyUnitsMerge) {
  fakes().char_shadows = 1.0f;
  struct Row {
    float apart;
    uint32_t boxes;
  };
  // apart is the distance between centres; with a half width of 10 the facing edges are 59 and 61
  // apart.
  const Row rows[] = {{79.0f, 1}, {81.0f, 2}};
  uint32_t frame = 10;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.apart);
    const float a[3] = {0, 0, -200}, b[3] = {row.apart, 0, -200};
    gxcore_scene_observe_draw(*flat_plan(a), scene_facts(frame));
    gxcore_scene_observe_draw(*flat_plan(b), scene_facts(frame));
    EXPECT_EQ(gxcore_shadow_records().caster_count, row.boxes);
    if (row.boxes == 1) {
      EXPECT_FLOAT_EQ(gxcore_shadow_records().casters[0].lo[0], -10.0f);
      EXPECT_FLOAT_EQ(gxcore_shadow_records().casters[0].hi[0], row.apart + 10.0f);
    }
    // The next row needs empty records, or the box left by this one would be counted too.
    ++frame;
  }
}

TEST_F(ShadowBookkeepingTest, ShadowQuadIsDroppedOnlyWithCharacterShadows) {
  auto quad = layer_plan(0, 640, 0, 480);
  quad->shader.blend_enable = 1;
  quad->shader.blend_src = 7;
  quad->shader.blend_dst = 6;
  quad->shader.depth_test = 0;
  fakes().volumetric = 1.0f;
  EXPECT_FALSE(gxcore_scene_observe_draw(*quad, layer_facts(1)).drop);
  fakes().char_shadows = 1.0f;
  EXPECT_TRUE(gxcore_scene_observe_draw(*quad, layer_facts(1)).drop);
  // Blend and depth state stay as they were, so the vertex count alone keeps this draw from being
  // taken for the shadow quad.
  quad->vertex_count = 5;
  EXPECT_FALSE(gxcore_scene_observe_draw(*quad, layer_facts(1)).drop);
}

TEST_F(ShadowBookkeepingTest, LightSetKeysAreNeverZeroAndSurviveAFullList) {
  fakes().volumetric = 1.0f;
  const float lo[3] = {0, 0, -100}, hi[3] = {50, 50, 0};
  const VertexSharedConstants zero{};
  const auto plain = lit_plan(zero, lo, hi);
  const uint32_t key = gxcore_scene_observe_draw(*plain, scene_facts(1)).shadow_set_key;
  EXPECT_NE(key, 0u);
  // A set bit 0 keeps the key from being 0, the value that marks a draw without a light set, even
  // for all-zero constants.
  EXPECT_EQ(key & 1u, 1u);
  EXPECT_EQ(key, gxcore_light_set_key(zero));

  auto unlit = lit_plan(zero, lo, hi);
  unlit->shader.lighting_on = 0;
  EXPECT_EQ(gxcore_scene_observe_draw(*unlit, scene_facts(1)).shadow_set_key, 0u);
  // Lit like the first draw, so its 44 x 44 texture is what denies it a key.
  auto icon = lit_plan(zero, lo, hi);  // the 44 x 44 sprites without normals
  icon->single_texture = DrawTextureImage{};
  icon->single_texture.valid = 1;
  icon->single_texture.width = 44;
  icon->single_texture.height = 44;
  EXPECT_EQ(gxcore_scene_observe_draw(*icon, scene_facts(1)).shadow_set_key, 0u);

  std::vector<VertexSharedConstants> shared(60);
  for (int i = 0; i < 60; ++i) {
    shared[i] = shared_with_light(i + 1);
    const auto plan = lit_plan(shared[i], lo, hi);
    const uint32_t k = gxcore_scene_observe_draw(*plan, scene_facts(1)).shadow_set_key;
    // Sixty sets follow the all-zero one, 61 in all, more than the list holds; the key comes from
    // the draw's constants and needs no free slot.
    EXPECT_EQ(k, gxcore_light_set_key(shared[i])) << "a full list keeps the draw's key";
  }
  EXPECT_EQ(gxcore_shadow_records().set_count, kMaxLightSetsWhole);
  const LightSet& first = gxcore_shadow_records().sets[0];
  EXPECT_FLOAT_EQ(first.lo[2], -100.0f);
  EXPECT_FLOAT_EQ(first.hi[0], 50.0f);
}

TEST_F(ShadowBookkeepingTest, FrameCameraTakesTheFirstSceneDrawAndItsOffset) {
  fakes().volumetric = 1.0f;
  auto first = perspective_plan(1.33f);
  first->vertex_constants.posnormalmatrix[0][3] = 7.0f;
  auto second = perspective_plan(1.33f);
  second->vertex_constants.posnormalmatrix[0][3] = 9.0f;
  gxcore_scene_observe_draw(*first, scene_facts(3));
  // Uniform offsets are handed over after the draw has been observed. The first one sticks to the
  // camera; the later 512 reaches only the scene state.
  gxcore_scene_take_uniforms(scene_facts(3), 256, 1024);
  gxcore_scene_observe_draw(*second, scene_facts(3));
  gxcore_scene_take_uniforms(scene_facts(3), 512, 1024);
  const FrameCamera& camera = gxcore_shadow_records().camera;
  EXPECT_TRUE(camera.taken);
  // matrix holds the position matrix row by row, so entry 3 is the x offset set at [0][3].
  EXPECT_FLOAT_EQ(camera.matrix[3], 7.0f);
  EXPECT_EQ(camera.vertex_offset, 256u);
  EXPECT_EQ(gxcore_scene_state().vertex_offset, 512u) << "scene uniforms follow the latest scene draw";
  gxcore_scene_observe_draw(*second, scene_facts(4));
  EXPECT_FLOAT_EQ(gxcore_shadow_records().camera.matrix[3], 9.0f) << "a new frame takes a new camera";
}

TEST_F(ShadowBookkeepingTest, FirstTwoDimensionalDrawMarksTheSceneStart) {
  auto scene = perspective_plan(1.33f);
  scene->vertex_constants.projection[0][2] = 0.5f;
  gxcore_set_aspect_scale(0.5f);
  scene->vertex_constants.projection[1][1] = 1.78f;
  const auto hud = layer_plan(10, 20, 10, 20);
  gxcore_scene_observe_draw(*scene, scene_facts(1));
  // 1.0 x 0.5 = 0.5; m02 is scaled as well, 0.5 x 0.5 = 0.25, while the vertical term 1.78 passes
  // unscaled.
  EXPECT_FLOAT_EQ(gxcore_scene_state().params[0], 0.5f) << "m00 times the draw's squeeze";
  EXPECT_FLOAT_EQ(gxcore_scene_state().params[1], 0.25f);
  EXPECT_FLOAT_EQ(gxcore_scene_state().params[2], 1.78f);
  gxcore_scene_observe_draw(*hud, layer_facts(1));
  gxcore_scene_observe_draw(*hud, layer_facts(1));
  EXPECT_EQ(fakes().scene_starts, 1);
  DrawFacts offscreen_layer = layer_facts(1);
  offscreen_layer.offscreen = true;
  // Goes back to 3D first, so that the offscreen layer draw has a scene run to end; otherwise the
  // repeated layer draw above would already explain a count of 1.
  gxcore_scene_observe_draw(*scene, scene_facts(1));
  gxcore_scene_observe_draw(*hud, offscreen_layer);
  EXPECT_EQ(fakes().scene_starts, 1) << "offscreen 2D draws do not split the scene";
  EXPECT_TRUE(gxcore_scene_state().ends_in_3d);
}

TEST_F(ShadowBookkeepingTest, TheThirtyThirdCasterOfAPerViewFrameIsReportedOncePerSixtyFrames) {
  fakes().char_shadows = 1.0f;
  const RoomLamp lamp{0, 0, 0, 1, 1, 1, 1};
  const float origin[3] = {}, cell[3] = {1, 1, 1};
  const int32_t dims[3] = {1, 1, 1};
  const uint8_t cells[3] = {0, 255, 255};
  gxcore_set_room_lights_other(1, &lamp, 1, origin, cell, dims, cells);
  gxcore_set_lights_per_view(true);
  testing::internal::CaptureStdout();
  // Frame 130 comes 30 frames after the first report and is held back; 160 is exactly 60 after it
  // and reports again.
  for (uint32_t frame : {100u, 130u, 160u}) {
    for (int i = 0; i < 34; ++i) {
      // 200 units between centres keep the flats from merging, so 34 flats ask for 34 boxes, two
      // more than fit.
      const float at[3] = {200.0f * static_cast<float>(i), 0, -100};
      gxcore_scene_observe_draw(*flat_plan(at), scene_facts(frame));
    }
    EXPECT_TRUE(gxcore_shadow_records().per_view);
    EXPECT_EQ(gxcore_shadow_records().caster_count, kMaxCasterBoxes);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[shadow] casters full (32) frame 100\n"), std::string::npos);
  EXPECT_EQ(out.find("frame 130\n"), std::string::npos);
  EXPECT_NE(out.find("[shadow] casters full (32) frame 160\n"), std::string::npos);
}

}  // namespace
}  // namespace vantor::gfx::gxcore::test
