// Lighting blocks over frame sequences: characters standing under their own
// lamps, cached entries carrying a shadow through frames without a flat, the
// fade of a newly admitted tile, the twelve-tile limit, and the XFB copy's
// scene end filling the block it hands to the scene pass.
#include <gtest/gtest.h>

#include <vector>

#include "scene_fixture.h"

namespace vantor::gfx::gxcore::test {
namespace {

// World and view space agree; up is +z.
constexpr float kCamera[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// Characters in a row along x, 1000 units apart, each in its own grid cell
// with its own lamp 100 units beside it and 300 up.
class LightingBlockTest : public SceneTest {
 protected:
  // The base fixture is set up first, then character shadows go to full strength. Each of the 16
  // constant blocks gets its own first light colour, from 1 to 16, so every character carries a
  // light set of its own.
  void SetUp() override {
    SceneTest::SetUp();
    fakes().char_shadows = 1.0f;
    shared_.resize(16);
    for (int i = 0; i < 16; ++i) shared_[i].lights[0].color[0] = i + 1;
  }

  // The middle of grid cell i: 500, 1500 and so on, with cells 1000 wide starting at 0.
  static float x_of(int i) { return 1000.0f * static_cast<float>(i) + 500.0f; }

  void room(int lamps) {
    std::vector<RoomLamp> list;
    std::vector<uint8_t> cells;
    for (int i = 0; i < lamps; ++i) {
      list.push_back(RoomLamp{x_of(i) + 100.0f, 0, 300, 1, 0.5f, 0.25f, 1600.0f});  // reach 1000
      // A cell holds three lamp indices, and 255 marks an unused slot. Lamp i stands at x_of(i) +
      // 100, inside cell i, so it is listed there and nowhere else.
      cells.insert(cells.end(), {static_cast<uint8_t>(i), 255, 255});
    }
    // One cell covers -500 to 500 in y and z, which takes in the bodies from 0 to 100 and the
    // lamps at 300.
    const float origin[3] = {0, -500, -500}, cell[3] = {1000, 1000, 1000};
    const int32_t dims[3] = {lamps, 1, 1};
    gxcore_set_room_lights(list.data(), lamps, origin, cell, dims, cells.data());
  }

  // Character i's draws in frame `frame`: its shadow flat (when `flat`) and
  // its lit body.
  void character(int i, uint32_t frame, bool flat = true) {
    // The flat is what makes a character a caster, and it lies at the feet. The body drawn after
    // it supplies the box and the light set; its height of 100 puts the tile centre at z = 50.
    const float feet[3] = {x_of(i), 0, 0};
    if (flat) gxcore_scene_observe_draw(*flat_plan(feet), scene_facts(frame));
    const float lo[3] = {x_of(i) - 20, -20, 0}, hi[3] = {x_of(i) + 20, 20, 100};
    const auto body = lit_plan(shared_[i], lo, hi);
    gxcore_scene_observe_draw(*body, scene_facts(frame));
  }

  // Builds the block directly, without gxcore_scene_end and its minimum of 16 scene draws, as a
  // character makes two at most. The result holds the caster count in the low 32 bits and the box
  // count in the high 32.
  uint64_t scene_end(LightingBlock& block) {
    gxcore_count_shadow_build();
    return gxcore_build_lighting_block(block, 0, -1, kCamera, 0, false);
  }

  std::vector<VertexSharedConstants> shared_;
};

TEST_F(LightingBlockTest, ACharacterUnderItsLampGetsOneTile) {
  room(1);
  character(0, 1);
  LightingBlock block;
  EXPECT_EQ(scene_end(block), 1u | (uint64_t{1} << 32)) << "one caster, one box without a view mark";
  ASSERT_EQ(block.tile_count, 1);
  const CasterTile& tile = block.tiles[0];
  EXPECT_EQ(tile.used, 1);
  EXPECT_FLOAT_EQ(tile.weight, 1.0f) << "a fresh entry jumps to its target";
  EXPECT_FLOAT_EQ(tile.center[2], 50.0f);
  EXPECT_FLOAT_EQ(tile.light[0], x_of(0) + 100.0f);
  // The bound is 1.7 * 120 = 204, well over the 100 units of the body, so the light cannot end up
  // inside or beside it.
  EXPECT_GE(tile.light[2], 1.7f * 120.0f) << "the light stands at least hmax above the feet";
  EXPECT_FLOAT_EQ(tile.plane[2], 1.0f);
  EXPECT_EQ(tile.light_set_count, 1u);
  EXPECT_EQ(tile.light_set_keys[0], gxcore_light_set_key(shared_[0]));
  // Entries beyond tile_count are still filled in: unused, but with weight 1.
  EXPECT_EQ(block.tiles[1].used, 0);
  EXPECT_FLOAT_EQ(block.tiles[1].weight, 1.0f);
  EXPECT_EQ(block.light_count, 0) << "no lit air without the volumetric effect";
}

TEST_F(LightingBlockTest, LightSetsWithoutCasterOrRecentEntryGiveNothing) {
  room(1);
  character(0, 1, false);
  LightingBlock block;
  // The body alone gives a light set without a caster, and no earlier scene has left an entry to
  // take its place, so both counts are 0.
  EXPECT_EQ(scene_end(block), 0u);
  EXPECT_EQ(block.tile_count, 0);
}

TEST_F(LightingBlockTest, LampInsideTheBoxOrAtTheFeetIsNeverTheCastersLamp) {
  struct Row {
    float x, z;
  };
  const Row rows[] = {{x_of(0), 60}, {x_of(0) + 200, 20}};  // inside the body; 19 above the feet
  for (const Row& row : rows) {
    // Without the reset, the entry of the first row would carry over, and the second row would not
    // start fresh at its target weight.
    gxcore_reset_cached_casters();
    const RoomLamp lamp{row.x, 0, row.z, 1, 1, 1, 1600};
    const float origin[3] = {0, -500, -500}, cell[3] = {1000, 1000, 1000};
    const int32_t dims[3] = {1, 1, 1};
    const uint8_t cells[3] = {0, 255, 255};
    gxcore_set_room_lights(&lamp, 1, origin, cell, dims, cells);
    // The frame numbers come out as 70 and 30, so the two rows do not share a frame.
    character(0, 10 + static_cast<uint32_t>(row.z));
    LightingBlock block;
    scene_end(block);
    ASSERT_EQ(block.tile_count, 1);
    // The light's x equals the character's own, so the refused lamp had no part in it. This
    // fallback light has a target weight of 0.8, against 1.0 under a proper lamp.
    EXPECT_FLOAT_EQ(block.tiles[0].light[0], x_of(0)) << "only the light from straight above";
    EXPECT_NEAR(block.tiles[0].weight, 0.8f, 1e-6f);
  }
}

TEST_F(LightingBlockTest, CachedEntryKeepsTheShadowForThirtyScenesWithoutAFlat) {
  room(1);
  LightingBlock block;
  uint32_t frame = 1;
  // Three scenes with a flat establish the entry. The frame counter runs on into the next loop, so
  // the last flat is in frame 3, the thirtieth scene end without one is frame 33, and the tile is
  // gone in frame 34.
  for (; frame <= 3; ++frame) {
    character(0, frame);
    scene_end(block);
  }
  for (int end = 1; end <= 31; ++end, ++frame) {
    character(0, frame, false);
    scene_end(block);
    if (end <= 30) {
      EXPECT_EQ(block.tile_count, 1) << "scene end " << end;
    } else {
      EXPECT_EQ(block.tile_count, 0) << "the 31st scene end without a flat";
    }
  }
}

TEST_F(LightingBlockTest, AtMostTwelveTilesAndANewTileFadesInOverTwentyScenes) {
  room(13);
  LightingBlock block;
  uint32_t frame = 1;
  for (int i = 0; i < 13; ++i) character(i, frame);
  // The caster count is not limited, so it reports 13 while the block stops at 12 tiles.
  EXPECT_EQ(scene_end(block) & 0xFFFFFFFFu, 13u);
  EXPECT_EQ(block.tile_count, 12);
  ++frame;
  for (int i = 0; i < 13; ++i) character(i, frame);
  scene_end(block);
  EXPECT_EQ(block.tile_count, 12) << "twelve held tiles keep the thirteenth out";
  // Characters 0 to 11 stand at 500 to 11500 and the thirteenth at 12500. All twelve centres below
  // that value mean that the farthest one was left out.
  for (int k = 0; k < 12; ++k) EXPECT_LT(block.tiles[k].center[0], x_of(12));

  // The nearest character leaves: the farthest one's tile is admitted and
  // fades in by 0.05 a scene end.
  for (int end = 1; end <= 21; ++end) {
    ++frame;
    for (int i = 1; i < 13; ++i) character(i, frame);
    scene_end(block);
    // Stays at -1 if no tile sits at the thirteenth character, which fails the check for each
    // scene end, the first included.
    float weight = -1.0f;
    for (int k = 0; k < block.tile_count; ++k) {
      if (block.tiles[k].center[0] == x_of(12)) weight = block.tiles[k].weight;
    }
    // Unlike the fresh entry that jumps to its target, this tile starts at 0.05. It reaches 1.0 at
    // the twentieth scene end, and the twenty-first checks that the weight stops there.
    EXPECT_NEAR(weight, std::min(1.0f, 0.05f * static_cast<float>(end)), 1e-4f) << "scene end " << end;
  }
}

TEST_F(LightingBlockTest, NineSceneEndsWithoutACasterForgetTheCachedEntries) {
  room(1);
  const auto scene_with = [&](uint32_t frame, bool flat) {
    // gxcore_scene_end needs at least 16 scene draws to build a block. Sixteen bodies provide them
    // with or without the flat, which is drawn once at most.
    for (int n = 0; n < 16; ++n) character(0, frame, flat && n == 0);
    gxcore_scene_end(frame);
  };
  scene_with(1, true);
  EXPECT_EQ(gxcore_cached_caster(0).valid, 1);
  // Frames 2 to 9 are the eight scene ends without a caster, and the cached entry still supplies a
  // tile after the last of them. Frame 10 is the ninth and clears it, well before the thirty scene
  // ends an entry can last when the block is built directly.
  for (uint32_t frame = 2; frame <= 9; ++frame) scene_with(frame, false);
  EXPECT_EQ(gxcore_cached_caster(0).valid, 1) << "eight scene ends without a caster box";
  EXPECT_EQ(fakes().last_block.tile_count, 1);
  scene_with(10, false);
  EXPECT_EQ(gxcore_cached_caster(0).valid, 0);
}

TEST_F(LightingBlockTest, StoringAViewsLightsForgetsOnlyItsEntries) {
  room(1);
  character(0, 1);
  LightingBlock block;
  scene_end(block);
  ASSERT_EQ(gxcore_cached_caster(0).valid, 1);
  const RoomLamp lamp{0, 0, 0, 1, 1, 1, 1};
  const float origin[3] = {}, cell[3] = {1, 1, 1};
  const int32_t dims[3] = {1, 1, 1};
  const uint8_t cells[3] = {0, 255, 255};
  // Lights stored for view 1 leave view 0's entry alone. Storing view 0's own replaces the lamps
  // that entry was built from, so it has to go.
  gxcore_set_room_lights_other(1, &lamp, 1, origin, cell, dims, cells);
  EXPECT_EQ(gxcore_cached_caster(0).valid, 1);
  gxcore_set_room_lights(&lamp, 1, origin, cell, dims, cells);
  EXPECT_EQ(gxcore_cached_caster(0).valid, 0);
}

TEST_F(LightingBlockTest, PerViewScenesBuildOneBlockPerViewAndShowTheHeldOne) {
  room(1);
  // A lamp of zero power and a cell with three unused slots: view 1 has valid lights stored, but
  // none that a character could use.
  const RoomLamp none{0, 0, 0, 1, 1, 1, 0};
  const float origin[3] = {}, cell[3] = {1, 1, 1};
  const int32_t dims[3] = {1, 1, 1};
  const uint8_t cells[3] = {255, 255, 255};
  gxcore_set_room_lights_other(1, &none, 1, origin, cell, dims, cells);
  gxcore_set_lights_per_view(true);
  scene_services().split_held_view = [] { return int32_t{1}; };
  character(0, 1, false);  // the first scene draw: the camera of both views
  gxcore_scene_take_uniforms(scene_facts(1), 64, 128);
  // One body is already drawn, so these 16 take the scene past the minimum. Just the first has a
  // flat, and this single caster must fill the record slots of both views.
  for (int n = 0; n < 16; ++n) character(0, 1, n == 0);
  ASSERT_TRUE(gxcore_shadow_records().per_view);
  EXPECT_TRUE(gxcore_shadow_records().slots[0].taken);
  EXPECT_TRUE(gxcore_shadow_records().slots[1].taken);
  gxcore_scene_end(1);
  EXPECT_EQ(fakes().last_per_view, 1);
  const SceneState& scene = gxcore_scene_state();
  EXPECT_EQ(scene.view_blocks[0].tile_count, 1);
  EXPECT_FLOAT_EQ(scene.view_blocks[0].tiles[0].light[0], x_of(0) + 100.0f) << "view 0's lamp";
  EXPECT_EQ(scene.view_blocks[1].tile_count, 1);
  EXPECT_FLOAT_EQ(scene.view_blocks[1].tiles[0].light[0], x_of(0)) << "view 1 has no lamp: light from above";
  EXPECT_FLOAT_EQ(fakes().last_block.tiles[0].light[0], x_of(0)) << "the held view's block is the frame's";
  // The tag equals the first of the two uniform offsets taken above.
  EXPECT_EQ(fakes().last_block.tag, 64u);
}

TEST_F(LightingBlockTest, LitAirFollowsTheVolumetricStrength) {
  room(1);
  fakes().volumetric = 1.0f;
  character(0, 1);
  LightingBlock block;
  scene_end(block);
  ASSERT_EQ(block.light_count, 1) << "a just-stored room jumps to its air weights";
  EXPECT_FLOAT_EQ(block.lights[0][3], 1.0f);
  // Element 6 is positive for a room lamp's lit air, while the shadow lamps in the next test carry
  // a negative value there.
  EXPECT_GT(block.lights[0][6], 0.0f);
  fakes().volumetric = 0.0f;
  character(0, 2);
  // Strength 0 removes the light in the very next scene, with no fade.
  scene_end(block);
  EXPECT_EQ(block.light_count, 0);
}

TEST_F(LightingBlockTest, ShadowLampsAreFilteredByView) {
  scene_services().get_shadow_lamps = [](ShadowLamp* out, uint32_t capacity) -> uint32_t {
    // The hook writes two entries, so it must refuse a smaller buffer before touching it.
    if (capacity < 2) return 0;
    out[0] = ShadowLamp{{1, 2, 3, 1, 1, 1, -50}, 1};
    out[1] = ShadowLamp{{4, 5, 6, 1, 1, 1, -60}, 2};
    return 2;
  };
  LightingBlock block = lighting_block_defaults();
  // The last member of each lamp is a mask of views. View 1 selects bit 1, so mask 2 passes and
  // mask 1 does not; view -1 takes both. Lamps are appended to the block, hence 1 + 2 = 3 after
  // the second call.
  gxcore_add_shadow_lamps(block, kCamera, 1);
  ASSERT_EQ(block.light_count, 1);
  EXPECT_FLOAT_EQ(block.lights[0][0], 4.0f);
  EXPECT_FLOAT_EQ(block.lights[0][6], -60.0f);
  EXPECT_EQ(block.shadow_lamps_present, 1);
  gxcore_add_shadow_lamps(block, kCamera, -1);
  EXPECT_EQ(block.light_count, 3);
}

TEST_F(LightingBlockTest, XfbSceneEndSplitsOrMarksTheScenePassWithTheBlockFilled) {
  room(1);
  for (uint32_t frame = 1; frame <= 3; ++frame) {
    // Frame 1 has a HUD layer and a successful split, frame 2 ends in 3D, and frame 3 has a HUD
    // layer but a failed split. So a mark is expected in frames 2 and 3, and a start and a split
    // attempt in frames 1 and 3.
    const bool hud = frame != 2;
    const int starts = fakes().scene_starts, splits = fakes().scene_splits, marks = fakes().scene_marks;
    for (int n = 0; n < 16; ++n) character(0, frame, n == 0);
    gxcore_scene_take_uniforms(scene_facts(frame), 4096, 8192);
    if (hud) gxcore_scene_observe_draw(*layer_plan(10, 20, 10, 20), layer_facts(frame));
    fakes().split_result = frame == 1;
    // The result is true if no 2D layer followed the scene, whether or not a split worked.
    EXPECT_EQ(gxcore_scene_end(frame), !hud);
    EXPECT_EQ(fakes().scene_starts, starts + (hud ? 1 : 0));
    EXPECT_EQ(fakes().scene_splits, splits + (hud ? 1 : 0));
    // The pass is marked when the frame ends in 3D or could not be split.
    EXPECT_EQ(fakes().scene_marks, marks + (frame == 1 ? 0 : 1));
    EXPECT_EQ(fakes().last_block.tile_count, 1);
    EXPECT_EQ(fakes().last_block.uniform_offset_a, 4096u);
    EXPECT_EQ(fakes().last_block.uniform_offset_b, 8192u);
    // The scene end resets its state, so each frame has to reach the 16 draws anew.
    EXPECT_FALSE(gxcore_scene_state().scene_drawn);
    EXPECT_EQ(gxcore_scene_state().scene_draw_count, 0u);
  }
  // Fewer than 16 scene draws: no scene pass.
  character(0, 4);
  EXPECT_TRUE(gxcore_scene_end(4));
  EXPECT_EQ(fakes().scene_marks, 2);
}

}  // namespace
}  // namespace vantor::gfx::gxcore::test
