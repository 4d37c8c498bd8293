// The HDR present on the software GPU: a synthetic SDR picture drawn into
// RGBA16Float and RGB10A2Unorm targets and read back, every pixel against a
// C++ reference of the formulas (the 2.2 or sRGB curve, the black level,
// the paper white, the glow and the highlight lift, the shoulder, linear
// nits or BT.2020 PQ); the video white of a page and under the paper-white
// cap, each draw of one frame with its own white, the premultiplied
// overlay, the calibration patterns against reference pictures, and the
// fallback when the pipeline cannot be made.
#include "post/hdr_present.h"

#include "gfx/log.h"
#include "gx_runtime/entry/renderer_settings.h"
#include "tests/support/gpu_fixture.h"
#include "tests/support/picture_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantor::post {
namespace {

using gxcore_test::gpu;

// ---- The formulas, in double precision ----

struct Levels {
  double paper = 140.0, peak = 1000.0, black = 0.0, highlight = 2.5;
  bool cap = false;
  bool srgb_curve = false;
};

double to_linear(double c, bool srgb) {
  const double v = std::max(c, 0.0);
  if (srgb) return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  return std::pow(v, 2.2);
}

double black_level(double lin, double b) {
  return b >= 0.0 ? lin * (1.0 - b) + b : std::max(lin + b, 0.0) / (1.0 + b);
}

double shoulder(double n, double p) {
  const double k = 0.75 * p;
  return n <= k ? n : k + (p - k) * (1.0 - std::exp(-(n - k) / (p - k)));
}

using Rgb = std::array<double, 3>;

Rgb encode_out(const Rgb& nits, bool pq) {
  if (!pq) return {nits[0] / 80.0, nits[1] / 80.0, nits[2] / 80.0};
  static constexpr double m[3][3] = {{0.6274040, 0.3292820, 0.0433136},
                                     {0.0690970, 0.9195400, 0.0113612},
                                     {0.0163916, 0.0880132, 0.8955950}};
  Rgb out;
  for (int i = 0; i < 3; ++i) {
    const double r = m[i][0] * nits[0] + m[i][1] * nits[1] + m[i][2] * nits[2];
    const double y = std::pow(std::clamp(r / 10000.0, 0.0, 1.0), 0.1593017578125);
    out[i] = std::pow((0.8359375 + 18.8515625 * y) / (1.0 + 18.6875 * y), 78.84375);
  }
  return out;
}

// One pixel of the present's picture: `glow` is the glow input times its
// weight, `lift` the highlight share k.
Rgb present_pixel(const Rgb& c, const Levels& l, bool page, double glow, double lift, bool pq) {
  const double video_white = std::min(203.0, l.paper);
  const double white = page ? video_white : l.cap ? video_white : l.paper;
  Rgb nits;
  for (int i = 0; i < 3; ++i) {
    const double lin =
        black_level(to_linear(c[i] + glow, l.srgb_curve), l.black) * (1.0 + l.highlight * lift);
    nits[i] = shoulder(lin * white, l.peak);
  }
  return encode_out(nits, pq);
}

// ---- The GPU side ----

constexpr uint32_t kWidth = 32, kHeight = 8;

// The synthetic SDR picture: red runs along x, green along y, blue over
// both, so that every 8-bit step of the curves' ends and middle is met.
std::vector<uint8_t> sdr_picture() {
  std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint8_t* p = &rgba[(size_t(y) * kWidth + x) * 4];
      p[0] = uint8_t(x * 255 / (kWidth - 1));
      p[1] = uint8_t(y * 255 / (kHeight - 1));
      p[2] = uint8_t(((x + 3 * y) % kWidth) * 255 / (kWidth - 1));
      p[3] = 255;
    }
  }
  return rgba;
}

wgpu::Texture make_texture(uint32_t w, uint32_t h, wgpu::TextureFormat format, wgpu::TextureUsage usage,
                           const void* rows = nullptr, uint32_t bytes_per_pixel = 4) {
  wgpu::TextureDescriptor desc{};
  desc.size = {w, h, 1};
  desc.format = format;
  desc.usage = usage | wgpu::TextureUsage::CopyDst;
  const wgpu::Texture texture = gpu().device.CreateTexture(&desc);
  if (rows != nullptr) {
    wgpu::TexelCopyTextureInfo destination{};
    destination.texture = texture;
    wgpu::TexelCopyBufferLayout layout{};
    layout.bytesPerRow = w * bytes_per_pixel;
    layout.rowsPerImage = h;
    const wgpu::Extent3D size{w, h, 1};
    gpu().device.GetQueue().WriteTexture(&destination, rows, size_t(w) * h * bytes_per_pixel, &layout, &size);
  }
  return texture;
}

// The renderer core's present bind group layout and a picture's group: the
// sampler at binding 0 (nearest, so that each pixel reads its own texel),
// the picture at binding 1.
struct PresentGroups {
  wgpu::BindGroupLayout layout;
  wgpu::Sampler sampler;

  PresentGroups() {
    wgpu::BindGroupLayoutEntry entries[2]{};
    entries[0].binding = 0;
    entries[0].visibility = wgpu::ShaderStage::Fragment;
    entries[0].sampler.type = wgpu::SamplerBindingType::Filtering;
    entries[1].binding = 1;
    entries[1].visibility = wgpu::ShaderStage::Fragment;
    entries[1].texture.sampleType = wgpu::TextureSampleType::Float;
    wgpu::BindGroupLayoutDescriptor desc{};
    desc.entryCount = 2;
    desc.entries = entries;
    layout = gpu().device.CreateBindGroupLayout(&desc);
    wgpu::SamplerDescriptor s{};
    sampler = gpu().device.CreateSampler(&s);
  }
  wgpu::BindGroup group(const wgpu::Texture& texture) const {
    wgpu::BindGroupEntry entries[2]{};
    entries[0].binding = 0;
    entries[0].sampler = sampler;
    entries[1].binding = 1;
    entries[1].textureView = texture.CreateView();
    wgpu::BindGroupDescriptor desc{};
    desc.layout = layout;
    desc.entryCount = 2;
    desc.entries = entries;
    return gpu().device.CreateBindGroup(&desc);
  }
};

const PresentGroups& groups() {
  static const PresentGroups g;
  return g;
}

PostDevice test_device() { return {gpu().instance, gpu().device, gpu().device.GetQueue()}; }

// Reads a target back as floats (RGBA16Float: the halves; RGB10A2Unorm: the
// codes over 1023), four a pixel.
float half_to_float(uint16_t h) {
  const uint32_t sign = h >> 15, exponent = (h >> 10) & 31, mantissa = h & 0x3FF;
  float v = exponent == 0 ? std::ldexp(float(mantissa), -24)
                          : std::ldexp(1.0f + float(mantissa) / 1024.0f, int(exponent) - 15);
  return sign ? -v : v;
}

std::vector<float> read_target(const wgpu::Texture& target, uint32_t w, uint32_t h) {
  const bool half = target.GetFormat() == wgpu::TextureFormat::RGBA16Float;
  const uint32_t bpp = half ? 8 : 4;
  const uint32_t bytes_per_row = (w * bpp + 255) & ~255u;
  wgpu::BufferDescriptor desc{};
  desc.size = uint64_t(bytes_per_row) * h;
  desc.usage = wgpu::BufferUsage::CopyDst | wgpu::BufferUsage::MapRead;
  const wgpu::Buffer buffer = gpu().device.CreateBuffer(&desc);
  const wgpu::CommandEncoder encoder = gpu().device.CreateCommandEncoder();
  wgpu::TexelCopyTextureInfo source{};
  source.texture = target;
  wgpu::TexelCopyBufferInfo destination{};
  destination.buffer = buffer;
  destination.layout.bytesPerRow = bytes_per_row;
  destination.layout.rowsPerImage = h;
  const wgpu::Extent3D size{w, h, 1};
  encoder.CopyTextureToBuffer(&source, &destination, &size);
  const wgpu::CommandBuffer commands = encoder.Finish();
  gpu().device.GetQueue().Submit(1, &commands);
  const std::vector<uint8_t> bytes = gxcore_test::read_buffer(buffer, desc.size);
  std::vector<float> out(size_t(w) * h * 4);
  if (bytes.empty()) return {};
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = &bytes[size_t(y) * bytes_per_row + size_t(x) * bpp];
      float* o = &out[(size_t(y) * w + x) * 4];
      if (half) {
        for (int c = 0; c < 4; ++c) {
          uint16_t v;
          std::memcpy(&v, p + 2 * c, 2);
          o[c] = half_to_float(v);
        }
      } else {
        uint32_t word;
        std::memcpy(&word, p, 4);
        for (int c = 0; c < 3; ++c) o[c] = float((word >> (10 * c)) & 0x3FF) / 1023.0f;
        o[3] = float(word >> 30) / 3.0f;
      }
    }
  }
  return out;
}

// Records `draw` into a pass on a fresh target (cleared to `clear`) and
// reads it back.
std::vector<float> render(wgpu::TextureFormat format, uint32_t w, uint32_t h,
                          const std::function<void(const wgpu::RenderPassEncoder&)>& draw,
                          const wgpu::Color& clear = {0, 0, 0, 0}) {
  const wgpu::Texture target =
      make_texture(w, h, format, wgpu::TextureUsage::RenderAttachment | wgpu::TextureUsage::CopySrc);
  const wgpu::CommandEncoder encoder = gpu().device.CreateCommandEncoder();
  wgpu::RenderPassColorAttachment colour{};
  colour.view = target.CreateView();
  colour.loadOp = wgpu::LoadOp::Clear;
  colour.storeOp = wgpu::StoreOp::Store;
  colour.clearValue = clear;
  wgpu::RenderPassDescriptor desc{};
  desc.colorAttachmentCount = 1;
  desc.colorAttachments = &colour;
  const wgpu::RenderPassEncoder pass = encoder.BeginRenderPass(&desc);
  draw(pass);
  pass.End();
  const wgpu::CommandBuffer commands = encoder.Finish();
  gpu().device.GetQueue().Submit(1, &commands);
  return read_target(target, w, h);
}

void apply(const Levels& l) {
  ::unsetenv("VANTOR_HDR_PAPER_NITS");
  ::unsetenv("VANTOR_HDR_PEAK_NITS");
  ::unsetenv("VANTOR_HDR_HIGHLIGHT");
  renderer_settings_read_environment();
  RendererSettings& s = renderer_settings();
  s.hdr_paper_nits.set(float(l.paper));
  s.hdr_peak_nits.set(float(l.peak));
  s.hdr_black_level.set(float(l.black));
  s.hdr_highlight.set(float(l.highlight));
  s.paper_white_cap.set(l.cap);
  s.hdr_pattern.set(0);
  s.glow.set(0.0f);
}

class HdrPresentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gpu().device) GTEST_SKIP() << "no software GPU";
    glow_result() = {};
    apply({});
  }
  void TearDown() override {
    glow_result() = {};
    ::unsetenv("VANTOR_HDR_SRGB_CURVE");
    apply({});
  }
  // A unit of its own: the shader is built when the unit first meets a
  // format, so a variable set before then takes effect.
  std::unique_ptr<HdrPresent> unit() {
    return std::make_unique<HdrPresent>(test_device(), &shared_, groups().layout);
  }
  GlowShared shared_;
};

// Within one code step of the 10-bit target, or one step of 1/1023 of the
// value in the half-float one (whose steps grow with the value).
void expect_near_reference(const std::vector<float>& got, const std::vector<Rgb>& want, bool pq,
                           const std::string& what) {
  ASSERT_EQ(got.size(), want.size() * 4) << what;
  size_t off = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      const double tolerance = (pq ? 1.0 : std::max(1.0, std::abs(want[i][c]))) / 1023.0;
      if (std::abs(double(got[i * 4 + c]) - want[i][c]) > tolerance && off++ < 5)
        ADD_FAILURE() << what << ": pixel " << i << " channel " << c << " is " << got[i * 4 + c] << ", want "
                      << want[i][c];
    }
  }
  EXPECT_EQ(off, 0u) << what;
}

struct ReferenceCase {
  const char* name;
  Levels levels;
  gfx::PresentPicture kind = gfx::PresentPicture::Frame;
};

TEST_F(HdrPresentTest, EveryPixelFollowsTheFormulasInBothFormats) {
  const ReferenceCase cases[] = {
      {"paper 140", {}},
      {"paper 1000 against the shoulder", {1000.0, 1000.0}},
      {"black 0.1", {140.0, 1000.0, 0.1}},
      {"black -0.1", {140.0, 1000.0, -0.1}},
      {"the paper-white cap over paper 300", {300.0, 1000.0, 0.0, 2.5, true}},
      {"a page as the picture over paper 300", {300.0, 1000.0}, gfx::PresentPicture::Page},
      {"a kept picture", {250.0, 600.0, 0.02}, gfx::PresentPicture::Kept},
      {"the sRGB curve", {140.0, 1000.0, 0.0, 2.5, false, true}},
  };
  const std::vector<uint8_t> rgba = sdr_picture();
  const wgpu::Texture picture = make_texture(kWidth, kHeight, wgpu::TextureFormat::RGBA8Unorm,
                                             wgpu::TextureUsage::TextureBinding, rgba.data());
  for (const ReferenceCase& c : cases) {
    if (c.levels.srgb_curve) ::setenv("VANTOR_HDR_SRGB_CURVE", "", 1);
    for (const wgpu::TextureFormat format :
         {wgpu::TextureFormat::RGBA16Float, wgpu::TextureFormat::RGB10A2Unorm}) {
      const bool pq = format == wgpu::TextureFormat::RGB10A2Unorm;
      SCOPED_TRACE(std::string(c.name) + (pq ? ", PQ" : ", linear"));
      apply(c.levels);
      const std::unique_ptr<HdrPresent> present = unit();
      bool drawn = false;
      const std::vector<float> got =
          render(format, kWidth, kHeight, [&](const wgpu::RenderPassEncoder& pass) {
            drawn = present->draw(pass, groups().group(picture), c.kind, format);
          });
      ASSERT_TRUE(drawn);
      std::vector<Rgb> want;
      for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i)
        want.push_back(present_pixel({rgba[i * 4] / 255.0, rgba[i * 4 + 1] / 255.0, rgba[i * 4 + 2] / 255.0},
                                     c.levels, c.kind == gfx::PresentPicture::Page, 0.0, 0.0, pq));
      expect_near_reference(got, want, pq, c.name);
      for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i * 4 + 3], 1.0f);
    }
    ::unsetenv("VANTOR_HDR_SRGB_CURVE");
  }
}

// The named figures: SDR white at paper 140 is 1.75 (140 nits); 1000 nits
// with the peak at 1000 eases to 750 + 250 (1 - 1/e); black level 0.1 puts
// black at 14 nits; under the cap white is at most 203 nits.
TEST_F(HdrPresentTest, TheNamedFigures) {
  const uint8_t white[4] = {255, 255, 255, 255}, black[4] = {0, 0, 0, 255};
  struct Case {
    const char* name;
    Levels levels;
    const uint8_t* pixel;
    double nits;
  };
  const Case cases[] = {
      {"SDR white", {}, white, 140.0},
      {"1000 nits, peak 1000", {1000.0, 1000.0}, white, 750.0 + 250.0 * (1.0 - std::exp(-1.0))},
      {"black level 0.1", {140.0, 1000.0, 0.1}, black, 14.0},
      {"black level -0.1", {140.0, 1000.0, -0.1}, black, 0.0},
      {"the cap", {400.0, 1000.0, 0.0, 2.5, true}, white, 203.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apply(c.levels);
    const wgpu::Texture picture =
        make_texture(1, 1, wgpu::TextureFormat::RGBA8Unorm, wgpu::TextureUsage::TextureBinding, c.pixel);
    const std::unique_ptr<HdrPresent> present = unit();
    const std::vector<float> got =
        render(wgpu::TextureFormat::RGBA16Float, 1, 1, [&](const wgpu::RenderPassEncoder& pass) {
          present->draw(pass, groups().group(picture), gfx::PresentPicture::Frame,
                        wgpu::TextureFormat::RGBA16Float);
        });
    ASSERT_EQ(got.size(), 4u);
    EXPECT_NEAR(got[0] * 80.0, c.nits, c.nits / 1023.0 + 0.01);
  }
}

// The glow input (its tent at strength x weight) and the highlight lift of
// the frame's own picture when the glow result is ready; kept pictures,
// pages and the cap take neither.
TEST_F(HdrPresentTest, TheFrameTakesTheGlowAndTheHighlightLift) {
  GlowShared& shared = shared_;
  ASSERT_TRUE(shared.make(test_device()));
  const uint16_t glow_half = 0x2E66;       // 0.1
  const uint16_t highlight_half = 0x30CD;  // 0.15: over half the glow cap (0.3), a full lift
  const std::array<uint16_t, 4> glow_texel{glow_half, glow_half, glow_half, 0x3C00};
  const std::array<uint16_t, 4> highlight_texel{highlight_half, highlight_half, highlight_half, 0x3C00};
  std::vector<std::array<uint16_t, 4>> glow_rows(16, glow_texel), highlight_rows(16, highlight_texel);
  const wgpu::Texture glow = make_texture(4, 4, wgpu::TextureFormat::RGBA16Float,
                                          wgpu::TextureUsage::TextureBinding, glow_rows.data(), 8);
  const wgpu::Texture highlights = make_texture(4, 4, wgpu::TextureFormat::RGBA16Float,
                                                wgpu::TextureUsage::TextureBinding, highlight_rows.data(), 8);
  const uint8_t grey[4] = {128, 128, 128, 255};
  const wgpu::Texture picture =
      make_texture(1, 1, wgpu::TextureFormat::RGBA8Unorm, wgpu::TextureUsage::TextureBinding, grey);
  struct Case {
    const char* name;
    gfx::PresentPicture kind;
    bool cap;
    double glow, lift;
  };
  const double strength = 0.5;
  const Case cases[] = {
      {"the frame", gfx::PresentPicture::Frame, false, 0.1 * strength, 1.0},
      {"a kept picture", gfx::PresentPicture::Kept, false, 0.0, 0.0},
      {"a page", gfx::PresentPicture::Page, false, 0.0, 0.0},
      {"the frame under the cap", gfx::PresentPicture::Frame, true, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Levels levels;
    levels.cap = c.cap;
    apply(levels);
    renderer_settings().glow.set(float(strength));
    glow_result().ready = true;
    glow_result().glow_level = shared.make_bind_group(glow.CreateView(), "Glow level");
    glow_result().highlights = shared.make_bind_group(highlights.CreateView(), "Glow highlights");
    const std::unique_ptr<HdrPresent> present = unit();
    const std::vector<float> got =
        render(wgpu::TextureFormat::RGBA16Float, 1, 1, [&](const wgpu::RenderPassEncoder& pass) {
          present->draw(pass, groups().group(picture), c.kind, wgpu::TextureFormat::RGBA16Float);
        });
    const Rgb want = present_pixel({128 / 255.0, 128 / 255.0, 128 / 255.0}, levels,
                                   c.kind == gfx::PresentPicture::Page, c.glow, c.lift, false);
    expect_near_reference(got, {want}, false, c.name);
    glow_result() = {};
  }
}

// A scene and a page drawn as the picture in the same frame: each with its
// own white (the record has a slot for each), the scene at the paper white
// and the page at min(203, paper white).
TEST_F(HdrPresentTest, ASceneAndAPageInOneFrameKeepTheirWhites) {
  Levels levels;
  levels.paper = 300.0;
  apply(levels);
  const uint8_t white[4] = {255, 255, 255, 255};
  const wgpu::Texture picture =
      make_texture(1, 1, wgpu::TextureFormat::RGBA8Unorm, wgpu::TextureUsage::TextureBinding, white);
  const std::unique_ptr<HdrPresent> present = unit();
  const std::vector<float> got =
      render(wgpu::TextureFormat::RGBA16Float, 2, 1, [&](const wgpu::RenderPassEncoder& pass) {
        pass.SetViewport(0, 0, 1, 1, 0, 1);
        present->draw(pass, groups().group(picture), gfx::PresentPicture::Frame,
                      wgpu::TextureFormat::RGBA16Float);
        pass.SetViewport(1, 0, 1, 1, 0, 1);
        present->draw(pass, groups().group(picture), gfx::PresentPicture::Page,
                      wgpu::TextureFormat::RGBA16Float);
      });
  ASSERT_EQ(got.size(), 8u);
  EXPECT_NEAR(got[0] * 80.0, 300.0, 0.5);
  EXPECT_NEAR(got[4] * 80.0, 203.0, 0.5);
}

// The overlay is premultiplied: a pixel of alpha 0 leaves what is below, a
// half-covering one is blended at its share.
TEST_F(HdrPresentTest, TheOverlayBlendsPremultipliedAndAlphaZeroShowsNothing) {
  const uint8_t page[8] = {0, 0, 0, 0, 128, 128, 128, 128};  // transparent; white at half cover
  const wgpu::Texture layer =
      make_texture(2, 1, wgpu::TextureFormat::RGBA8Unorm, wgpu::TextureUsage::TextureBinding, page);
  const std::unique_ptr<HdrPresent> present = unit();
  const wgpu::Color below{0.5, 0.25, 0.125, 1.0};
  bool drawn = false;
  const std::vector<float> got = render(
      wgpu::TextureFormat::RGBA16Float, 2, 1,
      [&](const wgpu::RenderPassEncoder& pass) {
        drawn = present->draw_plain(pass, groups().group(layer), wgpu::TextureFormat::RGBA16Float);
      },
      below);
  ASSERT_TRUE(drawn);
  ASSERT_EQ(got.size(), 8u);
  EXPECT_NEAR(got[0], 0.5, 1e-3);
  EXPECT_NEAR(got[1], 0.25, 1e-3);
  EXPECT_NEAR(got[2], 0.125, 1e-3);
  EXPECT_NEAR(got[3], 1.0, 1e-3);
  // White at the video reference white (140 nits), half of it over half the
  // colour below.
  const double a = 128 / 255.0;
  EXPECT_NEAR(got[4], 140.0 / 80.0 * a + 0.5 * (1 - a), 2e-3);
  EXPECT_NEAR(got[6], 140.0 / 80.0 * a + 0.125 * (1 - a), 2e-3);
}

// The record as the settings give it.
TEST_F(HdrPresentTest, TheRecordFollowsTheSettings) {
  Levels levels;
  levels.paper = 300.0;
  levels.peak = 800.0;
  levels.black = -0.002;
  levels.highlight = 3.0;
  apply(levels);
  renderer_settings().hdr_pattern.set(4);
  renderer_settings().listed_glow.set(0.6f);
  Params p = current_params(false);
  EXPECT_EQ(p.a[0], 0.0f);  // no glow, no emit chain
  EXPECT_EQ(p.a[1], 0.45f);
  EXPECT_EQ(p.b[2], 0.3f);
  EXPECT_EQ(p.c[0], 0.0f);
  EXPECT_EQ(p.c[1], hdr_glow_weight());
  EXPECT_EQ(p.c[2], 203.0f);
  EXPECT_EQ(p.c[3], 3.0f);
  EXPECT_EQ(p.d, (std::array<float, 4>{300.0f, 800.0f, -0.002f, 4.0f}));
  EXPECT_EQ(current_params(true).c[0], 1.0f);
  glow_result().emit_active = true;
  EXPECT_EQ(current_params(false).a[0], 0.6f);  // the emit chain takes the listed strength
  renderer_settings().glow.set(1.0f);
  EXPECT_EQ(current_params(false).a[0], 1.0f);
  renderer_settings().paper_white_cap.set(true);
  EXPECT_EQ(current_params(false).d[0], 203.0f);
}

// The calibration patterns: 1 the peak box with its ring, 4 the eleven grey
// steps of brightness, 3 the dark steps of the black level; in PQ, each
// channel's code as an 8-bit grey, against the pictures beside this test.
TEST_F(HdrPresentTest, ThePatternsMatchTheirPictures) {
  const uint32_t w = 320, h = 180;
  const std::vector<uint8_t> black(size_t(w) * h * 4, 0);
  const wgpu::Texture picture =
      make_texture(w, h, wgpu::TextureFormat::RGBA8Unorm, wgpu::TextureUsage::TextureBinding, black.data());
  const char* source = std::getenv("KV_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::filesystem::path references = std::filesystem::path(source) / "reference";
  for (const int pattern : {1, 3, 4}) {
    SCOPED_TRACE(pattern);
    Levels levels;
    levels.black = pattern == 3 ? 0.002 : 0.0;
    apply(levels);
    renderer_settings().hdr_pattern.set(pattern);
    const std::unique_ptr<HdrPresent> present = unit();
    const std::vector<float> got =
        render(wgpu::TextureFormat::RGB10A2Unorm, w, h, [&](const wgpu::RenderPassEncoder& pass) {
          present->draw(pass, groups().group(picture), gfx::PresentPicture::Frame,
                        wgpu::TextureFormat::RGB10A2Unorm);
        });
    ASSERT_EQ(got.size(), size_t(w) * h * 4);
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < size_t(w) * h; ++i)
      for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = uint8_t(std::lround(got[i * 4 + c] * 255.0f));
    const std::string name = "hdr-pattern-" + std::to_string(pattern);
    EXPECT_EQ(picture_compare::compare(name, rgb, int(w), int(h), references, ::testing::TempDir(), 2, 1000),
              "");
    // Inside the box, off its ring, the peak (pattern 1); the brightest step
    // is the paper white (pattern 4).
    const float* in_box = &got[(size_t(h / 2) * w + w / 2 - 22) * 4];
    const float* right_step = &got[(size_t(h / 2) * w + w / 2 + 90) * 4];
    if (pattern == 1) {
      EXPECT_NEAR(in_box[0], encode_out({1000, 1000, 1000}, true)[0], 1.0 / 1023);
    } else if (pattern == 4) {
      EXPECT_NEAR(right_step[0], encode_out({140, 140, 140}, true)[0], 1.0 / 1023);
    }
  }
}

// Without its pipeline (here a present layout the shader cannot use) the
// draws return false and draw nothing; the failure is logged once, with its
// label, and raises no device error.
std::vector<std::string> g_lines;
void capture(LogLevel, const char*, const char* message, uint32_t length) {
  g_lines.emplace_back(message, length);
}

TEST_F(HdrPresentTest, WithoutItsPipelineTheDrawsReturnFalseAndTheFailureIsLoggedOnce) {
  wgpu::BindGroupLayoutEntry entry{};
  entry.binding = 0;
  entry.visibility = wgpu::ShaderStage::Fragment;
  entry.buffer.type = wgpu::BufferBindingType::Uniform;  // the shader wants a sampler here
  wgpu::BindGroupLayoutDescriptor desc{};
  desc.entryCount = 1;
  desc.entries = &entry;
  const wgpu::BindGroupLayout wrong = gpu().device.CreateBindGroupLayout(&desc);
  HdrPresent present(test_device(), &shared_, wrong);
  g_lines.clear();
  set_log_settings(capture, LogLevel::Debug);
  const uint8_t white[4] = {255, 255, 255, 255};
  const wgpu::Texture picture =
      make_texture(1, 1, wgpu::TextureFormat::RGBA8Unorm, wgpu::TextureUsage::TextureBinding, white);
  std::vector<bool> drawn;
  render(wgpu::TextureFormat::RGBA16Float, 1, 1, [&](const wgpu::RenderPassEncoder& pass) {
    for (int i = 0; i < 3; ++i) {
      drawn.push_back(present.draw(pass, groups().group(picture), gfx::PresentPicture::Frame,
                                   wgpu::TextureFormat::RGBA16Float));
      drawn.push_back(present.draw_plain(pass, groups().group(picture), wgpu::TextureFormat::RGBA16Float));
    }
  });
  set_log_settings(nullptr, LogLevel::Debug);
  EXPECT_EQ(drawn, std::vector<bool>(6, false));
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0].rfind("could not make \"HDR present\": ", 0), 0u) << g_lines[0];
  EXPECT_FALSE(present.prepare(wgpu::TextureFormat::Undefined));
  EXPECT_EQ(gxcore_test::g_device_errors.load(), 0);
}

}  // namespace
}  // namespace vantor::post
