// The post pass on the software GPU, every device error a failure: synthetic
// scenes with hand-built reversed depth drawn through the renderer core's
// real scene pass, the post pass encoded in its slot, read back and checked
// at chosen pixels and against reference pictures (before and after
// pictures are written as PNGs beside the run). Which passes run for which
// switches, SMAA softening a hard diagonal edge, the edge rules, the
// sharpening's clamp, the light shafts past an occluder, the weights' debug
// view, when objects are made again, and an object that cannot be made.
#include "post/pass/post_pass.h"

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
using Steps = std::vector<std::string>;

PostDevice test_device() {
  return {gxcore_test::gpu().instance, gxcore_test::gpu().device, gxcore_test::gpu().device.GetQueue()};
}

// A scene of `w` x `h` whose every pixel is `paint` (x, y) and far away
// (reversed depth 0.01) unless `depth` says otherwise.
template <typename Paint>
Scene painted(uint32_t w, uint32_t h, Paint paint, uint32_t samples = 1) {
  Scene s;
  s.width = w;
  s.height = h;
  s.samples = samples;
  s.params = {1, 0, 1, 0, 0, -1};
  s.colour.resize(size_t(w) * h);
  s.depth.assign(size_t(w) * h, 0.01f);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) s.colour[size_t(y) * w + x] = paint(x, y);
  return s;
}

Rgba grey(float v) { return {v, v, v, 1.0f}; }

float at(const std::vector<float>& picture, uint32_t w, uint32_t x, uint32_t y, int c = 0) {
  return picture[(size_t(y) * w + x) * 4 + size_t(c)];
}

PostPass* g_unit = nullptr;
bool g_encoded = false;

void encode_slot(const wgpu::CommandEncoder& encoder, const gfx::RenderPass& pass) {
  g_encoded = g_unit->encode(encoder, pass);
}

struct Switches {
  bool smaa = false;
  float sharpen = 0.0f;
  float shafts = 0.0f;
};

class PostPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gxcore_test::gpu().device) GTEST_SKIP() << "no software GPU";
    for (const char* v : {"VANTOR_SMAA", "VANTOR_SHARPEN", "VANTOR_SHAFTS", "VANTOR_SMAA_SHOW"})
      ::unsetenv(v);
    renderer_settings_read_environment();
    set({});
    unit_.emplace(test_device());
    g_unit = &*unit_;
  }
  void TearDown() override {
    if (unit_) unit_->release();
    g_unit = nullptr;
    set({});
    ::unsetenv("VANTOR_SMAA_SHOW");
    EXPECT_EQ(gxcore_test::g_device_errors.load(), 0);
  }

  static void set(const Switches& s) {
    set_smaa(s.smaa);
    set_sharpen_strength(s.sharpen);
    set_shafts_strength(s.shafts);
  }
  std::vector<float> run(const Scene& scene) {
    g_encoded = false;
    return scene_pass_.run(scene, nullptr, encode_slot);
  }
  // The scene as the pass drew it, without the post effects.
  std::vector<float> before(const Scene& scene) {
    const Switches on{smaa_on(), renderer_settings().sharpen.get(), renderer_settings().shafts.get()};
    set({});
    std::vector<float> picture = run(scene);
    set(on);
    return picture;
  }
  static bool smaa_on() { return renderer_settings().smaa.get(); }

  std::optional<PostPass> unit_;
  ScenePass scene_pass_;
};

const Steps kShafts = {"Shafts: what's bright", "Shafts: widen",  "Shafts: widen",       "Shafts",
                       "Shafts: soften",        "Shafts: soften", "Shafts: add -> scene"};

Steps joined(std::initializer_list<Steps> parts) {
  Steps all;
  for (const Steps& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Nothing with every effect off; the shafts alone copy nothing; SMAA alone
// blends onto the scene (multisampled too, resolved); with sharpening the
// blend goes to the work texture and only the sharpening writes the scene.
TEST_F(PostPassTest, EachSwitchRunsItsPassesInOrder) {
  const struct {
    const char* what;
    Switches on;
    uint32_t samples;
    Steps steps;
  } cases[] = {
      {"all off", {}, 1, {}},
      {"shafts only", {false, 0.0f, 0.6f}, 1, kShafts},
      {"SMAA", {true, 0.0f, 0.0f}, 1, {"Post scene", "SMAA edges", "SMAA weights", "SMAA blend -> scene"}},
      {"SMAA, four samples",
       {true, 0.0f, 0.0f},
       4,
       {"Post scene", "SMAA edges", "SMAA weights", "SMAA blend -> scene"}},
      {"SMAA and sharpening",
       {true, 0.35f, 0.0f},
       1,
       {"Post scene", "SMAA edges", "SMAA weights", "SMAA blend", "Sharpen -> scene"}},
      {"sharpening", {false, 1.0f, 0.0f}, 1, {"Post scene", "Sharpen -> scene"}},
      {"all three",
       {true, 0.65f, 1.2f},
       4,
       joined({kShafts, {"Post scene", "SMAA edges", "SMAA weights", "SMAA blend", "Sharpen -> scene"}})},
  };
  for (const auto& c : cases) {
    set(c.on);
    EXPECT_EQ(post_active(), c.on.smaa || c.on.sharpen > 0.0f || c.on.shafts > 0.0f) << c.what;
    run(painted(32, 24, [](uint32_t x, uint32_t) { return grey(x < 16 ? 0.0f : 1.0f); }, c.samples));
    EXPECT_EQ(g_encoded, !c.steps.empty()) << c.what;
    EXPECT_EQ(unit_->encoded(), c.steps) << c.what;
  }
}

// A hard edge of slope 0.4, white under it: SMAA gives the pixels along it
// shares of both sides and leaves every pixel more than two pixels away as
// it was; the picture matches its reference.
TEST_F(PostPassTest, SmaaSoftensAHardDiagonalEdgeAlongIt) {
  constexpr uint32_t w = 96, h = 64;
  const auto distance = [](uint32_t x, uint32_t y) {
    return ((float(y) + 0.5f) - 0.4f * (float(x) + 0.5f) - 12.0f) / std::sqrt(1.16f);
  };
  const Scene scene =
      painted(w, h, [&](uint32_t x, uint32_t y) { return grey(distance(x, y) > 0 ? 1.0f : 0.0f); });
  set({true, 0.0f, 0.0f});
  const std::vector<float> plain = before(scene);
  const std::vector<float> after = run(scene);
  ASSERT_TRUE(g_encoded);
  scene_fixture::write_png("smaa-edge-before", plain, w, h);
  scene_fixture::write_png("smaa-edge-after", after, w, h);
  size_t softened = 0;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const float v = at(after, w, x, y);
      if (std::abs(distance(x, y)) > 2.0f) {
        ASSERT_EQ(v, at(plain, w, x, y)) << x << "," << y;
      } else if (v > 0.02f && v < 0.98f) {
        ++softened;
      }
    }
  }
  EXPECT_GT(softened, size_t(w));  // some in every column, more where the steps are
  const char* source = std::getenv("KV_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(
      picture_compare::compare("smaa-edge", scene_fixture::rgb_bytes(after), int(w), int(h),
                               std::filesystem::path(source) / "reference", ::testing::TempDir(), 2, 200),
      "");
}

// Columns stepping by 0.04 make no edge (nor a change); a step of 0.1 beside
// one of 0.5 is under half the strongest step around it and is dropped,
// the strong one kept.
TEST_F(PostPassTest, SmallStepsAreNoEdgeAndAWeakEdgeBesideAStrongOneIsDropped) {
  set({true, 0.0f, 0.0f});
  const Scene ramp = painted(32, 8, [](uint32_t x, uint32_t) { return grey(0.1f + 0.04f * float(x / 2)); });
  const std::vector<float> after = run(ramp);
  EXPECT_EQ(after, before(ramp));
  std::vector<float> edges = scene_fixture::read_back(unit_->edges_texture());
  for (size_t i = 0; i < edges.size(); i += 4) ASSERT_EQ(edges[i] + edges[i + 1], 0.0f) << i / 4;

  // 0.2 up to column 10, 0.3 at 10, 0.8 from 11 on: column 10's left edge
  // (0.1) is under half of its right step (0.5); column 11's is the step.
  const Scene steps = painted(32, 8, [](uint32_t x, uint32_t) {
    return grey(x < 10 ? 0.2f : x == 10 ? 0.3f : 0.8f);
  });
  run(steps);
  edges = scene_fixture::read_back(unit_->edges_texture());
  for (const uint32_t y : {2u, 5u}) {
    EXPECT_EQ(at(edges, 32, 10, y), 0.0f) << "the weak edge, row " << y;
    EXPECT_EQ(at(edges, 32, 11, y), 1.0f) << "the strong edge, row " << y;
    EXPECT_EQ(at(edges, 32, 12, y), 0.0f) << "no step, row " << y;
    EXPECT_EQ(at(edges, 32, 11, y, 1), 0.0f) << "no top edge, row " << y;
  }
}

// At full strength a black-white step stays within 0..1 in every channel
// (the picture's halves would hold more); a soft step gets steeper.
TEST_F(PostPassTest, SharpeningKeepsEveryChannelWithinZeroToOne) {
  set({false, 1.0f, 0.0f});
  const Scene step = painted(32, 8, [](uint32_t x, uint32_t) {
    return x < 16 ? Rgba{0.0f, 0.0f, 0.0f, 1.0f} : Rgba{1.0f, 0.9f, 1.0f, 1.0f};
  });
  const std::vector<float> sharpened = run(step);
  ASSERT_TRUE(g_encoded);
  for (size_t i = 0; i < sharpened.size(); ++i) {
    if (i % 4 == 3) continue;
    ASSERT_GE(sharpened[i], 0.0f) << i;
    ASSERT_LE(sharpened[i], 1.0f) << i;
  }
  const Scene soft = painted(32, 8, [](uint32_t x, uint32_t) {
    return grey(x < 15 ? 0.4f : x == 15 ? 0.5f : 0.6f);
  });
  const std::vector<float> steeper = run(soft);
  EXPECT_LT(at(steeper, 32, 14, 4), 0.399f);
  EXPECT_GT(at(steeper, 32, 16, 4), 0.601f);
  EXPECT_NEAR(at(steeper, 32, 4, 4), 0.4f, 0.001f);
}

// A bright lamp far away with a near block to its right: the shafts light
// the far background around the lamp and past the block's top edge, but not
// the block's face nor the background behind the block on the way from the
// lamp (the points are well away from the edges the soften passes blur).
TEST_F(PostPassTest, LightShaftsStreamPastAnOccluderAndNotThroughIt) {
  constexpr uint32_t w = 512, h = 512;
  constexpr float lamp_x = 100, lamp_y = 256;
  const auto in_block = [](uint32_t x, uint32_t y) { return x >= 150 && x < 190 && y >= 226 && y < 286; };
  Scene scene = painted(w, h, [&](uint32_t x, uint32_t y) {
    const float dx = float(x) + 0.5f - lamp_x, dy = float(y) + 0.5f - lamp_y;
    if (dx * dx + dy * dy < 144.0f) return grey(1.0f);
    return in_block(x, y) ? grey(0.1f) : grey(0.05f);
  });
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      if (in_block(x, y)) scene.depth[size_t(y) * w + x] = 0.5f;
  set({false, 0.0f, 1.2f});
  const std::vector<float> plain = before(scene);
  const std::vector<float> after = run(scene);
  ASSERT_TRUE(g_encoded);
  scene_fixture::write_png("shafts-before", plain, w, h);
  scene_fixture::write_png("shafts-after", after, w, h);
  const auto gained = [&](uint32_t x, uint32_t y) { return at(after, w, x, y) - at(plain, w, x, y); };
  const float open = gained(30, 256);     // 70 left of the lamp
  const float past = gained(170, 210);    // 16 above the block's top edge, 70 right of the lamp
  const float face = gained(170, 256);    // the block's middle
  const float behind = gained(215, 256);  // 25 behind the block, 115 from the lamp
  const float away = gained(100, 371);    // 115 below the lamp, open
  EXPECT_GT(open, 0.01f);
  EXPECT_GT(past, 0.01f);
  EXPECT_LT(face, 0.2f * past);
  EXPECT_LT(behind, 0.5f * away);
  EXPECT_GT(away, 0.002f);
  for (size_t i = 0; i < after.size(); i += 4) ASSERT_GE(after[i], plain[i]) << "shafts only add";
  const char* source = std::getenv("KV_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(
      picture_compare::compare("shafts", scene_fixture::rgb_bytes(after), int(w), int(h),
                               std::filesystem::path(source) / "reference", ::testing::TempDir(), 2, 200),
      "");
}

// VANTOR_SMAA_SHOW (read when the pipelines are made) shows the blending
// weights in place of the blended picture when sharpening is off, and is
// ignored with it on.
TEST_F(PostPassTest, TheWeightsAreShownOnlyWithoutSharpening) {
  const auto staircase = [](uint32_t x, uint32_t y) {
    return grey(float(y) > 0.4f * float(x) + 4.0f ? 1.0f : 0.0f);
  };
  const Scene scene = painted(48, 32, staircase);
  set({true, 0.35f, 0.0f});
  const std::vector<float> sharpened = run(scene);
  ::setenv("VANTOR_SMAA_SHOW", "1", 1);
  unit_->release();
  unit_.emplace(test_device());
  g_unit = &*unit_;
  EXPECT_EQ(run(scene), sharpened);
  set({true, 0.0f, 0.0f});
  const std::vector<float> weights = run(scene);
  size_t shown = 0;
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 0; x < 48; ++x) {
      EXPECT_EQ(at(weights, 48, x, y, 2), 0.0f);  // blue: nothing
      if (at(weights, 48, x, y, 0) > 0.0f) ++shown;
    }
  }
  EXPECT_GT(shown, 20u);  // the far side of the picture, white or black, reads 0
  EXPECT_EQ(at(weights, 48, 2, 30, 0), 0.0f);
}

std::vector<std::string> g_lines;
void capture(LogLevel, const char*, const char* message, uint32_t length) {
  g_lines.emplace_back(message, length);
}

// The pipelines (and with them the bind groups) are made again for another
// sample count, the work textures (and the bind groups) for another size,
// the quarter textures rounded up; an object that cannot be made (a colour
// format that does not blend) is logged once, leaves the pass undrawn and
// is not tried again.
TEST_F(PostPassTest, ObjectsAreMadeAgainOnlyWhenTheirKeyChanges) {
  set({true, 0.0f, 0.6f});
  const struct {
    const char* step;
    uint32_t width, height, samples;
    uint32_t pipelines, textures, groups;
    std::array<uint32_t, 2> quarter;
  } steps[] = {
      {"first", 64, 48, 1, 1, 1, 1, {16, 12}},        {"the same", 64, 48, 1, 1, 1, 1, {16, 12}},
      {"four samples", 64, 48, 4, 2, 1, 2, {16, 12}}, {"resized", 130, 66, 4, 2, 2, 3, {33, 17}},
      {"one sample", 130, 66, 1, 3, 2, 4, {33, 17}},
  };
  for (const auto& s : steps) {
    run(painted(
        s.width, s.height, [](uint32_t x, uint32_t) { return grey(x % 7 < 3 ? 0.9f : 0.1f); }, s.samples));
    EXPECT_TRUE(g_encoded) << s.step;
    EXPECT_EQ(unit_->pipeline_builds(), s.pipelines) << s.step;
    EXPECT_EQ(unit_->texture_builds(), s.textures) << s.step;
    EXPECT_EQ(unit_->bind_group_builds(), s.groups) << s.step;
    EXPECT_EQ(unit_->quarter_size(), s.quarter) << s.step;
  }
  g_lines.clear();
  set_log_settings(capture, LogLevel::Warning);
  Scene scene = painted(16, 16, [](uint32_t, uint32_t) { return grey(0.5f); });
  scene.format = wgpu::TextureFormat::RGBA32Float;
  const uint32_t builds = unit_->pipeline_builds();
  for (int i = 0; i < 2; ++i) {
    run(scene);
    EXPECT_FALSE(g_encoded);
  }
  set_log_settings(nullptr, LogLevel::Debug);
  EXPECT_EQ(unit_->pipeline_builds(), builds + 1);
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_EQ(g_lines[0].rfind("could not make \"Post\": ", 0), 0u) << g_lines[0];
}

}  // namespace
}  // namespace vantor::post
