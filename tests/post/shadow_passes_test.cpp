// The shadows unit on the software GPU (validation on, any device error
// fails the test) over a sphere hanging above a floor: the caster pass, the
// mask and its apply darken the floor under the sphere and leave the rest
// of the floor and the sky as they were, and a bright floor keeps its
// colour; lamps without tiles still clear the atlas and draw no tile; the
// air's passes run only with a haze to draw (none at volumetric 0 without
// stored lamps, the spell haze of 0.6 with spell lights), haze alone stays
// at 0.6 or below; the probe writes a parsable line per scene pass, a pass
// without tiles at once with "-", and with 64 readbacks in flight the next
// pass gets no line and its seq is missing. Pictures are compared with the
// references beside this test (KV_UPDATE_REFERENCES=1 writes them).
#include "gx_runtime/entry/renderer_settings.h"
#include "post/shadow_lamps.h"
#include "tests/post/shadow_scene.h"
#include "tests/support/picture_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace vantor::post {
namespace {

using test::kHeight;
using test::kWidth;
using test::ShadowScene;

class ShadowPasses : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gxcore_test::gpu().device) GTEST_SKIP() << "no software GPU";
    gxcore_test::g_device_errors = 0;
    dol_vantor_set_char_shadows(1.0f);
    dol_vantor_set_contact_shadows(0.0f);
    dol_vantor_set_shadow_hard(false);
    dol_vantor_set_volumetric(0.0f);
    set_shadow_lamps(nullptr, 0, nullptr);
  }
  void TearDown() override {
    dol_vantor_set_char_shadows(0.0f);
    set_shadow_lamps(nullptr, 0, nullptr);
    EXPECT_TRUE(gxcore_test::wait_idle(gxcore_test::gpu()));
    EXPECT_EQ(gxcore_test::g_device_errors.load(), 0);
  }

  static void submit(const wgpu::CommandEncoder& encoder) {
    const wgpu::CommandBuffer commands = encoder.Finish();
    gxcore_test::gpu().device.GetQueue().Submit(1, &commands);
  }

  static void expect_reference(const std::string& name, const std::vector<uint8_t>& rgb) {
    const char* source = std::getenv("KV_TEST_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(
        picture_compare::compare(name, rgb, int(kWidth), int(kHeight),
                                 std::filesystem::path(source) / "reference", ::testing::TempDir(), 8, 200),
        "");
  }
};

const uint8_t* at(const std::vector<uint8_t>& rgb, std::array<float, 2> pixel) {
  return &rgb[(size_t(pixel[1]) * kWidth + size_t(pixel[0])) * 3];
}

// Where the lamp's ray through the sphere's middle meets the floor, a few
// units towards the eye, and a floor place far from it.
std::array<float, 3> shadow_on_floor() {
  const float t = (test::kFloorY - test::kLamp[1]) / (test::kSphere[1] - test::kLamp[1]);
  return {test::kLamp[0] + t * (test::kSphere[0] - test::kLamp[0]), test::kFloorY,
          test::kLamp[2] + t * (test::kSphere[2] - test::kLamp[2]) + 12.0f};
}
constexpr std::array<float, 3> kLitFloor = {250.0f, test::kFloorY, -400.0f};

TEST_F(ShadowPasses, TheFloorUnderTheSphereIsDarkenedAndTheRestKept) {
  struct Case {
    const char* what;
    float floor;  // the floor's grey
    bool shaded;  // the floor under the sphere darkens
    const char* reference;
  } cases[] = {
      {"a dull floor: full shade", 0.40f, true, "shadow-sphere"},
      {"a bright floor (0.85): kept", 0.85f, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ShadowScene scene({c.floor, c.floor, c.floor});
    ShadowUnit unit(test::test_device(), scene.vertex_uniforms());
    const wgpu::CommandEncoder encoder = gxcore_test::gpu().device.CreateCommandEncoder();
    scene.draw(encoder, {0.2f, 0.3f, 0.5f});
    const wgpu::Buffer before = scene.copy_picture(encoder);
    scene.shadow_passes(unit, encoder, ShadowScene::block());
    const wgpu::Buffer after = scene.copy_picture(encoder);
    submit(encoder);
    EXPECT_EQ(unit.counts().caster_passes, 1u);
    EXPECT_EQ(unit.counts().tiles_set, 1u);
    EXPECT_EQ(unit.counts().masks, 1u);
    EXPECT_EQ(unit.counts().volumetric, 0u);  // no lamps in the block
    const std::vector<uint8_t> was = ShadowScene::rgb_of(before), now = ShadowScene::rgb_of(after);
    ASSERT_EQ(now.size(), size_t(kWidth) * kHeight * 3);
    const std::array<float, 2> under = test::pixel_of(shadow_on_floor()), lit = test::pixel_of(kLitFloor);
    if (c.shaded) {
      EXPECT_LT(at(now, under)[0] * 10, at(was, under)[0] * 8) << int(at(now, under)[0]);
    } else {
      EXPECT_NEAR(at(now, under)[0], at(was, under)[0], 1);
    }
    EXPECT_NEAR(at(now, lit)[0], at(was, lit)[0], 1);
    // The sky (no depth) keeps its colour.
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(at(now, {4, 4})[ch], at(was, {4, 4})[ch]);
    if (c.reference != nullptr) expect_reference(c.reference, now);
  }
}

TEST_F(ShadowPasses, LampsWithoutTilesClearTheAtlasAndDrawNoTile) {
  const ShadowScene scene({0.4f, 0.4f, 0.4f});
  ShadowUnit unit(test::test_device(), scene.vertex_uniforms());
  LightingBlock block = ShadowScene::block();
  const wgpu::CommandEncoder encoder = gxcore_test::gpu().device.CreateCommandEncoder();
  scene.draw(encoder, {0.2f, 0.3f, 0.5f});
  scene.shadow_passes(unit, encoder, block);  // the sphere drawn into tile 0
  // The next scene pass has a lamp of the air but no tile: the caster pass
  // clears the atlas, no tile is set and no mask drawn.
  block.tile_count = 0;
  block.light_count = 1;
  const float lamp[7] = {0, -100, -200, 1, 1, 1, 300};
  std::memcpy(block.lights[0], lamp, sizeof lamp);
  scene.draw(encoder, {0.2f, 0.3f, 0.5f});
  const wgpu::Buffer before = scene.copy_picture(encoder);
  scene.shadow_passes(unit, encoder, block);
  const wgpu::Buffer after = scene.copy_picture(encoder);
  submit(encoder);
  EXPECT_EQ(unit.counts().caster_passes, 2u);
  EXPECT_EQ(unit.counts().tiles_set, 1u);
  EXPECT_EQ(unit.counts().masks, 1u);
  EXPECT_EQ(ShadowScene::rgb_of(before), ShadowScene::rgb_of(after));
}

TEST_F(ShadowPasses, TheAirRunsOnlyWithAHazeAndStaysBelowItsCeiling) {
  const ShadowScene scene({0.4f, 0.4f, 0.4f});
  LightingBlock spell = ShadowScene::block();
  spell.light_count = 1;
  const float rune[7] = {-30, -140, -260, 0.4f, 0.6f, 1.0f, -40};
  std::memcpy(spell.lights[0], rune, sizeof rune);
  spell.shadow_lamps_present = 1;

  {
    SCOPED_TRACE("volumetric 0, no stored lamps: no pass");
    ShadowUnit unit(test::test_device(), scene.vertex_uniforms());
    const wgpu::CommandEncoder encoder = gxcore_test::gpu().device.CreateCommandEncoder();
    scene.draw(encoder, {0.2f, 0.3f, 0.5f});
    scene.shadow_passes(unit, encoder, spell);
    submit(encoder);
    EXPECT_EQ(unit.counts().volumetric, 0u);
  }
  {
    SCOPED_TRACE("volumetric 0, a spell light stored: the spell haze");
    const ShadowLamp stored{-30, -140, -260, 0.4f, 0.6f, 1.0f, -40};
    set_shadow_lamps(&stored, 1, nullptr);
    ShadowUnit unit(test::test_device(), scene.vertex_uniforms());
    const wgpu::CommandEncoder encoder = gxcore_test::gpu().device.CreateCommandEncoder();
    scene.draw(encoder, {0.2f, 0.3f, 0.5f});
    const wgpu::Buffer before = scene.copy_picture(encoder);
    scene.shadow_passes(unit, encoder, spell);
    const wgpu::Buffer after = scene.copy_picture(encoder);
    submit(encoder);
    EXPECT_EQ(unit.counts().volumetric, 1u);
    EXPECT_FLOAT_EQ(unit.counts().last_haze, 0.6f);
    // The floor around the rune is lit.
    const std::vector<uint8_t> was = ShadowScene::rgb_of(before), now = ShadowScene::rgb_of(after);
    const std::array<float, 2> rune_floor = test::pixel_of({-30, test::kFloorY, -250});
    EXPECT_GT(at(now, rune_floor)[2], at(was, rune_floor)[2] + 20);
    expect_reference("shadow-spell-light", now);
  }
  {
    SCOPED_TRACE("haze alone, however strong: at most 0.6 a channel");
    dol_vantor_set_volumetric(500.0f);
    LightingBlock room = ShadowScene::block();
    room.light_count = 1;
    const float lamp[7] = {0, -60, -80, 1, 1, 1, 5000};
    std::memcpy(room.lights[0], lamp, sizeof lamp);
    const ShadowScene black({0, 0, 0});
    ShadowUnit unit(test::test_device(), black.vertex_uniforms());
    const wgpu::CommandEncoder encoder = gxcore_test::gpu().device.CreateCommandEncoder();
    black.draw(encoder, {0, 0, 0}, false);
    black.shadow_passes(unit, encoder, room);
    const wgpu::Buffer after = black.copy_picture(encoder);
    submit(encoder);
    EXPECT_EQ(unit.counts().volumetric, 1u);
    const std::vector<uint8_t> now = ShadowScene::rgb_of(after);
    const uint8_t brightest = *std::max_element(now.begin(), now.end());
    EXPECT_LE(brightest, 154);  // 0.6 of 255, rounded
    EXPECT_GT(brightest, 100);
  }
}

// ---- The probe ----

std::vector<std::string> lines_of(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Waits, processing the device's events, until the file holds `count` lines.
std::vector<std::string> wait_lines(const std::filesystem::path& path, size_t count) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::vector<std::string> lines;
  while ((lines = lines_of(path)).size() < count && std::chrono::steady_clock::now() < end) {
    gxcore_test::gpu().instance.ProcessEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return lines;
}

const std::regex kProbeLine(
    R"(seq (\d+) frame (\d+) kind (\d) view (-?\d+) phase -?\d+\.\d{3} tiles (\d+) vol (\d+) offset \d+)"
    R"( cam (-?\d+\.\d\d ?){3}( proj( -?\d+\.\d+){14})?( tile( -?\d+\.\d+){8} \d)* grid ([0-9a-f]{2304}|-))");

uint64_t seq_of(const std::string& line) {
  std::smatch m;
  EXPECT_TRUE(std::regex_match(line, m, kProbeLine)) << line;
  return m.empty() ? ~uint64_t(0) : std::stoull(m[1]);
}

TEST_F(ShadowPasses, TheProbeWritesALinePerScenePassAndSkipsOneWithEverySlotInFlight) {
  const std::filesystem::path path =
      std::filesystem::path(::testing::TempDir()) / ("shadow_probe_" + std::to_string(getpid()) + ".txt");
  ::setenv("VANTOR_SHADOW_PROBE", path.c_str(), 1);
  const ShadowScene scene({0.4f, 0.4f, 0.4f});
  ShadowUnit unit(test::test_device(), scene.vertex_uniforms());
  const LightingBlock block = ShadowScene::block();
  LightingBlock empty = block;
  empty.tile_count = 0;
  unit.set_output({7, 3, -1, 0.0f, scene.record()});

  // One scene pass read back; one without tiles, written at once before it.
  wgpu::CommandEncoder encoder = gxcore_test::gpu().device.CreateCommandEncoder();
  scene.draw(encoder, {0.2f, 0.3f, 0.5f});
  scene.shadow_passes(unit, encoder, block);
  unit.probe_dump(encoder, block);
  unit.probe_dump(encoder, empty);
  std::vector<std::string> lines = lines_of(path);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(seq_of(lines[0]), 1u);
  EXPECT_TRUE(lines[0].ends_with(" grid -")) << lines[0];
  submit(encoder);
  unit.probe_start_maps(encoder);
  lines = wait_lines(path, 2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(seq_of(lines[1]), 0u);
  EXPECT_NE(
      lines[1].find("frame 7 kind 3 view -1 phase 0.000 tiles 1 vol 0 offset 0 cam -0.00 -0.00 -0.00 proj "),
      std::string::npos)
      << lines[1];
  // The grid: most cells lit (mask ff), the cell over the shadow darker.
  const std::string grid = lines[1].substr(lines[1].size() - 2304);
  size_t lit = 0, dark = 0;
  for (size_t cell = 0; cell < 32 * 18; ++cell) {
    const int mask = std::stoi(grid.substr(cell * 4, 2), nullptr, 16);
    lit += mask == 255 ? 1 : 0;
    dark += mask < 230 ? 1 : 0;
  }
  EXPECT_GT(lit, 500u);
  EXPECT_GE(dark, 1u);
  // The output record is cleared once its maps start: no line then.
  encoder = gxcore_test::gpu().device.CreateCommandEncoder();
  unit.probe_dump(encoder, empty);
  EXPECT_EQ(lines_of(path).size(), 2u);

  // 65 scene passes with 64 slots: the last gets no line and its seq (66)
  // is missing.
  unit.set_output({8, 1, 0, 1.0f, scene.record()});
  for (int i = 0; i < 65; ++i) unit.probe_dump(encoder, block);
  submit(encoder);
  unit.probe_start_maps(encoder);
  lines = wait_lines(path, 66);
  ASSERT_EQ(lines.size(), 66u);
  std::set<uint64_t> seqs;
  for (const std::string& line : lines) seqs.insert(seq_of(line));
  EXPECT_EQ(seqs.size(), 66u);
  EXPECT_EQ(*seqs.rbegin(), 65u);
  EXPECT_EQ(seqs.count(66), 0u);
  ::unsetenv("VANTOR_SHADOW_PROBE");
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace vantor::post
