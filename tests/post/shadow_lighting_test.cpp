// The shadows unit's arithmetic on the CPU: the tile matrices (a lamp
// straight above its caster, one within a unit of it, one closer than the
// near plane allows, a caster of no size, a lamp on the caster's middle),
// the tile buffer, the block moved into an output's camera (the same view,
// a moved camera, no view-matrix offset, an offset past the recorded bytes),
// the screen passes' record with its haze, and the probe's header and grid.
#include "post/shadows/shadow_lighting.h"
#include "post/shadows/shadow_unit.h"

#include "gx_runtime/entry/renderer_settings.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace vantor::post {
namespace {

using Vec3 = std::array<float, 3>;

float dot3(const std::array<float, 4>& row, const Vec3& p) {
  return row[0] * p[0] + row[1] * p[1] + row[2] * p[2];
}
float apply(const std::array<float, 4>& row, const Vec3& p) { return dot3(row, p) + row[3]; }
float norm3(const std::array<float, 4>& row) { return std::sqrt(dot3(row, {row[0], row[1], row[2]})); }

CasterTile tile_at(Vec3 middle, float radius, Vec3 lamp) {
  CasterTile t{};
  t.used = 1;
  std::memcpy(t.center, middle.data(), sizeof t.center);
  t.radius = radius;
  std::memcpy(t.light, lamp.data(), sizeof t.light);
  t.plane[1] = 1.0f;
  t.weight = 1.0f;
  return t;
}

TEST(ShadowTileMatrix, EveryLampGivesAFiniteFrustumAroundItsCaster) {
  struct Case {
    const char* what;
    Vec3 middle;
    float radius;
    Vec3 lamp;
    float distance;  // the distance the frustum is built for
  } cases[] = {
      {"a lamp to the side", {0, 0, -300}, 20, {120, 0, -300}, 120},
      {"straight above (|f.y| > 0.9)", {0, 0, -300}, 20, {0, 150, -300}, 150},
      {"straight below", {10, 0, -300}, 20, {10, -150, -300}, 150},
      {"closer than a unit", {0, 0, -300}, 0.5f, {0.3f, 0.4f, -300}, 1},
      {"D = 2, r = 1: the far plane before the near one", {0, 0, -300}, 1, {0, 2, -300}, 2},
      {"a caster of no size", {0, 0, -300}, 0, {60, 80, -300}, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TileMatrix m = shadow_tile_matrix(tile_at(c.middle, c.radius, c.lamp));
    ASSERT_TRUE(m.valid);
    for (const auto& row : m.rows)
      for (float v : row) ASSERT_TRUE(std::isfinite(v));
    ASSERT_TRUE(std::isfinite(m.a) && std::isfinite(m.b));
    EXPECT_GT(m.far, m.near);
    EXPECT_GE(m.near, 4.0f);
    // The caster's middle lies on the axis: clip x and y 0, w the distance
    // along the axis (the true one, however close the lamp).
    const float w = apply(m.rows[3], c.middle);
    const float length =
        std::hypot(c.middle[0] - c.lamp[0], c.middle[1] - c.lamp[1], c.middle[2] - c.lamp[2]);
    EXPECT_NEAR(w, length, 1e-3f * length);
    EXPECT_NEAR(apply(m.rows[0], c.middle) / w, 0.0f, 1e-3f);
    EXPECT_NEAR(apply(m.rows[1], c.middle) / w, 0.0f, 1e-3f);
    // The frame is orthonormal whatever the up axis, and the scale holds a
    // sphere of 1.05 radii at the distance built for.
    const float k = std::max(c.distance / (1.05f * std::max(c.radius, kTileEpsilon)), 0.33f);
    EXPECT_NEAR(norm3(m.rows[0]), k, 1e-4f * k);
    EXPECT_NEAR(norm3(m.rows[1]), k, 1e-4f * k);
    EXPECT_NEAR(norm3(m.rows[3]), 1.0f, 1e-5f);
    EXPECT_NEAR(dot3(m.rows[0], {m.rows[1][0], m.rows[1][1], m.rows[1][2]}), 0.0f, 1e-3f * k * k);
    EXPECT_NEAR(dot3(m.rows[0], {m.rows[3][0], m.rows[3][1], m.rows[3][2]}), 0.0f, 1e-3f * k);
    // The stored depth runs from 0 at the near plane to 1 at the far one.
    EXPECT_NEAR(m.a + m.b / m.near, 0.0f, 1e-3f);
    EXPECT_NEAR(m.a + m.b / m.far, 1.0f, 1e-3f);
  }
}

TEST(ShadowTileMatrix, ALampOnItsCasterMakesNoTileAndTheBufferHoldsOnlyValidTiles) {
  EXPECT_FALSE(shadow_tile_matrix(tile_at({5, 5, -100}, 10, {5, 5, -100})).valid);
  EXPECT_FALSE(shadow_tile_matrix(tile_at({5, 5, -100}, 10, {NAN, 5, -100})).valid);

  LightingBlock block{};
  block.tile_count = 3;
  block.tiles[0] = tile_at({0, 0, -300}, 20, {0, 150, -300});
  block.tiles[1] = tile_at({5, 5, -100}, 10, {5, 5, -100});  // no frustum
  block.tiles[2] = tile_at({0, 0, -300}, 20, {100, 0, -300});
  block.tiles[3] = tile_at({0, 0, -300}, 20, {0, 0, -200});  // past the count
  const std::vector<uint8_t> bytes = tile_buffer_bytes(block);
  ASSERT_EQ(bytes.size(), 3072u);
  const auto slot_zero = [&](size_t n) {
    for (size_t i = n * 256; i < n * 256 + 256; ++i)
      if (bytes[i] != 0) return false;
    return true;
  };
  const TileMatrix first = shadow_tile_matrix(block.tiles[0]);
  EXPECT_EQ(std::memcmp(bytes.data(), first.rows.data(), 64), 0);
  EXPECT_TRUE(slot_zero(1));
  EXPECT_FALSE(slot_zero(2));
  for (size_t n = 3; n < 12; ++n) EXPECT_TRUE(slot_zero(n)) << n;
  // The screen passes' record leaves such a tile empty too.
  const ShadowParams p = shadow_params(block, SceneViews{});
  EXPECT_EQ(p.tiles[1].at[3], 0.0f);
  EXPECT_EQ(p.tiles[1].r3[0], 0.0f);
  EXPECT_EQ(p.size[3], 3.0f);
}

// ---- The block moved into an output's camera ----

// A rigid world-to-view matrix by rows: a turn about y by `angle`, then the
// camera at `eye`.
std::array<float, 12> view_matrix(float angle, Vec3 eye) {
  const float c = std::cos(angle), s = std::sin(angle);
  const float r[3][3] = {{c, 0, -s}, {0, 1, 0}, {s, 0, c}};
  std::array<float, 12> m{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m[size_t(4 * i + j)] = r[i][j];
    m[size_t(4 * i + 3)] = -(r[i][0] * eye[0] + r[i][1] * eye[1] + r[i][2] * eye[2]);
  }
  return m;
}

Vec3 to_view(const std::array<float, 12>& m, Vec3 p) {
  Vec3 out;
  for (int i = 0; i < 3; ++i)
    out[size_t(i)] = m[size_t(4 * i)] * p[0] + m[size_t(4 * i + 1)] * p[1] + m[size_t(4 * i + 2)] * p[2] +
                     m[size_t(4 * i + 3)];
  return out;
}

// A block in camera `m` over world-space places, its view matrix at byte
// `tag` of the frame's uniforms.
LightingBlock world_block(const std::array<float, 12>& m, uint32_t tag) {
  LightingBlock b{};
  b.tile_count = 2;
  b.light_count = 2;
  const Vec3 middles[2] = {{10, 20, -300}, {-40, 5, -250}}, lamps[2] = {{50, 120, -280}, {0, 90, -200}};
  for (int i = 0; i < 2; ++i) {
    b.tiles[i] = tile_at(to_view(m, middles[i]), 18, to_view(m, lamps[i]));
    // The floor y = -30 in the world: its normal and offset in the view.
    const Vec3 up = {m[1], m[5], m[9]};
    const Vec3 on = to_view(m, {0, -30, 0});
    std::memcpy(b.tiles[i].plane, up.data(), 12);
    b.tiles[i].plane[3] = -(up[0] * on[0] + up[1] * on[1] + up[2] * on[2]);
    b.tiles[i].light_set_keys[0] = 7u + uint32_t(i);
    b.tiles[i].light_set_count = 1;
  }
  const Vec3 air[2] = {{0, 60, -100}, {30, 10, -500}};
  for (int n = 0; n < 2; ++n) {
    const Vec3 v = to_view(m, air[n]);
    std::memcpy(b.lights[n], v.data(), 12);
    b.lights[n][3] = 1.0f;
    b.lights[n][6] = n == 0 ? 200.0f : -40.0f;
  }
  std::memcpy(b.camera, m.data(), sizeof b.camera);
  b.tag = tag;
  return b;
}

std::vector<uint8_t> uniforms_with(const std::array<float, 12>& m, uint32_t tag, size_t size) {
  std::vector<uint8_t> bytes(size, 0xCD);
  std::memcpy(bytes.data() + tag, m.data(), 48);
  return bytes;
}

void expect_near3(const float* got, Vec3 want) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[size_t(i)], 2e-3f) << i;
}

TEST(ShadowViewLighting, TheBlockFollowsTheOutputsCameraByTheRigidChange) {
  const std::array<float, 12> built = view_matrix(0.3f, {20, 40, 60});
  const std::array<float, 12> moved = view_matrix(-0.5f, {-70, 55, 10});
  const LightingBlock block = world_block(built, 512);
  const auto bytes_of = [](const LightingBlock& b) {
    return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&b),
                                reinterpret_cast<const uint8_t*>(&b + 1));
  };
  struct Case {
    const char* what;
    uint32_t tag;
    std::vector<uint8_t> uniforms;
    ViewMove result;
  } cases[] = {
      {"no uniform bytes", 512, {}, ViewMove::Kept},
      {"a split view with the block's own matrix", 512, uniforms_with(built, 512, 1024), ViewMove::Kept},
      {"no view-matrix offset", 0, uniforms_with(moved, 0, 1024), ViewMove::Kept},
      {"the offset past the bytes", 1000, uniforms_with(moved, 512, 1024), ViewMove::OutOfRange},
      {"the matrix's last byte past the bytes", 977, uniforms_with(moved, 512, 1024), ViewMove::OutOfRange},
      {"the matrix ending on the last byte", 976, uniforms_with(moved, 976, 1024), ViewMove::Moved},
      {"a replay under a moved camera", 512, uniforms_with(moved, 512, 1024), ViewMove::Moved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LightingBlock in = block;
    in.tag = c.tag;
    LightingBlock out;
    ASSERT_EQ(move_into_view(in, c.uniforms, &out), c.result);
    if (c.result != ViewMove::Moved) {
      EXPECT_EQ(bytes_of(out), bytes_of(in));
      continue;
    }
    // Every place is where the new camera sees its world position.
    const LightingBlock want = world_block(moved, c.tag);
    for (int i = 0; i < 2; ++i) {
      expect_near3(out.tiles[i].center,
                   {want.tiles[i].center[0], want.tiles[i].center[1], want.tiles[i].center[2]});
      expect_near3(out.tiles[i].light,
                   {want.tiles[i].light[0], want.tiles[i].light[1], want.tiles[i].light[2]});
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(out.tiles[i].plane[k], want.tiles[i].plane[k], 2e-3f) << k;
      EXPECT_EQ(out.tiles[i].radius, in.tiles[i].radius);
      EXPECT_EQ(out.tiles[i].light_set_keys[0], in.tiles[i].light_set_keys[0]);
    }
    for (int n = 0; n < 2; ++n) {
      expect_near3(out.lights[n], {want.lights[n][0], want.lights[n][1], want.lights[n][2]});
      EXPECT_EQ(out.lights[n][6], in.lights[n][6]);
    }
    // The copy keeps the matrix and offset it was built with.
    EXPECT_EQ(std::memcmp(out.camera, in.camera, sizeof in.camera), 0);
    EXPECT_EQ(out.tag, in.tag);
  }
}

// ---- The screen passes' record ----

TEST(ShadowParamsRecord, TheHazeIsTheLargerOfTheVolumetricAndTheSpellHaze) {
  LightingBlock block = world_block(view_matrix(0, {0, 0, 0}), 0);
  block.tiles[1] = tile_at({0, 0, -300}, 16, {0, 0, -100});
  SceneViews views;
  views.viewport = {4, 8, 320, 240};
  views.depth_low = 0.0f;
  views.depth_high = 1.0f;
  views.width = 328;
  views.height = 256;
  struct Case {
    float volumetric;
    uint8_t spell;
    float haze;
  } cases[] = {{0.0f, 0, 0.0f}, {0.0f, 1, 0.6f}, {0.9f, 1, 0.9f}, {0.3f, 0, 0.3f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volumetric);
    dol_vantor_set_volumetric(c.volumetric);
    block.shadow_lamps_present = c.spell;
    const ShadowParams p = shadow_params(block, views);
    EXPECT_FLOAT_EQ(p.misc[0], c.haze);
    EXPECT_EQ(p.misc[1], 2.0f);
    EXPECT_EQ(p.misc[2], 1.0f);
    EXPECT_EQ(p.misc[3], 0.0f);
  }
  dol_vantor_set_volumetric(0.0f);
  const ShadowParams p = shadow_params(block, views);
  EXPECT_EQ(p.vp, views.viewport);
  EXPECT_EQ(p.size[1], 328.0f);
  EXPECT_EQ(p.size[2], 256.0f);
  // Tile 1's corner, its spread per unit and the matrix's a and b.
  const TileMatrix m = shadow_tile_matrix(block.tiles[1]);
  EXPECT_EQ(p.tiles[1].atlas, (std::array<float, 4>{1024, 0, 1024, 0}));
  EXPECT_FLOAT_EQ(p.tiles[1].light[3], 51.2f / 32.0f);
  EXPECT_EQ(p.tiles[1].lin, (std::array<float, 4>{m.a, m.b, 1.0f, 0.0f}));
  // Each lamp as (x, y, z, w) and (r, g, b, 0).
  EXPECT_EQ(p.vol[2][3], -40.0f);
  EXPECT_EQ(p.vol[3], (std::array<float, 4>{1.0f, 0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(p.vol[4], (std::array<float, 4>{}));
}

// ---- The probe's text ----

TEST(ShadowProbeText, TheHeaderAndGridFollowTheLinesFormat) {
  LightingBlock block = world_block(view_matrix(0.0f, {1, 2, 3}), 0);
  block.tile_count = 1;
  block.uniform_offset_a = 256;
  ProbeOutput output{42, 1, 0, 1.0f, {}};
  EXPECT_EQ(probe_header(9, output, block),
            "seq 9 frame 42 kind 1 view 0 phase 1.000 tiles 1 vol 2 offset 256 cam 1.00 2.00 3.00"
            " tile 1.000 9.0 18.0 -303.0 18.0 49.0 118.0 -283.0 1");
  // With the uniform bytes the scene record's projection terms follow.
  std::vector<uint8_t> uniforms(256 + 672, 0);
  float proj[16], pcc[4] = {0, 0, -1, 0.5f};
  for (int i = 0; i < 16; ++i) proj[i] = float(i) + 0.5f;
  std::memcpy(uniforms.data() + 256 + 96, proj, sizeof proj);
  std::memcpy(uniforms.data() + 256 + 656, pcc, sizeof pcc);
  output.uniforms = uniforms;
  const std::string header = probe_header(10, output, block);
  EXPECT_NE(
      header.find(" cam 1.00 2.00 3.00 proj 0.50000 1.50000 2.50000 3.50 4.50000 5.50000 6.50000 7.50000"
                  " 10.50000 11.50 14.50000 15.50 -1.000 0.500 tile "),
      std::string::npos)
      << header;
  // One byte short of the record: no projection terms.
  output.uniforms = std::span<const uint8_t>(uniforms).first(uniforms.size() - 1);
  EXPECT_EQ(probe_header(10, output, block).find(" proj "), std::string::npos);

  std::vector<uint8_t> mapped(kProbeBufferBytes, 0);
  mapped[0] = 0xAB;                      // row 0, cell 0: mask
  mapped[1] = 0x0C;                      //               picture
  mapped[2] = 0xFF;                      // blue: not written
  mapped[256 * 17 + 4 * 31 + 1] = 0x7E;  // the last cell's picture byte
  const std::string grid = probe_grid(mapped.data());
  ASSERT_EQ(grid.size(), 2304u);
  EXPECT_EQ(grid.substr(0, 6), "ab0c00");
  EXPECT_EQ(grid.substr(2300), "007e");
  EXPECT_TRUE(std::regex_match(grid, std::regex("[0-9a-f]{2304}")));
}

}  // namespace
}  // namespace vantor::post
