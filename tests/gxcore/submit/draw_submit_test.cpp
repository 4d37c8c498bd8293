// Draw submission of planned draws (DrawPlan fixtures) against a recording
// fake of the renderer core: rejection,
// the merge of identical draws with rebased indices and what prevents it (a
// copy, the 16-bit vertex limit, several scissor rectangles, the switch), the
// viewport from the GX terms, and the texture paths (placeholder for a lost
// single texture, rejection of a lost map remembered for the frame), and the
// glow pipelines and emit kind a draw is given.
#include "gxcore/submit/draw_submit.h"

#include "gxcore/scene/aspect.h"
#include "gxcore/scene/scene_bookkeeping.h"
#include "gxcore/scene/scene_services.h"
#include "gxcore/textures/glow_list.h"
#include "gxcore/textures/texture_cache.h"
#include "gxcore/textures/texture_keys.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace vantor::gfx;
using namespace vantor::gfx::gxcore;

// One entry in the order of recording. Only the member that matches kind carries data. The fake
// backend never records kCopy; tests push it themselves to end the run of draws.
struct Command {
  enum Kind { kViewport, kScissor, kDraw, kCopy } kind;
  Viewport viewport{};
  ScissorRect scissor{};
  GxCoreDrawData draw{};
};

// Stands for the renderer's buffers and command list. The ranges inside a recorded draw are byte
// offsets into the three vectors here, so a test can follow a draw to the exact bytes it was
// given.
struct Recorder {
  std::vector<uint8_t> verts, indices, uniforms;
  std::vector<Command> commands;
  uint32_t frame = 1;
  int lookups = 0;
  // When false each lookup returns an empty texture. The flag below does the same for address
  // 0x2000 only, which loses one map of a pair.
  bool resolve = true;
  bool resolve_second_map = true;

  // Returns copies, so a test has to call this again after a further submission; a merge that
  // grows the live draw does not show in an earlier result.
  std::vector<Command> draws() const {
    std::vector<Command> out;
    for (const Command& c : commands)
      if (c.kind == Command::kDraw) out.push_back(c);
    return out;
  }
  std::vector<uint16_t> index_words(const GxCoreDrawData& d) const {
    // The range size is in bytes and an index takes two, so a merged draw of 12 bytes yields 6
    // indices.
    std::vector<uint16_t> out(d.indices.size / 2);
    std::memcpy(out.data(), indices.data() + d.indices.offset, d.indices.size);
    return out;
  }
};
// The backend lambdas capture nothing and reach the running test's recorder through this pointer,
// so it must be set before the first submission.
Recorder* r = nullptr;

// Pads with zeros up to the alignment, then appends, and returns the offset after the padding: 688
// bytes already stored and an alignment of 256 give offset 768. Alignments 0 and 1 add no padding,
// which also avoids a division by zero.
BufferRange push_into(std::vector<uint8_t>& slice, const void* bytes, uint64_t size, uint64_t alignment) {
  if (alignment > 1) slice.resize((slice.size() + alignment - 1) / alignment * alignment);
  const uint32_t offset = uint32_t(slice.size());
  const auto* p = static_cast<const uint8_t*>(bytes);
  slice.insert(slice.end(), p, p + size);
  return {offset, uint32_t(size)};
}

// Sets only the callbacks that plain draws and texture lookups need. Tests of glow, emit or target
// size start from this one, add theirs and install the result.
SubmitBackend fake_backend() {
  SubmitBackend b;
  b.current_frame = [] { return r->frame; };
  b.push_verts = [](const void* p, uint64_t n, uint64_t a) { return push_into(r->verts, p, n, a); };
  b.push_indices = [](const void* p, uint64_t n, uint64_t a) { return push_into(r->indices, p, n, a); };
  b.push_uniform = [](const void* p, uint64_t n) { return push_into(r->uniforms, p, n, 256); };
  b.set_viewport = [](const Viewport& v) { r->commands.push_back({Command::kViewport, v, {}, {}}); };
  b.set_scissor = [](const ScissorRect& s) { r->commands.push_back({Command::kScissor, {}, s, {}}); };
  b.push_draw = [](const GxCoreDrawData& d) { r->commands.push_back({Command::kDraw, {}, {}, d}); };
  // Hands out the live record so that a merge can extend it in place. A viewport, scissor or copy
  // recorded after the draw gives null, which leaves nothing to join. The pointer is good only
  // until the next command is pushed, as the vector may move.
  b.last_draw = []() -> GxCoreDrawData* {
    if (r->commands.empty() || r->commands.back().kind != Command::kDraw) return nullptr;
    return &r->commands.back().draw;
  };
  b.sample_count = [] { return 1u; };
  b.pipeline_ref = [](const PipelineConfig& c) { return uint64_t(0x100 + c.shader.blend_src); };
  // Counts each request before deciding whether it fails, so tests can tell a repeated lookup from
  // a remembered failure. A success is a non-null reference without any GPU texture behind it.
  b.lookup_texture = [](const DrawTexture& t, bool) {
    ++r->lookups;
    if (!r->resolve || (!r->resolve_second_map && t.address == 0x2000)) return SharedTexture{};
    return std::make_shared<TextureRef>();
  };
  // The shift binds tighter than the or, so mask 1 with 2 entries gives 0x102. The id is nonzero
  // as soon as something is bound, and the placeholder test depends on that.
  b.texture_group = [](uint32_t mask, const wgpu::BindGroupEntry*, size_t count) {
    return uint64_t(mask) << 8 | count;
  };
  return b;
}

// A planned draw: an orthographic 2D triangle list of `count` vertices.
struct PlanFixture {
  DrawPlan plan;
  VertexSharedConstants shared{};

  // All fixtures start with the same four keys. A test that mixes fixtures with different vertex
  // constants has to give one of them another key, as the aspect tests do with 0x77, 0x79 and
  // 0x22.
  explicit PlanFixture(uint32_t count = 3) {
    plan.ok = 1;
    plan.config_key = 0x11;
    plan.vertex_constants_key = 0x21;
    plan.shared_constants_key = 0x31;
    plan.pixel_constants_key = 0x41;
    plan.shader = shader_config_template();
    plan.shader.color_write = 1;
    plan.vertex_constants.projection[3][3] = 1.0f;  // row 3 (0, 0, 0, 1)
    plan.shared_constants = &shared;
    plan.vertices.assign(count, gxruntime::plan::PlanVertex{});
    plan.vertex_count = count;
    // Runs at least once, so even one vertex gets a triangle, with indices clamped to the last
    // vertex: count 2 gives 0, 1, 1. Otherwise only whole triangles are made, so 23 vertices give
    // 21 indices while vertex_count stays 23.
    for (uint32_t i = 0; i + 2 < count || i < 3; i += 3) {
      for (uint32_t k = 0; k < 3; ++k) plan.indices.push_back(uint16_t(std::min(i + k, count - 1)));
    }
  }
  bool submit() { return gxcore_submit_draw(nullptr, &plan); }
};

class DrawSubmitTest : public ::testing::Test {
 protected:
  // The recorder pointer is set before the backend that uses it, and the submit state is cleared
  // so that no draw of an earlier test can be joined. Changing the environment variable takes
  // effect only through the reload, hence the pair of calls here and in TearDown.
  void SetUp() override {
    r = &recorder;
    gxcore_set_submit_backend(fake_backend());
    gxcore_reset_submit_state();
    unsetenv("VANTOR_GXCORE_MERGE");
    gxcore_reload_merge_setting();
  }
  void TearDown() override {
    unsetenv("VANTOR_GXCORE_MERGE");
    gxcore_reload_merge_setting();
    // The recorder dies with the test, so the fake backend that points at it must not stay
    // installed.
    gxcore_set_submit_backend(gxcore_default_submit_backend());
  }
  Recorder recorder;
};

TEST_F(DrawSubmitTest, RejectsUnplannedEmptyAndUnsharedDraws) {
  struct Case {
    const char* name;
    void (*edit)(PlanFixture&);
  };
  // Each edit breaks one condition of an otherwise valid plan, and each case gets a fresh fixture,
  // so a refusal can come only from that edit.
  const Case cases[] = {
      {"not planned", [](PlanFixture& p) { p.plan.ok = 0; }},
      {"no vertices",
       [](PlanFixture& p) {
         p.plan.vertices.clear();
         p.plan.vertex_count = 0;
       }},
      {"no indices", [](PlanFixture& p) { p.plan.indices.clear(); }},
      {"no shared constants", [](PlanFixture& p) { p.plan.shared_constants = nullptr; }},
  };
  for (const Case& c : cases) {
    PlanFixture p;
    c.edit(p);
    EXPECT_FALSE(p.submit()) << c.name;
  }
  EXPECT_TRUE(recorder.draws().empty());
}

TEST_F(DrawSubmitTest, IdenticalDrawsMergeWithRebasedIndices) {
  PlanFixture p;
  ASSERT_TRUE(p.submit());
  ASSERT_TRUE(p.submit());
  const std::vector<Command> draws = recorder.draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].draw.index_count, 6u);
  // The range covers 6 * 156 = 936 bytes, which works only because the second draw's vertices were
  // appended directly behind the first's. The indices 0, 1, 2 of the second draw are raised by the
  // 3 vertices already there.
  EXPECT_EQ(draws[0].draw.vertices.size, 6u * 156);
  EXPECT_EQ(recorder.index_words(draws[0].draw), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(gxcore_submit_stats().merged, 1u);
}

TEST_F(DrawSubmitTest, CopyVertexLimitScissorsAndSwitchPreventTheMerge) {
  {
    PlanFixture p;
    p.submit();
    // An EFB copy ends the pass and bumps the copy count.
    recorder.commands.push_back({Command::kCopy});
    // The recorded command makes last_draw return null, and the bump changes the count the
    // submission keeps. A real copy does both, so the test does too.
    gxcore_bump_copy_count();
    p.submit();
    EXPECT_EQ(recorder.draws().size(), 2u) << "copy";
  }
  {
    recorder.commands.clear();
    PlanFixture big(32768);  // 65536 vertices together: one more than 16-bit indices reach
    big.submit();
    big.submit();
    EXPECT_EQ(recorder.draws().size(), 2u) << "vertex limit";
  }
  {
    recorder.commands.clear();
    PlanFixture p;
    p.plan.scissor_valid = 1;
    p.plan.scissor_count = 2;
    p.plan.scissor_rects[0] = {0, 0, 100, 50, 0, 0};
    // Planned rectangles are left, top, right, bottom, while recorded ones are x, y, width,
    // height: 540 to 640 becomes x 540 with width 100.
    p.plan.scissor_rects[1] = {540, 0, 640, 50, 0, 0};
    p.submit();
    // The same geometry is drawn once per rectangle, each time behind its own scissor, so one
    // submission gives scissor, draw, scissor, draw.
    ASSERT_EQ(recorder.commands.size(), 4u);
    EXPECT_EQ(recorder.commands[0].kind, Command::kScissor);
    EXPECT_EQ(recorder.commands[0].scissor, (ScissorRect{0, 0, 100, 50}));
    EXPECT_EQ(recorder.commands[1].kind, Command::kDraw);
    EXPECT_EQ(recorder.commands[2].scissor, (ScissorRect{540, 0, 100, 50}));
    EXPECT_EQ(recorder.commands[3].kind, Command::kDraw);
    p.submit();
    EXPECT_EQ(recorder.draws().size(), 4u) << "several rectangles never merge";
  }
  struct Switch {
    const char* value;
    size_t draws;
  };
  // Only the exact text "0" turns merging off. "00" leaves it on, so the value is compared as a
  // string and not read as a number.
  for (const Switch s : {Switch{"0", 2}, Switch{"00", 1}, Switch{"1", 1}}) {
    recorder.commands.clear();
    setenv("VANTOR_GXCORE_MERGE", s.value, 1);
    gxcore_reload_merge_setting();
    PlanFixture p;
    p.submit();
    p.submit();
    EXPECT_EQ(recorder.draws().size(), s.draws) << "VANTOR_GXCORE_MERGE=" << s.value;
  }
}

TEST_F(DrawSubmitTest, DrawsWithAViewportFastMergeUntilACopy) {
  PlanFixture p;
  p.plan.viewport_valid = 1;
  const float terms[6] = {320.0f, -240.0f, 16777215.0f, 662.0f, 582.0f, 16777215.0f};
  std::memcpy(p.plan.viewport, terms, sizeof terms);
  // Three submissions leave one viewport and one draw. If the viewport were recorded again, it
  // would be the newest command and last_draw would offer nothing to join.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(p.submit());
  // The viewport is recorded once: the later draws join the first without
  // recording anything.
  ASSERT_EQ(recorder.commands.size(), 2u);
  EXPECT_EQ(recorder.commands[1].draw.index_count, 9u);
  EXPECT_EQ(recorder.index_words(recorder.commands[1].draw),
            (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  // No copy command is recorded here, so the last command is still a draw and the changed count
  // alone has to prevent the merge.
  gxcore_bump_copy_count();
  ASSERT_TRUE(p.submit());
  EXPECT_EQ(recorder.draws().size(), 2u);
  // A changed texture record is no longer the same draw.
  p.plan.textures[3].address = 0x40;
  // None of the plan's keys changed, so the texture records must be part of the comparison in
  // their own right.
  ASSERT_TRUE(p.submit());
  EXPECT_EQ(recorder.draws().size(), 3u);
}

TEST_F(DrawSubmitTest, ViewportFromTheGxTerms) {
  PlanFixture p;
  p.plan.viewport_valid = 1;
  // The terms are half width, negative half height, depth range, centre x and y offset by 342, and
  // far depth. Width is 2 * 320 = 640 and x is 662 - 342 - 320 = 0; height is 2 * 240 = 480 and y
  // is 582 - 342 - 240 = 0. Depth divided by 16777215 gives 0 to 1.
  const float terms[6] = {320.0f, -240.0f, 16777215.0f, 342.0f + 320.0f, 342.0f + 240.0f, 16777215.0f};
  std::memcpy(p.plan.viewport, terms, sizeof terms);
  ASSERT_TRUE(p.submit());
  ASSERT_EQ(recorder.commands[0].kind, Command::kViewport);
  EXPECT_EQ(recorder.commands[0].viewport, (Viewport{0.0f, 0.0f, 640.0f, 480.0f, 0.0f, 1.0f}));
}

// Lets the texture cache produce a non-null texture without a device; size, format and texels are
// ignored.
SharedTexture make_fake(const char*, uint32_t, uint32_t, uint32_t, const uint8_t*, size_t) {
  return std::make_shared<TextureRef>();
}

TEST_F(DrawSubmitTest, LostSingleTextureBindsThePlaceholderAndALostMapRejects) {
  TextureMakers makers;
  makers.make_rgba8 = make_fake;
  // The cache is global, so the makers set here are taken out again at the end of the test.
  gxcore_texture_cache().set_makers(makers);
  recorder.resolve = false;
  PlanFixture single;
  single.plan.shader.textured = 1;
  single.plan.single_texture.valid = 1;
  ASSERT_TRUE(single.submit());
  ASSERT_EQ(recorder.draws().size(), 1u);
  EXPECT_NE(recorder.draws()[0].draw.texture_group, 0u);
  EXPECT_EQ(gxcore_submit_stats().placeholders, 1u);

  recorder.resolve = true;
  recorder.resolve_second_map = false;
  PlanFixture multi;
  multi.plan.shader.textured = 1;
  multi.plan.texture_map_mask = 0b11;
  for (int j = 0; j < 2; ++j) {
    multi.plan.textures[j].valid = 1;
    // Gives addresses 0x1000 and 0x2000, so the first map resolves and the second is the one the
    // recorder loses.
    multi.plan.textures[j].address = 0x1000 * uint32_t(j + 1);
  }
  const int lookups = recorder.lookups;
  EXPECT_FALSE(multi.submit());
  // Both maps were looked up, the first with success, and still the draw is refused: one missing
  // map is enough.
  EXPECT_EQ(recorder.lookups, lookups + 2);
  // The same texture set again in this frame is rejected without a lookup.
  EXPECT_FALSE(multi.submit());
  EXPECT_EQ(recorder.lookups, lookups + 2);
  // The remembered failure lasts for the frame, so the frame has to change along with the flag
  // before the same set is tried again.
  recorder.frame = 2;
  recorder.resolve_second_map = true;
  EXPECT_TRUE(multi.submit());
  gxcore_texture_cache().set_makers({});
}

bool g_glow_active = false, g_emit_active = false;

// Additive draws (destination factor one) take a glow pipeline while glow
// runs; while HDR is shown with glow off, a draw of a listed texture takes
// the emit kind and a glow pipeline whatever its blend; an unlisted one
// takes neither.
TEST_F(DrawSubmitTest, AdditiveDrawsGlowAndListedTexturesEmitWhileGlowIsOffInHdr) {
  SubmitBackend b = fake_backend();
  // Makes the two variants tell themselves apart by id, 0x200 for glow and 0x100 for the normal
  // one. A glow_pipeline of 0 in the table below means the draw got none.
  b.pipeline_ref = [](const PipelineConfig& c) { return uint64_t(c.glow_variant ? 0x200 : 0x100); };
  b.glow_active = [] { return g_glow_active; };
  b.emit_active = [] { return g_emit_active; };
  gxcore_set_submit_backend(b);
  TextureMakers makers;
  makers.make_rgba8 = make_fake;
  gxcore_texture_cache().set_makers(makers);
  gxcore_clear_glow_textures();
  const std::vector<uint8_t> listed(32, 7), other(32, 9);  // one 8 x 8 C4 block each
  // The list is matched by size, format and a hash of the texels, not by address. Both textures
  // used below share address 0x4000, so only their content separates them.
  gxcore_add_glow_texture(8, 8, 8, texture_block_hash(8, 8, 8, listed.data(), 32));
  struct Case {
    const char* name;
    bool glow, emit, additive;
    const std::vector<uint8_t>* texels;  // null: untextured
    uint64_t glow_pipeline;
    uint8_t kind;
  };
  // In the HDR rows both callbacks return true, and the emit one decides: a listed texture gets
  // kind 1 even when its draw is additive. With glow alone, being listed changes nothing and only
  // the blend counts.
  const Case cases[] = {
      {"additive, glow on", true, false, true, nullptr, 0x200, 0},
      {"additive, glow off", false, false, true, nullptr, 0, 0},
      {"opaque, glow on", true, false, false, nullptr, 0, 0},
      {"listed, HDR with glow off", true, true, false, &listed, 0x200, 1},
      {"listed and additive, HDR with glow off", true, true, true, &listed, 0x200, 1},
      {"listed, glow on", true, false, false, &listed, 0, 0},
      {"unlisted, HDR with glow off", true, true, false, &other, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_glow_active = c.glow;
    g_emit_active = c.emit;
    gxcore_reset_submit_state();
    recorder.commands.clear();
    // A new frame makes the texture at the shared address be looked up again, so the texels of the
    // previous case are not used for this one.
    ++recorder.frame;
    PlanFixture p;
    p.plan.config_key = 0;  // each case chooses its pipelines afresh
    p.plan.shader.blend_enable = c.additive ? 1 : 0;
    p.plan.shader.blend_src = 1;
    p.plan.shader.blend_dst = c.additive ? 1 : 0;
    if (c.texels != nullptr) {
      p.plan.shader.textured = 1;
      DrawTextureImage& t = p.plan.single_texture;
      t.valid = 1;
      t.address = 0x4000;
      t.format = 8;
      t.width = t.height = 8;
      t.data = c.texels->data();
      t.readable = 32;
    }
    ASSERT_TRUE(p.submit());
    ASSERT_EQ(recorder.draws().size(), 1u);
    EXPECT_EQ(recorder.draws()[0].draw.glow_pipeline, c.glow_pipeline);
    EXPECT_EQ(recorder.draws()[0].draw.emit, c.kind);
  }
  // The glow list and the makers are global and would otherwise reach later tests.
  gxcore_clear_glow_textures();
  gxcore_texture_cache().set_makers({});
}

std::vector<std::pair<float, float>> g_scales;
std::pair<uint32_t, uint32_t> g_target{1280, 960};

TEST_F(DrawSubmitTest, EfbScaleFollowsTheTargetSize) {
  SubmitBackend b = fake_backend();
  b.logical_size = [] { return std::pair<uint32_t, uint32_t>{640, 480}; };
  b.target_size = [] { return g_target; };
  b.set_efb_scale = [](float x, float y) { g_scales.push_back({x, y}); };
  gxcore_set_submit_backend(b);
  PlanFixture p;
  p.submit();
  p.submit();
  // A new pass on a target of another size.
  recorder.commands.push_back({Command::kCopy});
  g_target = {960, 480};
  p.submit();
  // Three submissions give two calls, one for each target size: 1280 / 640 and 960 / 480 are both
  // 2, then 960 / 640 is 1.5 and 480 / 480 is 1.
  EXPECT_EQ(g_scales, (std::vector<std::pair<float, float>>{{2.0f, 2.0f}, {1.5f, 1.0f}}));
}

TEST_F(DrawSubmitTest, LightMapsPrintedOncePerRun) {
  gxcore_force_light_map_log(true);
  std::vector<uint8_t> texels(32, 5);  // one 4 x 4 RGB565 tile
  PlanFixture p;
  p.plan.shader.textured = 1;
  p.plan.shader.num_tev_stages = 1;
  p.plan.shader.num_texgens = 1;
  p.plan.shader.stages[0].tex_enabled = 1;
  // Map 1 is the one sampled with the second coordinate set, so it alone counts as a light map.
  // Map 0 is bound as well but must not be printed; the expected address 00003100 belongs to
  // textures[1].
  p.plan.shader.stages[0].texmap = 1;
  p.plan.shader.texgens[0].source = 6;  // the second texture coordinate set
  p.plan.texture_map_mask = 0b11;
  for (int j = 0; j < 2; ++j) {
    DrawTexture& t = p.plan.textures[j];
    t.valid = 1;
    t.address = 0x3000 + 0x100 * uint32_t(j);
    t.format = 4;
    t.width = 4;
    t.height = 4;
    t.byte_size = 32;
    t.data = texels.data();
    t.readable = 32;
  }
  testing::internal::CaptureStderr();
  ASSERT_TRUE(p.submit());
  recorder.frame = 2;  // a new frame looks the textures up again
  ASSERT_TRUE(p.submit());
  const std::string printed = testing::internal::GetCapturedStderr();
  gxcore_force_light_map_log(false);
  // Position 0 means the output starts with the line. The last check searches from position 1, so
  // it finds only a second print.
  EXPECT_EQ(printed.find("[uv2] tex1_4x4_"), 0u) << printed;
  EXPECT_NE(printed.find("_4 address=00003100\n"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("[uv2]", 1), std::string::npos) << "printed twice: " << printed;
}

// Submissions watched by the scene bookkeeping: dropped shadow flats, the
// squeeze and shift of projections for a wide output, the aspect vote.
class SceneSubmitTest : public DrawSubmitTest {
 protected:
  void SetUp() override {
    DrawSubmitTest::SetUp();
    reset_scene();
  }
  void TearDown() override {
    reset_scene();
    DrawSubmitTest::TearDown();
  }
  // These three states are global. Replacing the services drops the callbacks a test installed,
  // and the aspect scale and shadow records would otherwise change the draws of the next test.
  static void reset_scene() {
    scene_services() = SceneServices{};
    gxcore_reset_aspect_state();
    gxcore_reset_scene_state();
  }
  // Row 0 of the projection in the draw's recorded vertex constants.
  std::array<float, 4> recorded_row0(const GxCoreDrawData& d) const {
    std::array<float, 4> row;
    std::memcpy(row.data(), recorder.uniforms.data() + d.vertex_constants.offset + 96, sizeof row);
    return row;
  }
};

// A perspective draw with the projection ratio |m11 / m00| = `ratio`.
void make_perspective(PlanFixture& p, float ratio, float viewport_x_scale) {
  // Row 3 becomes (0, 0, -1, 0), which replaces the orthographic row of the fixture. With m[0][0]
  // at 1 the ratio is simply m[1][1]. The nonzero m[0][2] and m[0][3] show whether a squeeze
  // reaches the whole row.
  auto& m = p.plan.vertex_constants.projection;
  m[0][0] = 1.0f;
  m[0][2] = 0.25f;
  m[0][3] = 0.5f;
  m[1][1] = ratio;
  m[3][2] = -1.0f;
  m[3][3] = 0.0f;
  p.plan.viewport_valid = 1;
  const float terms[6] = {viewport_x_scale, -240.0f, 16777215.0f, 662.0f, 582.0f, 16777215.0f};
  std::memcpy(p.plan.viewport, terms, sizeof terms);
}

TEST_F(SceneSubmitTest, FlatsAreDroppedWhileCharacterShadowsAreOn) {
  // A flat here writes alpha but no colour, is unlit, and has a perspective projection and at
  // least 24 vertices.
  const auto make_flat = [](uint32_t vertices) {
    PlanFixture p(vertices);
    make_perspective(p, 1.33f, 320.0f);
    p.plan.shader.color_write = 0;
    p.plan.shader.alpha_write = 1;
    p.plan.shader.lighting_on = 0;
    return p;
  };
  PlanFixture flat = make_flat(24);
  ASSERT_TRUE(flat.submit());
  EXPECT_EQ(recorder.draws().size(), 1u) << "shadows off: the flat is drawn";

  recorder.commands.clear();
  scene_services().char_shadows_strength = [] { return 0.8f; };
  EXPECT_TRUE(flat.submit()) << "a dropped draw counts as submitted";
  EXPECT_TRUE(recorder.commands.empty()) << "a dropped draw records nothing";
  // The draw is dropped but still noted as a shadow caster.
  EXPECT_EQ(gxcore_shadow_records().caster_count, 1u);

  PlanFixture small = make_flat(23);
  ASSERT_TRUE(small.submit());
  EXPECT_EQ(recorder.draws().size(), 1u) << "23 vertices are no flat";
}

TEST_F(SceneSubmitTest, WideSceneDrawsAreSqueezedWhenTheAspectScaleIsSet) {
  PlanFixture wide;
  make_perspective(wide, 1.78f, 320.0f);
  ASSERT_TRUE(wide.submit());
  EXPECT_EQ(recorded_row0(recorder.draws().back().draw), (std::array<float, 4>{1.0f, 0.0f, 0.25f, 0.5f}))
      << "scale 1: drawn as planned";

  gxcore_set_aspect_scale(0.75f);
  recorder.commands.clear();
  ASSERT_TRUE(wide.submit());
  // The whole row is multiplied, not just the scale: 0.25 * 0.75 = 0.1875 and 0.5 * 0.75 = 0.375.
  // Scaling m[0][0] alone would leave the picture off centre.
  EXPECT_EQ(recorded_row0(recorder.draws().back().draw),
            (std::array<float, 4>{0.75f, 0.0f, 0.1875f, 0.375f}));

  struct Case {
    const char* name;
    float ratio, viewport_x_scale;
    uint64_t key;
  };
  // The viewport term is half the width, so 128 means 256 pixels. Either property alone keeps a
  // draw from being squeezed, even with the scale still at 0.75.
  for (const Case c :
       {Case{"4:3 ratio", 1.33f, 320.0f, 0x77}, Case{"256-wide viewport", 1.78f, 128.0f, 0x79}}) {
    recorder.commands.clear();
    PlanFixture p;
    make_perspective(p, c.ratio, c.viewport_x_scale);
    p.plan.vertex_constants_key = c.key;
    ASSERT_TRUE(p.submit());
    EXPECT_EQ(recorded_row0(recorder.draws().back().draw)[0], 1.0f) << c.name;
  }
}

TEST_F(SceneSubmitTest, CentredLayerElementsMoveTowardsTheNearerEdge) {
  const float s = 16.0f / 21.0f;
  gxcore_set_aspect_scale(s);
  PlanFixture p;
  auto& m = p.plan.vertex_constants.projection;
  m[0][0] = 2.0f / 640.0f;
  m[0][3] = -1.0f;
  // With an identity position matrix the vertex x of 500 is also the layer x, which lies right of
  // the middle at 320.
  for (int i = 0; i < 3; ++i) p.plan.vertex_constants.posnormalmatrix[i][i] = 1.0f;
  for (auto& v : p.plan.vertices) {
    v.position[0] = 500.0f;  // right of the middle
    v.position[1] = 100.0f;
  }
  ASSERT_TRUE(p.submit());
  const std::array<float, 4> row = recorded_row0(recorder.draws().back().draw);
  // The projection maps x 0 to 640 onto -1 to 1, so the squeezed right edge lies at s, about
  // 0.762. The element moves right by 1 - s, about 0.238, which puts the layer's edge back on the
  // screen edge; row[3] becomes about -0.524.
  const float right = (640.0f * m[0][0] + m[0][3]) * s;
  EXPECT_FLOAT_EQ(row[0], m[0][0] * s);
  EXPECT_FLOAT_EQ(row[3], m[0][3] * s + (1.0f - right));

  gxcore_set_edge_shift_enabled(false);
  recorder.commands.clear();
  ASSERT_TRUE(p.submit());
  EXPECT_FLOAT_EQ(recorded_row0(recorder.draws().back().draw)[3], m[0][3] * s) << "switch off: squeezed only";
}

TEST_F(SceneSubmitTest, SubmissionsCountIntoTheAspectVote) {
  PlanFixture wide, narrow;
  make_perspective(wide, 1.78f, 320.0f);
  make_perspective(narrow, 1.33f, 320.0f);
  narrow.plan.vertex_constants_key = 0x22;
  // Identical draws fast merge, and still each one votes.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(wide.submit());
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(narrow.submit());
  // 20 wide against 12 narrow make 32 votes and a wide result. Taking the vote also clears it: the
  // 31 that follow would pass the minimum if the first 32 still counted.
  EXPECT_EQ(gxcore_take_aspect_vote(), 1);
  for (int i = 0; i < 31; ++i) ASSERT_TRUE(wide.submit());
  EXPECT_EQ(gxcore_take_aspect_vote(), 0) << "31 votes give no opinion";
}

}  // namespace
