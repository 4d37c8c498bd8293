// The EFB clear pipeline on the software GPU: clears recorded as draws,
// replayed into a real colour and depth target with every write mask and
// read back; a pipeline not built yet skips the clear; and the registration
// with the pipeline cache and the frame hooks, with the stored rows it
// refuses.
#include "gx/gpu/efb_clear.h"

#include "gfx/cache/pipeline_cache.h"
#include "gfx/frame/encode.h"
#include "gfx/frame/hooks.h"
#include "tests/gx/gx_gpu.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

using namespace vantor::gx;
using vantor::gfx::ClearDrawData;
using vantor::gfx::clear::PipelineConfig;

constexpr uint32_t kWidth = 8, kHeight = 4;
constexpr wgpu::TextureFormat kColour = wgpu::TextureFormat::RGBA8Unorm;
constexpr wgpu::TextureFormat kDepth = wgpu::TextureFormat::Depth32Float;
// What the target holds before each clear.
constexpr std::array<uint8_t, 4> kOldColour = {10, 20, 30, 40};
// No case clears to this depth, so a depth that was left alone can be told from one that was
// written.
constexpr float kOldDepth = 0.25f;

// The pipeline the fake cache serves for id 1 (render worker, here the test).
wgpu::RenderPipeline g_pipeline;

struct Target {
  wgpu::Texture colour;
  wgpu::Texture depth;
};

// RenderAttachment lets the passes draw into the texture and CopySrc lets copy_texels read it
// back; WebGPU refuses either use without its flag.
wgpu::Texture make_target(wgpu::TextureFormat format) {
  const wgpu::TextureDescriptor desc{
      .usage = wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::CopySrc,
      .size = {kWidth, kHeight, 1},
      .format = format};
  return gx_gpu::gpu().device.CreateTexture(&desc);
}

// One pass over the target: loaded with the old values (`reset`) or kept,
// with the clear draw in it when there is one.
void run_pass(const Target& target, bool reset, const ClearDrawData* draw) {
  wgpu::RenderPassColorAttachment colour{};
  colour.view = target.colour.CreateView();
  // A reset pass writes the old values through the load operation, without needing the pipeline
  // under test. With Load, the values of the pass before remain for the clear to act on.
  colour.loadOp = reset ? wgpu::LoadOp::Clear : wgpu::LoadOp::Load;
  colour.storeOp = wgpu::StoreOp::Store;
  colour.clearValue = {kOldColour[0] / 255.0, kOldColour[1] / 255.0, kOldColour[2] / 255.0,
                       kOldColour[3] / 255.0};
  wgpu::RenderPassDepthStencilAttachment depth{};
  depth.view = target.depth.CreateView();
  depth.depthLoadOp = reset ? wgpu::LoadOp::Clear : wgpu::LoadOp::Load;
  depth.depthStoreOp = wgpu::StoreOp::Store;
  depth.depthClearValue = kOldDepth;
  const wgpu::RenderPassDescriptor desc{
      .colorAttachmentCount = 1, .colorAttachments = &colour, .depthStencilAttachment = &depth};
  const wgpu::CommandEncoder encoder = gx_gpu::gpu().device.CreateCommandEncoder();
  const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&desc);
  if (draw != nullptr) {
    // Replayed as the render worker replays a recorded pass.
    vantor::gfx::RenderPass recorded;
    recorded.width = kWidth;
    recorded.height = kHeight;
    vantor::gfx::PassCommand command;
    command.type = vantor::gfx::CommandType::Draw;
    // The type chooses the slot of execute_draw that handles the command, so gx_efb_clear_install
    // must have run before a pass with a draw is encoded.
    command.draw = vantor::gfx::DrawCommand::of(vantor::gfx::ShaderType::Clear, *draw);
    recorded.commands.push_back(command);
    vantor::gfx::encode_pass_commands(pass, recorded);
  }
  // The pass has to end before its encoder can be finished and submitted.
  pass.End();
  gx_gpu::submit(encoder);
}

std::vector<float> depths(const Target& target) {
  const std::vector<uint8_t> bytes =
      gx_gpu::copy_texels(target.depth, kWidth, kHeight, 4, wgpu::TextureAspect::DepthOnly);
  std::vector<float> values(bytes.size() / 4);
  std::memcpy(values.data(), bytes.data(), bytes.size());
  return values;
}

// The version field keeps its default, which the validator test below relies on when it changes
// single bytes of such a configuration.
PipelineConfig config_of(bool colour, bool alpha, bool depth, uint32_t samples = 1) {
  PipelineConfig config;
  config.sample_count = samples;
  config.colour_write = colour;
  config.alpha_write = alpha;
  config.depth_write = depth;
  return config;
}

class EfbClear : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gx_gpu::gpu().device) GTEST_SKIP() << "no software GPU";
    // Stands in for the pipeline cache: id 1 is found once a test has set g_pipeline, and until
    // then the lookup fails as it does for a pipeline still being built.
    vantor::gfx::frame_hooks().find_pipeline = [](uint64_t id, wgpu::RenderPipeline* out) {
      if (id != 1 || !g_pipeline) return false;
      *out = g_pipeline;
      return true;
    };
    target_ = {make_target(kColour), make_target(kDepth)};
    gx_efb_clear_install();
  }
  // GoogleTest calls this after a skipped SetUp too, so it must work when nothing was installed.
  // The hooks are global and would otherwise stay in place for later tests; resetting g_pipeline
  // is also what lets the test of the unbuilt pipeline start without one.
  void TearDown() override {
    vantor::gfx::set_pipeline_creator(vantor::gfx::ShaderType::Clear, nullptr, nullptr);
    vantor::gfx::frame_hooks().execute_draw[size_t(vantor::gfx::ShaderType::Clear)] = nullptr;
    vantor::gfx::frame_hooks().find_pipeline = nullptr;
    g_pipeline = nullptr;
    // WebGPU reports validation errors through the device and not through return values, so this
    // count is where a bad pipeline or pass shows.
    EXPECT_EQ(gxcore_test::g_device_errors.load(), 0);
  }

  // The formats must be those of the attachments in run_pass, since WebGPU rejects a pipeline
  // whose target formats differ from the pass.
  ClearTargets targets() const { return {gx_gpu::gpu().device, kColour, kDepth}; }

  Target target_;
};

TEST_F(EfbClear, WritesOnlyTheChannelsItsConfigurationNames) {
  struct Case {
    const char* name;
    bool colour, alpha, depth;
    std::array<double, 4> clear;
    float clear_depth;
    std::array<uint8_t, 4> expected;
    float expected_depth;
  };
  // Channels written hold the clear value times 255: 0.25 gives 63.75, stored as 64, and 0.75
  // gives 191.25, stored as 191. Channels masked off keep 10, 20, 30 or 40, and a masked depth
  // keeps 0.25.
  const Case cases[] = {
      {"all writes off", false, false, false, {0.25, 0.5, 0.75, 1.0}, 0.5f, kOldColour, kOldDepth},
      {"depth only", false, false, true, {0.25, 0.5, 0.75, 1.0}, 0.5f, kOldColour, 0.5f},
      {"colour only", true, false, false, {0.25, 0.5, 0.75, 1.0}, 0.5f, {64, 128, 191, 40}, kOldDepth},
      {"alpha only", false, true, false, {0.25, 0.5, 0.75, 1.0}, 0.5f, {10, 20, 30, 255}, kOldDepth},
      {"everything", true, true, true, {1.0, 0.0, 0.5, 0.0}, 1.0f, {255, 0, 128, 0}, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_pipeline = gx_create_efb_clear_pipeline(config_of(c.colour, c.alpha, c.depth), targets());
    ASSERT_TRUE(g_pipeline);
    run_pass(target_, true, nullptr);
    const ClearDrawData draw{.pipeline = 1, .colour = c.clear, .depth = c.clear_depth};
    run_pass(target_, false, &draw);
    const std::vector<uint8_t> colours = gx_gpu::copy_texels(target_.colour, kWidth, kHeight, 4);
    ASSERT_EQ(colours.size(), size_t{kWidth} * kHeight * 4);
    // One step of tolerance covers rounding, as 0.5 gives 127.5 and may be stored as 127 or 128.
    for (size_t i = 0; i < colours.size(); ++i) ASSERT_NEAR(colours[i], c.expected[i % 4], 1) << i;
    for (const float d : depths(target_)) ASSERT_FLOAT_EQ(d, c.expected_depth);
  }
}

TEST_F(EfbClear, APipelineNotBuiltYetSkipsTheClear) {
  run_pass(target_, true, nullptr);
  // White lies far from the old colour in each channel, so a clear that was drawn after all could
  // not pass within the tolerance.
  const ClearDrawData draw{.pipeline = 1, .colour = {1.0, 1.0, 1.0, 1.0}, .depth = 0.0f};
  run_pass(target_, false, &draw);  // id 1 is not built
  const std::vector<uint8_t> colours = gx_gpu::copy_texels(target_.colour, kWidth, kHeight, 4);
  for (size_t i = 0; i < colours.size(); ++i) ASSERT_NEAR(colours[i], kOldColour[i % 4], 1) << i;
}

TEST_F(EfbClear, BuildsEveryMaskForOneAndFourSamples) {
  for (const uint32_t samples : {1u, 4u}) {
    // The bits of the mask are colour, alpha and depth, so 5 writes colour and depth. Four-sample
    // pipelines are built but not drawn with, as the targets here have one sample; errors in
    // building them are counted in TearDown.
    for (uint32_t mask = 0; mask < 8; ++mask) {
      EXPECT_TRUE(gx_create_efb_clear_pipeline(config_of(mask & 1, mask & 2, mask & 4, samples), targets()))
          << samples << " " << mask;
    }
  }
}

// This test needs no device and so does not use the fixture, which would skip it where there is no
// software GPU. It has to remove what it installs itself.
TEST(EfbClearInstall, FillsTheCacheBuilderAndTheClearExecutor) {
  using vantor::gfx::ShaderType;
  gx_efb_clear_install();
  EXPECT_NE(vantor::gfx::pipeline_creator(ShaderType::Clear), nullptr);
  EXPECT_NE(vantor::gfx::frame_hooks().execute_draw[size_t(ShaderType::Clear)], nullptr);
  const vantor::gfx::PipelineValidFn valid = vantor::gfx::pipeline_validator(ShaderType::Clear);
  ASSERT_NE(valid, nullptr);
  struct Row {
    const char* name;
    size_t offset;
    uint8_t byte;
    bool accepted;
  };
  // Each row replaces one byte of a valid configuration. Offset 0 is the version, where 2 is the
  // current value, offset 4 the sample count and offset 8 the first of three one-byte flags.
  // Offset 11 is the byte after the flags, which must be zero because rows are told apart by their
  // bytes.
  const Row rows[] = {
      {"as recorded", 0, 2, true},  {"version 1", 0, 1, false},     {"three samples", 4, 3, false},
      {"four samples", 4, 4, true}, {"colour flag 2", 8, 2, false}, {"zero byte set", 11, 1, false},
  };
  for (const Row& row : rows) {
    uint8_t bytes[sizeof(PipelineConfig)];
    // Built afresh for each row, so that a change made for one row does not carry into the next.
    const PipelineConfig config = config_of(true, false, false);
    std::memcpy(bytes, &config, sizeof bytes);
    bytes[row.offset] = row.byte;
    EXPECT_EQ(valid(bytes), row.accepted) << row.name;
  }
  vantor::gfx::set_pipeline_creator(ShaderType::Clear, nullptr, nullptr);
  vantor::gfx::frame_hooks().execute_draw[size_t(ShaderType::Clear)] = nullptr;
}

}  // namespace
