// A synthetic frame on the software GPU: untextured and textured draws go
// through the draw submission (textures through the texture cache and the
// console decoders, pipelines through the pipeline builder), are executed
// by the draw executor into a 64 x 64 target, and the picture read back is
// compared with the reference beside this test. A failing run writes its
// picture next to the build's test folder; KV_UPDATE_REFERENCES=1 rewrites
// the reference (a deliberate update only).
#include "gfx/frame/hooks.h"
#include "gxcore/pipeline/draw_execute.h"
#include "gxcore/pipeline/layouts.h"
#include "gxcore/pipeline/pipeline_create.h"
#include "gxcore/submit/draw_submit.h"
#include "gxcore/textures/texture_cache.h"
#include "tests/support/gpu_fixture.h"
#include "textures/gx_texture.h"
#include "textures/image_io.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace vantor::gfx;
using namespace vantor::gfx::gxcore;

// A row is 64 * 4 = 256 bytes, exactly the row alignment WebGPU demands for texture to buffer
// copies, so the picture is read back without padding. Another size would need a rounded row pitch
// in the copy and in the unpacking loop.
constexpr uint32_t kSide = 64;

// The vertex stage only scales and offsets x and y by row 0 of the vertex constants and puts
// everything at depth 0.5. Adding vxf.rows[0], which is zero here, keeps that binding in use. The
// row counts match the uploaded blocks: 43 * 16 = 688 and 168 * 16 = 2688 bytes.
std::string shader_source(const ShaderConfig& config) {
  std::string code = R"(
struct VertexIn {
  @location(0) rawpos: vec3f,
  @location(2) rawcolor0: vec4f,
  @location(4) rawtex0: vec2f,
};
struct VertexShaderConstants { rows: array<vec4f, 43> };
struct VertexSharedConstants { rows: array<vec4f, 168> };
@group(1) @binding(0) var<uniform> vsc: VertexShaderConstants;
@group(1) @binding(1) var<uniform> vxf: VertexSharedConstants;
struct VertexOut {
  @builtin(position) pos: vec4f,
  @location(0) colour: vec4f,
  @location(1) uv: vec2f,
};
@vertex fn vs_main(v: VertexIn) -> VertexOut {
  var o: VertexOut;
  o.pos = vec4f(v.rawpos.xy * vsc.rows[0].xy + vsc.rows[0].zw, 0.5, 1.0) + vxf.rows[0];
  o.colour = v.rawcolor0;
  o.uv = v.rawtex0;
  return o;
}
)";
  // Group 2 is declared only for textured draws, so the two kinds need separate pipelines; the
  // config that selects this branch is also what the pipeline id is made from.
  if (config.textured) {
    code += R"(
@group(2) @binding(0) var tex0: texture_2d<f32>;
@group(2) @binding(1) var samp0: sampler;
@fragment fn fs_main(i: VertexOut) -> @location(0) vec4f { return textureSample(tex0, samp0, i.uv) * i.colour; }
)";
  } else {
    code += "@fragment fn fs_main(i: VertexOut) -> @location(0) vec4f { return i.colour; }\n";
  }
  return code;
}

// Collects what the submissions produce until the executor runs: raw buffer bytes, draws in order,
// and the GPU objects that the draws name by id.
struct Frame {
  std::vector<uint8_t> verts, indices, uniforms;
  std::vector<std::pair<bool, GxCoreDrawData>> commands;  // false: viewport (ignored: one per frame)
  std::map<uint64_t, wgpu::RenderPipeline> pipelines;
  std::map<uint64_t, wgpu::BindGroup> groups;
  PipelineTargets targets;
  TextureCache cache;
};
Frame* f = nullptr;

BufferRange push_into(std::vector<uint8_t>& slice, const void* bytes, uint64_t size, uint64_t alignment) {
  // The alignment must be at least 1 here, as it is used as a divisor without a check.
  slice.resize((slice.size() + alignment - 1) / alignment * alignment);
  const uint32_t offset = uint32_t(slice.size());
  const auto* p = static_cast<const uint8_t*>(bytes);
  slice.insert(slice.end(), p, p + size);
  return {offset, uint32_t(size)};
}

SharedTexture make_rgba8(const char*, uint32_t width, uint32_t height, uint32_t, const uint8_t* bytes,
                         size_t) {
  const wgpu::Device& device = gxcore_test::gpu().device;
  wgpu::TextureDescriptor desc{.usage = wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::CopyDst,
                               .size = {width, height, 1},
                               .format = wgpu::TextureFormat::RGBA8Unorm};
  auto t = std::make_shared<TextureRef>();
  t->texture = device.CreateTexture(&desc);
  t->view = t->texture.CreateView();
  t->width = width;
  t->height = height;
  wgpu::TexelCopyTextureInfo dst{.texture = t->texture};
  // Rows are tightly packed, 16 bytes for a width of 4. WriteTexture allows this, unlike the
  // buffer copy of the readback, which needs multiples of 256.
  wgpu::TexelCopyBufferLayout layout{.bytesPerRow = width * 4, .rowsPerImage = height};
  wgpu::Extent3D size{width, height, 1};
  device.GetQueue().WriteTexture(&dst, bytes, size_t(width) * height * 4, &layout, &size);
  return t;
}

SubmitBackend frame_backend() {
  SubmitBackend b;
  b.current_frame = [] { return 1u; };
  b.push_verts = [](const void* p, uint64_t n, uint64_t a) { return push_into(f->verts, p, n, a); };
  b.push_indices = [](const void* p, uint64_t n, uint64_t a) { return push_into(f->indices, p, n, a); };
  b.push_uniform = [](const void* p, uint64_t n) { return push_into(f->uniforms, p, n, 256); };
  b.push_draw = [](const GxCoreDrawData& d) { f->commands.push_back({true, d}); };
  b.last_draw = []() -> GxCoreDrawData* {
    // Offers the newest draw for merging, and the pointer ends with the next push into the vector.
    // This is what turns the four submitted quads into two draws.
    return f->commands.empty() || !f->commands.back().first ? nullptr : &f->commands.back().second;
  };
  b.sample_count = [] { return 1u; };
  b.pipeline_ref = [](const PipelineConfig& config) {
    // The id covers all bytes of the config, padding included, so two configs share a pipeline
    // only if they are equal byte for byte.
    const uint64_t id =
        pipeline_id(ShaderType::GxCore, std::span(reinterpret_cast<const uint8_t*>(&config), sizeof config));
    if (!f->pipelines.contains(id))
      f->pipelines[id] = gxcore_create_pipeline(config, f->targets, shader_source(config.shader));
    return id;
  };
  b.lookup_texture = [](const DrawTexture& t, bool light_map) { return f->cache.lookup(t, light_map); };
  b.sampler = [](const wgpu::SamplerDescriptor& desc) {
    return gxcore_test::gpu().device.CreateSampler(&desc);
  };
  b.texture_group = [](uint32_t mask, const wgpu::BindGroupEntry* entries, size_t count) {
    wgpu::BindGroupDescriptor desc{};
    // The layout depends on the mask of bound maps, so a group fits only pipelines built for the
    // same mask.
    desc.layout = gxcore_texture_layout(gxcore_test::gpu().device, uint8_t(mask));
    desc.entryCount = count;
    desc.entries = entries;
    // Ids start at 1, which leaves 0 free to mean that a draw has no texture group.
    const uint64_t id = f->groups.size() + 1;
    f->groups[id] = gxcore_test::gpu().device.CreateBindGroup(&desc);
    return id;
  };
  return b;
}

// One quad of the plan's 156-byte vertices: position (x, y), colour 0, UV.
struct Quad {
  float x0, y0, x1, y1;
  std::array<float, 4> colour;
};

// Owns all the bytes a view refers to. The view holds bare pointers, so a Plan must stay in place
// from finish() until the submission returns.
struct Plan {
  ShaderConfig shader = shader_config_template();
  std::array<uint8_t, 688> vertex_constants{};
  std::array<uint8_t, 2688> shared_constants{};
  std::array<uint8_t, 560> pixel_constants{};
  std::vector<uint8_t> vertices;
  std::vector<uint16_t> indices;
  DrawTextureImage single{};
  SamplerState single_sampler{};
  DrawTexture textures[8] = {};
  SamplerState samplers[8] = {};
  PlanView view;

  explicit Plan(const Quad& q) {
    // Read by the vertex shader as scale (1, 1) and offset (0, 0), so the quad corners are clip
    // coordinates as they stand.
    const float scale[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    std::memcpy(vertex_constants.data(), scale, sizeof scale);
    const float one = 1.0f;
    // Byte 96 is the start of the projection and 15 * 4 its last element, [3][3]. That makes row 3
    // (0, 0, 0, 1), an orthographic projection; the rest stays zero, as the shader here does not
    // use it.
    std::memcpy(vertex_constants.data() + 96 + 15 * 4, &one, 4);
    // Clip space y points up while texture v points down, so the lower corners get v = 1 and the
    // first texel row ends up at the top.
    const float corners[4][4] = {
        {q.x0, q.y0, 0, 1}, {q.x1, q.y0, 1, 1}, {q.x1, q.y1, 1, 0}, {q.x0, q.y1, 0, 0}};  // x, y, u, v
    vertices.assign(4 * 156, 0);
    for (int v = 0; v < 4; ++v) {
      uint8_t* p = vertices.data() + v * 156;
      // Within the 156 bytes the position sits at 0, colour 0 at 16 and the first UV at 48. These
      // places have to agree with the vertex layout of the pipeline builder. Only x and y are
      // written; z stays 0 and the shader ignores it.
      std::memcpy(p, &corners[v][0], 8);
      std::memcpy(p + 16, q.colour.data(), 16);
      std::memcpy(p + 48, &corners[v][2], 8);
    }
    indices = {0, 1, 2, 0, 2, 3};
    shader.color_write = 1;
    shader.alpha_write = 1;
    view.ok = 1;
    view.config_key = 0;  // compared as bytes
    view.vertex_constants_key = 0;
    view.shared_constants_key = 0x31;
  }
  // Takes the pointers as late as possible, so that edits to the vectors after construction cannot
  // leave stale ones in the view.
  const PlanView& finish() {
    view.shader = &shader;
    view.vertex_constants = vertex_constants.data();
    view.shared_constants = shared_constants.data();
    view.pixel_constants = pixel_constants.data();
    view.vertex_count = 4;
    view.vertices = vertices.data();
    view.indices = indices.data();
    view.index_count = uint32_t(indices.size());
    view.single_texture = &single;
    view.single_sampler = &single_sampler;
    view.textures = textures;
    view.samplers = samplers;
    return view;
  }
};

wgpu::Buffer upload(const std::vector<uint8_t>& bytes, wgpu::BufferUsage usage) {
  const wgpu::Device& device = gxcore_test::gpu().device;
  // WriteBuffer needs a size in multiples of 4, and small slices are raised to 4096: 48 bytes
  // become 4096, 5001 become 5004. The padded copy exists because the write reads the full rounded
  // size.
  const uint64_t size = std::max<uint64_t>((bytes.size() + 3) & ~size_t(3), 4096);
  wgpu::BufferDescriptor desc{.usage = usage | wgpu::BufferUsage::CopyDst, .size = size};
  wgpu::Buffer buffer = device.CreateBuffer(&desc);
  std::vector<uint8_t> padded(size, 0);
  std::memcpy(padded.data(), bytes.data(), bytes.size());
  device.GetQueue().WriteBuffer(buffer, 0, padded.data(), size);
  return buffer;
}

// The lookup callbacks below capture nothing, so they reach the frame's maps through these two
// pointers.
std::map<uint64_t, wgpu::RenderPipeline>* g_pipelines = nullptr;
std::map<uint64_t, wgpu::BindGroup>* g_groups = nullptr;

TEST(GxCoreSyntheticFrame, TexturedAndUntexturedDrawsMatchTheReference) {
  gxcore_test::Gpu& g = gxcore_test::gpu();
  ASSERT_TRUE(g.device) << "no WebGPU device";
  const int errors = gxcore_test::g_device_errors.load();
  Frame frame;
  f = &frame;
  wgpu::BindGroupLayoutDescriptor empty{};
  frame.targets.device = g.device;
  // The shaders here use nothing from group 0, so its layout has no entries.
  frame.targets.static_layout = g.device.CreateBindGroupLayout(&empty);
  frame.targets.colour_format = wgpu::TextureFormat::RGBA8Unorm;
  TextureMakers makers;
  makers.is_paletted = gx_is_paletted_format;
  makers.decode_rgba8 = gx_decode_texture_rgba8_into;
  makers.decode_paletted = gx_decode_paletted_texture_into;
  makers.make_rgba8 = make_rgba8;
  frame.cache.set_makers(makers);
  gxcore_set_submit_backend(frame_backend());
  gxcore_reset_submit_state();

  // A 4 x 4 RGB565 tile: red and white halves left and right, blue bottom row.
  std::vector<uint8_t> texels(32);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      // The 4 x 4 tile is stored row by row, each RGB565 value with its high byte first: red
      // 0xF800 is stored as F8, 00. Row 3 is blue across the full width.
      const uint16_t v = y == 3 ? 0x001F : (x < 2 ? 0xF800 : 0xFFFF);
      texels[(y * 4 + x) * 2] = uint8_t(v >> 8);
      texels[(y * 4 + x) * 2 + 1] = uint8_t(v);
    }
  }

  Plan green({-0.9f, -0.9f, -0.1f, 0.9f, {0.0f, 1.0f, 0.0f, 1.0f}});
  // Lies inside the green quad, as dim lies inside the textured one, and both come after the quad
  // they overlap. The picture therefore also shows whether merged quads keep their order.
  Plan yellow({-0.6f, -0.3f, -0.3f, 0.3f, {1.0f, 1.0f, 0.0f, 1.0f}});
  Plan textured({0.1f, -0.9f, 0.9f, 0.9f, {1.0f, 1.0f, 1.0f, 1.0f}});
  textured.shader.textured = 1;
  textured.single = DrawTextureImage{};
  textured.single.valid = 1;
  textured.single.address = 0x80001000;
  textured.single.byte_size = 32;
  textured.single.format = 4;
  textured.single.width = 4;
  textured.single.height = 4;
  textured.single.data = texels.data();
  textured.single.readable = 32;
  // The same texture again at half brightness.
  Plan dim({0.3f, -0.2f, 0.7f, 0.2f, {0.5f, 0.5f, 0.5f, 1.0f}});
  dim.shader.textured = 1;
  dim.single = textured.single;
  for (Plan* p : {&green, &yellow, &textured, &dim}) ASSERT_TRUE(gxcore_submit_plan(p->finish()));
  EXPECT_EQ(frame.commands.size(), 2u);  // each pair of quads merges into one draw

  DrawBuffers buffers;
  buffers.device = g.device;
  // Uploaded only after the last submission, because the slices grow until then and a merge
  // extends draws already recorded.
  buffers.vertices = upload(frame.verts, wgpu::BufferUsage::Vertex);
  buffers.indices = upload(frame.indices, wgpu::BufferUsage::Index);
  buffers.uniforms = upload(frame.uniforms, wgpu::BufferUsage::Uniform);
  g_groups = &frame.groups;
  buffers.lookup_group = [](uint64_t id) {
    return g_groups->contains(id) ? g_groups->at(id) : wgpu::BindGroup{};
  };
  g_pipelines = &frame.pipelines;
  frame_hooks().find_pipeline = [](uint64_t id, wgpu::RenderPipeline* out) {
    if (!g_pipelines->contains(id)) return false;
    *out = g_pipelines->at(id);
    return true;
  };

  wgpu::TextureDescriptor target_desc{
      .usage = wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::CopySrc,
      .size = {kSide, kSide, 1},
      .format = wgpu::TextureFormat::RGBA8Unorm};
  wgpu::Texture target = g.device.CreateTexture(&target_desc);
  wgpu::TextureDescriptor depth_desc{.usage = wgpu::TextureUsage::RenderAttachment,
                                     .size = {kSide, kSide, 1},
                                     .format = wgpu::TextureFormat::Depth32Float};
  wgpu::Texture depth = g.device.CreateTexture(&depth_desc);
  // The dark blue clear colour differs from black, so an area no quad covers can be told from one
  // drawn with zero colour.
  wgpu::RenderPassColorAttachment colour{.view = target.CreateView(),
                                         .loadOp = wgpu::LoadOp::Clear,
                                         .storeOp = wgpu::StoreOp::Store,
                                         .clearValue = {0.0, 0.0, 0.25, 1.0}};
  wgpu::RenderPassDepthStencilAttachment depth_attachment{.view = depth.CreateView(),
                                                          .depthLoadOp = wgpu::LoadOp::Clear,
                                                          .depthStoreOp = wgpu::StoreOp::Store,
                                                          .depthClearValue = 0.0f};
  wgpu::RenderPassDescriptor pass_desc{
      .colorAttachmentCount = 1, .colorAttachments = &colour, .depthStencilAttachment = &depth_attachment};
  wgpu::CommandEncoder encoder = g.device.CreateCommandEncoder();
  wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&pass_desc);
  const wgpu::BindGroupDescriptor static_desc{.layout = frame.targets.static_layout, .entryCount = 0};
  pass.SetBindGroup(0, g.device.CreateBindGroup(&static_desc));
  for (const auto& [is_draw, draw] : frame.commands)
    EXPECT_TRUE(gxcore_draw_with_pipeline(draw.pipeline, draw, pass, buffers));
  pass.End();
  wgpu::BufferDescriptor read_desc{.usage = wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::MapRead,
                                   .size = 256 * kSide};
  wgpu::Buffer read = g.device.CreateBuffer(&read_desc);
  wgpu::TexelCopyTextureInfo src{.texture = target};
  wgpu::TexelCopyBufferInfo out{.layout = {.bytesPerRow = 256, .rowsPerImage = kSide}, .buffer = read};
  wgpu::Extent3D size{kSide, kSide, 1};
  encoder.CopyTextureToBuffer(&src, &out, &size);
  wgpu::CommandBuffer commands = encoder.Finish();
  g.device.GetQueue().Submit(1, &commands);
  const std::vector<uint8_t> rows = gxcore_test::read_buffer(read, 256 * kSide);
  // The hook and the backend refer to this test's local frame, so both are put back before the
  // next ASSERT, which could leave the function early.
  frame_hooks().find_pipeline = nullptr;
  gxcore_set_submit_backend(gxcore_default_submit_backend());
  ASSERT_EQ(rows.size(), 256u * kSide);
  EXPECT_EQ(gxcore_test::g_device_errors.load(), errors);

  std::vector<uint8_t> rgb(size_t(kSide) * kSide * 3);
  // Drops alpha, so only the three colour channels are compared.
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x)
      for (int c = 0; c < 3; ++c) rgb[(y * kSide + x) * 3 + c] = rows[y * 256 + x * 4 + c];

  const char* source_dir = std::getenv("KV_TEST_SOURCE_DIR");
  ASSERT_NE(source_dir, nullptr);
  const std::filesystem::path reference =
      std::filesystem::path(source_dir) / "submit" / "synthetic_frame.png";
  // Only the first character is looked at, so "10" also rewrites. The new picture is then loaded
  // and compared like any other, which checks that it was written and can be read.
  if (const char* update = std::getenv("KV_UPDATE_REFERENCES"); update && update[0] == '1') {
    ASSERT_TRUE(png_write_rgb(reference, rgb, kSide, kSide));
  }
  std::vector<uint8_t> expected;
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(load_png_rgba(reference.string(), expected, w, h)) << reference;
  ASSERT_EQ(w, kSide);
  ASSERT_EQ(h, kSide);
  int differing = 0;
  // A channel may be off by 2: 128 against 130 passes and 131 does not. The break counts a pixel
  // once however many channels differ. The reference is loaded with four channels per pixel, hence
  // the two different strides.
  for (size_t i = 0; i < size_t(kSide) * kSide; ++i)
    for (int c = 0; c < 3; ++c)
      if (std::abs(int(rgb[i * 3 + c]) - int(expected[i * 4 + c])) > 2) {
        ++differing;
        break;
      }
  // Written to the working directory, and only on a mismatch, so a passing run leaves no picture
  // behind.
  if (differing != 0) png_write_rgb("synthetic_frame.actual.png", rgb, kSide, kSide);
  EXPECT_EQ(differing, 0) << "pixels off the reference; the picture is in synthetic_frame.actual.png";
}

}  // namespace
