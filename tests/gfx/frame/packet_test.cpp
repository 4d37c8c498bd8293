// The recorder without a GPU: the EFB pass chain after copies, the clear-draw
// rule, the sealed-pass fatals, view-state filtering, offscreen passes and
// texture uploads. The worker is not running, so sealed passes are handed
// over inline and (with no command encoder) encode nothing.
#include "gfx/frame/packet.h"
#include "gfx/frame/frame.h"
#include "gfx/frame/hooks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vantor::gfx {
namespace {

// Every test starts with a packet whose slices borrow the fixture's own memory and whose pass 0 is
// already open. That pass has recorded one viewport and one scissor command, so tests compare
// against a count taken first or add two.
class Recording : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes before packet_ is replaced because SetUp is also called again in the middle
    // of a test, while the recorder is still working on the old packet.
    reset_recorder();
    packet_ = FramePacket{};
    for (size_t i = 0; i < kSliceCount; ++i) {
      // 64 KiB per slice. The slice is given a raw pointer, so memory_ must not be resized while
      // the packet is in use.
      memory_[i].assign(size_t(1) << 16, 0);
      packet_.slices[i].borrow(memory_[i].data(), memory_[i].size());
    }
    open_packet(&packet_, 0, {0.1f, 0.2f, 0.3f, 1.0f}, 1.0f, kViewport, kScissor);
  }
  // The recorder was handed the address of packet_, so it must let go before the fixture is
  // destroyed.
  void TearDown() override { reset_recorder(); }

  // Ends the open pass with a copy of a 64 x 32 rectangle. The two flags choose what the following
  // pass clears; the third clear flag stays true, and the depth of 0.25 is what that pass must
  // report as its clear_depth.
  void copy(bool colour, bool alpha) {
    const uint32_t rect[4] = {0, 0, 64, 32};
    const float clear[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    finish_pass_with_copy(std::make_shared<TextureRef>(), rect, colour, alpha, true, clear, 0.25f, 6, nullptr,
                          false);
  }

  static size_t draws(const RenderPass& pass) {
    size_t n = 0;
    for (const PassCommand& c : pass.commands) n += c.type == CommandType::Draw;
    return n;
  }

  static constexpr Viewport kViewport{0, 0, 640, 480, 0, 1};
  static constexpr ScissorRect kScissor{0, 0, 640, 480};
  FramePacket packet_;
  std::vector<uint8_t> memory_[kSliceCount];
};

TEST_F(Recording, TwoCopiesSealTwoPassesAndOpenAThirdThatStartsWithTheViewState) {
  copy(true, true);
  copy(true, true);
  // One pass from open_packet plus one opened after each copy makes three; only the two sealed
  // ones have an op.
  ASSERT_EQ(packet_.passes.size(), 3u);
  EXPECT_EQ(open_pass_index(), 2);
  EXPECT_TRUE(packet_.passes[0].sealed);
  EXPECT_TRUE(packet_.passes[1].sealed);
  EXPECT_FALSE(packet_.passes[2].sealed);
  EXPECT_TRUE(packet_.passes[0].copy_target);
  ASSERT_EQ(packet_.ops.size(), 2u);
  // The op holds a pointer to its pass and is checked after a third pass was added, so growing the
  // list must not move the passes that are already there.
  EXPECT_EQ(packet_.ops[1].pass, &packet_.passes[1]);
  // Pass 0 is left out because it was opened by SetUp with a clear depth of 1.0, not by a copy.
  for (size_t i = 1; i < 3; ++i) {
    const RenderPass& pass = packet_.passes[i];
    EXPECT_EQ(pass.name, "EFB");
    ASSERT_GE(pass.commands.size(), 2u);
    EXPECT_EQ(pass.commands[0].type, CommandType::SetViewport);
    EXPECT_EQ(pass.commands[0].viewport, kViewport);
    EXPECT_EQ(pass.commands[1].type, CommandType::SetScissor);
    EXPECT_EQ(pass.copy_format, kNoCopyFormat);
    EXPECT_FLOAT_EQ(pass.clear_depth, 0.25f);
  }
  // The copy rectangle went to the uniform slice as four floats.
  EXPECT_EQ(packet_.passes[0].copy_rect_uniform.size, 16u);
}

// A load op clears all channels of the attachment at once. When just one of colour and alpha is to
// be cleared, the pass has to keep its contents and a draw with a channel mask does the clearing.
TEST_F(Recording, TheNextPassClearsByLoadOpOnlyWhenColourAndAlphaAreBothCleared) {
  struct Case {
    bool colour, alpha;
    bool load_op_clear;
    size_t clear_draws;
  };
  const Case cases[] = {
      {true, true, true, 0}, {true, false, false, 1}, {false, true, false, 1}, {false, false, false, 0}};
  for (const Case& c : cases) {
    // Each row needs a fresh packet and recorder, or passes from the row before would still be in
    // the list.
    SetUp();
    copy(c.colour, c.alpha);
    const RenderPass& next = packet_.passes.back();
    EXPECT_EQ(next.clear_colour_flag, c.load_op_clear) << c.colour << c.alpha;
    EXPECT_EQ(draws(next), c.clear_draws) << c.colour << c.alpha;
    // The clear draw is command 0, ahead of the viewport and scissor that otherwise start a pass,
    // so nothing the game draws can come before it.
    if (c.clear_draws == 1) {
      const ClearDrawData* data = next.commands[0].draw.as<ClearDrawData>();
      EXPECT_EQ(next.commands[0].draw.kind, ShaderType::Clear);
      EXPECT_DOUBLE_EQ(data->colour[0], 0.5);
      // The draw carries depth 0, not the 0.25 passed to the copy.
      EXPECT_EQ(data->depth, 0.0f);
    }
  }
}

TEST_F(Recording, TheClearDrawAsksThePipelineStoreForItsConfiguration) {
  // Static, so that the lambda can write to it without a capture.
  static clear::PipelineConfig seen;
  frame_hooks().clear_pipeline_ref = [](const clear::PipelineConfig& config) -> uint64_t {
    seen = config;
    return 77;
  };
  copy(false, true);
  // The hooks are shared by the whole program, so this one is removed before later tests can
  // record a clear draw through it.
  frame_hooks().clear_pipeline_ref = nullptr;
  EXPECT_EQ(seen.version, 2u);
  EXPECT_FALSE(seen.colour_write);
  EXPECT_TRUE(seen.alpha_write);
  // Depth writing is off even though the copy helper passes true for its third clear flag.
  EXPECT_FALSE(seen.depth_write);
  // The value returned by the hook ends up in the draw's data, so the pipeline is asked for while
  // recording, not while encoding.
  EXPECT_EQ(packet_.passes.back().commands[0].draw.as<ClearDrawData>()->pipeline, 77u);
}

using RecordingDeath = Recording;

TEST_F(RecordingDeath, AppendingToASealedPassIsFatal) {
  // Setting the flag by hand leaves pass 0 as the recorder's open pass, which is the state the
  // fatal checks guard against. EXPECT_DEATH runs its statement in a child process, so the packet
  // here stays unchanged from one check to the next.
  packet_.passes[0].sealed = true;
  EXPECT_DEATH(push_clear_draw({}), "Attempted to append command Draw to sealed render pass 0");
  EXPECT_DEATH(set_scissor({1, 2, 3, 4}), "Attempted to append command SetScissor to sealed render pass 0");
  const uint8_t row[4] = {};
  EXPECT_DEATH(stage_texture_upload(row, 4, 1, {}, {}, {1, 1, 1}),
               "Attempted to append texture upload to sealed render pass 0");
  EXPECT_DEATH(queue_palette_conversion({}),
               "Attempted to append palette conversion to sealed render pass 0");
}

TEST_F(RecordingDeath, EndingAFrameWithAnOpenPassOrOffscreenIsFatal) {
  EXPECT_DEATH(end_frame({}, {}), "end_frame called before finish finalized the current render pass");
  // The death above happened in a child process, so the EFB pass is still open here and offscreen
  // rendering can start from it.
  start_offscreen_rendering(32, 32);
  EXPECT_DEATH(finish(), "finish called while offscreen rendering is active");
}

TEST_F(Recording, RepeatedViewStateRecordsNothingButANaNAlwaysRecords) {
  const size_t before = packet_.passes[0].commands.size();
  set_viewport(kViewport);
  set_scissor(kScissor);
  EXPECT_EQ(packet_.passes[0].commands.size(), before);
  const Viewport nan{0, 0, std::nanf(""), 480, 0, 1};
  // The filter compares the new state with the last one, and NaN is unequal even to itself. Both
  // calls therefore record, which gives the two extra commands.
  set_viewport(nan);
  set_viewport(nan);
  EXPECT_EQ(packet_.passes[0].commands.size(), before + 2);
}

TEST_F(Recording, WithNoPassOpenCommandsAreDroppedButDrawsCounted) {
  const uint32_t before = draw_attempts();
  // The copy cannot be encoded inside a render pass, so it seals pass 0 and leaves no pass open.
  // The pass is op 0 and the copy op 1, which keeps their order for the encoder.
  enqueue_texture_copy({}, {}, {1, 1, 1});
  EXPECT_EQ(open_pass_index(), -1);
  EXPECT_TRUE(packet_.passes[0].sealed);
  ASSERT_EQ(packet_.ops.size(), 2u);
  EXPECT_EQ(packet_.ops[1].kind, EncodeKind::Copy);
  push_clear_draw({});
  // The attempt is counted before the draw is dropped; no pass is opened for it and it does not
  // become the last clear draw.
  EXPECT_EQ(draw_attempts(), before + 1);
  EXPECT_EQ(packet_.passes.size(), 1u);
  EXPECT_EQ(last_draw(ShaderType::Clear), nullptr);
}

TEST_F(Recording, OffscreenHoldsTheEfbPassAndASecondStartSealsTheOpenOffscreenPass) {
  push_clear_draw({});
  const size_t efb_commands = packet_.passes[0].commands.size();
  start_offscreen_rendering(32, 16);
  ASSERT_EQ(packet_.passes.size(), 1u);  // the EFB pass is held, not in the packet
  EXPECT_EQ(packet_.passes[0].name, "Offscreen");
  push_clear_draw({});
  start_offscreen_rendering(32, 16);
  ASSERT_EQ(packet_.passes.size(), 2u);
  EXPECT_TRUE(packet_.passes[0].sealed);  // its draw is handed on, not lost
  EXPECT_EQ(draws(packet_.passes[0]), 1u);
  stop_offscreen_rendering();
  EXPECT_FALSE(offscreen_active());
  // Two offscreen passes, then the held EFB pass, which joins the packet last and so is encoded
  // after them.
  ASSERT_EQ(packet_.passes.size(), 3u);
  const RenderPass& efb = packet_.passes[2];
  EXPECT_EQ(efb.name, "EFB");
  // The held pass keeps what it had recorded and gains a viewport and a scissor, since the
  // offscreen passes had view state of their own.
  ASSERT_EQ(efb.commands.size(), efb_commands + 2);
  EXPECT_EQ(efb.commands[efb_commands].viewport, kViewport);  // restored and recorded
  EXPECT_EQ(efb.commands[efb_commands + 1].scissor, kScissor);
}

TEST_F(Recording, ACustomPassSealsTheOpenOneAndCoversItsTarget) {
  CustomPassDesc desc;
  desc.label = "UI";
  desc.width = 100;
  desc.height = 50;
  desc.colour_load_op = kLoadOpClear;
  begin_custom_render_pass(desc);
  // Unlike offscreen rendering, a custom pass does not hold the EFB pass back: that pass is sealed
  // and stays at index 0.
  ASSERT_EQ(packet_.passes.size(), 2u);
  EXPECT_TRUE(packet_.passes[0].sealed);
  const RenderPass& pass = packet_.passes[1];
  EXPECT_TRUE(pass.clear_colour_flag);
  // Only the colour load op was set to clear, and the depth default must not clear.
  EXPECT_FALSE(pass.clear_depth_flag);
  EXPECT_EQ(pass.commands[0].viewport, (Viewport{0, 0, 100, 50, 0, 1}));
  EXPECT_EQ(pass.commands[1].scissor, (ScissorRect{0, 0, 100, 50}));
  EXPECT_EQ(current_target_size(), (std::pair<uint32_t, uint32_t>{100, 50}));
  end_render_pass();
  // Ending a custom pass does not open an EFB pass again.
  EXPECT_EQ(open_pass_index(), -1);
}

TEST_F(Recording, AOneByteRowTakesAWholePitchOfTheTextureSlice) {
  const uint8_t row[1] = {0xAB};
  stage_texture_upload(row, 1, 1, {}, {}, {1, 1, 1});
  // Rows in a texture upload are spaced by a multiple of 256 bytes, so one byte of data takes 256
  // bytes of the slice.
  EXPECT_EQ(packet_.slice(Slice::Textures).size(), 256u);
  ASSERT_EQ(packet_.uploads.size(), 1u);
  EXPECT_EQ(packet_.uploads[0].staging_offset, 0u);
  const uint8_t rows[2] = {0xCD, 0xEF};
  stage_texture_upload(rows, 1, 2, {}, {}, {1, 2, 1});
  EXPECT_EQ(packet_.uploads[1].staging_offset, 256u);
  // 256 bytes from the first upload plus two rows of 256 each.
  EXPECT_EQ(packet_.slice(Slice::Textures).size(), 768u);
  EXPECT_EQ(packet_.slice(Slice::Textures).data()[256], 0xCD);
  EXPECT_EQ(packet_.slice(Slice::Textures).data()[512], 0xEF);  // the second row sits at its pitch
}

}  // namespace
}  // namespace vantor::gfx

namespace vantor::gfx {
namespace {

class SceneMarks : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_recorder();
    for (size_t i = 0; i < kSliceCount; ++i) {
      memory_[i].assign(4096, 0);
      packet_.slices[i].borrow(memory_[i].data(), memory_[i].size());
    }
    // The depth range of 0.25 to 0.75 differs from the 0 to 1 set later, so the tests can tell
    // which viewport was kept.
    open_packet(&packet_, 0, {}, 1.0f, {0, 0, 640, 480, 0.25f, 0.75f}, {0, 0, 640, 480});
    scene_.params = {1, 2, 3, 4, 5, 6};
    scene_.lighting.valid = 1;
    scene_.lighting.frame_block = {9, 9};
  }
  void TearDown() override { reset_recorder(); }
  FramePacket packet_;
  std::vector<uint8_t> memory_[kSliceCount];
  SceneRecord scene_;
};

// The recorded order is viewport, scissor, draw, mark, viewport, draw. The split leaves the first
// three in the sealed scene pass and moves the last two behind a fresh copy of the view state.
TEST_F(SceneMarks, SplittingMovesTheCommandsAfterTheMarkIntoANewPass) {
  push_clear_draw({});
  save_view_state();
  mark_scene_start();
  set_viewport({0, 0, 320, 240, 0, 1});
  push_clear_draw({});
  ASSERT_TRUE(split_scene_pass(scene_));
  ASSERT_EQ(packet_.passes.size(), 2u);
  const RenderPass& scene = packet_.passes[0];
  EXPECT_TRUE(scene.sealed);
  EXPECT_TRUE(scene.scene_pass);
  EXPECT_EQ(scene.commands.size(), 3u);  // viewport, scissor, the draw before the mark
  // Taken from the viewport in force at the mark, not from the one set after it.
  EXPECT_FLOAT_EQ(scene.scene_depth_range[0], 0.25f);
  EXPECT_FLOAT_EQ(scene.scene_depth_range[1], 0.75f);
  EXPECT_EQ(scene.lighting.valid, 1);
  const RenderPass& next = packet_.passes[1];
  // The new pass continues on the scene's picture, so it must load it and not clear it.
  EXPECT_FALSE(next.clear_colour_flag);
  // Viewport and scissor as they were at the mark, then the two moved commands.
  ASSERT_EQ(next.commands.size(), 4u);
  EXPECT_EQ(next.commands[0].viewport,
            (Viewport{0, 0, 640, 480, 0.25f, 0.75f}));  // the view state at the mark
  EXPECT_EQ(next.commands[2].viewport, (Viewport{0, 0, 320, 240, 0, 1}));
  EXPECT_EQ(next.commands[3].type, CommandType::Draw);
  EXPECT_FALSE(split_scene_pass(scene_));  // the mark was taken
}

TEST_F(SceneMarks, ASplitWithNothingAfterTheMarkHoldsOnlyTheViewState) {
  mark_scene_start();
  ASSERT_TRUE(split_scene_pass(scene_));
  EXPECT_EQ(packet_.passes.back().commands.size(), 2u);
}

TEST_F(SceneMarks, MarkingTheSceneWhileOffscreenChangesNothing) {
  start_offscreen_rendering(16, 16);
  mark_scene_pass(scene_, true);
  EXPECT_FALSE(packet_.passes.back().scene_pass);
  mark_scene_start();
  // The mark made while offscreen was ignored too, so there is nothing to split at.
  EXPECT_FALSE(split_scene_pass(scene_));
  stop_offscreen_rendering();
  mark_scene_pass(scene_, false);
  EXPECT_TRUE(packet_.passes.back().scene_pass);
  EXPECT_EQ(packet_.passes.back().lighting.valid, 0);  // cleared unless kept
}

}  // namespace
}  // namespace vantor::gfx
