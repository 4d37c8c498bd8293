// The SSAO unit on the software GPU, every device error a failure: a box
// standing on a plane (reversed depth worked out per pixel from the
// projection) drawn through the renderer core's real scene pass, its
// occlusion encoded in the scene pass's slot, read back and compared with
// the rules at chosen pixels (the crease darkened, the open floor and the
// sky left alone, bright pixels lit, the strength a power) and with
// reference pictures; before and after pictures are written as PNGs beside
// the run. Also the targets' sizes, the records of a split view, the
// multisampled apply, when objects are made again, and a pipeline that
// cannot be made.
#include "post/ssao/ssao.h"

#include "gfx/log.h"
#include "gx_runtime/entry/renderer_settings.h"
#include "post/post_settings.h"
#include "tests/post/scene_fixture.h"
#include "tests/support/picture_compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace vantor::post {
namespace {

using scene_fixture::Rgba;
using scene_fixture::Scene;
using scene_fixture::ScenePass;

PostDevice test_device() {
  return {gxcore_test::gpu().instance, gxcore_test::gpu().device, gxcore_test::gpu().device.GetQueue()};
}

// ---- The scene: a camera at the origin looking down -z, a floor 100 below
// it, a box of 240 x 120 x 200 standing on the floor 500 to 700 ahead ----

constexpr float kFloorY = -100.0f;
constexpr float kBoxMin[3] = {-120.0f, -100.0f, -700.0f};
constexpr float kBoxMax[3] = {120.0f, 20.0f, -500.0f};
const Rgba kSky{0.3f, 0.5f, 0.8f, 1.0f};

// Square pixels: the x scale is the y scale times height / width. Depth
// d = 1 / |z| (P4 = 0, P5 = -1) over the depth range 0..1.
std::array<float, 6> projection(uint32_t w, uint32_t h) { return {float(h) / float(w), 0, 1, 0, 0, -1}; }

// The distance along the pixel's ray (z = -t) to the nearest surface, or
// nothing (sky); `box` tells whether it is the box.
std::optional<float> trace(const std::array<float, 6>& p, uint32_t w, uint32_t h, uint32_t x, uint32_t y,
                           bool* box) {
  const float nx = (float(x) + 0.5f) / float(w) * 2.0f - 1.0f;
  const float ny = 1.0f - (float(y) + 0.5f) / float(h) * 2.0f;
  const float ray[3] = {nx / p[0], ny / p[2], -1.0f};
  std::optional<float> nearest;
  if (ray[1] < 0.0f) nearest = kFloorY / ray[1];
  float t0 = 0.0f, t1 = 1e30f;
  for (int a = 0; a < 3; ++a) {
    if (ray[a] == 0.0f) continue;
    float lo = kBoxMin[a] / ray[a], hi = kBoxMax[a] / ray[a];
    if (lo > hi) std::swap(lo, hi);
    t0 = std::max(t0, lo);
    t1 = std::min(t1, hi);
  }
  *box = t0 <= t1 && (!nearest || t0 < *nearest);
  if (*box) nearest = t0;
  return nearest;
}

Scene box_on_plane(uint32_t w, uint32_t h, Rgba surface, uint32_t samples = 1) {
  Scene s;
  s.width = w;
  s.height = h;
  s.samples = samples;
  s.params = projection(w, h);
  s.colour.resize(size_t(w) * h);
  s.depth.resize(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      bool box = false;
      const std::optional<float> t = trace(s.params, w, h, x, y, &box);
      const size_t i = size_t(y) * w + x;
      s.depth[i] = t ? 1.0f / *t : 0.0f;
      s.colour[i] = t ? surface : kSky;
    }
  }
  return s;
}

// A flat far plane over the whole picture: nothing to occlude, cheap.
Scene sky_only(uint32_t w, uint32_t h) {
  Scene s;
  s.width = w;
  s.height = h;
  s.params = projection(w, h);
  s.colour.assign(size_t(w) * h, kSky);
  s.depth.assign(size_t(w) * h, 0.0f);
  return s;
}

constexpr uint32_t kWidth = 256, kHeight = 192;
// The floor just in front of the box's foot (row 115 is 8 units before it,
// row 116 32) and the same row far to the left of the box; the box's face
// ends at row 114.
constexpr uint32_t kCreaseX = 128, kCreaseY = 115;
constexpr uint32_t kOpenX = 20, kOpenY = 115;
const Rgba kDark{0.2f, 0.2f, 0.2f, 1.0f};

// ---- The unit in the scene pass's slot ----

Ssao* g_unit = nullptr;
wgpu::TextureFormat g_format = wgpu::TextureFormat::RGBA16Float;
bool g_encoded = false;

void encode_slot(const wgpu::CommandEncoder& encoder, const gfx::RenderPass& pass) {
  g_encoded = g_unit->encode(encoder, pass, g_format);
}

class SsaoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gxcore_test::gpu().device) GTEST_SKIP() << "no software GPU";
    for (const char* v : {"VANTOR_SSAO", "VANTOR_SSAO_HIGH"}) ::unsetenv(v);
    renderer_settings_read_environment();
    ssao_set_strength(1.0f);
    ssao_set_high(false);
    unit_.emplace(test_device(), false);
    g_unit = &*unit_;
    g_encoded = false;
  }
  void TearDown() override {
    if (unit_) unit_->release();
    g_unit = nullptr;
    ssao_set_strength(0.0f);
    ssao_set_high(false);
    EXPECT_EQ(gxcore_test::g_device_errors.load(), 0);
  }

  std::vector<float> run(const Scene& scene, gfx::RenderPass* pass = nullptr) {
    g_format = scene.format;
    return scene_pass_.run(scene, encode_slot, nullptr, pass);
  }
  // The scene as the pass drew it, without the occlusion.
  std::vector<float> before(const Scene& scene) {
    const float strength = ssao_strength();
    ssao_set_strength(0.0f);
    std::vector<float> picture = run(scene);
    ssao_set_strength(strength);
    return picture;
  }

  std::optional<Ssao> unit_;
  ScenePass scene_pass_;
};

float at(const std::vector<float>& picture, uint32_t w, uint32_t x, uint32_t y, int c = 0) {
  return picture[(size_t(y) * w + x) * 4 + size_t(c)];
}

// What the occlusion left of a pixel's red: after / before.
float kept(const std::vector<float>& after, const std::vector<float>& before, uint32_t x, uint32_t y) {
  return at(after, kWidth, x, y) / at(before, kWidth, x, y);
}

TEST_F(SsaoTest, TheTargetsAreTheSceneDividedByTwoRoundedUpOrWholeInHighQuality) {
  const struct {
    uint32_t width, height;
    bool high;
    PixelSize expected;
  } cases[] = {
      {1280, 960, false, {640, 480}},
      {1280, 960, true, {1280, 960}},
      {641, 481, false, {321, 241}},
  };
  for (const auto& c : cases) {
    ssao_set_high(c.high);
    run(sky_only(c.width, c.height));
    EXPECT_TRUE(g_encoded);
    EXPECT_EQ(unit_->target_size(), c.expected) << c.width << "x" << c.height << (c.high ? " high" : "");
    EXPECT_EQ(ssao_target_size(c.width, c.height, ssao_pixel_factor(c.high)), c.expected);
  }
}

// In both qualities: the floor at the box's foot (and the foot of the box's
// face) darkened, the open floor about as it was, the sky untouched; the
// picture matches its reference.
TEST_F(SsaoTest, TheCreaseOfABoxOnAPlaneIsDarkenedAndTheSkyLeftAlone) {
  const char* source = std::getenv("KV_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  for (const bool high : {false, true}) {
    SCOPED_TRACE(high ? "high quality" : "normal quality");
    ssao_set_high(high);
    const Scene scene = box_on_plane(kWidth, kHeight, kDark);
    const std::vector<float> plain = before(scene);
    const std::vector<float> after = run(scene);
    ASSERT_TRUE(g_encoded);
    const std::string name = high ? "ssao-box-high" : "ssao-box";
    scene_fixture::write_png(name + "-before", plain, kWidth, kHeight);
    scene_fixture::write_png(name + "-after", after, kWidth, kHeight);
    EXPECT_LT(kept(after, plain, kCreaseX, kCreaseY), 0.95f);
    EXPECT_LT(kept(after, plain, kCreaseX, kCreaseY - 3), 0.95f);  // the box's face, just above its foot
    // The floor further out keeps more (high quality reaches twice as far,
    // and its slices darken the floor in front of the box a little).
    EXPECT_GT(kept(after, plain, kCreaseX, kCreaseY + 8), kept(after, plain, kCreaseX, kCreaseY) + 0.03f);
    if (!high) {
      EXPECT_GT(kept(after, plain, kCreaseX, kCreaseY + 8), 0.99f);
    }
    EXPECT_GT(kept(after, plain, kOpenX, kOpenY), 0.99f);
    // Every sky pixel is as it was.
    for (size_t i = 0; i < scene.depth.size(); ++i) {
      if (scene.depth[i] != 0.0f) continue;
      for (size_t c = 0; c < 4; ++c) ASSERT_EQ(after[i * 4 + c], plain[i * 4 + c]) << i;
    }
    EXPECT_EQ(
        picture_compare::compare(name, scene_fixture::rgb_bytes(after), int(kWidth), int(kHeight),
                                 std::filesystem::path(source) / "reference", ::testing::TempDir(), 2, 200),
        "");
  }
}

// The largest channel decides: from 0.6 up a pixel is lit and not darkened
// at all (0.625, which the picture's halves hold exactly), up to 0.25 it
// takes the whole occlusion (the share it keeps is that of a darker
// surface).
TEST_F(SsaoTest, BrightPixelsAreLitAndDarkOnesTakeTheWholeOcclusion) {
  const Scene bright = box_on_plane(kWidth, kHeight, {0.1f, 0.625f, 0.1f, 1.0f});
  const std::vector<float> lit = run(bright), lit_before = before(bright);
  for (int c = 0; c < 3; ++c)
    EXPECT_EQ(at(lit, kWidth, kCreaseX, kCreaseY, c), at(lit_before, kWidth, kCreaseX, kCreaseY, c)) << c;
  const Scene quarter = box_on_plane(kWidth, kHeight, {0.25f, 0.05f, 0.05f, 1.0f});
  const Scene darker = box_on_plane(kWidth, kHeight, {0.1f, 0.1f, 0.1f, 1.0f});
  const float k_quarter = kept(run(quarter), before(quarter), kCreaseX, kCreaseY);
  const float k_darker = kept(run(darker), before(darker), kCreaseX, kCreaseY);
  EXPECT_LT(k_quarter, 0.95f);
  EXPECT_NEAR(k_quarter, k_darker, 0.003f);
}

// Strength 1.3 darkens what strength 1 leaves (the blurred occlusion) to its
// 1.3th power; strength 0, or a pass without the lighting flag, encodes
// nothing and leaves the picture as it was.
TEST_F(SsaoTest, TheStrengthIsThePowerOfTheOcclusionAndZeroSkipsTheEffect) {
  const Scene scene = box_on_plane(kWidth, kHeight, kDark);
  const std::vector<float> plain = before(scene);
  const std::vector<float> one = run(scene);
  ssao_set_strength(1.3f);
  const std::vector<float> more = run(scene);
  for (const uint32_t y : {kCreaseY - 3, kCreaseY, kCreaseY + 1}) {
    const float ao = kept(one, plain, kCreaseX, y);
    ASSERT_LT(ao, 0.97f) << y;
    EXPECT_NEAR(kept(more, plain, kCreaseX, y), std::pow(ao, 1.3f), 0.003f) << y;
  }
  EXPECT_EQ(unit_->written()[0].misc[1], 1.3f);
  for (const bool lit : {true, false}) {
    ssao_set_strength(lit ? 0.0f : 1.0f);
    Scene s = scene;
    s.lit = lit;
    const std::vector<float> picture = run(s);
    EXPECT_FALSE(g_encoded) << lit;
    EXPECT_EQ(at(picture, kWidth, kCreaseX, kCreaseY), at(plain, kWidth, kCreaseX, kCreaseY)) << lit;
  }
}

// With four samples the apply pass is multisampled and resolves into the
// picture; the depth is read from sample 0 (the other samples hold the far
// plane here): the picture is the single-sample one.
TEST_F(SsaoTest, MultisampledTheApplyResolvesAndTheDepthComesFromSampleZero) {
  const Scene plain = box_on_plane(kWidth, kHeight, kDark);
  const std::vector<float> single = run(plain);
  Scene multi = box_on_plane(kWidth, kHeight, kDark, 4);
  multi.depth_in_sample_0 = true;
  gfx::RenderPass pass;
  const std::vector<float> resolved = run(multi, &pass);
  ASSERT_TRUE(g_encoded);
  EXPECT_EQ(pass.sample_count, 4u);
  EXPECT_LT(at(resolved, kWidth, kCreaseX, kCreaseY), 0.95f * kDark[0]);
  for (const uint32_t y : {kCreaseY - 3, kCreaseY, kOpenY}) {
    EXPECT_NEAR(at(resolved, kWidth, kCreaseX, y), at(single, kWidth, kCreaseX, y), 0.004f) << y;
    EXPECT_NEAR(at(resolved, kWidth, kOpenX, y), at(single, kWidth, kOpenX, y), 0.004f) << y;
  }
}

// The records of a split view: the vertical scale as the view scales it, the
// horizontal one refitted to the view's aspect (P2 s / a); without a view
// aspect the frame's own terms. The second record blurs down.
TEST(SsaoParams, ASplitViewRefitsTheHorizontalScaleToItsAspect) {
  gfx::RenderPass pass;
  pass.scene_params = {1.5f, 0.1f, 2.0f, -0.2f, 0.01f, -3.0f};
  pass.scene_viewport = {8, 4, 640, 480};
  pass.scene_depth_range = {0.0f, 1.0f};
  pass.width = 656;
  pass.height = 490;
  const struct {
    ViewScale view;
    std::array<float, 4> proj;
  } cases[] = {
      {{1.0f, 0.0f}, {1.5f, 0.1f, 2.0f, -0.2f}},
      {{1.0f, 0.8f}, {2.0f / 0.8f, 0.1f * 2.0f / (0.8f * 1.5f), 2.0f, -0.2f}},
      {{0.5f, 2.0f}, {0.5f, 0.1f * 1.0f / (2.0f * 1.5f), 1.0f, -0.1f}},
  };
  for (const auto& c : cases) {
    const std::array<SsaoParams, 2> p = ssao_params(pass, 40.0f, 1.3f, 2, c.view);
    for (size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(p[0].proj[i], c.proj[i]) << c.view.aspect << " " << i;
    EXPECT_EQ(p[0].depth, (std::array<float, 4>{0.01f, -3.0f, 0.0f, 1.0f}));
    EXPECT_EQ(p[0].vp, pass.scene_viewport);
    EXPECT_EQ(p[0].misc, (std::array<float, 4>{40.0f, 1.3f, 1.0f, 0.0f}));
    EXPECT_EQ(p[1].misc, (std::array<float, 4>{40.0f, 1.3f, 0.0f, 1.0f}));
    EXPECT_EQ(p[0].size, (std::array<float, 4>{656.0f, 490.0f, 328.0f, 245.0f}));
    EXPECT_EQ(p[0].extra, (std::array<float, 4>{2.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(p[1].proj, p[0].proj);
  }
}

std::vector<std::string> g_lines;
void capture(LogLevel, const char*, const char* message, uint32_t length) {
  g_lines.emplace_back(message, length);
}

// The pipelines are made again only for another sample count or colour
// format, the targets for another size, quality or view (and after the
// pipelines); a pipeline that cannot be made (a colour format that does not
// blend) is logged once, leaves the pass undrawn and is not tried again.
TEST_F(SsaoTest, ObjectsAreMadeAgainOnlyWhenTheirKeyChanges) {
  const struct {
    const char* step;
    uint32_t width, samples;
    bool high;
    uint32_t pipelines, targets;
  } steps[] = {
      {"first", 64, 1, false, 1, 1},       {"the same", 64, 1, false, 1, 1},
      {"resized", 80, 1, false, 1, 2},     {"high quality", 80, 1, true, 1, 3},
      {"four samples", 80, 4, true, 2, 4}, {"one sample", 80, 1, true, 3, 5},
  };
  for (const auto& s : steps) {
    ssao_set_high(s.high);
    Scene scene = sky_only(s.width, 48);
    scene.samples = s.samples;
    run(scene);
    EXPECT_TRUE(g_encoded) << s.step;
    EXPECT_EQ(unit_->pipeline_builds(), s.pipelines) << s.step;
    EXPECT_EQ(unit_->target_builds(), s.targets) << s.step;
  }
  g_lines.clear();
  set_log_settings(capture, LogLevel::Warning);
  Scene scene = sky_only(32, 32);
  scene.format = wgpu::TextureFormat::RGBA32Float;
  const uint32_t builds = unit_->pipeline_builds();
  for (int i = 0; i < 2; ++i) {
    run(scene);
    EXPECT_FALSE(g_encoded);
  }
  set_log_settings(nullptr, LogLevel::Debug);
  EXPECT_EQ(unit_->pipeline_builds(), builds + 1);
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0].rfind("could not make \"SSAO\": ", 0), 0u) << g_lines[0];
}

}  // namespace
}  // namespace vantor::post
