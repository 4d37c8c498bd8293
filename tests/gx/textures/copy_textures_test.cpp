// The GX layer's EFB copies into textures on the CPU, against the renderer
// core's recorder and a fake of its GPU side: one texture per destination,
// size and format with its copy count in both maps, scaled sizes of at
// least a pixel, conversion targets for the formats the copy conversions
// convert, the clears after the copy, and the destination-alpha clear at
// the open pass's sample count.
#include <gtest/gtest.h>

#include <vector>

#include "gx/state/gx_state.h"
#include "tests/gx/draw_fixture.h"

namespace {

using gx_test::GxDrawTest;
using vantor::gx::efb_copy_to_texture;
using vantor::gx::gx_state;

constexpr uint64_t kDestination = 0xD000;

void copy_of(uint32_t width, uint32_t height, uint32_t format) {
  vantor::gx::EfbCopy& c = gx_state.efb_copy;
  c.src_left = 16;
  c.src_top = 8;
  c.src_width = width;
  c.src_height = height;
  c.dst_width = width;
  c.dst_height = height;
  c.dst_format = format;
}

class GxCopies : public GxDrawTest {
 protected:
  GxCopies() : GxDrawTest(1) {}
};

class GxMultisampledCopies : public GxDrawTest {
 protected:
  GxMultisampledCopies() : GxDrawTest(4) {}
};

TEST_F(GxCopies, CopiesOfOneSizeToOneDestinationShareATexture) {
  copy_of(64, 32, GX_TF_RGB565);
  EXPECT_EQ(efb_copy_to_texture(kDestination, false), 1u);
  EXPECT_EQ(efb_copy_to_texture(kDestination, false), 2u);
  ASSERT_EQ(gx_state.copy_textures.size(), 1u);
  const vantor::gx::CopyTexture& cached = gx_state.copy_textures.begin()->second;
  EXPECT_EQ(cached.copies, 2u);
  ASSERT_EQ(gx_state.latest_copies.count(kDestination), 1u);
  EXPECT_EQ(gx_state.latest_copies[kDestination].copies, 2u);
  EXPECT_EQ(gx_state.latest_copies[kDestination].texture, cached.texture);
  ASSERT_EQ(gpu_.textures.size(), 1u);
  EXPECT_EQ(gpu_.textures[0].label, "Resolved Texture");
  EXPECT_EQ(gpu_.textures[0].format, uint32_t{GX_TF_RGB565});
  // Each copy finished its pass with the copy into that texture.
  ASSERT_EQ(packet_.passes.size(), 3u);
  EXPECT_EQ(packet_.passes[0].copy_target, cached.texture);
  EXPECT_EQ(packet_.passes[0].copy_rect, (std::array<uint32_t, 4>{16, 8, 64, 32}));
  EXPECT_EQ(packet_.passes[1].copy_format, uint32_t{GX_TF_RGB565});

  // Another size is another texture; the latest copy follows it.
  copy_of(32, 32, GX_TF_RGB565);
  EXPECT_EQ(efb_copy_to_texture(kDestination, false), 1u);
  EXPECT_EQ(gx_state.copy_textures.size(), 2u);
  EXPECT_EQ(gx_state.latest_copies[kDestination].copies, 1u);
}

TEST_F(GxCopies, SizesScaleWithTheTargetAndKeepAPixel) {
  struct Case {
    uint32_t width, height;
    uint32_t target_width, target_height;
    uint32_t want_width, want_height;
  };
  const Case cases[] = {
      {64, 32, 640, 480, 64, 32}, {64, 32, 1280, 960, 128, 64}, {0, 32, 1280, 960, 1, 64},
      {1, 1, 320, 240, 1, 1},     {3, 0, 960, 720, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " on " << c.target_width);
    packet_.passes.back().width = c.target_width;
    packet_.passes.back().height = c.target_height;
    gpu_.textures.clear();
    copy_of(c.width, c.height, GX_TF_RGBA8);
    efb_copy_to_texture(kDestination + c.target_width + c.width, false);
    ASSERT_EQ(gpu_.textures.size(), 1u);
    EXPECT_EQ(gpu_.textures[0].width, c.want_width);
    EXPECT_EQ(gpu_.textures[0].height, c.want_height);
  }
}

TEST_F(GxCopies, FormatsTheConversionsConvertGetConversionTargets) {
  gpu_.copy_conversions = true;
  copy_of(16, 16, 0x28);
  efb_copy_to_texture(kDestination, false);
  ASSERT_EQ(gpu_.textures.size(), 1u);
  EXPECT_EQ(gpu_.textures[0].label, "Copy Conv Texture");
  EXPECT_EQ(gpu_.textures[0].format, 0x28u);
  // A plain copy records RGBA8 where the EFB has alpha.
  gpu_.copy_conversions = false;
  gx_state.pixel_format = 1;
  copy_of(16, 16, GX_TF_RGBA8);
  efb_copy_to_texture(kDestination, false);
  EXPECT_EQ(gpu_.textures.back().format, uint32_t{GX_TF_RGBA8});
}

TEST_F(GxCopies, TheClearAfterTheCopyTakesTheUpdatesThatAreOn) {
  struct Case {
    uint8_t colour, alpha, depth;
    bool load_colour, load_depth;
    bool alpha_draw;
  };
  const Case cases[] = {
      {1, 1, 1, true, true, false},
      {0, 1, 1, false, true, true},  // colour updates off: alpha (drawn) and depth only
      {1, 0, 0, false, false, false},
  };
  gx_state.clear_color = {0.25f, 0.5f, 0.75f, 1.0f};
  gx_state.clear_depth = 0xFFFFFF / 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.colour) << int(c.alpha) << int(c.depth));
    gx_state.color_update = c.colour;
    gx_state.alpha_update = c.alpha;
    gx_state.z_update_enable = c.depth;
    gpu_.clear_pipelines.clear();
    copy_of(8, 8, GX_TF_RGBA8);
    efb_copy_to_texture(kDestination, true);
    const vantor::gfx::RenderPass& next = packet_.passes.back();
    EXPECT_EQ(next.clear_colour_flag, c.load_colour);
    EXPECT_EQ(next.clear_depth_flag, c.load_depth);
    EXPECT_FLOAT_EQ(next.clear_depth, 0.75f);
    EXPECT_EQ(next.clear_colour, (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1.0f}));
    bool alpha_only = false;
    for (const auto& config : gpu_.clear_pipelines) alpha_only |= !config.colour_write && config.alpha_write;
    EXPECT_EQ(alpha_only, c.alpha_draw);
  }
  // No clear asked: nothing cleared.
  copy_of(8, 8, GX_TF_RGBA8);
  efb_copy_to_texture(kDestination, false);
  EXPECT_FALSE(packet_.passes.back().clear_colour_flag);
  EXPECT_FALSE(packet_.passes.back().clear_depth_flag);
}

TEST_F(GxMultisampledCopies, TheDestinationAlphaIsDrawnAtThePassesSampleCount) {
  gx_state.dst_alpha = 0x80;
  gx_state.alpha_update = 1;
  copy_of(8, 8, GX_TF_RGBA8);
  efb_copy_to_texture(kDestination, false);
  ASSERT_EQ(gpu_.clear_pipelines.size(), 1u);
  EXPECT_EQ(gpu_.clear_pipelines[0].sample_count, 4u);
  EXPECT_FALSE(gpu_.clear_pipelines[0].colour_write);
  EXPECT_TRUE(gpu_.clear_pipelines[0].alpha_write);
  EXPECT_FALSE(gpu_.clear_pipelines[0].depth_write);
  // Drawn in the copied pass, before the copy.
  const vantor::gfx::PassCommand& last = packet_.passes[0].commands.back();
  ASSERT_EQ(last.type, vantor::gfx::CommandType::Draw);
  ASSERT_EQ(last.draw.kind, vantor::gfx::ShaderType::Clear);
  const auto* clear = last.draw.as<vantor::gfx::ClearDrawData>();
  EXPECT_EQ(clear->colour, (std::array<double, 4>{0.0, 0.0, 0.0, 128.0 / 255.0}));
  // Without alpha updates the copy reads the EFB's own alpha.
  gpu_.clear_pipelines.clear();
  gx_state.alpha_update = 0;
  efb_copy_to_texture(kDestination, false);
  EXPECT_TRUE(gpu_.clear_pipelines.empty());
}

}  // namespace
