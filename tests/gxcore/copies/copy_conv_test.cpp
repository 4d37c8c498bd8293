// The EFB copy conversions, blit and filter on the software GPU: each
// conversion's texels from a known colour or depth, the encode order.
#include "gxcore/copies/copy_conv.h"

#include "tests/gfx/conversions/copy_gpu.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

namespace {

using namespace vantor::gfx;
using copy_gpu::gpu;

// Draws small, evenly coloured 4 x 4 sources through the copy conversions and reads the targets
// back, so that one texel stands for the whole picture. A test builds a request, and texel_after
// encodes it, submits it and reads the result. The fixture initialises the conversions for a test
// and shuts them down after it. The uniform buffer is global because the device description hands
// it out through a function without captures.
wgpu::Buffer g_uniforms;  // the test's stand-in for the frame's uniform buffer

class CopyConv : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gpu().device) GTEST_SKIP() << "no software GPU";
    // UV transform of the whole source at 0, the filter block at 256.
    const UVTransform whole;
    g_uniforms = copy_gpu::uniforms(&whole, sizeof whole);
    CopyConvDevice device;
    device.device = gpu().device;
    device.core_features = true;
    device.efb_format = wgpu::TextureFormat::RGBA8Unorm;
    device.uniform_buffer = [] { return g_uniforms; };
    copy_conv_initialize(device);
  }
  void TearDown() override { copy_conv_shutdown(); }

  // Makes a new target for each request, so a texel cannot come from an earlier draw. The uniform
  // range is an offset and a size, here 16 bytes at 0.
  static CopyConvRequest request(uint32_t format, const wgpu::TextureView& source) {
    CopyConvRequest r;
    r.copy_format = format;
    r.source_view = source;
    r.copy_rect_uniform = {0, 16};
    r.copy_target = copy_gpu::texture(4, 4, wgpu::TextureFormat::RGBA8Unorm, copy_gpu::kTarget);
    r.target_width = 4;
    r.target_height = 4;
    r.copy_rect = {0, 0, 4, 4};
    return r;
  }

  // Encodes through the worker's order and returns texel 0.
  static std::array<int, 4> texel_after(const CopyConvRequest& r, bool* encoded = nullptr) {
    wgpu::CommandEncoder encoder = gpu().device.CreateCommandEncoder();
    // A false return means that nothing was drawn. The encoder is submitted and the target read
    // all the same, so callers that expect this look at the flag and not at the texel.
    const bool drew = copy_encode(encoder, r);
    if (encoded != nullptr) *encoded = drew;
    copy_gpu::submit(encoder);
    const std::vector<uint8_t> texels = copy_gpu::read(*r.copy_target);
    // No byte equals -1, so a failed readback fails the comparison and does not index an empty
    // vector.
    if (texels.size() < 4) return {-1, -1, -1, -1};
    return {texels[0], texels[1], texels[2], texels[3]};
  }
};

// One step of tolerance absorbs the rounding of shader arithmetic to 8 bits.
void expect_near(const std::array<int, 4>& got, const std::array<int, 4>& want, uint32_t format) {
  for (int c = 0; c < 4; ++c)
    EXPECT_LE(std::abs(got[c] - want[c]), 1) << "format " << format << " channel " << c;
}

TEST_F(CopyConv, IntensityOfWhiteAndBlack) {
  // Intensity uses the limited range: white gives 235 and black 16, not 255 and 0.
  for (const auto& [rgb, want] : {std::pair{uint8_t{255}, 235}, std::pair{uint8_t{0}, 16}}) {
    const SharedTexture source =
        copy_gpu::filled(4, 4, wgpu::TextureFormat::RGBA8Unorm, copy_gpu::repeat({rgb, rgb, rgb, 255}, 16));
    expect_near(texel_after(request(1, source->view)), {want, want, want, want}, 1);
  }
}

TEST_F(CopyConv, ColourConversions) {
  // (200, 100, 50, 128): intensity 122.7 of 255, its 4-bit step 7, alpha's 8,
  // red's 12.
  struct Case {
    uint32_t format;
    std::array<int, 4> want;
  };
  // A 4-bit step is widened by 17: 7 gives 119, 8 gives 136 and 12 gives 204. Format 4 writes
  // alpha 255 although the source has 128, while 43 and 44 put the next colour channel into alpha.
  const Case cases[] = {
      {0, {119, 119, 119, 119}},  {1, {123, 123, 123, 123}},  {2, {119, 119, 119, 136}},
      {3, {123, 123, 123, 128}},  {4, {200, 100, 50, 255}},   {32, {204, 204, 204, 204}},
      {34, {204, 204, 204, 136}}, {35, {200, 200, 200, 128}}, {39, {128, 128, 128, 128}},
      {40, {200, 200, 200, 200}}, {41, {100, 100, 100, 100}}, {42, {50, 50, 50, 50}},
      {43, {200, 200, 200, 100}}, {44, {100, 100, 100, 50}},
  };
  const SharedTexture source =
      copy_gpu::filled(4, 4, wgpu::TextureFormat::RGBA8Unorm, copy_gpu::repeat({200, 100, 50, 128}, 16));
  for (const Case& c : cases) {
    ASSERT_TRUE(copy_conv_available(c.format)) << c.format;
    expect_near(texel_after(request(c.format, source->view)), c.want, c.format);
  }
  EXPECT_EQ(gxcore_test::g_device_errors.load(), 0);
}

TEST_F(CopyConv, DepthConversions) {
  // 0.5 is Z 0x800000; 1 - 0x12345 / 2^24 is Z 0x012345.
  struct Case {
    float depth;
    uint32_t format;
    std::array<int, 4> want;
  };
  // Floats just below 1 are spaced 2^-24 apart, so this depth is exact and its low byte 0x45 can
  // be checked.
  const float small = 1.0f - 0x12345 / 16777216.0f;
  // Depth runs backwards: Z is (1 - depth) * 2^24. Depth 1 gives 0, and depth 0 would give
  // 0x1000000 but is held at 0xFFFFFF, hence three bytes of 255. For Z 0x012345 the high, middle
  // and low bytes are 1, 0x23 and 0x45; format 22 writes them in that order, and 48 keeps the top
  // four bits, which are 0.
  const Case cases[] = {
      {0.5f, 19, {128, 128, 128, 0}},
      {0.5f, 48, {136, 136, 136, 136}},
      {0.5f, 17, {128, 128, 128, 128}},
      {0.5f, 22, {128, 0, 0, 255}},
      {small, 19, {1, 1, 1, 0x23}},
      {small, 48, {0, 0, 0, 0}},
      {small, 17, {1, 1, 1, 1}},
      {small, 57, {0x23, 0x23, 0x23, 0x23}},
      {small, 58, {0x45, 0x45, 0x45, 0x45}},
      {small, 60, {0x23, 0x23, 0x23, 0x45}},
      {small, 22, {1, 0x23, 0x45, 255}},
      {1.0f, 22, {0, 0, 0, 255}},
      {0.0f, 22, {255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    const SharedTexture source = copy_gpu::depth(4, 4, c.depth);
    ASSERT_TRUE(copy_conv_available(c.format)) << c.format;
    const std::array<int, 4> got = texel_after(request(c.format, source->view));
    // Compared exactly, since a Z byte that is off by one is a different depth.
    for (int ch = 0; ch < 4; ++ch)
      EXPECT_EQ(got[ch], c.want[ch]) << c.depth << " format " << c.format << " " << ch;
  }
  EXPECT_EQ(gxcore_test::g_device_errors.load(), 0);
}

TEST_F(CopyConv, AvailabilityFollowsTheDevice) {
  // These have no conversion even with core features; format 6 is the plain one that the next test
  // copies.
  for (uint32_t f : {5u, 6u, 14u, 38u}) EXPECT_FALSE(copy_conv_available(f)) << f;
  for (uint32_t f : {17u, 19u, 22u, 48u, 57u, 58u, 60u}) EXPECT_TRUE(copy_conv_available(f)) << f;
  CopyConvDevice compat;
  compat.device = gpu().device;
  compat.core_features = false;
  // Initialising again replaces the device description. Without core features the depth
  // conversions go, while a colour conversion such as 44 stays.
  copy_conv_initialize(compat);
  for (uint32_t f : {17u, 19u, 22u, 48u, 57u, 58u, 60u}) EXPECT_FALSE(copy_conv_available(f)) << f;
  EXPECT_TRUE(copy_conv_available(44));
}

TEST_F(CopyConv, PlainFormatsBlitWhenScaledAndFilterWhenAsked) {
  const SharedTexture source =
      copy_gpu::filled(4, 4, wgpu::TextureFormat::RGBA8Unorm, copy_gpu::repeat({200, 100, 50, 128}, 16));
  CopyConvRequest r = request(6, source->view);
  // Starts as true, so the check below sees a false that was really written.
  bool encoded = true;
  texel_after(r, &encoded);
  EXPECT_FALSE(encoded);  // same size: the caller's plain texture copy
  // The flag alone asks for the blit; both textures are still 4 x 4.
  r.size_differs = true;
  expect_near(texel_after(r, &encoded), {200, 100, 50, 128}, 6);
  EXPECT_TRUE(encoded);

  // A filter of 32/64 on the current row halves the colour, alpha kept.
  CopyFilterParams filter;
  filter.filter_on = 1;
  // The sums count in 64ths for the previous, current and next row, so 32 turns 200, 100, 50 into
  // 100, 50, 25.
  filter.filter_sums = {0, 32, 0};
  const uint32_t rect[4] = {0, 0, 4, 4};
  const gxcore::CopyFilterUniforms block = copy_filter_uniform_block(filter, 4, 4, rect);
  // Written behind the transform, at the offset that the request names, and queued before the
  // submit that reads it.
  gpu().device.GetQueue().WriteBuffer(g_uniforms, 256, &block, sizeof block);
  r = request(6, source->view);
  r.filter = filter;
  r.copy_filter_uniform = {256, 64};
  // Only the growth from here on is checked: one pipeline for the first filtered copy and none for
  // the repeat.
  const size_t before = copy_filter_pipeline_count();
  expect_near(texel_after(r, &encoded), {100, 50, 25, 128}, 6);
  EXPECT_TRUE(encoded);
  EXPECT_EQ(copy_filter_pipeline_count(), before + 1);
  texel_after(r);
  EXPECT_EQ(copy_filter_pipeline_count(), before + 1);  // cached by key
  // A converted format is converted even with the filter on.
  r = request(1, source->view);
  r.filter = filter;
  r.copy_filter_uniform = {256, 64};
  // 123 is the intensity of the unfiltered colour; a halved source would give about 69.
  expect_near(texel_after(r), {123, 123, 123, 123}, 1);
  EXPECT_EQ(gxcore_test::g_device_errors.load(), 0);
}

TEST(CopyFilterBlock, Layout) {
  CopyFilterParams p;
  p.clamp_top = 1;
  p.clamp_bottom = 1;
  p.gamma = 0.5f;
  p.filter_sums = {1, 62, 1};
  // The rectangle is x, y, width, height within 640 x 400. Its height is 200 / 400 = 0.5, and the
  // clamped rows run from 20 / 400 = 0.05 to 220 / 400 = 0.55. Without the clamps the range opens
  // to 0 to 1.
  const uint32_t rect[4] = {10, 20, 100, 200};
  const gxcore::CopyFilterUniforms u = copy_filter_uniform_block(p, 640, 400, rect);
  EXPECT_FLOAT_EQ(u.src_offset[0], 10 / 640.0f);
  EXPECT_FLOAT_EQ(u.src_size[1], 0.5f);
  EXPECT_EQ(u.filter_coefficients[1], 62u);
  EXPECT_FLOAT_EQ(u.gamma_rcp, 0.5f);
  EXPECT_FLOAT_EQ(u.clamp_tb[0], 0.05f);
  EXPECT_FLOAT_EQ(u.clamp_tb[1], 0.55f);
  EXPECT_FLOAT_EQ(u.pixel_height, 1 / 400.0f);
  p.clamp_top = p.clamp_bottom = 0;
  const gxcore::CopyFilterUniforms open = copy_filter_uniform_block(p, 640, 400, rect);
  EXPECT_FLOAT_EQ(open.clamp_tb[0], 0.0f);
  EXPECT_FLOAT_EQ(open.clamp_tb[1], 1.0f);
  // The key: depth source, intensity, vertical filter, 9-bit clamp, gamma, keep alpha.
  CopyFilterParams k;
  k.depth_copy = 1;
  k.filter_outer = 1;
  k.half_scale = 1;  // the sampler, not the key
  // Depth and vertical filter set bytes 0 and 2. half_scale leaves no trace, so copies that differ
  // in it alone share a pipeline.
  EXPECT_EQ(copy_filter_key(k).bytes, (std::array<uint8_t, 6>{1, 0, 1, 0, 0, 1}));
}

}  // namespace
