// Draws through whole generated modules on the software GPU: one triangle
// over a 4x4 target with the uniform blocks filled at their block offsets,
// reading back the pixel the TEV stages, alpha test, fog and output forms
// make.
#include "gxcore/shaders/shader_source.h"

#include "tests/gxcore/shaders/config_table.h"
#include "tests/gxcore/shaders/module_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace vantor::gfx::gxcore {
namespace {

// A uniform block as bytes, written at its members' offsets.
struct Block {
  std::vector<uint8_t> bytes;
  explicit Block(size_t size) : bytes(size) {}
  void i32x4(size_t at, int32_t x, int32_t y, int32_t z, int32_t w) {
    const int32_t v[4] = {x, y, z, w};
    std::memcpy(bytes.data() + at, v, sizeof(v));
  }
  void f32x4(size_t at, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    std::memcpy(bytes.data() + at, v, sizeof(v));
  }
};

constexpr size_t kPscColors = 0, kPscKcolors = 64, kPscAlphaRef = 128, kPscFogColor = 144, kPscFogI = 160,
                 kPscFogF = 176;

// Identity position and projection matrices; depth 0.5 (clip z = 0.5 - z).
Block vertex_constants() {
  Block vsc(gxcore_test::kVertexConstantsSize);
  for (int r = 0; r < 3; ++r) vsc.f32x4(16 * r, r == 0, r == 1, r == 2, 0.0f);
  for (int r = 0; r < 4; ++r) vsc.f32x4(96 + 16 * r, r == 0, r == 1, r == 2, r == 3);
  vsc.f32x4(656, 0.0f, 0.0f, 1.0f, 0.5f);
  vsc.f32x4(672, 4.0f, -4.0f, 0.0f, 0.0f);
  return vsc;
}

wgpu::Buffer upload(const wgpu::Device& device, const void* data, size_t size, wgpu::BufferUsage usage) {
  wgpu::BufferDescriptor desc{.usage = usage | wgpu::BufferUsage::CopyDst, .size = (size + 3) & ~size_t{3}};
  wgpu::Buffer buffer = device.CreateBuffer(&desc);
  device.GetQueue().WriteBuffer(buffer, 0, data, (size + 3) & ~size_t{3});
  return buffer;
}

wgpu::BindGroup group(const wgpu::Device& device, const wgpu::BindGroupLayout& layout,
                      const std::vector<wgpu::BindGroupEntry>& entries) {
  wgpu::BindGroupDescriptor desc{.layout = layout, .entryCount = entries.size(), .entries = entries.data()};
  return device.CreateBindGroup(&desc);
}

// Draws one triangle covering the target (cleared to opaque blue) and
// returns the RGBA of pixel (1, 1); empty on any device error.
struct Geometry {
  Block vsc = vertex_constants();
  Block vxf = Block(gxcore_test::kSharedConstantsSize);
  uint32_t posmtx = 0;  // every vertex's position-matrix row
  // A 2x1 texture (left texel, right texel, RGBA8) bound as the only map.
  std::array<uint8_t, 8> texels = {255, 0, 0, 255, 0, 255, 0, 255};
  float* depth_out = nullptr;  // receives the depth of pixel (1, 1)
};

std::array<int, 4> draw(const ShaderConfig& config, const Block& psc, std::array<float, 4> colour0,
                        const Geometry& geometry = Geometry{}) {
  gxcore_test::Gpu& g = gxcore_test::gpu();
  const std::string code = gxcore_shader_source(config, ShaderSourceOptions{});
  const gxcore_test::ModuleLayouts layouts = gxcore_test::module_layouts(g.device, config);
  int errors = 0;
  const wgpu::RenderPipeline pipeline = gxcore_test::module_pipeline(g, config, code, layouts, errors);
  EXPECT_EQ(errors, 0) << code;
  if (errors != 0) return {-1, -1, -1, -1};

  std::vector<uint8_t> vertices(3 * kVertexStride);
  const float positions[3][3] = {{-1.0f, -1.0f, 0.0f}, {3.0f, -1.0f, 0.0f}, {-1.0f, 3.0f, 0.0f}};
  for (int v = 0; v < 3; ++v) {
    std::memcpy(vertices.data() + v * kVertexStride, positions[v], 12);
    std::memcpy(vertices.data() + v * kVertexStride + 12, &geometry.posmtx, 4);
    std::memcpy(vertices.data() + v * kVertexStride + 16, colour0.data(), 16);
    // Texture coordinate 0 runs 0-1 across the target.
    const float st[2] = {(positions[v][0] + 1.0f) * 0.5f, (1.0f - positions[v][1]) * 0.5f};
    std::memcpy(vertices.data() + v * kVertexStride + 48, st, 8);
  }
  const wgpu::Buffer vbuf = upload(g.device, vertices.data(), vertices.size(), wgpu::BufferUsage::Vertex);
  const Block& vsc = geometry.vsc;
  const Block& vxf = geometry.vxf;
  const wgpu::Buffer vsc_buf =
      upload(g.device, vsc.bytes.data(), vsc.bytes.size(), wgpu::BufferUsage::Uniform);
  const wgpu::Buffer vxf_buf =
      upload(g.device, vxf.bytes.data(), vxf.bytes.size(), wgpu::BufferUsage::Uniform);
  const wgpu::Buffer psc_buf =
      upload(g.device, psc.bytes.data(), psc.bytes.size(), wgpu::BufferUsage::Uniform);
  const wgpu::BindGroup statics = group(g.device, layouts.statics, {});
  const wgpu::BindGroup vertex_group =
      group(g.device, layouts.vertex,
            {{.binding = 0, .buffer = vsc_buf, .size = gxcore_test::kVertexConstantsSize},
             {.binding = 1, .buffer = vxf_buf, .size = gxcore_test::kSharedConstantsSize}});
  const wgpu::BindGroup pixel_group = group(
      g.device, layouts.pixel, {{.binding = 0, .buffer = psc_buf, .size = gxcore_test::kPixelConstantsSize}});

  wgpu::BindGroup texture_group;
  if (config.textured) {
    wgpu::TextureDescriptor desc{.usage = wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::CopyDst,
                                 .size = {2, 1, 1},
                                 .format = wgpu::TextureFormat::RGBA8Unorm};
    const wgpu::Texture texture = g.device.CreateTexture(&desc);
    wgpu::TexelCopyTextureInfo where{.texture = texture};
    wgpu::TexelCopyBufferLayout layout{.bytesPerRow = 8, .rowsPerImage = 1};
    const wgpu::Extent3D extent{2, 1, 1};
    g.device.GetQueue().WriteTexture(&where, geometry.texels.data(), 8, &layout, &extent);
    const wgpu::Sampler sampler = g.device.CreateSampler();  // nearest
    texture_group =
        group(g.device, layouts.textures,
              {{.binding = 0, .textureView = texture.CreateView()}, {.binding = 1, .sampler = sampler}});
  }
  const wgpu::Extent3D size{4, 4, 1};
  wgpu::TextureDescriptor tex_desc{
      .usage = wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::CopySrc,
      .size = size,
      .format = wgpu::TextureFormat::RGBA8Unorm};
  const wgpu::Texture target = g.device.CreateTexture(&tex_desc);
  wgpu::TextureDescriptor depth_desc{
      .usage = wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::CopySrc,
      .size = size,
      .format = wgpu::TextureFormat::Depth32Float};
  const wgpu::Texture depth = g.device.CreateTexture(&depth_desc);
  wgpu::BufferDescriptor rb_desc{.usage = wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::MapRead,
                                 .size = 256 * 4};
  const wgpu::Buffer readback = g.device.CreateBuffer(&rb_desc);

  wgpu::CommandEncoder encoder = g.device.CreateCommandEncoder();
  wgpu::RenderPassColorAttachment colour{.view = target.CreateView(),
                                         .loadOp = wgpu::LoadOp::Clear,
                                         .storeOp = wgpu::StoreOp::Store,
                                         .clearValue = {0.0, 0.0, 1.0, 1.0}};
  wgpu::RenderPassDepthStencilAttachment depth_attachment{.view = depth.CreateView(),
                                                          .depthLoadOp = wgpu::LoadOp::Clear,
                                                          .depthStoreOp = wgpu::StoreOp::Store,
                                                          .depthClearValue = 0.0f};
  wgpu::RenderPassDescriptor pass_desc{
      .colorAttachmentCount = 1, .colorAttachments = &colour, .depthStencilAttachment = &depth_attachment};
  wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&pass_desc);
  pass.SetPipeline(pipeline);
  const uint32_t offsets[2] = {0, 0};
  pass.SetBindGroup(0, statics);
  pass.SetBindGroup(1, vertex_group, 2, offsets);
  if (config.full_tev) pass.SetBindGroup(2, pixel_group, 1, offsets);
  if (config.textured) pass.SetBindGroup(gxcore_texture_group(config), texture_group);
  pass.SetVertexBuffer(0, vbuf);
  pass.Draw(3);
  pass.End();
  wgpu::TexelCopyTextureInfo src{.texture = target};
  wgpu::TexelCopyBufferInfo dst{.layout = {.bytesPerRow = 256, .rowsPerImage = 4}, .buffer = readback};
  encoder.CopyTextureToBuffer(&src, &dst, &size);
  const wgpu::Buffer depth_readback = g.device.CreateBuffer(&rb_desc);
  wgpu::TexelCopyTextureInfo depth_src{.texture = depth, .aspect = wgpu::TextureAspect::DepthOnly};
  wgpu::TexelCopyBufferInfo depth_dst{.layout = {.bytesPerRow = 256, .rowsPerImage = 4},
                                      .buffer = depth_readback};
  encoder.CopyTextureToBuffer(&depth_src, &depth_dst, &size);
  const wgpu::CommandBuffer commands = encoder.Finish();
  g.device.GetQueue().Submit(1, &commands);
  const std::vector<uint8_t> bytes = gxcore_test::read_buffer(readback, 256 * 4, g.instance);
  if (bytes.empty()) return {-1, -1, -1, -1};
  if (geometry.depth_out != nullptr) {
    const std::vector<uint8_t> depth_bytes = gxcore_test::read_buffer(depth_readback, 256 * 4, g.instance);
    if (depth_bytes.size() == 256 * 4) std::memcpy(geometry.depth_out, depth_bytes.data() + 256 + 4, 4);
  }
  const uint8_t* p = bytes.data() + 256 + 4;
  return {p[0], p[1], p[2], p[3]};
}

// One stage of colour a, b, c, d and alpha a, b, c, d into prev.
ShaderConfig one_stage(uint8_t ca, uint8_t cb, uint8_t cc, uint8_t cd, uint8_t aa, uint8_t ab, uint8_t ac,
                       uint8_t ad) {
  ShaderConfig c = gxcore_test::base_config();
  TevStageConfig& s = c.stages[0];
  s.color_a = ca, s.color_b = cb, s.color_c = cc, s.color_d = cd;
  s.alpha_a = aa, s.alpha_b = ab, s.alpha_c = ac, s.alpha_d = ad;
  return c;
}

void expect_pixel(const std::array<int, 4>& got, std::array<int, 4> want, int tolerance, const char* what) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " channel " << i;
}

TEST(GxCoreModuleDraw, TevArithmeticReadsBack) {
  ASSERT_TRUE(gxcore_test::gpu().device) << "no WebGPU device";
  Block psc(gxcore_test::kPixelConstantsSize);
  psc.i32x4(kPscColors + 16, 0, 100, 200, 40);   // c0
  psc.i32x4(kPscColors + 32, 200, 100, 0, 240);  // c1
  psc.i32x4(kPscColors + 48, 128, 255, 0, 64);   // c2
  psc.i32x4(kPscKcolors + 16, 10, 20, 30, 99);   // konst 1

  // a = 0, b = 255, c = 255, d = 0: c = 255 counts as one.
  ShaderConfig ones = one_stage(15, 12, 12, 15, 7, 6, 6, 7);
  ones.stages[0].konst_alpha_sel = 0;  // 255
  expect_pixel(draw(ones, psc, {0, 0, 0, 0}), {255, 255, 255, 255}, 0, "a=0 b=255 c=255");

  // lerp(c0, c1, c2) per channel, alpha d = c0.a plus the lerp of 0 and konst 1's alpha by c2.a.
  ShaderConfig lerp = one_stage(2, 4, 6, 15, 7, 6, 3, 1);
  lerp.stages[0].konst_alpha_sel = 29;  // konst 1 alpha
  // r: (0 + 200 * 129 + 128) >> 8 = 101; g: 100; b: c2.b = 0 keeps a = 200;
  // a: 40 + ((99 * 64 + 128) >> 8) = 65.
  expect_pixel(draw(lerp, psc, {0, 0, 0, 0}), {101, 100, 200, 65}, 0, "lerp of c0 and c1");

  // Raster colour 0 scaled by two with subtract: d - 2 * lerp.
  ShaderConfig raster = one_stage(15, 10, 12, 12, 7, 7, 7, 5);
  raster.stages[0].color_op = 1;
  raster.stages[0].color_scale = 1;
  raster.stages[0].color_bias = 0;
  // d = 255 << 1 = 510, lerp = ((rast * 256 << 1) + 127) >> 8 = 2 * rast; rast = 64: 510 - 128 = 382 -> 255.
  expect_pixel(draw(raster, psc, {64.0f / 255, 64.0f / 255, 64.0f / 255, 1.0f}), {255, 255, 255, 255}, 0,
               "subtract clamps");
  raster.stages[0].color_d = 15;  // 0 - 2 * rast clamps to 0
  expect_pixel(draw(raster, psc, {64.0f / 255, 64.0f / 255, 64.0f / 255, 0.5f}), {0, 0, 0, 128}, 0,
               "subtract below zero");

  // Two stages: an unclamped first stage leaves c1 + 128 above 255 in c1; the
  // second halves c1 into prev (scale 1/2: (d + lerp) >> 1).
  ShaderConfig chain = one_stage(15, 15, 15, 4, 7, 7, 7, 2);
  chain.num_tev_stages = 2;
  chain.stages[0].color_clamp = 0;
  chain.stages[0].color_bias = 1;
  chain.stages[0].color_dest = 2;
  chain.stages[0].alpha_dest = 2;
  chain.stages[1] = gxcore_test::pass_raster_stage();
  chain.stages[1].color_d = 4;
  chain.stages[1].alpha_d = 2;
  chain.stages[1].color_scale = 3;
  chain.stages[1].color_clamp = 1;
  // c1 = (200 + 128, 100 + 128, 0 + 128) = (328, 228, 128) unclamped; halved: 164, 114, 64.
  expect_pixel(draw(chain, psc, {0, 0, 0, 0}), {164, 114, 64, 240}, 0, "two stages through c1");
}

TEST(GxCoreModuleDraw, AlphaTestDiscards) {
  ASSERT_TRUE(gxcore_test::gpu().device) << "no WebGPU device";
  Block psc(gxcore_test::kPixelConstantsSize);
  psc.i32x4(kPscAlphaRef, 100, 200, 0, 0);
  const struct {
    uint8_t func0, func1, logic;
    float alpha;
    bool drawn;
  } rows[] = {
      {4, 7, 0, 150.0f, true},   // a > 100 && always
      {4, 7, 0, 50.0f, false},   // a > 100 fails
      {4, 1, 0, 250.0f, false},  // a > 100 && a < 200
      {4, 1, 1, 250.0f, true},   // a > 100 || a < 200
      {0, 7, 2, 10.0f, true},    // never xor always
      {0, 0, 0, 10.0f, false},   // never
  };
  for (const auto& row : rows) {
    ShaderConfig c = gxcore_test::base_config();
    c.alpha_func0 = row.func0;
    c.alpha_func1 = row.func1;
    c.alpha_logic = row.logic;
    const std::array<int, 4> got = draw(c, psc, {1.0f, 0.0f, 0.0f, row.alpha / 255.0f});
    const std::array<int, 4> want = row.drawn ? std::array<int, 4>{255, 0, 0, static_cast<int>(row.alpha)}
                                              : std::array<int, 4>{0, 0, 255, 255};
    expect_pixel(got, want, 0, "alpha test row");
  }
}

TEST(GxCoreModuleDraw, FogAndOutputForms) {
  ASSERT_TRUE(gxcore_test::gpu().device) << "no WebGPU device";
  Block psc(gxcore_test::kPixelConstantsSize);
  psc.i32x4(kPscFogColor, 0, 255, 0, 0);
  psc.f32x4(kPscFogF, 1.0f, 0.0f, 0.0f, 4.0f);
  psc.i32x4(kPscFogI, 0, 16777216, 0, 0);
  const std::array<float, 4> colour = {200.0f / 255, 0.0f, 100.0f / 255, 77.0f / 255};
  const struct {
    const char* what;
    uint8_t fog_type, ortho, out_6bit, logic_op;
    std::array<int, 4> want;
  } rows[] = {
      // Depth 0.5: z = 2^23, ze = 0.5, an even 8.8 blend with the fog colour.
      {"linear orthographic", 2, 1, 0, 0xFF, {100, 127, 50, 77}},
      // A * 2^24 / (B - z) with A = 1, B = 2^24: ze = 2, fully fogged.
      {"linear perspective", 2, 0, 0, 0xFF, {0, 255, 0, 77}},
      // exp: 1 - 2^-4 = 0.9375, ifog 240.
      {"exp", 4, 1, 0, 0xFF, {12, 239, 6, 77}},
      // 200 >> 2 = 50, 50 / 63 -> 202; 77 >> 2 = 19 -> 77.
      {"6-bit output", 0, 0, 1, 0xFF, {202, 0, 101, 77}},
      {"copy inverted", 0, 0, 0, 12, {55, 255, 155, 178}},
      {"clear", 0, 0, 0, 0, {0, 0, 0, 0}},
  };
  for (const auto& row : rows) {
    ShaderConfig c = gxcore_test::base_config();
    c.fog_type = row.fog_type;
    c.fog_ortho = row.ortho;
    c.out_6bit = row.out_6bit;
    c.logic_in_shader = row.logic_op != 0xFF;
    c.shader_logic_op = row.logic_op == 0xFF ? 0 : row.logic_op;
    expect_pixel(draw(c, psc, colour), row.want, 1, row.what);
  }
}

// Channel 0 lit by one distant light straight along the normal: the light's
// colour times the register material, in integer steps where 255 is one.
TEST(GxCoreModuleDraw, VertexLightingReadsBack) {
  ASSERT_TRUE(gxcore_test::gpu().device) << "no WebGPU device";
  ShaderConfig c = gxcore_test::base_config();
  c.lighting_on = 1;
  c.chan_ctrl_mask = 1;
  c.channels[0].enabled = 1;
  c.channels[0].light_mask = 1;
  c.channels[0].diffuse_fn = 2;
  Geometry geometry;
  for (int r = 0; r < 3; ++r) geometry.vsc.f32x4(48 + 16 * r, r == 0, r == 1, r == 2, 0.0f);  // normal matrix
  geometry.vsc.f32x4(608, 0.0f, 0.0f, 1.0f, 0.0f);                                            // cached normal
  geometry.vsc.i32x4(576, 200, 100, 50, 255);                                                 // material 0
  geometry.vxf.i32x4(1024, 128, 128, 128, 128);        // light 0 colour
  geometry.vxf.f32x4(1072, 0.0f, 0.0f, 1.0e6f, 0.0f);  // light 0 position
  const Block psc(gxcore_test::kPixelConstantsSize);
  // (200 * 129) >> 8 = 100, (100 * 129) >> 8 = 50, (50 * 129) >> 8 = 25; the
  // alpha channel is unlit: 255 times material alpha 255.
  expect_pixel(draw(c, psc, {0, 0, 0, 0}, geometry), {100, 50, 25, 255}, 0, "diffuse light");
  c.channels[0].diffuse_fn = 0;
  geometry.vxf.f32x4(1072, 0.0f, 0.0f, -1.0e6f, 0.0f);  // behind: only the clamped form ignores it
  expect_pixel(draw(c, psc, {0, 0, 0, 0}, geometry), {100, 50, 25, 255}, 0, "no diffuse function");
  c.channels[0].diffuse_fn = 2;
  expect_pixel(draw(c, psc, {0, 0, 0, 0}, geometry), {0, 0, 0, 255}, 0, "light behind the surface");
}

// Generator 0 takes texture coordinate 0 through texture matrix 0; pixel
// (1, 1) sits at s = 0.375, on the left texel, unless the matrix moves it.
TEST(GxCoreModuleDraw, TexturedStagesReadBack) {
  ASSERT_TRUE(gxcore_test::gpu().device) << "no WebGPU device";
  const Block psc(gxcore_test::kPixelConstantsSize);
  for (bool full_tev : {false, true}) {
    ShaderConfig c = full_tev ? gxcore_test::base_config() : shader_config_template();
    c.textured = 1;
    c.num_texgens = 1;
    c.num_color_chans = 1;
    c.vtx_texcoord_mask = 1;
    c.texgens[0].source = 5;
    if (full_tev) {
      c.stages[0].tex_enabled = 1;
      c.stages[0].color_d = 8;  // textemp.rgb
      c.stages[0].alpha_d = 4;  // textemp.a
    }
    Geometry geometry;
    for (int r = 0; r < 3; ++r) geometry.vsc.f32x4(160 + 16 * r, r == 0, r == 1, r == 2, 0.0f);
    expect_pixel(draw(c, psc, {0, 0, 1, 1}, geometry), {255, 0, 0, 255}, 0, "left texel");
    geometry.vsc.f32x4(160, 1.0f, 0.0f, 0.0f, 0.5f);
    expect_pixel(draw(c, psc, {0, 0, 1, 1}, geometry), {0, 255, 0, 255}, 0, "moved to the right texel");
    if (full_tev) {
      c.stages[0].tex_swap[0] = 1;  // red from green
      c.stages[0].tex_swap[1] = 0;
      expect_pixel(draw(c, psc, {0, 0, 1, 1}, geometry), {255, 0, 0, 255}, 0, "swapped");
    }
  }
}

// The depth written: the vertex stage's GX depth (clip z = w * offset -
// z * scale, reversed) or the shader's 24-bit depth from the z-freeze slope.
TEST(GxCoreModuleDraw, DepthReadsBack) {
  ASSERT_TRUE(gxcore_test::gpu().device) << "no WebGPU device";
  Block psc(gxcore_test::kPixelConstantsSize);
  psc.f32x4(496, 0.0f, 0.0f, 4194304.0f, 0.0f);  // zslope: 2^22 everywhere
  psc.f32x4(512, 1.0f, 1.0f, 0.0f, 0.0f);        // efbscale
  float depth = -1.0f;
  Geometry geometry;
  geometry.depth_out = &depth;
  ShaderConfig c = gxcore_test::base_config();
  draw(c, psc, {1, 1, 1, 1}, geometry);
  EXPECT_FLOAT_EQ(depth, 0.5f);
  geometry.vsc.f32x4(656, 0.0f, 0.0f, 0.5f, 1.0f);  // z 0: w * 1 - 0
  draw(c, psc, {1, 1, 1, 1}, geometry);
  EXPECT_FLOAT_EQ(depth, 1.0f);
  c.writes_depth = 1;
  c.zfreeze = 1;
  draw(c, psc, {1, 1, 1, 1}, geometry);
  EXPECT_FLOAT_EQ(depth, 0.75f);  // 1 - 2^22 / 2^24
}

// A position-matrix row past the matrix memory reads its last three rows.
TEST(GxCoreModuleDraw, PositionMatrixRowFromVertexIsClamped) {
  ASSERT_TRUE(gxcore_test::gpu().device) << "no WebGPU device";
  ShaderConfig c = gxcore_test::base_config();
  c.vtx_posmtx = 1;
  Geometry geometry;
  geometry.posmtx = 1000;
  for (int r = 0; r < 3; ++r) geometry.vxf.f32x4(16 * (61 + r), r == 0, r == 1, r == 2, 0.0f);
  const Block psc(gxcore_test::kPixelConstantsSize);
  expect_pixel(draw(c, psc, {0.0f, 1.0f, 0.0f, 1.0f}, geometry), {0, 255, 0, 255}, 0, "row 1000");
  geometry.posmtx = 61;
  expect_pixel(draw(c, psc, {1.0f, 0.0f, 0.0f, 1.0f}, geometry), {255, 0, 0, 255}, 0, "row 61");
}

}  // namespace
}  // namespace vantor::gfx::gxcore
