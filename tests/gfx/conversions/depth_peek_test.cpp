// The depth peek on the software GPU with an injected clock: the values read
// back, the 1/30 s throttle and its forced bypass, the three slots, the
// mapping of the EFB into the source.
#include "gfx/conversions/depth_peek.h"

#include "tests/gfx/conversions/copy_gpu.h"

#include <gtest/gtest.h>

#include "gx_runtime/vi_state.h"

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using namespace vantor::gfx;
using copy_gpu::gpu;

uint64_t g_now = 0;                         // the injected clock, ns
std::pair<uint32_t, uint32_t> g_efb{8, 8};  // the injected EFB size

class DepthPeek : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gpu().device) GTEST_SKIP() << "no software GPU";
    DepthPeekEnvironment& env = depth_peek_environment();
    env.now_ns = [] { return g_now; };
    env.size_override = [] { return std::pair<uint32_t, uint32_t>{0, 0}; };
    env.efb_size = [] { return g_efb; };
    env.on_render_worker = [] { return true; };
    g_now = 1'000'000'000;
    g_efb = {8, 8};
    depth_peek_initialize(gpu().device, true);
  }
  void TearDown() override {
    depth_peek_shutdown();
    depth_peek_environment() = {};
  }

  static bool encode(const SharedTexture& depth, uint32_t samples = 1) {
    wgpu::CommandEncoder encoder = gpu().device.CreateCommandEncoder();
    const bool encoded = depth_peek_encode(encoder, depth->view, depth->width, depth->height, samples);
    copy_gpu::submit(encoder);
    return encoded;
  }

  // Maps the encoded slots and waits for their callbacks.
  static void map_and_wait() {
    depth_peek_start_map();
    for (int i = 0; i < 2000; ++i) {
      gpu().instance.ProcessEvents();
      bool busy = false;
      for (uint32_t s = 0; s < kDepthPeekSlots; ++s) busy |= depth_peek_slot_state(s) != 0;
      if (!busy) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "map callbacks did not run";
  }
};

TEST_F(DepthPeek, ValuesReadBack) {
  struct Case {
    float depth;
    uint32_t z;
  };
  for (const Case& c : {Case{1.0f, 0}, Case{0.0f, 0xFFFFFF}, Case{0.5f, 8388608}}) {
    depth_peek_invalidate();
    ASSERT_TRUE(encode(copy_gpu::depth(8, 8, c.depth)));
    map_and_wait();
    const DepthPeekResult result = depth_peek_result();
    ASSERT_TRUE(result.ready);
    EXPECT_EQ(result.width, 8u);
    ASSERT_EQ(result.values.size(), 64u);
    EXPECT_EQ(result.values[0], c.z) << c.depth;
    EXPECT_EQ(result.values[63], c.z) << c.depth;
  }
  EXPECT_EQ(gxcore_test::g_device_errors.load(), 0);
}

TEST_F(DepthPeek, OneUnforcedPeekPerThirtiethOfASecond) {
  const SharedTexture depth = copy_gpu::depth(8, 8, 0.5f);
  EXPECT_FALSE(encode(depth));  // nothing requested
  depth_peek_request();
  EXPECT_TRUE(encode(depth));
  g_now += 20'000'000;
  depth_peek_request();
  EXPECT_FALSE(encode(depth));  // 20 ms later: not yet
  depth_peek_invalidate();
  EXPECT_TRUE(encode(depth));  // forced: at once
  depth_peek_request();
  g_now += kDepthPeekIntervalNs - 1;
  EXPECT_FALSE(encode(depth));
  g_now += 1;
  EXPECT_TRUE(encode(depth));
  map_and_wait();
}

TEST_F(DepthPeek, AFourthPeekWaitsForAFreeSlot) {
  const SharedTexture depth = copy_gpu::depth(8, 8, 0.5f);
  for (int i = 0; i < 3; ++i) {
    depth_peek_invalidate();
    EXPECT_TRUE(encode(depth)) << i;
  }
  for (uint32_t s = 0; s < kDepthPeekSlots; ++s) EXPECT_EQ(depth_peek_slot_state(s), 1);
  depth_peek_invalidate();
  EXPECT_FALSE(encode(depth));
  map_and_wait();
  depth_peek_invalidate();
  EXPECT_TRUE(encode(depth));
  map_and_wait();
  // A size change makes new buffers for its slot and reads the new size.
  g_efb = {16, 4};
  depth_peek_invalidate();
  EXPECT_TRUE(encode(copy_gpu::depth(16, 4, 0.5f)));
  map_and_wait();
  EXPECT_EQ(depth_peek_result().width, 16u);
  EXPECT_EQ(depth_peek_result().values.size(), 64u);
}

TEST_F(DepthPeek, MultisampledTargetIsSkipped) {
  depth_peek_invalidate();
  EXPECT_FALSE(encode(copy_gpu::depth(8, 8, 0.5f), 4));
  EXPECT_FALSE(depth_peek_result().ready);
}

// A 1280 x 720 depth target whose every pixel holds a depth of its own:
// (x + 1280 y + 0.5) / 2^20, exact in 32-bit floats.
SharedTexture gradient() {
  constexpr uint32_t kWidth = 1280, kHeight = 720;
  const SharedTexture t =
      copy_gpu::texture(kWidth, kHeight, wgpu::TextureFormat::Depth32Float,
                        wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::TextureBinding);
  const wgpu::ShaderModule module = gxcore_test::make_module(R"(
@vertex fn vs_main(@builtin(vertex_index) i: u32) -> @builtin(position) vec4f {
  var p = array<vec2f, 3>(vec2f(-1.0, 1.0), vec2f(-1.0, -3.0), vec2f(3.0, 1.0));
  return vec4f(p[i], 0.0, 1.0);
}
@fragment fn fs_main(@builtin(position) p: vec4f) -> @builtin(frag_depth) f32 {
  return (floor(p.x) + 1280.0 * floor(p.y) + 0.5) / 1048576.0;
}
)");
  wgpu::DepthStencilState depth{};
  depth.format = wgpu::TextureFormat::Depth32Float;
  depth.depthWriteEnabled = wgpu::OptionalBool::True;
  depth.depthCompare = wgpu::CompareFunction::Always;
  wgpu::FragmentState fragment{};
  fragment.module = module;
  fragment.entryPoint = "fs_main";
  wgpu::RenderPipelineDescriptor desc{};
  desc.vertex.module = module;
  desc.vertex.entryPoint = "vs_main";
  desc.depthStencil = &depth;
  desc.fragment = &fragment;
  const wgpu::RenderPipeline pipeline = gpu().device.CreateRenderPipeline(&desc);
  wgpu::RenderPassDepthStencilAttachment attachment{};
  attachment.view = t->view;
  attachment.depthLoadOp = wgpu::LoadOp::Clear;
  attachment.depthStoreOp = wgpu::StoreOp::Store;
  attachment.depthClearValue = 1.0f;
  const wgpu::RenderPassDescriptor pass_desc{.depthStencilAttachment = &attachment};
  const wgpu::CommandEncoder encoder = gpu().device.CreateCommandEncoder();
  const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&pass_desc);
  pass.SetPipeline(pipeline);
  pass.Draw(3);
  pass.End();
  copy_gpu::submit(encoder);
  return t;
}

// The 24-bit Z the peek makes of the gradient's pixel (x, y).
uint32_t gradient_z(uint32_t x, uint32_t y) {
  const float d = (float(x) + 1280.0f * float(y) + 0.5f) / 1048576.0f;
  return static_cast<uint32_t>(std::floor((1.0f - d) * 16777215.0f + 0.5f));
}

TEST_F(DepthPeek, TheResultIsTheEfbStretchedOverTheSource) {
  struct Corner {
    uint32_t x, y;                // destination texel
    uint32_t source_x, source_y;  // the source pixel it reads
  };
  struct Case {
    const char* name;
    bool from_vi;  // the VI's render mode, else the default 640 x 480
    uint32_t efb_height;
    std::vector<Corner> corners;
  };
  // Each axis by its own factor, as the renderer draws the EFB over its
  // target: texel (x, y) reads (floor((x + 0.5) 1280 / 640), floor((y + 0.5)
  // 720 / 480)); with 528 lines the second factor is 720 / 528.
  const Case cases[] = {
      {"640 x 480", false, 480, {{0, 0, 1, 0}, {639, 0, 1279, 0}, {0, 479, 1, 719}, {639, 479, 1279, 719}}},
      {"the VI's 640 x 528", true, 528, {{0, 0, 1, 0}, {639, 527, 1279, 719}, {320, 264, 641, 360}}},
  };
  const SharedTexture depth = gradient();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DepthPeekEnvironment& env = depth_peek_environment();
    env.efb_size = nullptr;  // the VI's EFB size
    vantor::gfx::RenderMode mode{};
    mode.fb_width = 640;
    mode.efb_height = static_cast<uint16_t>(c.efb_height);
    vantor::gfx::vi_configure(c.from_vi ? &mode : nullptr);
    depth_peek_invalidate();
    ASSERT_TRUE(encode(depth));
    map_and_wait();
    vantor::gfx::vi_configure(nullptr);
    const DepthPeekResult result = depth_peek_result();
    ASSERT_TRUE(result.ready);
    ASSERT_EQ(result.width, 640u);
    ASSERT_EQ(result.height, c.efb_height);
    ASSERT_EQ(result.values.size(), size_t{640} * c.efb_height);
    for (const Corner& corner : c.corners) {
      const uint32_t z = result.values[size_t{corner.y} * 640 + corner.x];
      EXPECT_NEAR(double(z), double(gradient_z(corner.source_x, corner.source_y)), 1.0)
          << corner.x << "," << corner.y;
    }
  }
  EXPECT_EQ(gxcore_test::g_device_errors.load(), 0);
}

TEST(DepthPeekParams, StretchesTheEfbOverTheSource) {
  const DepthPeekParams same = depth_peek_params(640, 480, 640, 480, 640, 480);
  EXPECT_FLOAT_EQ(same.scale[0], 1.0f);
  EXPECT_FLOAT_EQ(same.offset[0], 0.0f);
  // The destination is the EFB, here 640 x 480 over a 1280 x 720 source (a
  // 16:9 window): each axis by its own factor, as the viewports are scaled.
  const DepthPeekParams wide = depth_peek_params(640, 480, 1280, 720, 640, 480);
  EXPECT_EQ(wide.dst_size[0], 640u);
  EXPECT_EQ(wide.src_size[0], 1280u);
  EXPECT_FLOAT_EQ(wide.scale[0], 2.0f);
  EXPECT_FLOAT_EQ(wide.scale[1], 1.5f);
  EXPECT_FLOAT_EQ(wide.offset[0], 0.0f);
  EXPECT_FLOAT_EQ(wide.offset[1], 0.0f);
  const DepthPeekParams none = depth_peek_params(4, 4, 8, 8, 0, 0);
  EXPECT_FLOAT_EQ(none.scale[0], 1.0f);
}

}  // namespace
