// The copy pass's XFB copy ending the scene through the scene bookkeeping:
// the flags it reads and clears, and the lighting built for the scene pass.
#include <gtest/gtest.h>

#include "gfx/frame/frame.h"
#include "gxcore/scene/scene_copy_hooks.h"
#include "scene_fixture.h"
#include "tests/gxcore/copies/copy_fixture.h"

namespace vantor::gfx::gxcore::test {
namespace {

// Runs a frame of draws through the scene bookkeeping and ends it with an XFB copy, checking that
// the copy builds the lighting once and empties the scene state. SetUp resets the bookkeeping
// first, then installs the copy fixture and the scene's copy hooks; TearDown takes the hooks off
// before the base class puts back the default services.
class SceneCopyHooksTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    copy_test::install();
    gxcore_scene_install_copy_hooks();
  }
  void TearDown() override {
    copy_hooks_reset();
    SceneTest::TearDown();
  }
};

TEST_F(SceneCopyHooksTest, XfbCopyBuildsTheLightingAndClearsTheScene) {
  fakes().char_shadows = 1.0f;
  const RoomLamp lamp{600, 0, 300, 1, 1, 1, 1600};
  const float origin[3] = {0, -500, -500}, cell[3] = {1000, 1000, 1000};
  const int32_t dims[3] = {1, 1, 1};
  const uint8_t cells[3] = {0, 255, 255};
  // One cell of 1000 units from (0, -500, -500) holds the lamp, the flat at x 500 and the body
  // around it.
  gxcore_set_room_lights(&lamp, 1, origin, cell, dims, cells);
  const uint32_t frame = vantor::gfx::current_frame();
  const float feet[3] = {500, 0, 0};
  gxcore_scene_observe_draw(*flat_plan(feet), scene_facts(frame));
  const VertexSharedConstants shared{};
  const float lo[3] = {480, -20, 0}, hi[3] = {520, 20, 100};
  const auto body = lit_plan(shared, lo, hi);
  for (int n = 0; n < 16; ++n) gxcore_scene_observe_draw(*body, scene_facts(frame));
  gxcore_scene_take_uniforms(scene_facts(frame), 256, 512);
  // Seventeen draws went in, but the flat is dropped as a caster while character shadows are on,
  // so the sixteen body draws are what counts.
  ASSERT_EQ(gxcore_scene_state().scene_draw_count, 16u);
  const uint32_t builds = gxcore_shadow_build_count();

  gxcore_execute_copy(copy_test::xfb_record(0x180000, 640, 480, 1280, 480));
  EXPECT_EQ(gxcore_shadow_build_count(), builds + 1);
  const LightingBlock& block = gxcore_scene_state().frame_block;
  EXPECT_EQ(block.tile_count, 1);
  // The plans use an identity position matrix, so the lamp's x of 600 is expected unchanged.
  EXPECT_FLOAT_EQ(block.tiles[0].light[0], 600.0f);
  EXPECT_EQ(block.uniform_offset_a, 256u);
  EXPECT_FALSE(gxcore_scene_state().scene_drawn);
  EXPECT_EQ(gxcore_scene_state().scene_draw_count, 0u);

  // No scene since: the next XFB copy builds nothing.
  gxcore_execute_copy(copy_test::xfb_record(0x180000, 640, 480, 1280, 480));
  EXPECT_EQ(gxcore_shadow_build_count(), builds + 1);
}

}  // namespace
}  // namespace vantor::gfx::gxcore::test
