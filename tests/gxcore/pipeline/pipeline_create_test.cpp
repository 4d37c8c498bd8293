// GXCore pipelines on the software GPU: the layout masks, the group counts a
// configuration asks for, and a textured draw executed through the vertex
// uniform group and a texture group, read back; the skip log of draws whose
// pipeline is not built.
#include "gxcore/pipeline/pipeline_create.h"
#include "gxcore/pipeline/draw_execute.h"

#include "gfx/frame/hooks.h"
#include "tests/support/gpu_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace vantor::gfx::gxcore {
namespace {

// full_tev matters to both uses of this shader: it decides whether the stages are consulted for
// the texture mask, and whether the texture group is number 2 or 3.
ShaderConfig textured_shader(bool full_tev) {
  ShaderConfig s = shader_config_template();
  s.textured = 1;
  s.full_tev = full_tev;
  s.color_write = 1;
  s.alpha_write = 1;
  return s;
}

// The mask has a bit for each sampled map, with two exceptions: a single map gives bit 0 whatever
// its number, and without full TEV the mask is 1.
TEST(GxCorePipelineCreate, LayoutTextureMask) {
  ShaderConfig s = textured_shader(true);
  s.num_tev_stages = 1;
  s.stages[0].tex_enabled = 1;
  s.stages[0].texmap = 5;
  EXPECT_EQ(gxcore_layout_texture_mask(s), 1);  // one map sampled: bound at 0 and 1
  s.num_tev_stages = 2;
  s.stages[0].texmap = 0;
  s.stages[1].tex_enabled = 1;
  s.stages[1].texmap = 3;
  // With two different maps the real numbers count: 1 << 0 and 1 << 3 give 0b1001.
  EXPECT_EQ(gxcore_layout_texture_mask(s), 0b1001);
  // Both stages still name maps 0 and 3, but they are not consulted once full TEV is off.
  s.full_tev = 0;
  EXPECT_EQ(gxcore_layout_texture_mask(s), 1);
}

// Group 1 holds the two uniform blocks and group 2 the texture with its sampler. In 16-byte rows
// the blocks need 43 * 16 = 688 and 168 * 16 = 2688 bytes, which the buffer ranges of the draw
// have to cover.
constexpr const char* kModule = R"(
struct VertexIn {
  @location(0) rawpos: vec3f,
  @location(2) rawcolor0: vec4f,
  @location(4) rawtex0: vec2f,
};
struct VertexShaderConstants { rows: array<vec4f, 43> };
struct VertexSharedConstants { rows: array<vec4f, 168> };
@group(1) @binding(0) var<uniform> vsc: VertexShaderConstants;
@group(1) @binding(1) var<uniform> vxf: VertexSharedConstants;
@group(2) @binding(0) var tex0: texture_2d<f32>;
@group(2) @binding(1) var samp0: sampler;
struct VertexOut {
  @builtin(position) pos: vec4f,
  @location(0) colour: vec4f,
  @location(1) uv: vec2f,
};
@vertex fn vs_main(v: VertexIn) -> VertexOut {
  var o: VertexOut;
  o.pos = vec4f(v.rawpos * vsc.rows[0].x, 1.0) + vxf.rows[0];
  o.colour = v.rawcolor0;
  o.uv = v.rawtex0;
  return o;
}
@fragment fn fs_main(i: VertexOut) -> @location(0) vec4f {
  return textureSample(tex0, samp0, i.uv) * i.colour;
}
)";

// WriteBuffer takes sizes in multiples of 4, so the size is rounded up. The rounded number of
// bytes is also read from the source, which must therefore be that long.
wgpu::Buffer buffer_with(const wgpu::Device& device, wgpu::BufferUsage usage, const void* bytes,
                         uint64_t size) {
  wgpu::BufferDescriptor desc{.usage = usage | wgpu::BufferUsage::CopyDst, .size = (size + 3) & ~3ull};
  wgpu::Buffer buffer = device.CreateBuffer(&desc);
  device.GetQueue().WriteBuffer(buffer, 0, bytes, (size + 3) & ~3ull);
  return buffer;
}

// These are globals because the lookup lambdas below have no captures and must still reach them.
std::map<uint64_t, wgpu::RenderPipeline> g_pipelines;
wgpu::BindGroup g_texture_group;

// Runs the whole path: the pipeline is found by id, the uniforms and the texture group are bound,
// one triangle is drawn, and the target is read back.
TEST(GxCorePipelineCreate, TexturedDrawReadsBack) {
  gxcore_test::Gpu& g = gxcore_test::gpu();
  ASSERT_TRUE(g.device) << "no WebGPU device";
  const int errors = gxcore_test::g_device_errors.load();
  wgpu::BindGroupLayoutDescriptor empty_desc{};
  PipelineTargets targets;
  targets.device = g.device;
  targets.static_layout = g.device.CreateBindGroupLayout(&empty_desc);
  targets.colour_format = wgpu::TextureFormat::RGBA8Unorm;
  const PipelineConfig config = make_pipeline_config(textured_shader(false), 1);
  const wgpu::RenderPipeline pipeline = gxcore_create_pipeline(config, targets, kModule);
  ASSERT_TRUE(pipeline);

  // A 1 x 1 red texture, a white triangle over the whole 4 x 4 target.
  wgpu::TextureDescriptor tex_desc{.usage = wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::CopyDst,
                                   .size = {1, 1, 1},
                                   .format = wgpu::TextureFormat::RGBA8Unorm};
  wgpu::Texture texture = g.device.CreateTexture(&tex_desc);
  const uint8_t red[4] = {255, 0, 0, 255};
  wgpu::TexelCopyTextureInfo dst{.texture = texture};
  // Only one row is uploaded, and the last row need not be padded to bytesPerRow, so 4 bytes of
  // data are enough.
  wgpu::TexelCopyBufferLayout layout{.bytesPerRow = 256, .rowsPerImage = 1};
  wgpu::Extent3D one{1, 1, 1};
  g.device.GetQueue().WriteTexture(&dst, red, 4, &layout, &one);
  wgpu::SamplerDescriptor sampler_desc{};
  wgpu::BindGroupEntry entries[2] = {};
  entries[0].binding = 0;
  entries[0].textureView = texture.CreateView();
  entries[1].binding = 1;
  entries[1].sampler = g.device.CreateSampler(&sampler_desc);
  // The layout is taken from the pipeline itself, so the group fits whatever texture layout the
  // pipeline was built with.
  wgpu::BindGroupDescriptor group_desc{
      .layout = pipeline.GetBindGroupLayout(2), .entryCount = 2, .entries = entries};
  g_texture_group = g.device.CreateBindGroup(&group_desc);

  // Each vertex is 39 floats, with the position from float 0 and the first colour at floats 4 to
  // 7. The rest stays 0, including the texture coordinate, which is enough for a texture of one
  // texel.
  float vertices[3][39] = {};
  // The slanted edge from (3, -1) to (-1, 3) passes through (1, 1), so one triangle covers the
  // whole clip square.
  const float positions[3][2] = {{-1, -1}, {3, -1}, {-1, 3}};
  for (int v = 0; v < 3; ++v) {
    vertices[v][0] = positions[v][0];
    vertices[v][1] = positions[v][1];
    for (int c = 4; c < 8; ++c) vertices[v][c] = 1.0f;  // rawcolor0
  }
  // Three indices would be 6 bytes; the fourth pads the array to 8 so that the rounded upload
  // stays inside it. The draw uses only the first three.
  const uint16_t indices[4] = {0, 1, 2, 0};
  std::vector<uint8_t> uniforms(4096, 0);
  const float scale = 1.0f;
  // The vertex shader multiplies the position by this value, so leaving it 0 would collapse the
  // triangle to a point.
  std::memcpy(uniforms.data(), &scale, 4);  // vsc.rows[0].x at offset 0; vxf at 256 stays 0

  DrawBuffers buffers;
  buffers.device = g.device;
  buffers.vertices = buffer_with(g.device, wgpu::BufferUsage::Vertex, vertices, sizeof vertices);
  buffers.indices = buffer_with(g.device, wgpu::BufferUsage::Index, indices, sizeof indices);
  buffers.uniforms = buffer_with(g.device, wgpu::BufferUsage::Uniform, uniforms.data(), uniforms.size());
  // An unknown id gives an empty group, which is how the draw below learns that its textures are
  // gone.
  buffers.lookup_group = [](uint64_t id) { return id == 77 ? g_texture_group : wgpu::BindGroup{}; };

  const uint64_t id = 0x6C0DE0001;
  g_pipelines[id] = pipeline;
  frame_hooks().find_pipeline = [](uint64_t want, wgpu::RenderPipeline* out) {
    auto it = g_pipelines.find(want);
    if (it == g_pipelines.end()) return false;
    *out = it->second;
    return true;
  };

  GxCoreDrawData draw;
  draw.pipeline = id;
  draw.vertices = {0, uint32_t(sizeof vertices)};
  draw.indices = {0, 8};
  draw.vertex_constants = {0, kVertexConstantsSize};
  // Uniform offsets must be multiples of 256 by default, and 768 is the first one past the 688
  // bytes of the vertex block. The shared block's 2688 bytes then end at 3456, inside the
  // 4096-byte buffer.
  draw.shared_constants = {768, kSharedConstantsSize};
  draw.index_count = 3;
  draw.texture_group = 77;

  wgpu::TextureDescriptor target_desc{
      .usage = wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::CopySrc,
      .size = {4, 4, 1},
      .format = wgpu::TextureFormat::RGBA8Unorm};
  wgpu::Texture target = g.device.CreateTexture(&target_desc);
  wgpu::TextureDescriptor depth_desc{.usage = wgpu::TextureUsage::RenderAttachment,
                                     .size = {4, 4, 1},
                                     .format = wgpu::TextureFormat::Depth32Float};
  wgpu::Texture depth = g.device.CreateTexture(&depth_desc);
  // The target is cleared to blue, so a pixel the triangle misses fails the check on both red and
  // blue.
  wgpu::RenderPassColorAttachment colour{.view = target.CreateView(),
                                         .loadOp = wgpu::LoadOp::Clear,
                                         .storeOp = wgpu::StoreOp::Store,
                                         .clearValue = {0, 0, 1, 1}};
  // The triangle lies at depth 0 as well, so it only appears if equal depth is let through.
  wgpu::RenderPassDepthStencilAttachment depth_attachment{.view = depth.CreateView(),
                                                          .depthLoadOp = wgpu::LoadOp::Clear,
                                                          .depthStoreOp = wgpu::StoreOp::Store,
                                                          .depthClearValue = 0.0f};
  wgpu::RenderPassDescriptor pass_desc{
      .colorAttachmentCount = 1, .colorAttachments = &colour, .depthStencilAttachment = &depth_attachment};
  wgpu::CommandEncoder encoder = g.device.CreateCommandEncoder();
  wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&pass_desc);
  const wgpu::BindGroupDescriptor static_desc{.layout = targets.static_layout, .entryCount = 0};
  pass.SetBindGroup(0, g.device.CreateBindGroup(&static_desc));
  // A draw whose texture group is gone is left out rather than break the pass.
  GxCoreDrawData forgotten = draw;
  // Id 78 has no group. The call has to return false without recording anything harmful, because
  // the good draw follows in the same pass.
  forgotten.texture_group = 78;
  EXPECT_FALSE(gxcore_draw_with_pipeline(id, forgotten, pass, buffers));
  EXPECT_TRUE(gxcore_draw_with_pipeline(id, draw, pass, buffers));
  pass.End();
  // Rows copied from a texture must start at multiples of 256 bytes, so four rows need 1024 bytes
  // although each holds only 16 bytes of pixels.
  wgpu::BufferDescriptor read_desc{.usage = wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::MapRead,
                                   .size = 1024};
  wgpu::Buffer read = g.device.CreateBuffer(&read_desc);
  wgpu::TexelCopyTextureInfo src{.texture = target};
  wgpu::TexelCopyBufferInfo out{.layout = {.bytesPerRow = 256, .rowsPerImage = 4}, .buffer = read};
  wgpu::Extent3D size{4, 4, 1};
  encoder.CopyTextureToBuffer(&src, &out, &size);
  wgpu::CommandBuffer commands = encoder.Finish();
  g.device.GetQueue().Submit(1, &commands);
  const std::vector<uint8_t> pixels = gxcore_test::read_buffer(read, 1024);
  // The hook is taken down before the assertion that could leave the test early, so it does not
  // stay set for later tests.
  frame_hooks().find_pipeline = nullptr;
  ASSERT_EQ(pixels.size(), 1024u);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const uint8_t* p = pixels.data() + y * 256 + x * 4;
      EXPECT_EQ(p[0], 255);
      EXPECT_EQ(p[1], 0);
      EXPECT_EQ(p[2], 0);
    }
  }
  // Validation errors arrive through the device and not through return values, so the count is
  // compared with the one from the start.
  EXPECT_EQ(gxcore_test::g_device_errors.load(), errors);
}

// Builds the full TEV pipeline and its glow variant from one module. Nothing is drawn; the
// question is whether the group layouts fit the shader.
TEST(GxCorePipelineCreate, GroupCountsAndFullTevLayoutBuild) {
  gxcore_test::Gpu& g = gxcore_test::gpu();
  ASSERT_TRUE(g.device) << "no WebGPU device";
  const int errors = gxcore_test::g_device_errors.load();
  wgpu::BindGroupLayoutDescriptor empty_desc{};
  wgpu::BindGroupLayoutEntry uniform{};
  uniform.binding = 0;
  uniform.visibility = wgpu::ShaderStage::Vertex | wgpu::ShaderStage::Fragment;
  uniform.buffer.type = wgpu::BufferBindingType::Uniform;
  uniform.buffer.hasDynamicOffset = true;
  wgpu::BindGroupLayoutDescriptor uniform_desc{.entryCount = 1, .entries = &uniform};
  PipelineTargets targets;
  targets.device = g.device;
  targets.static_layout = g.device.CreateBindGroupLayout(&empty_desc);
  // A pipeline layout may hold groups that the module does not declare, so this one needs no
  // counterpart in the shader text.
  targets.uniform_layout = g.device.CreateBindGroupLayout(&uniform_desc);
  // The same module at group 3 with full TEV: the texture group moves up.
  std::string module = kModule;
  for (const char* from : {"@group(2) @binding(0)", "@group(2) @binding(1)"}) {
    const size_t at = module.find(from);
    // "@group(" is 7 characters long, so at + 7 is the group digit. Replacing it in place keeps
    // the length of the module unchanged.
    module[at + 7] = '3';
  }
  ShaderConfig shader = textured_shader(true);
  EXPECT_TRUE(gxcore_create_pipeline(make_pipeline_config(shader, 1), targets, module));
  PipelineConfig glow = glow_variant_of(make_pipeline_config(shader, 1));
  EXPECT_TRUE(gxcore_create_pipeline(glow, targets, module));
  EXPECT_EQ(gxcore_test::g_device_errors.load(), errors);
}

// A frame's total is known only once another frame begins, so the first skip of frame 11 prints
// the 2 of frame 10.
TEST(GxCorePipelineSkip, FrameTotalPrintedAtTheNextFramesFirstSkip) {
  testing::internal::CaptureStderr();
  gxcore_count_skip(10, true);
  gxcore_count_skip(10, true);
  gxcore_count_skip(11, true);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("[pipeline-skip] frame=10 skipped=2\n"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("frame=11"), std::string::npos);
  // The count started again with frame 11, whose single skip is held back until a later frame
  // skips a draw.
  EXPECT_EQ(gxcore_skipped_draws(), 1u);
}

}  // namespace
}  // namespace vantor::gfx::gxcore
