// The scene pass's effects in the real pass encoding, on the software GPU: a
// packet recorded through the recorder (its passes given the test device's
// targets, which the renderer's own do not exist here), encoded pass by
// pass with recording fakes in the effects' slots. The order of the steps,
// the casters of each tile (exactly the draws whose light set it lists),
// the [shadow-draws] line, the lighting block of the view being encoded,
// and a pass that is no scene pass.
#include "gfx/frame/encode.h"
#include "gfx/frame/hooks.h"
#include "gfx/frame/packet.h"

#include "tests/support/gpu_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace vantor::gfx {
namespace {

std::vector<std::string> g_trace;
int32_t g_view = -1;
bool g_wanted = true;

// A recorded GXCore draw of the test: its light set's key.
struct KeyedDraw {
  uint32_t key;
};

std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", v);
  return text;
}

// The test's lighting blocks are one byte naming them (0xF the frame's, 0
// and 1 the views'); the frame's has two tiles: the first lists light sets
// 0x11 and 0x33 of three keys (the third not counted), the second 0x22.
bool block_tiles(const std::vector<uint8_t>& block, ShadowTiles* out) {
  *out = {};
  if (block.size() != 1) return false;
  if (block[0] != 0xF) {
    out->light_count = 1;
    return true;
  }
  out->tile_count = 2;
  out->tiles[0] = {{0x11, 0x33, 0x22, 0}, 2};
  out->tiles[1] = {{0x22, 0x11, 0, 0}, 1};
  return true;
}

void install_fakes(FrameHooks& h) {
  h.execute_draw[size_t(ShaderType::GxCore)] = [](const DrawCommand& draw, const wgpu::RenderPassEncoder&,
                                                  uint32_t, uint32_t) {
    g_trace.push_back("draw " + hex(draw.as<KeyedDraw>()->key));
  };
  h.ssao_encode = [](const wgpu::CommandEncoder&, const RenderPass&) { g_trace.push_back("ssao"); };
  h.shadow_current_view = [] { return g_view; };
  h.shadow_view_lighting = [](std::vector<uint8_t>* out, const std::vector<uint8_t>& block) {
    g_trace.push_back("lighting " + hex(block.empty() ? 0xFFu : block[0]));
    *out = block;
  };
  h.shadow_block_tiles = block_tiles;
  h.shadow_passes_wanted = [] { return g_wanted; };
  h.shadow_encode_casters = [](wgpu::RenderPassEncoder* atlas, const wgpu::CommandEncoder& encoder,
                               const std::vector<uint8_t>&) {
    g_trace.push_back("casters");
    static wgpu::Texture target;  // the atlas stands in as a small colour target
    if (!target) {
      wgpu::TextureDescriptor desc{};
      desc.size = {4, 4, 1};
      desc.format = wgpu::TextureFormat::RGBA8Unorm;
      desc.usage = wgpu::TextureUsage::RenderAttachment;
      target = gxcore_test::gpu().device.CreateTexture(&desc);
    }
    wgpu::RenderPassColorAttachment colour{};
    colour.view = target.CreateView();
    colour.loadOp = wgpu::LoadOp::Clear;
    colour.storeOp = wgpu::StoreOp::Store;
    wgpu::RenderPassDescriptor desc{};
    desc.label = "Shadow atlas";
    desc.colorAttachmentCount = 1;
    desc.colorAttachments = &colour;
    *atlas = encoder.BeginRenderPass(&desc);
  };
  h.shadow_set_tile = [](const wgpu::RenderPassEncoder&, const std::vector<uint8_t>&, uint32_t tile) {
    g_trace.push_back("tile " + std::to_string(tile));
  };
  h.shadow_caster_key = [](const DrawCommand& draw) { return draw.as<KeyedDraw>()->key; };
  h.execute_shadow_caster = [](const DrawCommand& draw, const wgpu::RenderPassEncoder&) {
    g_trace.push_back("caster " + hex(draw.as<KeyedDraw>()->key));
  };
  h.shadow_encode_mask = [](const wgpu::CommandEncoder&, const std::vector<uint8_t>&, const RenderPass&) {
    g_trace.push_back("mask");
  };
  h.volumetric_encode = [](const wgpu::CommandEncoder&, const std::vector<uint8_t>&, const RenderPass&) {
    g_trace.push_back("volumetric");
  };
  h.shadow_probe_dump = [](const wgpu::CommandEncoder&, const std::vector<uint8_t>&) {
    g_trace.push_back("probe dump");
  };
  h.post_encode = [](const wgpu::CommandEncoder&, const RenderPass&) { g_trace.push_back("post"); };
  h.glow_copy_scene = [](const wgpu::CommandEncoder&, const wgpu::TextureView&, uint32_t, uint32_t,
                         uint32_t) { g_trace.push_back("scene copy"); };
  h.depth_peek_encode = [](const wgpu::CommandEncoder&, const RenderPass&) {
    g_trace.push_back("readbacks");
  };
  h.copy_encode = [](const wgpu::CommandEncoder&, const CopyConvRequest&) {
    g_trace.push_back("EFB copy");
    return true;
  };
  h.glow_finish_frame = [](const wgpu::CommandEncoder&, const wgpu::TextureView&, wgpu::TextureFormat,
                           const wgpu::TextureView&) { g_trace.push_back("glow finish frame"); };
}

wgpu::Texture texture(wgpu::TextureFormat format, wgpu::TextureUsage usage) {
  wgpu::TextureDescriptor desc{};
  desc.size = {16, 16, 1};
  desc.format = format;
  desc.usage = usage;
  return gxcore_test::gpu().device.CreateTexture(&desc);
}

class EncodeScene : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gxcore_test::gpu().device) GTEST_SKIP() << "no software GPU";
    // Read once per process, at the first caster loop.
    ::setenv("VANTOR_SHADOW_DRAWS", "1", 1);
    saved_ = frame_hooks();
    frame_hooks() = FrameHooks{};
    install_fakes(frame_hooks());
    g_trace.clear();
    g_view = -1;
    g_wanted = true;
    record();
  }
  void TearDown() override {
    frame_hooks() = saved_;
    reset_recorder();
  }

  // The frame: three keyed draws of the scene, the scene marked (the
  // frame's block and one per view), the display copy with its glow; then
  // a pass with one more draw whose light set the first tile lists.
  void record() {
    reset_recorder();
    for (size_t i = 0; i < kSliceCount; ++i) {
      memory_[i].assign(4096, 0);
      packet_.slices[i].borrow(memory_[i].data(), memory_[i].size());
    }
    open_packet(&packet_, 0, {}, 1.0f, {0, 0, 16, 16, 0, 1}, {0, 0, 16, 16});
    for (uint32_t key : {0x11u, 0x22u, 0x33u}) push_draw(DrawCommand::of(ShaderType::GxCore, KeyedDraw{key}));
    SceneRecord scene;
    scene.lighting.valid = 1;
    scene.lighting.frame_block = {0xF};
    scene.lighting.view_blocks = {std::vector<uint8_t>{0}, std::vector<uint8_t>{1}};
    scene.lighting.per_view = 1;
    mark_scene_pass(scene, true);
    auto copy = std::make_shared<TextureRef>();
    copy->texture = texture(wgpu::TextureFormat::RGBA8Unorm, wgpu::TextureUsage::CopyDst);
    copy->view = copy->texture.CreateView();
    copy->width = copy->height = 16;
    const uint32_t rect[4] = {0, 0, 16, 16};
    const float black[4] = {0, 0, 0, 1};
    finish_pass_with_copy(std::move(copy), rect, true, true, true, black, 0.0f, kNoCopyFormat, nullptr, true);
    push_draw(DrawCommand::of(ShaderType::GxCore, KeyedDraw{0x11}));
    seal_last_pass();
    close_packet();
    // The renderer's targets do not exist in a unit test: the test device's.
    colour_ = texture(wgpu::TextureFormat::RGBA8Unorm, wgpu::TextureUsage::RenderAttachment |
                                                           wgpu::TextureUsage::TextureBinding |
                                                           wgpu::TextureUsage::CopySrc);
    depth_ = texture(wgpu::TextureFormat::Depth32Float, wgpu::TextureUsage::RenderAttachment);
    for (RenderPass& pass : packet_.passes) {
      pass.colour_view = colour_.CreateView();
      pass.depth_view = depth_.CreateView();
      pass.source_texture = colour_;
      pass.source_view = colour_.CreateView();
      pass.width = pass.height = 16;
    }
    // As an answered colour readback would, the scene pass asks for its
    // readbacks too.
    packet_.passes[0].depth_peek = true;
  }

  void encode(size_t pass, bool replay = false) {
    const wgpu::CommandEncoder encoder = gxcore_test::gpu().device.CreateCommandEncoder();
    encode_render_pass(encoder, packet_, packet_.passes[pass], uint32_t(pass), replay);
    const wgpu::CommandBuffer commands = encoder.Finish();
    gxcore_test::gpu().device.GetQueue().Submit(1, &commands);
  }

  FrameHooks saved_;
  FramePacket packet_;
  std::vector<uint8_t> memory_[kSliceCount];
  wgpu::Texture colour_, depth_;
};

using Trace = std::vector<std::string>;

TEST_F(EncodeScene, TheScenePassRunsItsEffectsInOrderWithTheCastersOfEachTile) {
  ASSERT_EQ(packet_.passes.size(), 2u);
  ASSERT_TRUE(packet_.passes[0].scene_pass);
  ::testing::internal::CaptureStderr();
  encode(0);
  const std::string line = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_trace,
            (Trace{"draw 11", "draw 22", "draw 33", "ssao", "lighting f", "casters", "tile 0", "caster 11",
                   "caster 33", "tile 1", "caster 22", "mask", "volumetric", "probe dump", "post",
                   "scene copy", "readbacks", "EFB copy", "glow finish frame"}));
  // One line: two tiles, two passes in the packet, one caster in the other
  // pass that a tile lists, and each tile's casters here.
  EXPECT_EQ(line, "[shadow-draws] tiles 2 passes 2 elsewhere 1 here 2 1\n");
  EXPECT_EQ(gxcore_test::g_device_errors.load(), 0);
}

// With nothing to shadow only the probe's dump runs; a split view takes its
// own block; a replayed pass makes no readbacks.
TEST_F(EncodeScene, TheShadowBlockOfTheViewAndNothingToShadow) {
  g_wanted = false;
  encode(0, true);
  EXPECT_EQ(g_trace, (Trace{"draw 11", "draw 22", "draw 33", "ssao", "lighting f", "probe dump", "post",
                            "scene copy", "EFB copy", "glow finish frame"}));
  g_trace.clear();
  g_wanted = true;
  g_view = 1;
  ::testing::internal::CaptureStderr();
  encode(0, true);
  // The view's block has a light and no tile: the atlas pass opens, no
  // caster is drawn, and its line has no tile counts.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[shadow-draws] tiles 0 passes 2 elsewhere 0 here\n");
  EXPECT_EQ(g_trace,
            (Trace{"draw 11", "draw 22", "draw 33", "ssao", "lighting 1", "casters", "mask", "volumetric",
                   "probe dump", "post", "scene copy", "EFB copy", "glow finish frame"}));
}

// A pass that is not the scene pass: no SSAO, shadows, post pass or scene
// copy; its readbacks still run.
TEST_F(EncodeScene, APassThatIsNoScenePassRunsNoEffect) {
  encode(1);
  EXPECT_EQ(g_trace, (Trace{"draw 11", "readbacks"}));
}

}  // namespace
}  // namespace vantor::gfx
