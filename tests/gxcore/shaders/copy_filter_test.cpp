// The EFB copy filter module: every key compiles into a pipeline on the
// software GPU, and small colour rectangles copy to the expected texels
// (the filter rows, the 9-bit mask, the clamp at the edge, the intensity
// conversion).
#include "gxcore/shaders/copy_filter.h"

#include "tests/support/gpu_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace vantor::gfx::gxcore {
namespace {

// Side of the square source and target. Texel index y * 4 + x is used throughout, so index 5 is
// column 1 of row 1.
constexpr uint32_t kSize = 4;
// WebGPU wants bytesPerRow to be a multiple of 256 when a texture is copied to a buffer. A row
// here holds 16 bytes of texels, and the other 240 are padding that the readers skip.
constexpr uint32_t kRowBytes = 256;

// Both stages come from the one generated module. No pipeline layout is given, so WebGPU derives
// it from the bindings the shader uses, and callers have to ask the returned pipeline for its bind
// group layout. The RGBA8Unorm format has to match the targets made in copy and copy_depth.
wgpu::RenderPipeline make_pipeline(const CopyFilterKey& key) {
  const wgpu::ShaderModule module = gxcore_test::make_module(gxcore_copy_filter_wgsl(key));
  wgpu::ColorTargetState colour{.format = wgpu::TextureFormat::RGBA8Unorm};
  wgpu::FragmentState fragment{
      .module = module, .entryPoint = "fs_main", .targetCount = 1, .targets = &colour};
  wgpu::RenderPipelineDescriptor desc{};
  desc.label = kCopyFilterLabel;
  desc.vertex.module = module;
  desc.vertex.entryPoint = "vs_main";
  desc.fragment = &fragment;
  return gxcore_test::gpu().device.CreateRenderPipeline(&desc);
}

// Runs through all 128 settings of the seven key bytes listed in kBytes, then checks the first
// line of the text made for a default key.
TEST(GxCoreCopyFilter, EveryKeyBuildsAPipeline) {
  ASSERT_TRUE(gxcore_test::gpu().device) << "no WebGPU device";
  // The error counter is shared by the whole test program, so the test compares against its
  // starting value rather than against zero.
  const int errors = gxcore_test::g_device_errors.load();
  // Byte offsets within the key that act as switches. Offset 2 is left out and stays zero in every
  // round.
  static const uint32_t kBytes[] = {0, 1, 3, 4, 5, 6, 7};
  for (uint32_t bits = 0; bits < (1u << 7); ++bits) {
    uint8_t raw[8] = {};
    // Bit i of the counter goes to byte kBytes[i]. For bits = 5, bits 0 and 2 are set, so raw[0]
    // and raw[3] become 1.
    for (uint32_t i = 0; i < 7; ++i) raw[kBytes[i]] = (bits >> i) & 1;
    CopyFilterKey key;
    // The key is filled through its memory layout, not by field name, so moving, adding or
    // widening a field of CopyFilterKey changes what kBytes reaches.
    std::memcpy(&key, raw, sizeof(key));
    EXPECT_TRUE(make_pipeline(key)) << bits;
  }
  // A pipeline that fails validation can still come back as a non-null handle, so the unchanged
  // error count is the stronger check.
  EXPECT_EQ(gxcore_test::g_device_errors.load(), errors);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(gxcore_copy_filter_wgsl({}).rfind("// gxcore EFB copy filter (U8)\n", 0), 0u);
}

using Texels = std::vector<std::array<uint8_t, 4>>;  // row by row, kSize x kSize

// Copies a kSize x kSize colour source through the filter and reads back.
Texels copy(const CopyFilterKey& key, const Texels& source, std::array<uint32_t, 3> coefficients) {
  // Uploads the source, draws one filtered triangle into a target of the same size and unpacks the
  // result. The vector is empty when the read-back gives no bytes, so a caller should check its
  // size before indexing.
  gxcore_test::Gpu& g = gxcore_test::gpu();
  const wgpu::Extent3D size{kSize, kSize, 1};
  wgpu::TextureDescriptor src_desc{.usage = wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::CopyDst,
                                   .size = size,
                                   .format = wgpu::TextureFormat::RGBA8Unorm};
  wgpu::Texture src = g.device.CreateTexture(&src_desc);
  wgpu::TexelCopyTextureInfo src_copy{.texture = src};
  // Queue writes are free of the 256-byte row rule, so the source rows can be packed tightly at 16
  // bytes.
  wgpu::TexelCopyBufferLayout src_layout{.bytesPerRow = kSize * 4, .rowsPerImage = kSize};
  // The texels are four-byte arrays lying back to back, so the vector can be uploaded as it is. It
  // must hold all 16 texels, or the write is too short for the extent.
  g.device.GetQueue().WriteTexture(&src_copy, source.data(), source.size() * 4, &src_layout, &size);

  wgpu::TextureDescriptor dst_desc{
      .usage = wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::CopySrc,
      .size = size,
      .format = wgpu::TextureFormat::RGBA8Unorm};
  wgpu::Texture target = g.device.CreateTexture(&dst_desc);

  CopyFilterUniforms uniforms;
  // Source coordinates are normalised, so a size of 1 by 1 takes in the whole texture.
  uniforms.src_size[0] = 1.0f;
  uniforms.src_size[1] = 1.0f;
  for (int i = 0; i < 3; ++i) uniforms.filter_coefficients[i] = coefficients[i];
  // The vertical limits are the centres of the first and last rows, 0.5 / 4 = 0.125 and 3.5 / 4 =
  // 0.875. One row above row 0 would be at -0.125, and the clamp brings it back to 0.125, which is
  // row 0 again.
  uniforms.clamp_tb[0] = 0.5f / kSize;
  uniforms.clamp_tb[1] = (kSize - 0.5f) / kSize;
  // The distance between neighbouring rows in normalised coordinates, 0.25 here.
  uniforms.pixel_height = 1.0f / kSize;
  wgpu::BufferDescriptor ub_desc{.usage = wgpu::BufferUsage::Uniform | wgpu::BufferUsage::CopyDst,
                                 .size = sizeof(uniforms)};
  wgpu::Buffer ub = g.device.CreateBuffer(&ub_desc);
  g.device.GetQueue().WriteBuffer(ub, 0, &uniforms, sizeof(uniforms));

  wgpu::SamplerDescriptor sampler_desc{};  // nearest: each texel centre reads its texel
  wgpu::Sampler sampler = g.device.CreateSampler(&sampler_desc);
  wgpu::RenderPipeline pipeline = make_pipeline(key);
  wgpu::BindGroupEntry entries[3] = {
      {.binding = 0, .sampler = sampler},
      {.binding = 1, .textureView = src.CreateView()},
      {.binding = 2, .buffer = ub, .size = sizeof(uniforms)},
  };
  // The layout is derived from the shader, so the three entries have to be exactly the bindings
  // the module uses, and the group fits only this pipeline.
  wgpu::BindGroupDescriptor group_desc{
      .layout = pipeline.GetBindGroupLayout(0), .entryCount = 3, .entries = entries};
  wgpu::BindGroup group = g.device.CreateBindGroup(&group_desc);

  wgpu::BufferDescriptor rb_desc{.usage = wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::MapRead,
                                 .size = kRowBytes * kSize};
  wgpu::Buffer readback = g.device.CreateBuffer(&rb_desc);
  wgpu::CommandEncoder encoder = g.device.CreateCommandEncoder();
  wgpu::RenderPassColorAttachment attachment{
      .view = target.CreateView(), .loadOp = wgpu::LoadOp::Clear, .storeOp = wgpu::StoreOp::Store};
  wgpu::RenderPassDescriptor pass_desc{.colorAttachmentCount = 1, .colorAttachments = &attachment};
  wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&pass_desc);
  pass.SetPipeline(pipeline);
  pass.SetBindGroup(0, group);
  // There is no vertex buffer, so the vertex stage has just the vertex index to place the three
  // corners from.
  pass.Draw(3);
  pass.End();
  wgpu::TexelCopyTextureInfo from{.texture = target};
  wgpu::TexelCopyBufferInfo to{.layout = {.bytesPerRow = kRowBytes, .rowsPerImage = kSize},
                               .buffer = readback};
  // The copy is recorded after the pass has ended, because copy commands are not allowed inside a
  // render pass.
  encoder.CopyTextureToBuffer(&from, &to, &size);
  wgpu::CommandBuffer commands = encoder.Finish();
  g.device.GetQueue().Submit(1, &commands);
  const std::vector<uint8_t> bytes = gxcore_test::read_buffer(readback, rb_desc.size);
  Texels out(kSize * kSize);
  if (bytes.empty()) return {};
  // Drops the row padding. Texel (1, 2) is read from byte 2 * 256 + 4 = 516 and lands in out[9].
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x)
      std::memcpy(out[y * kSize + x].data(), &bytes[y * kRowBytes + x * 4], 4);
  }
  return out;
}

// Copies a depth buffer cleared to `depth` through the filter.
std::array<uint8_t, 4> copy_depth(const CopyFilterKey& key, float depth) {
  // Follows the same path as copy, but the source is filled by a clear and one texel comes back,
  // since the whole source has one depth.
  gxcore_test::Gpu& g = gxcore_test::gpu();
  const wgpu::Extent3D size{kSize, kSize, 1};
  // WebGPU cannot copy data into a Depth32Float texture from the CPU side, so the texture is made
  // a render attachment and receives its value from a clear.
  wgpu::TextureDescriptor src_desc{
      .usage = wgpu::TextureUsage::TextureBinding | wgpu::TextureUsage::RenderAttachment,
      .size = size,
      .format = wgpu::TextureFormat::Depth32Float};
  wgpu::Texture src = g.device.CreateTexture(&src_desc);
  wgpu::TextureDescriptor dst_desc{
      .usage = wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::CopySrc,
      .size = size,
      .format = wgpu::TextureFormat::RGBA8Unorm};
  wgpu::Texture target = g.device.CreateTexture(&dst_desc);
  CopyFilterUniforms uniforms;
  uniforms.src_size[0] = 1.0f;
  uniforms.src_size[1] = 1.0f;
  // A weight of 64 is one, and it sits on the middle row, so the depth passes through unscaled.
  uniforms.filter_coefficients[1] = 64;
  uniforms.clamp_tb[1] = 1.0f;
  uniforms.pixel_height = 1.0f / kSize;
  wgpu::BufferDescriptor ub_desc{.usage = wgpu::BufferUsage::Uniform | wgpu::BufferUsage::CopyDst,
                                 .size = sizeof(uniforms)};
  wgpu::Buffer ub = g.device.CreateBuffer(&ub_desc);
  g.device.GetQueue().WriteBuffer(ub, 0, &uniforms, sizeof(uniforms));
  wgpu::SamplerDescriptor sampler_desc{};
  wgpu::Sampler sampler = g.device.CreateSampler(&sampler_desc);
  wgpu::RenderPipeline pipeline = make_pipeline(key);
  wgpu::BindGroupEntry entries[3] = {
      {.binding = 0, .sampler = sampler},
      {.binding = 1, .textureView = src.CreateView()},
      {.binding = 2, .buffer = ub, .size = sizeof(uniforms)},
  };
  wgpu::BindGroupDescriptor group_desc{
      .layout = pipeline.GetBindGroupLayout(0), .entryCount = 3, .entries = entries};
  wgpu::BindGroup group = g.device.CreateBindGroup(&group_desc);
  wgpu::BufferDescriptor rb_desc{.usage = wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::MapRead,
                                 .size = kRowBytes * kSize};
  wgpu::Buffer readback = g.device.CreateBuffer(&rb_desc);
  wgpu::CommandEncoder encoder = g.device.CreateCommandEncoder();
  wgpu::RenderPassDepthStencilAttachment clear_depth{.view = src.CreateView(),
                                                     .depthLoadOp = wgpu::LoadOp::Clear,
                                                     .depthStoreOp = wgpu::StoreOp::Store,
                                                     .depthClearValue = depth};
  wgpu::RenderPassDescriptor clear_desc{.depthStencilAttachment = &clear_depth};
  // A pass without draws still carries out its load operation, which is what writes the depth. It
  // has to come before the filter pass and be separate from it, because a texture cannot be a
  // writable attachment and a sampled binding in the same pass.
  encoder.BeginRenderPass(&clear_desc).End();
  wgpu::RenderPassColorAttachment attachment{
      .view = target.CreateView(), .loadOp = wgpu::LoadOp::Clear, .storeOp = wgpu::StoreOp::Store};
  wgpu::RenderPassDescriptor pass_desc{.colorAttachmentCount = 1, .colorAttachments = &attachment};
  wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&pass_desc);
  pass.SetPipeline(pipeline);
  pass.SetBindGroup(0, group);
  pass.Draw(3);
  pass.End();
  wgpu::TexelCopyTextureInfo from{.texture = target};
  wgpu::TexelCopyBufferInfo to{.layout = {.bytesPerRow = kRowBytes, .rowsPerImage = kSize},
                               .buffer = readback};
  encoder.CopyTextureToBuffer(&from, &to, &size);
  wgpu::CommandBuffer commands = encoder.Finish();
  g.device.GetQueue().Submit(1, &commands);
  const std::vector<uint8_t> bytes = gxcore_test::read_buffer(readback, rb_desc.size);
  // Stays all zero when nothing is read back. That cannot pass for a result, as every row in
  // DepthBytes expects an alpha of 255.
  std::array<uint8_t, 4> texel{};
  if (bytes.size() >= 4) std::memcpy(texel.data(), bytes.data() + kRowBytes + 4, 4);
  return texel;
}

// Repeats one colour across each row, so the outcome depends on which rows the filter reads and
// not on the column.
Texels rows_of(std::array<std::array<uint8_t, 4>, kSize> rows) {
  Texels t;
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) t.push_back(rows[y]);
  }
  return t;
}

TEST(GxCoreCopyFilter, ColourCopies) {
  ASSERT_TRUE(gxcore_test::gpu().device) << "no WebGPU device";
  const Texels ramp =
      rows_of({{{10, 20, 30, 40}, {50, 60, 70, 80}, {90, 100, 110, 120}, {130, 140, 150, 160}}});
  using Px = std::array<uint8_t, 4>;
  // Coefficients are for the row above, the current row and the row below, in 64ths. With {32, 0,
  // 32} on row 1, red is (10 * 32 + 90 * 32) / 64 = 50, the same as the row itself because the
  // ramp is linear. In the single-row case, summing all three weights would give 150 instead of
  // 50.
  const struct {
    const char* what;
    CopyFilterKey key;
    std::array<uint32_t, 3> coefficients;
    const Texels* source;
    uint32_t row;
    Px expected;
  } rows[] = {
      {"current row unchanged", {.three_rows = 1, .keep_alpha = 1}, {0, 64, 0}, &ramp, 1, {50, 60, 70, 80}},
      {"alpha forced to 255", {.three_rows = 1}, {0, 64, 0}, &ramp, 1, {50, 60, 70, 255}},
      {"rows above and below", {.three_rows = 1}, {32, 0, 32}, &ramp, 1, {50, 60, 70, 255}},
      {"row below only", {.three_rows = 1}, {0, 0, 64}, &ramp, 2, {130, 140, 150, 255}},
      // The row above the first is clamped to the first: the edge repeats.
      {"top edge repeats", {.three_rows = 1}, {64, 0, 0}, &ramp, 0, {10, 20, 30, 255}},
      {"single row ignores neighbours", {}, {64, 64, 64}, &ramp, 1, {50, 60, 70, 255}},
  };
  for (const auto& row : rows) {
    const Texels out = copy(row.key, *row.source, row.coefficients);
    // Stops the test before an empty result is indexed.
    ASSERT_EQ(out.size(), kSize * kSize) << row.what;
    EXPECT_EQ(out[row.row * kSize + 1], row.expected) << row.what;
  }
}

// Every source here is one flat colour, so the middle coefficient alone sets the sum. Index 5 is
// an inner texel.
TEST(GxCoreCopyFilter, NineBitMaskAndIntensity) {
  ASSERT_TRUE(gxcore_test::gpu().device) << "no WebGPU device";
  const Texels grey150 =
      rows_of({{{150, 150, 150, 255}, {150, 150, 150, 255}, {150, 150, 150, 255}, {150, 150, 150, 255}}});
  const Texels grey130 =
      rows_of({{{130, 130, 130, 255}, {130, 130, 130, 255}, {130, 130, 130, 255}, {130, 130, 130, 255}}});
  // 150 * 128 / 64 = 300: clamps to 255 with or without the mask.
  EXPECT_EQ(copy({}, grey150, {0, 128, 0})[5][0], 255);
  EXPECT_EQ(copy({.mask_9bit = 1}, grey150, {0, 128, 0})[5][0], 255);
  // 130 * 256 / 64 = 520: wraps at 512 to 8 with the mask.
  EXPECT_EQ(copy({}, grey130, {0, 256, 0})[5][0], 255);
  // The mask has to act before the clamp: 520 & 511 = 8, whereas clamping first would give 255 and
  // the mask would leave that alone.
  EXPECT_EQ(copy({.mask_9bit = 1}, grey130, {0, 256, 0})[5][0], 8);

  const Texels white =
      rows_of({{{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}}});
  // Luma goes to red and the two chroma values to green and blue. White reaches the video-range
  // top of 235, and having no hue it leaves both chroma values at their midpoint, 128.
  const std::array<uint8_t, 4> yuv_white{235, 128, 128, 255};
  EXPECT_EQ(copy({.yuv = 1}, white, {0, 64, 0})[5], yuv_white);
  const Texels black = rows_of({{{0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}}});
  // Black sits at the video-range floor of 16 rather than 0, with the same neutral chroma.
  const std::array<uint8_t, 4> yuv_black{16, 128, 128, 255};
  EXPECT_EQ(copy({.yuv = 1}, black, {0, 64, 0})[5], yuv_black);
}

// The 24-bit depth splits into r, g, b; the far plane of an unreversed
// source (1.0) stays at the 24-bit top instead of wrapping to zero.
TEST(GxCoreCopyFilter, DepthBytes) {
  ASSERT_TRUE(gxcore_test::gpu().device) << "no WebGPU device";
  const int errors = gxcore_test::g_device_errors.load();
  using Px = std::array<uint8_t, 4>;
  // A default key treats the source as reversed: (1 - 0.5) * 2^24 = 0x800000, which splits into
  // 80, 00, 00.
  EXPECT_EQ(copy_depth({.depth_source = 1}, 0.5f), (Px{0x80, 0x00, 0x00, 255}));
  // In a reversed source 0.0 is the far plane. It scales to 2^24, one more than 24 bits can hold,
  // and is held at 0xFFFFFF.
  EXPECT_EQ(copy_depth({.depth_source = 1}, 0.0f), (Px{0xFF, 0xFF, 0xFF, 255}));
  EXPECT_EQ(copy_depth({.depth_source = 1, .depth_reversed = 0}, 1.0f), (Px{0xFF, 0xFF, 0xFF, 255}));
  // Without reversal the value is scaled directly: 0.25 * 2^24 = 0x400000.
  EXPECT_EQ(copy_depth({.depth_source = 1, .depth_reversed = 0}, 0.25f), (Px{0x40, 0x00, 0x00, 255}));
  EXPECT_EQ(gxcore_test::g_device_errors.load(), errors);
}

}  // namespace
}  // namespace vantor::gfx::gxcore
