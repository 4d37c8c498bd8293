// The fragment stage's output forms: the second blend source only on devices
// with dual-source blending (its extension line and blend_src indices), the
// constant destination alpha in the single output elsewhere, the 6-bit
// quantisation and the shader-written depth; each form builds a pipeline on
// the software GPU and the blend reads the expected pixel.
#include "gxcore/shaders/fragment_output.h"

#include "gxcore/pipeline/pipeline_state.h"
#include "tests/support/gpu_fixture.h"

#include <gtest/gtest.h>

#include <array>

namespace vantor::gfx::gxcore {
namespace {

// Wraps the generated pieces in just enough WGSL to compile. The enable line goes first because
// WGSL accepts directives only ahead of all declarations.
std::string module_for(const ShaderConfig& config, bool dual) {
  std::string s = gxcore_module_enables(config, dual);
  // The names the generated text refers to are declared here. psc is a private variable rather
  // than a uniform block, so the pipeline needs no bind groups. Vertex ids 0, 1 and 2 give the
  // corners (-1, 1), (3, 1) and (-1, -3), a triangle that covers the whole target at depth 0.5.
  s += "struct Psc { alpha_ref: vec4i };\n"
       "var<private> psc: Psc;\n"
       "var<private> prev: vec4i;\n"
       "struct VertexOut { @builtin(position) pos: vec4f };\n"
       "@vertex fn vs_main(@builtin(vertex_index) id: u32) -> VertexOut {\n"
       "  let x = f32((id << 1u) & 2u);\n  let y = f32(id & 2u);\n"
       "  return VertexOut(vec4f(x * 2.0 - 1.0, 1.0 - y * 2.0, 0.5, 1.0));\n}\n";
  s += gxcore_fragment_output_struct(config, dual);
  // The header ends with the opening brace of fs_main, and the lone brace appended at the end
  // closes it.
  s += "@fragment\n" + gxcore_fragment_header(config, dual, "in");
  // These values must be set before the output text that reads them. The w of alpha_ref is the
  // constant alpha 200, prev is the shaded colour with its own alpha 77, and zCoord is 2^22, a
  // quarter of the 24-bit range.
  s += "  psc.alpha_ref = vec4i(0, 0, 0, 200);\n  prev = vec4i(100, 50, 25, 77);\n  var zCoord = 4194304;\n";
  s += gxcore_fragment_output_text(config, dual);
  s += "}\n";
  return s;
}

// Draws one 4x4 target with the configuration's blend state over black and
// reads the first pixel; empty when the pipeline could not be made.
std::vector<uint8_t> draw(gxcore_test::Gpu& g, const PipelineConfig& config) {
  // Taken before anything is created, so the comparison at the end covers the module, the pipeline
  // and the draw.
  const int errors = gxcore_test::g_device_errors.load();
  // The module and the blend state below are given the same dual-source flag. A blend factor that
  // reads the second source is valid only if the shader writes one.
  const std::string code = module_for(config.shader, g.dual_source);
  // The device is passed explicitly because the two tests use different ones, and WebGPU objects
  // cannot be shared between devices.
  const wgpu::ShaderModule module = gxcore_test::make_module(code, g.device);
  const auto blend = gxcore_blend_state(config, g.dual_source);
  // The pointer refers into the local optional, which has to live until the pipeline is created. A
  // null pointer turns blending off.
  wgpu::ColorTargetState colour{.format = wgpu::TextureFormat::RGBA8Unorm,
                                .blend = blend ? &*blend : nullptr};
  wgpu::FragmentState fragment{
      .module = module, .entryPoint = "fs_main", .targetCount = 1, .targets = &colour};
  // A shader that writes depth needs a depth attachment in its pipeline, so every form gets one.
  // Comparing with Always keeps the depth value from rejecting the pixel under test.
  wgpu::DepthStencilState depth{.format = wgpu::TextureFormat::Depth32Float,
                                .depthWriteEnabled = wgpu::OptionalBool::True,
                                .depthCompare = wgpu::CompareFunction::Always};
  wgpu::RenderPipelineDescriptor desc{};
  desc.vertex.module = module;
  desc.vertex.entryPoint = "vs_main";
  desc.fragment = &fragment;
  desc.depthStencil = &depth;
  wgpu::RenderPipeline pipeline = g.device.CreateRenderPipeline(&desc);

  const wgpu::Extent3D size{4, 4, 1};
  wgpu::TextureDescriptor tex_desc{
      .usage = wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::CopySrc,
      .size = size,
      .format = wgpu::TextureFormat::RGBA8Unorm};
  wgpu::Texture target = g.device.CreateTexture(&tex_desc);
  wgpu::TextureDescriptor depth_desc{.usage = wgpu::TextureUsage::RenderAttachment,
                                     .size = size,
                                     .format = wgpu::TextureFormat::Depth32Float};
  wgpu::Texture depth_target = g.device.CreateTexture(&depth_desc);
  // Four rows at the 256-byte row pitch that texture-to-buffer copies require.
  wgpu::BufferDescriptor rb_desc{.usage = wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::MapRead,
                                 .size = 256 * 4};
  wgpu::Buffer readback = g.device.CreateBuffer(&rb_desc);
  wgpu::CommandEncoder encoder = g.device.CreateCommandEncoder();
  wgpu::RenderPassColorAttachment attachment{
      .view = target.CreateView(), .loadOp = wgpu::LoadOp::Clear, .storeOp = wgpu::StoreOp::Store};
  wgpu::RenderPassDepthStencilAttachment depth_attachment{.view = depth_target.CreateView(),
                                                          .depthLoadOp = wgpu::LoadOp::Clear,
                                                          .depthStoreOp = wgpu::StoreOp::Store,
                                                          .depthClearValue = 0.0f};
  wgpu::RenderPassDescriptor pass_desc{.colorAttachmentCount = 1,
                                       .colorAttachments = &attachment,
                                       .depthStencilAttachment = &depth_attachment};
  wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&pass_desc);
  pass.SetPipeline(pipeline);
  pass.Draw(3);
  pass.End();
  wgpu::TexelCopyTextureInfo from{.texture = target};
  wgpu::TexelCopyBufferInfo to{.layout = {.bytesPerRow = 256, .rowsPerImage = 4}, .buffer = readback};
  encoder.CopyTextureToBuffer(&from, &to, &size);
  wgpu::CommandBuffer commands = encoder.Finish();
  g.device.GetQueue().Submit(1, &commands);
  // The mapping completes through the instance that owns the device, so the matching one is handed
  // over.
  std::vector<uint8_t> bytes = gxcore_test::read_buffer(readback, rb_desc.size, g.instance);
  // On a mismatch the full WGSL text is printed, since the fault may lie in any of the joined
  // pieces.
  EXPECT_EQ(gxcore_test::g_device_errors.load(), errors) << code;
  if (bytes.size() < 4) return {};
  bytes.resize(4);
  return bytes;
}

// Blending is on with a destination factor of zero, so the pixel is just the source times its
// factor. For blend_src, 1 means one and 4 means source alpha.
PipelineConfig config_of(uint8_t dst_alpha, uint8_t out_6bit, uint8_t writes_depth, uint8_t blend_src) {
  ShaderConfig s = shader_config_template();
  s.dst_alpha = dst_alpha;
  s.out_6bit = out_6bit;
  s.writes_depth = writes_depth;
  s.blend_enable = 1;
  s.blend_src = blend_src;
  s.blend_dst = 0;
  return make_pipeline_config(s, 1);
}

// Checks the generated text alone, without a device, so the dual-source forms are covered even
// where the adapter lacks the feature.
TEST(GxCoreFragmentOutput, TextsByDeviceFeature) {
  ShaderConfig s = shader_config_template();
  s.dst_alpha = 1;
  EXPECT_EQ(gxcore_module_enables(s, true), "enable dual_source_blending;\n");
  EXPECT_EQ(gxcore_module_enables(s, false), "");
  EXPECT_NE(gxcore_fragment_output_struct(s, true).find("@location(0) @blend_src(1) blend_src: vec4f,"),
            std::string::npos);
  // With neither a second source nor a depth to return, no struct is needed and fs_main returns a
  // bare vec4f.
  EXPECT_EQ(gxcore_fragment_output_struct(s, false), "");
  EXPECT_EQ(gxcore_fragment_header(s, false, "in"), "fn fs_main(in: VertexOut) -> @location(0) vec4f {\n");
  EXPECT_EQ(gxcore_fragment_header(s, true, "in_v"), "fn fs_main(in_v: VertexOut) -> FragOut {\n");
  s.writes_depth = 1;
  // Writing depth calls for the struct even without a second source. The constructor takes its
  // values by position, so their order has to follow the struct's members.
  EXPECT_NE(gxcore_fragment_output_text(s, false).find("return FragOut(out_color, out_depth);"),
            std::string::npos);
  EXPECT_NE(gxcore_fragment_output_text(s, true).find("return FragOut(out_color, out_blend, out_depth);"),
            std::string::npos);
}

// Rows: what the blend makes of prev (100, 50, 25, 77) with the constant
// alpha 200, for a source factor of one or of source alpha.
TEST(GxCoreFragmentOutput, PixelsWithoutDualSource) {
  gxcore_test::Gpu& g = gxcore_test::gpu();
  ASSERT_TRUE(g.device) << "no WebGPU device";
  // The 6-bit rows drop two bits and expand again: 100 >> 2 = 25 and 25 * 255 / 63 = 101, while
  // the alpha 200 becomes 50 and then 202. With a single output the constant alpha is also the
  // blend weight: 100 * 200 / 255 = 78, and the alpha itself becomes 200 * 200 / 255 = 157.
  const struct {
    const char* what;
    PipelineConfig config;
    std::array<int, 4> pixel;
  } rows[] = {
      {"plain", config_of(0, 0, 0, 1), {100, 50, 25, 77}},
      {"6-bit", config_of(0, 1, 0, 1), {101, 49, 24, 77}},
      {"constant alpha in the single output", config_of(1, 0, 0, 1), {100, 50, 25, 200}},
      {"constant alpha weights the source", config_of(1, 0, 0, 4), {78, 39, 20, 157}},
      {"6-bit constant alpha", config_of(1, 1, 0, 1), {101, 49, 24, 202}},
      {"shader depth", config_of(0, 0, 1, 1), {100, 50, 25, 77}},
  };
  for (const auto& row : rows) {
    const std::vector<uint8_t> p = draw(g, row.config);
    ASSERT_EQ(p.size(), 4u) << row.what;
    // One step of tolerance allows for rounding in the blend and in the conversion to 8 bits.
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(p[c], row.pixel[c], 1) << row.what << " channel " << c;
  }
}

TEST(GxCoreFragmentOutput, PixelsWithDualSource) {
  gxcore_test::Gpu& g = gxcore_test::dual_source_gpu();
  ASSERT_TRUE(g.device) << "no WebGPU device";
  // A missing feature skips the test, while a missing device has already failed it above.
  if (!g.dual_source) GTEST_SKIP() << "the adapter has no dual-source blending";
  // The source alpha factor reads the shader's own alpha (77) from the second
  // source while the written alpha is the constant 200.
  const struct {
    const char* what;
    PipelineConfig config;
    std::array<int, 4> pixel;
  } rows[] = {
      {"second source weights", config_of(1, 0, 0, 4), {30, 15, 8, 60}},
      {"one keeps the first source", config_of(1, 0, 0, 1), {100, 50, 25, 200}},
      {"with shader depth", config_of(1, 0, 1, 4), {30, 15, 8, 60}},
  };
  for (const auto& row : rows) {
    const std::vector<uint8_t> p = draw(g, row.config);
    ASSERT_EQ(p.size(), 4u) << row.what;
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(p[c], row.pixel[c], 1) << row.what << " channel " << c;
  }
}

}  // namespace
}  // namespace vantor::gfx::gxcore
