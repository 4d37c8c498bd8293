// The glow and emit chain on the software GPU, every device error a failure:
// the level sizes of a pass, nothing made while glow is off and HDR is not
// shown, the glow buffer's attachments (MSAA resolving into the same chain)
// with the highlights copied from the first level before it is blurred, the
// scene's copy and bright part, and the emit chain that feeds the HDR
// present while glow is off. The chain through the renderer core, with its
// cover, is glow_scene_main.cpp's.
#include "post/glow.h"

#include "gx_runtime/entry/renderer_settings.h"
#include "post/post_settings.h"
#include "tests/support/gpu_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vantor::post {
namespace {

using gxcore_test::gpu;
using Sizes = std::vector<std::pair<uint32_t, uint32_t>>;
using Passes = std::vector<std::string>;

bool g_hdr = false;
bool hdr_output() { return g_hdr; }

PostDevice test_device() { return {gpu().instance, gpu().device, gpu().device.GetQueue()}; }

float half_to_float(uint16_t h) {
  const uint32_t sign = h >> 15, exponent = (h >> 10) & 31, mantissa = h & 0x3FF;
  const float v = exponent == 0 ? std::ldexp(float(mantissa), -24)
                                : std::ldexp(1.0f + float(mantissa) / 1024.0f, int(exponent) - 15);
  return sign ? -v : v;
}

wgpu::Texture make_target(uint32_t w, uint32_t h, wgpu::TextureFormat format) {
  wgpu::TextureDescriptor desc{};
  desc.size = {w, h, 1};
  desc.format = format;
  desc.usage =
      wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::CopySrc;
  return gpu().device.CreateTexture(&desc);
}

// A pass that only clears `view` (resolving into `resolve`) to `colour`.
void clear_into(const wgpu::CommandEncoder& encoder, const wgpu::TextureView& view,
                const wgpu::TextureView& resolve, const wgpu::Color& colour) {
  wgpu::RenderPassColorAttachment attachment{};
  attachment.view = view;
  attachment.resolveTarget = resolve;
  attachment.loadOp = wgpu::LoadOp::Clear;
  attachment.storeOp = wgpu::StoreOp::Store;
  attachment.clearValue = colour;
  wgpu::RenderPassDescriptor desc{};
  desc.colorAttachmentCount = 1;
  desc.colorAttachments = &attachment;
  encoder.BeginRenderPass(&desc).End();
}

void submit(const wgpu::CommandEncoder& encoder) {
  const wgpu::CommandBuffer commands = encoder.Finish();
  gpu().device.GetQueue().Submit(1, &commands);
}

// The pixel (x, y) of an RGBA16Float or RGBA8Unorm texture, as floats.
std::array<float, 4> read_pixel(const wgpu::Texture& texture, uint32_t x, uint32_t y) {
  const bool half = texture.GetFormat() == wgpu::TextureFormat::RGBA16Float;
  wgpu::BufferDescriptor desc{};
  desc.size = 256;
  desc.usage = wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::MapRead;
  const wgpu::Buffer buffer = gpu().device.CreateBuffer(&desc);
  const wgpu::CommandEncoder encoder = gpu().device.CreateCommandEncoder();
  wgpu::TexelCopyTextureInfo source{};
  source.texture = texture;
  source.origin = {x, y, 0};
  wgpu::TexelCopyBufferInfo destination{};
  destination.buffer = buffer;
  destination.layout.bytesPerRow = 256;
  const wgpu::Extent3D one{1, 1, 1};
  encoder.CopyTextureToBuffer(&source, &destination, &one);
  submit(encoder);
  const std::vector<uint8_t> bytes = gxcore_test::read_buffer(buffer, 256);
  std::array<float, 4> out{};
  for (int c = 0; c < 4 && !bytes.empty(); ++c) {
    if (half) {
      uint16_t v;
      std::memcpy(&v, &bytes[size_t(c) * 2], 2);
      out[c] = half_to_float(v);
    } else {
      out[c] = float(bytes[size_t(c)]) / 255.0f;
    }
  }
  return out;
}

class GlowChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gpu().device) GTEST_SKIP() << "no software GPU";
    reset();
  }
  void TearDown() override { reset(); }
  static void reset() {
    ::unsetenv("VANTOR_GLOW");
    renderer_settings_read_environment();
    glow_set_strength(0.0f);
    glow_set_listed_strength(0.0f);
    glow_tuning() = GlowTuning{};
    glow_result() = {};
    g_hdr = false;
  }
  std::unique_ptr<GlowChain> chain() {
    return std::make_unique<GlowChain>(test_device(), &shared_, hdr_output);
  }

  // A frame's display copy (RGBA8, cleared to a grey) with the chain run
  // at its end.
  wgpu::Texture finish(GlowChain& chain, const wgpu::TextureView& finished = nullptr) {
    const wgpu::Texture destination = make_target(64, 64, wgpu::TextureFormat::RGBA8Unorm);
    const wgpu::CommandEncoder encoder = gpu().device.CreateCommandEncoder();
    clear_into(encoder, destination.CreateView(), nullptr, {0.25, 0.25, 0.25, 1.0});
    chain.finish_frame(encoder, destination.CreateView(), wgpu::TextureFormat::RGBA8Unorm, finished);
    submit(encoder);
    return destination;
  }
  // The glow buffer of a 64 x 64 pass drawn in one colour.
  void draw_glow_buffer(GlowChain& chain, uint32_t samples, const wgpu::Color& colour, bool emit = false) {
    const GlowAttachment a =
        emit ? chain.emit_pass_targets(64, 64, samples) : chain.glow_pass_targets(64, 64, samples);
    ASSERT_TRUE(a.view);
    const wgpu::CommandEncoder encoder = gpu().device.CreateCommandEncoder();
    clear_into(encoder, a.view, a.resolve, colour);
    submit(encoder);
  }
  // A picture of a "Glow"-layout group, through the glow shader's own show
  // step: how the tests see what a level or the highlights hold.
  std::array<float, 4> shown(const wgpu::BindGroup& group, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    const std::string code = std::string(kGlowWgsl) + kTriangleWgsl + kGlowInputWgsl;
    const wgpu::ShaderModule module = make_wgsl_module(gpu().device, code, "Test show");
    const wgpu::BindGroupLayout layout = shared_.layout();
    wgpu::PipelineLayoutDescriptor layout_desc{};
    layout_desc.bindGroupLayoutCount = 1;
    layout_desc.bindGroupLayouts = &layout;
    const wgpu::RenderPipeline pipeline = make_triangle_pipeline(
        gpu().device, {"Test show", module, "show", gpu().device.CreatePipelineLayout(&layout_desc),
                       wgpu::TextureFormat::RGBA16Float});
    const wgpu::Texture target = make_target(w, h, wgpu::TextureFormat::RGBA16Float);
    const wgpu::CommandEncoder encoder = gpu().device.CreateCommandEncoder();
    wgpu::RenderPassColorAttachment attachment{};
    attachment.view = target.CreateView();
    attachment.loadOp = wgpu::LoadOp::Clear;
    attachment.storeOp = wgpu::StoreOp::Store;
    wgpu::RenderPassDescriptor desc{};
    desc.colorAttachmentCount = 1;
    desc.colorAttachments = &attachment;
    const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&desc);
    const uint32_t offset = 0;
    pass.SetPipeline(pipeline);
    pass.SetBindGroup(0, group, 1, &offset);
    pass.Draw(3);
    pass.End();
    submit(encoder);
    return read_pixel(target, x, y);
  }

  GlowShared shared_;
};

TEST(GlowTuning, EachVariableThatIsSetReplacesItsDefault) {
  const char* const names[] = {"VANTOR_GLOW_THRESHOLD",  "VANTOR_GLOW_KNEE",   "VANTOR_GLOW_SCENE",
                               "VANTOR_GLOW_SATURATION", "VANTOR_GLOW_SPREAD", "VANTOR_GLOW_CAP"};
  for (const char* name : names) ::unsetenv(name);
  const GlowTuning defaults = glow_tuning_from_environment();
  EXPECT_EQ(defaults.threshold, 0.45f);
  EXPECT_EQ(defaults.knee, 0.15f);
  EXPECT_EQ(defaults.scene, 1.0f);
  EXPECT_EQ(defaults.saturation, 1.5f);
  EXPECT_EQ(defaults.spread, 0.65f);
  EXPECT_EQ(defaults.cap, 0.3f);
  ::setenv("VANTOR_GLOW_THRESHOLD", "0.6", 1);
  ::setenv("VANTOR_GLOW_SCENE", "0", 1);
  ::setenv("VANTOR_GLOW_CAP", "", 1);  // set but empty: its number, 0
  const GlowTuning set = glow_tuning_from_environment();
  for (const char* name : names) ::unsetenv(name);
  EXPECT_EQ(set.threshold, 0.6f);
  EXPECT_EQ(set.scene, 0.0f);
  EXPECT_EQ(set.cap, 0.0f);
  EXPECT_EQ(set.knee, 0.15f);
  EXPECT_EQ(set.spread, 0.65f);
}

TEST_F(GlowChainTest, APassGetsHalfSizeLevelsWhileTheyStayAtLeast16) {
  struct Case {
    uint32_t width, height;
    Sizes levels;
  };
  const Case cases[] = {
      {1280, 960, {{640, 480}, {320, 240}, {160, 120}, {80, 60}, {40, 30}}},
      {640, 480, {{320, 240}, {160, 120}, {80, 60}, {40, 30}, {20, 15}}},
      {32, 32, {{16, 16}, {8, 8}}},
      {33, 17, {{17, 9}}},
      {40, 30, {{20, 15}}},
      {16, 16, {{8, 8}}},
      {15, 200, {}},
      {200, 15, {}},
  };
  renderer_settings().glow.set(1.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    EXPECT_EQ(glow_level_sizes(c.width, c.height), c.levels);
    const std::unique_ptr<GlowChain> unit = chain();
    EXPECT_TRUE(unit->glow_pass_targets(c.width, c.height, 1).view);
    Sizes made;
    for (const GlowLevel& level : unit->glow_levels()) {
      made.emplace_back(level.width, level.height);
      EXPECT_EQ(level.texture.GetWidth(), level.width);
      EXPECT_EQ(level.texture.GetHeight(), level.height);
      EXPECT_EQ(level.texture.GetFormat(), wgpu::TextureFormat::RGBA16Float);
    }
    EXPECT_EQ(made, c.levels);
    if (!c.levels.empty()) {
      EXPECT_EQ(unit->highlights().GetWidth(), c.levels[0].first);
      EXPECT_EQ(unit->highlights().GetHeight(), c.levels[0].second);
    }
    // Without levels nothing is chained or composed.
    const wgpu::Texture destination = finish(*unit);
    EXPECT_EQ(unit->frame_passes().empty(), c.levels.empty());
    EXPECT_EQ(glow_result().ready, !c.levels.empty());
  }
  EXPECT_EQ(gxcore_test::g_device_errors.load(), 0);
}

TEST_F(GlowChainTest, NothingIsMadeOrDrawnWhileGlowIsOffAndHdrIsNotShown) {
  const std::unique_ptr<GlowChain> unit = chain();
  const wgpu::Texture scene = make_target(64, 64, wgpu::TextureFormat::RGBA8Unorm);
  const wgpu::CommandEncoder encoder = gpu().device.CreateCommandEncoder();
  unit->copy_scene(encoder, scene.CreateView(), 64, 64, 1);
  submit(encoder);
  const wgpu::Texture destination = finish(*unit, scene.CreateView());
  EXPECT_FALSE(unit->made());
  EXPECT_TRUE(unit->glow_levels().empty());
  EXPECT_TRUE(unit->frame_passes().empty());
  EXPECT_FALSE(glow_result().ready);
  EXPECT_NEAR(read_pixel(destination, 32, 32)[0], 0.25f, 1.0f / 255);
}

// The glow buffer, drawn in one colour with and without MSAA, goes down
// into the first level, is copied whole into the highlights, blurred (for a
// constant: the first level gains the spread's share of the second, which
// gained its share of the third) and screen-blended onto the display copy.
TEST_F(GlowChainTest, TheGlowBufferResolvesIntoTheChainAndItsHighlightsAreTheFirstLevelUnblurred) {
  const double spread = 0.65, strength = 0.05;
  const std::array<double, 3> colour = {2.0, 1.0, 0.5};
  for (const uint32_t samples : {1u, 4u}) {
    SCOPED_TRACE(samples);
    reset();
    glow_set_strength(float(strength));
    const std::unique_ptr<GlowChain> unit = chain();
    const GlowAttachment first = unit->glow_pass_targets(64, 64, samples);
    EXPECT_TRUE(first.clear);
    EXPECT_EQ(bool(first.resolve), samples >= 2);
    EXPECT_FALSE(unit->glow_pass_targets(64, 64, samples).clear) << "a second pass loads";
    draw_glow_buffer(*unit, samples, {colour[0], colour[1], colour[2], 0.0});
    const wgpu::Texture destination = finish(*unit);
    EXPECT_EQ(unit->frame_passes(),
              (Passes{"Glow down down", "Glow highlights copy", "Glow down down", "Glow down down",
                      "Glow up up", "Glow up up", "Glow compose compose"}));
    EXPECT_TRUE(glow_result().ready);
    ASSERT_EQ(unit->glow_levels().size(), 3u);  // 32, 16, 8
    const std::array<float, 4> highlight = shown(glow_result().highlights, 16, 16, 32, 32);
    const std::array<float, 4> level = shown(glow_result().glow_level, 16, 16, 32, 32);
    const std::array<float, 4> composed = read_pixel(destination, 32, 32);
    const double blurred = 1.0 + spread + spread * spread;
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(highlight[c], colour[c], colour[c] / 256) << c;
      EXPECT_NEAR(level[c], colour[c] * blurred, colour[c] * blurred / 256) << c;
      EXPECT_NEAR(composed[c], 0.25 + colour[c] * blurred * strength * 0.75, 1.5 / 255) << c;
    }
    EXPECT_EQ(composed[3], 1.0f);  // the alpha is kept
    EXPECT_TRUE(unit->glow_pass_targets(64, 64, samples).clear) << "a new frame clears";
  }
  EXPECT_EQ(gxcore_test::g_device_errors.load(), 0);
}

// The scene pass: its half-size copy, and its bright part into the first
// level unless the scene weight is 0; the chain then adds the glow buffer
// onto that part, or starts from it alone.
TEST_F(GlowChainTest, TheScenesBrightPartFeedsTheFirstLevelUnlessItsWeightIsZero) {
  struct Case {
    const char* name;
    float scene_weight;
    bool glow_buffer;
    Passes copy, chain_start;
  };
  const Case cases[] = {
      {"scene and glow buffer",
       1.0f,
       true,
       {"Glow scene copy show", "Glow scene bright"},
       {"Glow down down-add", "Glow highlights copy"}},
      {"the scene alone",
       1.0f,
       false,
       {"Glow scene copy show", "Glow scene bright"},
       {"Glow highlights copy"}},
      {"scene weight 0", 0.0f, true, {"Glow scene copy show"}, {"Glow down down", "Glow highlights copy"}},
  };
  const wgpu::Texture scene = make_target(64, 64, wgpu::TextureFormat::RGBA8Unorm);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    glow_set_strength(1.0f);
    glow_tuning().scene = c.scene_weight;
    const std::unique_ptr<GlowChain> unit = chain();
    if (c.glow_buffer) draw_glow_buffer(*unit, 1, {1.0, 0.5, 0.0, 0.0});
    const wgpu::CommandEncoder encoder = gpu().device.CreateCommandEncoder();
    unit->copy_scene(encoder, scene.CreateView(), 64, 64, 1);
    submit(encoder);
    EXPECT_EQ(unit->frame_passes(), c.copy);
    finish(*unit, scene.CreateView());
    const Passes& passes = unit->frame_passes();
    ASSERT_GE(passes.size(), c.chain_start.size() + c.copy.size());
    EXPECT_EQ(Passes(passes.begin() + std::ptrdiff_t(c.copy.size()),
                     passes.begin() + std::ptrdiff_t(c.copy.size() + c.chain_start.size())),
              c.chain_start);
    // The scene was copied at the first level's width: the cover runs.
    EXPECT_NE(std::find(passes.begin(), passes.end(), "Glow cover cover"), passes.end());
    EXPECT_NE(std::find(passes.begin(), passes.end(), "Highlights cover cover"), passes.end());
  }
  EXPECT_EQ(gxcore_test::g_device_errors.load(), 0);
}

// With glow off while HDR is shown, the emit buffer's chain runs (from the
// bright part of what it holds, or all of it at scene weight 0) at the
// listed strength, and the glow chain for the highlights; nothing is
// composed into the display copy: the HDR present adds the emit result.
TEST_F(GlowChainTest, WhileHdrIsShownWithGlowOffTheEmitChainRunsAndNothingIsComposed) {
  const Passes emit_rest = {"Emit down down", "Emit down down", "Emit up up", "Emit up up"};
  for (const float scene_weight : {1.0f, 0.0f}) {
    SCOPED_TRACE(scene_weight);
    reset();
    g_hdr = true;
    glow_set_listed_strength(0.6f);
    glow_tuning().scene = scene_weight;
    const std::unique_ptr<GlowChain> unit = chain();
    draw_glow_buffer(*unit, 1, {1.0, 0.4, 0.1, 0.0}, true);
    draw_glow_buffer(*unit, 1, {0.5, 0.5, 0.5, 0.0});
    const wgpu::Texture destination = finish(*unit);
    Passes want = {scene_weight > 0 ? "Emit bright bright" : "Emit bright down"};
    want.insert(want.end(), emit_rest.begin(), emit_rest.end());
    want.insert(want.end(), {"Glow down down", "Glow highlights copy", "Glow down down", "Glow down down",
                             "Glow up up", "Glow up up"});
    EXPECT_EQ(unit->frame_passes(), want);
    EXPECT_TRUE(glow_result().emit_active);
    EXPECT_TRUE(glow_result().emit_level);
    EXPECT_TRUE(glow_result().ready);
    EXPECT_EQ(current_params(false).a[0], 0.6f);
    EXPECT_NEAR(read_pixel(destination, 32, 32)[0], 0.25f, 1.0f / 255) << "nothing composed";
    EXPECT_GT(shown(glow_result().emit_level, 16, 16, 32, 32)[0], 0.1f);
    // The next frame without emit draws: the emit chain is not active.
    finish(*unit);
    EXPECT_FALSE(glow_result().emit_active);
    EXPECT_FALSE(glow_result().ready);
  }
  EXPECT_EQ(gxcore_test::g_device_errors.load(), 0);
}

}  // namespace
}  // namespace vantor::post
