// Texture layouts: one per mask however many threads ask at once, the
// bindings a generated module declares for that mask, and mask 0 as map 0.
#include "gxcore/pipeline/layouts.h"

#include "tests/support/gpu_fixture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vantor::gfx::gxcore {
namespace {

// Eight threads ask for the same mask at once. Whoever comes first, they all have to receive the
// same handle and leave one cached layout behind.
TEST(GxCoreLayouts, OneLayoutPerMaskAcrossThreads) {
  gxcore_test::Gpu& g = gxcore_test::gpu();
  ASSERT_TRUE(g.device) << "no WebGPU device";
  // The cache outlives a single test, so it is emptied before its size is checked.
  reset_gxcore_layouts();
  std::vector<WGPUBindGroupLayout> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes only its own slot, which needs no lock; the slots are read after the
    // joins.
    threads.emplace_back([&, i] { seen[i] = gxcore_texture_layout(g.device, 0b101).Get(); });
  }
  for (auto& t : threads) t.join();
  for (const auto layout : seen) EXPECT_EQ(layout, seen[0]);
  EXPECT_EQ(gxcore_texture_layout_count(), 1u);
  // Mask 0 is treated as mask 1, so these two calls add one layout between them and the count goes
  // from 1 to 2.
  EXPECT_EQ(gxcore_texture_layout(g.device, 0).Get(), gxcore_texture_layout(g.device, 1).Get());
  EXPECT_EQ(gxcore_texture_layout_count(), 2u);
  reset_gxcore_layouts();
  EXPECT_EQ(gxcore_texture_layout_count(), 0u);
}

TEST(GxCoreLayouts, SparseBindingsMatchTheModule) {
  gxcore_test::Gpu& g = gxcore_test::gpu();
  ASSERT_TRUE(g.device) << "no WebGPU device";
  const int errors = gxcore_test::g_device_errors.load();
  // Maps 1 and 6: bindings 2, 3 and 12, 13.
  const std::string code =
      "@group(0) @binding(2) var tex1: texture_2d<f32>;\n"
      "@group(0) @binding(3) var samp1: sampler;\n"
      "@group(0) @binding(12) var tex6: texture_2d<f32>;\n"
      "@group(0) @binding(13) var samp6: sampler;\n"
      "@vertex fn vs_main() -> @builtin(position) vec4f { return vec4f(0.0, 0.0, 0.0, 1.0); }\n"
      "@fragment fn fs_main() -> @location(0) vec4f {\n"
      "  return textureSample(tex1, samp1, vec2f(0.5)) + textureSample(tex6, samp6, vec2f(0.5));\n}\n";
  const wgpu::ShaderModule module = gxcore_test::make_module(code);
  // Map m sits at bindings 2m and 2m + 1. A layout that packed the two maps together would offer
  // bindings 0 to 3, and the module would not fit it.
  wgpu::BindGroupLayout layout = gxcore_texture_layout(g.device, (1 << 1) | (1 << 6));
  wgpu::PipelineLayoutDescriptor layout_desc{.bindGroupLayoutCount = 1, .bindGroupLayouts = &layout};
  wgpu::PipelineLayout pipeline_layout = g.device.CreatePipelineLayout(&layout_desc);
  wgpu::ColorTargetState colour{.format = wgpu::TextureFormat::RGBA8Unorm};
  wgpu::FragmentState fragment{
      .module = module, .entryPoint = "fs_main", .targetCount = 1, .targets = &colour};
  wgpu::RenderPipelineDescriptor desc{.layout = pipeline_layout};
  desc.vertex.module = module;
  desc.vertex.entryPoint = "vs_main";
  desc.fragment = &fragment;
  EXPECT_TRUE(g.device.CreateRenderPipeline(&desc));
  // WebGPU hands back a non-null object even when validation fails, so the handle alone proves
  // little. The unchanged error count shows that the layout really matches.
  EXPECT_EQ(gxcore_test::g_device_errors.load(), errors);
  reset_gxcore_layouts();
}

}  // namespace
}  // namespace vantor::gfx::gxcore
