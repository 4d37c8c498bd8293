// The planner's fixture table: a register snapshot and draw record built
// here, and the plan fields they must give. Generators, channels, TEV
// stages and their defaults; textures, samplers and TMEM use; XF rows and
// the shared transform block; the carried normal; the depth plane for z
// freeze; line and point quads. Each row is planned again under a named
// configuration, through the planner's per-thread caches.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gx_runtime/plan/run/plan_fuzz.h"
#include "gx_runtime/plan/steps/plan_alias.h"
#include "gx_runtime/plan/steps/plan_switches.h"
#include "gx_runtime/plan/steps/planner.h"
#include "gx_runtime/ring/frame_ring.h"

using gxruntime::gxcore::GxCoreState;

namespace {

// Starting state for the tests here: the vertex descriptor asks for a direct position only, and
// format 0 reads it as three floats, so a vertex is 12 bytes, the size record_of packs. The
// written flags are set by hand because the planner tells a register holding zero from one never
// written.
GxCoreState base_state() {
  GxCoreState s;
  gxcore_state_clear(s);
  s.vcd_low = 1u << 9;
  s.vat[0][0] = 1u | (4u << 1);  // direct float x, y, z
  s.vcd_low_written = s.vcd_high_written = 1;
  s.vat_written[0] = 7;
  return s;
}

// Sets the value and its written flag together. The flag matters even for a zero value: writing 0
// to 0xC0 turns the full TEV path on, while leaving it unwritten keeps full_tev at 0.
void set_bp(GxCoreState& s, uint32_t reg, uint32_t value) {
  s.bp[reg] = value;
  s.bp_written[reg] = 1;
}

// Files an XF register in the part of the record that holds it and marks its mask bit, so the
// planner uses it instead of a default. Addresses must be 0x1009 to 0x1012, or 0x1018 and up.
void set_xf(DrawRecord& r, uint32_t address, uint32_t value) {
  if (address >= 0x1009 && address <= 0x1011) {
    r.xf->registers_1009[address - 0x1009] = value;
    r.xf->registers_1009_mask |= 1u << (address - 0x1009);
  } else if (address == 0x1012) {
    r.xf->dual_texture = value;
    r.xf->dual_texture_written = 1;
  } else {
    // The index is the distance from 0x1018, so 0x103F lands at 39 and 0x1040 at 40. The mask has
    // 64 bits, so 0x1057 is the last address it can mark; an address between 0x1012 and 0x1018
    // would wrap below zero.
    r.xf->registers_1018[address - 0x1018] = value;
    r.xf->registers_1018_mask |= uint64_t{1} << (address - 0x1018);
  }
}

uint32_t fbits(float f) { return std::bit_cast<uint32_t>(f); }

// Stores a float in big-endian byte order, as vertex payloads hold it: 1.0f is 0x3F800000 and
// becomes 3F 80 00 00. The buffer must already reach at + 4 bytes, since nothing is resized here.
void put_float(std::vector<uint8_t>& out, size_t at, float value) {
  uint32_t w = fbits(value);
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(w >> (24 - 8 * i));
}

// Vertices of x, y, z floats; an orthographic identity projection and the
// 640 x 480 viewport centred on the EFB.
DrawRecord record_of(uint32_t primitive, const std::vector<std::array<float, 3>>& positions) {
  // Value-initialised, so fields not set below are zero unless the type gives them a default; each
  // test then changes just what it is about.
  DrawRecord r{};
  r.primitive = primitive;
  r.vertex_count = static_cast<uint32_t>(positions.size());
  r.vertex_size = 12;
  r.payload.assign(positions.size() * 12, 0);
  for (size_t v = 0; v < positions.size(); ++v) {
    for (int c = 0; c < 3; ++c) put_float(r.payload, v * 12 + size_t(c) * 4, positions[v][c]);
  }
  r.state.flags = DRAW_PROJECTION_CAPTURED | DRAW_VIEWPORT_CAPTURED;
  // Scales for x, y and z, then their offsets. The offsets carry a bias of 342, so 662 and 582 put
  // the centre at EFB (320, 240). The y scale is negative because EFB rows grow downwards.
  const float vp[6] = {320.0f, -240.0f, 16777215.0f, 662.0f, 582.0f, 8388608.0f};
  // Scale and offset pairs for x, y and z. AliasDraw later replaces entries 0 and 2, the x and y
  // scales.
  const float pj[6] = {1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};
  for (int i = 0; i < 6; ++i) {
    r.state.viewport[i] = fbits(vp[i]);
    r.state.projection[i] = fbits(pj[i]);
  }
  // Type 1 is orthographic; the perspective case in AliasAnalysis sets 0.
  r.state.projection_type = 1;
  // Position matrix 0: identity.
  for (int row = 0; row < 3; ++row) r.xf->position[0][row * 4 + row] = fbits(1.0f);
  r.state.complete_matrix_mask = 1;
  return r;
}

DrawRecord triangle() { return record_of(0x90, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}); }

// Fills a texture slot. Slot 0 is the one a draw without TEV stages uses, and slot n above 0
// belongs to map n - 1, so slot 4 serves map 3. Slots 0 and 1 both read the sampler of unit 0.
void give_texture(DrawRecord& r, int slot, uint32_t address, uint32_t format, uint32_t w, uint32_t h) {
  // Static, because the record and the plans made from it keep using the pointer after this call
  // returns.
  static const uint8_t kBytes[32] = {};
  TextureSlot& t = r.textures[slot];
  t.valid = t.resolved = 1;
  t.unit = slot == 0 ? 0 : uint32_t(slot - 1);
  t.address = address;
  t.format = format;
  t.width = w;
  t.height = h;
  // Stays 32 whatever the width and height, so the row with a 1024 x 1024 texture is large by its
  // dimensions alone.
  t.bytes = 32;
  t.host = kBytes;
  t.available = sizeof kBytes;
}

// Plans a draw in synchronous mode (the final false): a carried normal or depth plane passed in is
// read and updated during the call, with no later fixup. Gap counts add up in the caller's
// counter, so a test that checks them must start from a zeroed one.
DrawPlan plan_sync(const GxCoreState& s, const DrawRecord& r, GapCounter& gaps, NbtState* nbt = nullptr,
                   ZFreezePlane* zf = nullptr) {
  DrawPlan plan;
  gxcore_plan_new(s, &plan, r, &gaps, nbt, zf, false);
  return plan;
}

// One fixture: setup edits a fresh base state and triangle, and check sees the resulting plan
// along with the gap counts of that single planning.
struct Row {
  const char* name;
  std::function<void(GxCoreState&, DrawRecord&)> setup;
  std::function<void(const DrawPlan&, const GapCounter&)> check;
};

// Stricter than comparing fields: padding bytes must agree as well, and 0.0f does not match -0.0f.
// That suits structures whose bytes are hashed into keys.
template <typename T>
bool same_bytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Compares two plans of the same draw. The shared constant block is compared by key and not by
// pointer, because a draw without a shared record gets a new block with each plan.
void expect_same_plan(const DrawPlan& a, const DrawPlan& b) {
  EXPECT_EQ(a.ok, b.ok);
  EXPECT_TRUE(same_bytes(a.shader, b.shader));
  EXPECT_TRUE(same_bytes(a.vertex_constants, b.vertex_constants));
  EXPECT_TRUE(same_bytes(a.pixel_constants, b.pixel_constants));
  EXPECT_EQ(a.shared_constants_key, b.shared_constants_key);
  EXPECT_TRUE(same_bytes(a.single_texture, b.single_texture));
  EXPECT_TRUE(same_bytes(a.single_sampler, b.single_sampler));
  EXPECT_TRUE(same_bytes(a.textures, b.textures));
  EXPECT_TRUE(same_bytes(a.samplers, b.samplers));
  EXPECT_EQ(a.texture_map_mask, b.texture_map_mask);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(a.tmem[k], b.tmem[k]) << k;
    EXPECT_EQ(a.texcoord_scales[k], b.texcoord_scales[k]) << k;
  }
  EXPECT_EQ(a.scissor_valid, b.scissor_valid);
  EXPECT_EQ(a.scissor_count, b.scissor_count);
  EXPECT_TRUE(same_bytes(a.scissor_rects, b.scissor_rects));
  EXPECT_EQ(a.indices, b.indices);
  // Must stop the function on a mismatch, since the memcmp below reads as many vertices from b as
  // a has.
  ASSERT_EQ(a.vertices.size(), b.vertices.size());
  EXPECT_EQ(std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof a.vertices[0]), 0);
}

// The draw under a configuration the sink named, planned twice (the second
// time from what the thread kept of the first), gives the plan and the gap
// counts of the unnamed state, which is planned afresh.
void expect_named_plans_match(GxCoreState s, const DrawRecord& r, const DrawPlan& unnamed,
                              const GapCounter& unnamed_gaps) {
  // Static, so each call gets a number no earlier row has used and cannot be answered from what
  // the thread cached for another state.
  static uint64_t names = uint64_t{1} << 61;  // far from the sink's numbers
  s.configuration_id = ++names;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "named" : "named again");
    // Zeroed for each pass, so a plan served from the caches has to report the same gaps again and
    // not just the same fields.
    GapCounter gaps{};
    const DrawPlan plan = plan_sync(s, r, gaps);
    expect_same_plan(unnamed, plan);
    for (GapCount GapCounter::* field : kGapCounterFields) EXPECT_EQ(gaps.*field, unnamed_gaps.*field);
  }
}

// Runs the rows in turn, each from its own state, record and counter, so rows cannot affect one
// another through them. A row whose plan fails ends the whole table, because the ASSERT returns
// from this function.
void run_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    GxCoreState s = base_state();
    DrawRecord r = triangle();
    row.setup(s, r);
    GapCounter gaps{};
    DrawPlan plan = plan_sync(s, r, gaps);
    // The failure text may be null, and streaming a null C string is undefined, hence the empty
    // string.
    ASSERT_EQ(plan.ok, 1) << (plan.failure ? plan.failure : "");
    row.check(plan, gaps);
    expect_named_plans_match(s, r, plan, gaps);
  }
}

// Checks how the registers are unpacked into shader fields, and which default stands in when a
// register was never written.
TEST(PlanFixtures, GeneratorsChannelsAndRasterFields) {
  run_rows({
      {"template: nothing written", [](GxCoreState&, DrawRecord&) {},
       [](const DrawPlan& p, const GapCounter&) {
         EXPECT_EQ(p.shader.num_texgens, 0);
         // Two channels is the default for an unwritten 0x1009; the lit channel row writes 1 there
         // and gets 1.
         EXPECT_EQ(p.shader.num_color_chans, 2);
         EXPECT_EQ(p.shader.full_tev, 0);
         EXPECT_EQ(p.shader.textured, 0);
         EXPECT_EQ(p.shader.alpha_func0, 7);
         EXPECT_EQ(p.shader.alpha_func1, 7);
         EXPECT_EQ(p.shader.depth_test, 1);  // the z mode's reset value
         EXPECT_EQ(p.shader.depth_func, 3);
         EXPECT_EQ(p.shader.out_6bit, 0);
         EXPECT_EQ(p.shader.chan_ctrl_mask, 0);
         EXPECT_EQ(p.single_sampler.mipmap_filter, 2);
         EXPECT_EQ(p.single_sampler.mip_levels, 1u);
         EXPECT_EQ(p.samplers[7].anisotropy, 1);
         EXPECT_EQ(p.textures[3].sampler.mip_levels, 1u);
         EXPECT_EQ(p.texcoord_scales[5].s_size, 1);
         EXPECT_EQ(p.pixel_constants.texdims[4][0], 1.0f);
       }},
      {"generator count from XF, at most 8", [](GxCoreState&, DrawRecord& r) { set_xf(r, 0x103F, 12); },
       [](const DrawPlan& p, const GapCounter& g) {
         // The register asks for 12 generators and the count stops at 8. The excess adds one gap
         // for the draw, not one for each of the four generators dropped.
         EXPECT_EQ(p.shader.num_texgens, 8);
         EXPECT_EQ(g.unsupported_texgen, 1u);
         EXPECT_EQ(p.shader.texgens[7].present, 1);
         // An unconfigured generator n takes source 5 + n, so the last one gets 5 + 7 = 12.
         EXPECT_EQ(p.shader.texgens[7].source, 12);  // coordinate 7
       }},
      {"generator count from gen mode, default generators and identity matrices",
       [](GxCoreState& s, DrawRecord&) { set_bp(s, 0x00, 2); },
       [](const DrawPlan& p, const GapCounter& g) {
         EXPECT_EQ(p.shader.num_texgens, 2);
         EXPECT_EQ(p.shader.texgens[0].source, 5);
         EXPECT_EQ(p.shader.texgens[1].source, 6);
         EXPECT_EQ(p.shader.texgens[1].type, 0);
         EXPECT_EQ(p.shader.texgens[2].present, 0);
         // Each generator owns three rows, so generator 1 has rows 3 to 5. With no matrix chosen
         // these form an identity: row 3 starts with 1 and row 5 has its 1 in the third column.
         EXPECT_EQ(p.vertex_constants.texmatrices[3][0], 1.0f);
         EXPECT_EQ(p.vertex_constants.texmatrices[5][2], 1.0f);
         EXPECT_EQ(p.vertex_constants.texmatrices[6][0], 0.0f);  // generator 2 absent
         EXPECT_EQ(g.unresolved_tex_matrix, 0u);
       }},
      {"generator from its XF registers",
       [](GxCoreState&, DrawRecord& r) {
         set_xf(r, 0x103F, 1);
         // Control word of generator 0: projection at bit 1, the third input component at bit 2,
         // source 3 from bit 7, emboss source 5 from bit 12 and emboss light 6 from bit 15. The
         // type, from bit 4, is left 0.
         set_xf(r, 0x1040, (1u << 1) | (1u << 2) | (3u << 7) | (5u << 12) | (6u << 15));
         // The low bits pick post matrix row 7 and bit 8 asks for normalisation.
         set_xf(r, 0x1050, 7u | (1u << 8));
       },
       [](const DrawPlan& p, const GapCounter&) {
         const auto& g = p.shader.texgens[0];
         EXPECT_EQ(g.projected, 1);
         EXPECT_EQ(g.input_abc1, 1);
         EXPECT_EQ(g.type, 0);
         EXPECT_EQ(g.source, 3);
         EXPECT_EQ(g.emboss_source, 5);
         EXPECT_EQ(g.emboss_light, 6);
         EXPECT_EQ(g.post_mtx, 7);
         EXPECT_EQ(g.normalize, 1);
       }},
      {"emboss without binormals and tangents",
       [](GxCoreState&, DrawRecord& r) {
         set_xf(r, 0x103F, 1);
         set_xf(r, 0x1040, 1u << 4);
       },
       [](const DrawPlan& p, const GapCounter& g) {
         EXPECT_EQ(p.shader.texgens[0].type, 1);
         // The vertices hold positions only, so the emboss generator has no tangent frame to work
         // with. It keeps type 1 in the shader key and the shortfall is counted.
         EXPECT_EQ(g.unsupported_texgen, 1u);
       }},
      {"lit colour channel, channel count, materials and dual transform",
       [](GxCoreState&, DrawRecord& r) {
         // The light mask is stored in two halves: lights 0 to 3 from bit 2 and lights 4 to 7 from
         // bit 11. Here 0xB and 1 join as 0xB | (1 << 4) = 0x1B.
         set_xf(r, 0x100E, 1u | (1u << 1) | (0xBu << 2) | (1u << 6) | (2u << 7) | (1u << 9) | (1u << 11));
         set_xf(r, 0x1009, 1);
         // A packed colour with red in the top byte: 0x11 becomes component 0 of the material and
         // 0x44 component 3.
         set_xf(r, 0x100C, 0x11223344);
         set_xf(r, 0x1012, 1);
       },
       [](const DrawPlan& p, const GapCounter&) {
         const auto& c = p.shader.channels[0];
         EXPECT_EQ(c.enabled, 1);
         EXPECT_EQ(c.mat_src, 1);
         EXPECT_EQ(c.amb_src, 1);
         EXPECT_EQ(c.diffuse_fn, 2);
         EXPECT_EQ(c.attn_fn, 1);
         EXPECT_EQ(c.light_mask, 0x1B);
         EXPECT_EQ(p.shader.chan_ctrl_mask, 1);
         EXPECT_EQ(p.shader.lighting_on, 1);
         EXPECT_EQ(p.shader.num_color_chans, 1);
         EXPECT_EQ(p.shader.dual_tex, 1);
         EXPECT_EQ(p.vertex_constants.materials[2][0], 0x11);
         EXPECT_EQ(p.vertex_constants.materials[2][3], 0x44);
         EXPECT_EQ(p.shader.light_fx, 0);  // the switches are off by default
       }},
      {"unlit channel has no light mask",
       [](GxCoreState&, DrawRecord& r) { set_xf(r, 0x100F, 1u | (0xFu << 2)); },
       [](const DrawPlan& p, const GapCounter&) {
         // Bit n is set once channel n's control register is written, lit or not, so 0x100F alone
         // gives 1 << 1 = 2.
         EXPECT_EQ(p.shader.chan_ctrl_mask, 2);
         // The register names four lights but its enable bit, bit 1, is clear. Dropping the mask
         // gives unlit channels one shader key whatever light bits were left behind.
         EXPECT_EQ(p.shader.channels[1].light_mask, 0);
         EXPECT_EQ(p.shader.lighting_on, 0);
         EXPECT_EQ(p.vertex_constants.materials[2][0], 0);  // no channel needs them
       }},
      {"16 TEV stages and 4 indirect stages",
       [](GxCoreState& s, DrawRecord&) {
         set_bp(s, 0xC0, 0);
         // The stage field holds the count less one, so 15 means 16 stages. The indirect field
         // holds the count itself, and 6 is cut to 4 without being counted as ignored.
         set_bp(s, 0x00, (15u << 10) | (6u << 16));
       },
       [](const DrawPlan& p, const GapCounter& g) {
         EXPECT_EQ(p.shader.full_tev, 1);
         EXPECT_EQ(p.shader.num_tev_stages, 16);
         EXPECT_EQ(p.shader.num_ind_stages, 4);
         EXPECT_EQ(g.indirect_ignored, 0u);
       }},
      {"indirect stages without TEV are ignored",
       [](GxCoreState& s, DrawRecord&) { set_bp(s, 0x00, 2u << 16); },
       [](const DrawPlan& p, const GapCounter& g) {
         // No combiner register was written, so there are no TEV stages to use the two indirect
         // stages; they are dropped and the draw counts one gap.
         EXPECT_EQ(p.shader.num_ind_stages, 0);
         EXPECT_EQ(g.indirect_ignored, 1u);
       }},
      {"one TEV stage record",
       [](GxCoreState& s, DrawRecord&) {
         set_bp(s, 0x00, 2u << 16);
         // Colour combiner of stage 0: inputs a, b, c, d from bits 12, 8, 4 and 0, bias from 16,
         // subtract at 18, clamp at 19, scale from 20 and destination from 22. The inputs all
         // differ, so exchanged fields would show.
         set_bp(s, 0xC0,
                (0xAu << 12) | (8u << 8) | (4u << 4) | 0xFu | (1u << 16) | (1u << 18) | (1u << 19) |
                    (2u << 20) | (3u << 22));
         // Alpha combiner: inputs from bits 13, 10, 7 and 4. The lowest two bits choose swap table
         // 1 for the raster colour, and the next two choose table 2 for the texture colour.
         set_bp(s, 0xC1, (5u << 13) | (4u << 10) | (3u << 7) | (2u << 4) | 1u | (2u << 2) | (1u << 22));
         // Holds the constant selectors of stage 0, colour from bit 4 and alpha from bit 9.
         set_bp(s, 0xF6, (12u << 4) | (28u << 9));
         // Swap table n sits in registers 0xF6 + 2n and the one after it, two components in each.
         // Table 1 is thus 0xF8 and 0xF9 and reads 1, 2, 3, 0.
         set_bp(s, 0xF8, 1u | (2u << 2));
         set_bp(s, 0xF9, 3u);
         // First half of table 2, at 0xF6 + 4. The second half is not written, so the checks cover
         // just the first two texture components.
         set_bp(s, 0xFA, 3u | (3u << 2));
         // Stage 0 is the low half of this register: map 3, coordinate 2 from bit 3, texture
         // enable at bit 6 and colour channel 1 from bit 7.
         set_bp(s, 0x28, 3u | (2u << 3) | (1u << 6) | (1u << 7));
         // Indirect settings of stage 0: indirect stage 1, format 2, bias 5, matrix 1, wrap 3 in
         // s, and the previous stage's offset added.
         set_bp(s, 0x10, 1u | (2u << 2) | (5u << 4) | (1u << 9) | (3u << 13) | (1u << 20));
         // Map and coordinate for indirect stage 1, in bits 6 to 11; the six bits below belong to
         // indirect stage 0.
         set_bp(s, 0x27, (4u << 6) | (5u << 9));
       },
       [](const DrawPlan& p, const GapCounter&) {
         const auto& t = p.shader.stages[0];
         EXPECT_EQ(t.color_a, 0xA);
         EXPECT_EQ(t.color_b, 8);
         EXPECT_EQ(t.color_c, 4);
         EXPECT_EQ(t.color_d, 0xF);
         EXPECT_EQ(t.color_bias, 1);
         EXPECT_EQ(t.color_op, 1);
         EXPECT_EQ(t.color_clamp, 1);
         EXPECT_EQ(t.color_scale, 2);
         EXPECT_EQ(t.color_dest, 3);
         EXPECT_EQ(t.alpha_a, 5);
         EXPECT_EQ(t.alpha_b, 4);
         EXPECT_EQ(t.alpha_c, 3);
         EXPECT_EQ(t.alpha_d, 2);
         EXPECT_EQ(t.alpha_dest, 1);
         EXPECT_EQ(t.konst_color_sel, 12);
         EXPECT_EQ(t.konst_alpha_sel, 28);
         EXPECT_EQ(t.ras_swap[0], 1);
         EXPECT_EQ(t.ras_swap[1], 2);
         EXPECT_EQ(t.ras_swap[2], 3);
         EXPECT_EQ(t.ras_swap[3], 0);
         EXPECT_EQ(t.tex_swap[0], 3);
         EXPECT_EQ(t.tex_swap[1], 3);
         EXPECT_EQ(t.texmap, 3);
         EXPECT_EQ(t.texcoord, 2);
         EXPECT_EQ(t.tex_enabled, 1);
         EXPECT_EQ(t.color_chan, 1);
         EXPECT_EQ(t.ind_stage, 1);
         EXPECT_EQ(t.ind_format, 2);
         EXPECT_EQ(t.ind_bias, 5);
         EXPECT_EQ(t.ind_matrix, 1);
         EXPECT_EQ(t.ind_wrap_s, 3);
         EXPECT_EQ(t.ind_add_prev, 1);
         EXPECT_EQ(t.ind_active, 1);
         EXPECT_EQ(p.shader.num_ind_stages, 2);
         // One bit for each indirect stage that a TEV stage uses. Stage 0 uses indirect stage 1,
         // so the mask is 1 << 1 = 2, even though two indirect stages are declared.
         EXPECT_EQ(p.shader.ind_used_mask, 2);
         EXPECT_EQ(p.shader.ind_texmap[1], 4);
         EXPECT_EQ(p.shader.ind_texcoord[1], 5);
         EXPECT_EQ(p.shader.stages[1].ind_active, 0);  // unwritten: 0
       }},
      {"textured, with a palette format counted",
       [](GxCoreState& s, DrawRecord& r) {
         set_bp(s, 0x00, 1);
         give_texture(r, 0, 0x1000, 8, 8, 8);
       },
       [](const DrawPlan& p, const GapCounter& g) {
         EXPECT_EQ(p.shader.textured, 1);
         EXPECT_EQ(g.tlut_texture, 1u);
         EXPECT_EQ(p.single_texture.valid, 1);
         EXPECT_EQ(p.single_texture.address, 0x1000u);
         // Without TEV stages the draw takes slot 0 as its single texture, and the per-map mask
         // stays empty.
         EXPECT_EQ(p.texture_map_mask, 0u);
         EXPECT_EQ(p.pixel_constants.texdims[0][0], 8.0f);
         // The texture is bound but its unit's mode register was never written, so the default
         // sampler is used and counted.
         EXPECT_EQ(g.sampler_defaulted, 1u);
       }},
      {"a texture but no generator is not textured",
       [](GxCoreState&, DrawRecord& r) { give_texture(r, 0, 0x1000, 4, 8, 8); },
       [](const DrawPlan& p, const GapCounter&) {
         // Being textured takes both a valid slot and at least one generator; otherwise the single
         // texture is left invalid too.
         EXPECT_EQ(p.shader.textured, 0);
         EXPECT_EQ(p.single_texture.valid, 0);
       }},
      {"flat shading and destination alpha",
       [](GxCoreState& s, DrawRecord&) {
         set_bp(s, 0x00, 1u << 8);
         set_bp(s, 0x43, 1);
         set_bp(s, 0x41, (1u << 4) | (1u << 2));
         set_bp(s, 0x42, 1u << 8);
       },
       [](const DrawPlan& p, const GapCounter&) {
         EXPECT_EQ(p.shader.flat_shading, 1);
         EXPECT_EQ(p.shader.dst_alpha, 1);
         EXPECT_EQ(p.shader.out_6bit, 0);  // true colour is on by default
         EXPECT_EQ(p.shader.dither, 0);
       }},
      {"only the top-left scissor register", [](GxCoreState& s, DrawRecord&) { set_bp(s, 0x20, 0); },
       [](const DrawPlan& p, const GapCounter& g) {
         // One corner does not make a rectangle, so the plan falls back to its default scissor and
         // counts it.
         EXPECT_EQ(p.scissor_valid, 0);
         EXPECT_EQ(g.scissor_defaulted, 1u);
       }},
      {"both scissor registers, default offset",
       [](GxCoreState& s, DrawRecord&) {
         // Corners carry the same 342 bias as the viewport, x from bit 12 and y from bit 0. The
         // bottom-right corner is inclusive while the plan's edge is exclusive: 981 - 342 + 1 =
         // 640 and 869 - 342 + 1 = 528.
         set_bp(s, 0x20, (342u << 12) | 342u);
         set_bp(s, 0x21, (981u << 12) | 869u);
       },
       [](const DrawPlan& p, const GapCounter&) {
         EXPECT_EQ(p.scissor_valid, 1);
         ASSERT_EQ(p.scissor_count, 1);
         EXPECT_EQ(p.scissor_rects[0].x1, 640);
         EXPECT_EQ(p.scissor_rects[0].y1, 528);
       }},
  });
}

// Stage 0 samples map `a`, stage 1 map `b` (two stages when they differ).
void sample_maps(GxCoreState& s, uint32_t a, uint32_t b) {
  // A zero combiner still counts as written, and that is what selects the TEV path and so the maps
  // chosen below.
  set_bp(s, 0xC0, 0);
  // One generator, with the stage count less one from bit 10: 0 for a single stage, 1 for two.
  set_bp(s, 0x00, 1u | ((a == b ? 0u : 1u) << 10));
  // Both stages share this register, stage 0 in the low bits and stage 1 from bit 12, each with
  // its own enable bit. Both use coordinate 0.
  set_bp(s, 0x28, a | (1u << 6) | (b << 12) | (1u << 18));
}

// Follows a texture from its slot to the plan. A draw that samples one map gets it in the single
// fields whatever the map's number; a draw with several maps gets an array and a mask.
TEST(PlanFixtures, TexturesSamplersAndTmem) {
  run_rows({
      {"one map that is not map 0",
       [](GxCoreState& s, DrawRecord& r) {
         sample_maps(s, 3, 3);
         // Slot 0 is filled as a decoy: the stages sample map 3, so the plan must take address
         // 0x4000 from slot 4 and not 0x1000.
         give_texture(r, 0, 0x1000, 4, 8, 8);
         give_texture(r, 4, 0x4000, 5, 16, 4);
         // Mode register of unit 3, at 0x80 + unit: wrap mode 1 in s and, at bit 4, linear
         // magnification.
         set_bp(s, 0x83, 1u | (1u << 4));
       },
       [](const DrawPlan& p, const GapCounter& g) {
         EXPECT_EQ(p.texture_map_mask, 0u);
         EXPECT_EQ(p.single_texture.valid, 1);
         EXPECT_EQ(p.single_texture.address, 0x4000u);
         EXPECT_EQ(p.single_texture.width, 16u);
         EXPECT_EQ(p.single_sampler.set, 1);
         EXPECT_EQ(p.single_sampler.wrap_s, 1);
         EXPECT_EQ(p.single_sampler.mag_linear, 1);
         EXPECT_EQ(p.samplers[3].wrap_s, 1);
         // The texture went to the single fields, so its array entry stays invalid, though the
         // sampler array is still filled for map 3.
         EXPECT_EQ(p.textures[3].valid, 0);
         EXPECT_EQ(g.sampler_defaulted, 0u);
       }},
      {"two maps, one without a texture",
       [](GxCoreState& s, DrawRecord& r) {
         sample_maps(s, 0, 1);
         give_texture(r, 0, 0x1000, 4, 8, 8);
         give_texture(r, 1, 0x2000, 6, 32, 16);
         set_bp(s, 0x81, 2u);  // unit 1 mirrors in s
       },
       [](const DrawPlan& p, const GapCounter& g) {
         EXPECT_EQ(p.texture_map_mask, 3u);
         EXPECT_EQ(p.textures[0].valid, 1);
         // Map 0 comes from slot 1. The 0x1000 texture in slot 0 must not be picked once TEV
         // stages choose the maps.
         EXPECT_EQ(p.textures[0].address, 0x2000u);
         EXPECT_EQ(p.textures[0].format, 6u);
         EXPECT_EQ(p.textures[1].valid, 0);
         // The sampler is worked out even for a map with no texture, so unit 1's written mode
         // still reaches the plan.
         EXPECT_EQ(p.textures[1].sampler.wrap_s, 2);
         EXPECT_EQ(g.tev_multi_texmap, 1u);
         EXPECT_EQ(g.sampler_defaulted, 1u);  // unit 0's mode never written
         EXPECT_EQ(p.pixel_constants.texdims[0][0], 32.0f);
         EXPECT_EQ(p.pixel_constants.texdims[0][1], 16.0f);
         // A map without a texture gets a size of 1 rather than 0, the same value the unused maps
         // have.
         EXPECT_EQ(p.pixel_constants.texdims[1][0], 1.0f);
       }},
      {"a texture that fits its TMEM region",
       [](GxCoreState& s, DrawRecord& r) {
         set_bp(s, 0x00, 1);
         give_texture(r, 0, 0x1000, 4, 8, 8);
         // Width and height codes of 3 at base 0 describe a region of 32768 bytes, ample for an 8
         // x 8 texture, which gives fit 2.
         set_bp(s, 0x8C, (3u << 15) | (3u << 18));
       },
       [](const DrawPlan& p, const GapCounter& g) {
         EXPECT_EQ(p.tmem[0].valid, 1);
         EXPECT_EQ(p.tmem[0].even_size, 32768u);
         EXPECT_EQ(p.tmem[0].fit, 2);
         EXPECT_EQ(g.tmem_overflow, 0u);
       }},
      {"a preloaded texture too big for its region",
       [](GxCoreState& s, DrawRecord& r) {
         set_bp(s, 0x00, 1);
         give_texture(r, 0, 0x1000, 4, 1024, 1024);
         // The same region with the preload flag at bit 21. Even at half a byte a texel, 1024 x
         // 1024 needs 524288 bytes against 32768, so fit is 1, and the overflow and the preload
         // are counted separately.
         set_bp(s, 0x8C, (3u << 15) | (3u << 18) | (1u << 21));
       },
       [](const DrawPlan& p, const GapCounter& g) {
         EXPECT_EQ(p.tmem[0].fit, 1);
         EXPECT_EQ(g.tmem_overflow, 1u);
         EXPECT_EQ(g.tmem_preloaded, 1u);
       }},
  });
}

// Covers which matrix rows reach the constants, and when rows the record never received fall back
// to the identity or are counted as a gap.
TEST(PlanFixtures, XfRowsAndTheSharedBlock) {
  run_rows({
      {"texture matrix index 60 is the identity",
       [](GxCoreState& s, DrawRecord& r) {
         set_bp(s, 0x00, 1);
         // Generator 0's matrix index starts at bit 6 of this word. No texture matrix has been
         // written, yet nothing is counted as unresolved, because 60 names the identity itself.
         set_xf(r, 0x1018, 60u << 6);
       },
       [](const DrawPlan& p, const GapCounter& g) {
         EXPECT_EQ(p.vertex_constants.texmatrices[0][0], 1.0f);
         EXPECT_EQ(g.unresolved_tex_matrix, 0u);
       }},
      {"projective generator with its third row unwritten",
       [](GxCoreState&, DrawRecord& r) {
         set_xf(r, 0x103F, 1);
         set_xf(r, 0x1040, 1u << 1);
         set_xf(r, 0x1018, 33u << 6);
         r.xf->texture[1][0] = fbits(2.0f);
         // One bit for each of the twelve words from row 33 on; 0x0FF covers two rows of four and
         // leaves row 35 unwritten.
         r.xf->texture_mask[1] = 0x0FF;  // rows 33 and 34
       },
       [](const DrawPlan& p, const GapCounter& g) {
         // Projection needs the third row. As it is missing, the whole matrix is replaced by the
         // identity, so the 2.0 already written must not appear.
         EXPECT_EQ(p.vertex_constants.texmatrices[0][0], 1.0f);
         EXPECT_EQ(g.unresolved_tex_matrix, 1u);
       }},
      {"plain generator with the same rows",
       [](GxCoreState&, DrawRecord& r) {
         set_xf(r, 0x103F, 1);
         set_xf(r, 0x1018, 33u << 6);
         r.xf->texture[1][0] = fbits(2.0f);
         r.xf->texture_mask[1] = 0x0FF;
       },
       [](const DrawPlan& p, const GapCounter& g) {
         // Without projection two rows are enough, so the very same memory now resolves and its
         // 2.0 is used.
         EXPECT_EQ(p.vertex_constants.texmatrices[0][0], 2.0f);
         EXPECT_EQ(g.unresolved_tex_matrix, 0u);
       }},
      {"position rows and a whole normal matrix",
       [](GxCoreState&, DrawRecord& r) {
         r.state.position_matrix = 1;
         r.xf->position[1][3] = fbits(7.0f);
         // Normal matrices are packed three by three, so entry 4 is row 1, column 1. The constants
         // put the normal rows after the three position rows, hence row 4, with a fourth column of
         // zero.
         r.xf->normal[1][4] = fbits(3.0f);
         r.xf->normal_mask[1] = 0x1FF;
       },
       [](const DrawPlan& p, const GapCounter&) {
         EXPECT_EQ(p.vertex_constants.posnormalmatrix[0][3], 7.0f);
         EXPECT_EQ(p.vertex_constants.posnormalmatrix[4][1], 3.0f);
         EXPECT_EQ(p.vertex_constants.posnormalmatrix[4][3], 0.0f);
       }},
      {"a carried matrix in place of the record's older copy",
       [](GxCoreState&, DrawRecord& r) {
         r.state.position_matrix = 1;
         r.state.complete_matrix_mask |= 1u << 1;
         r.xf->position[1][3] = fbits(7.0f);
         r.xf->normal[1][4] = fbits(3.0f);
         r.xf->normal_mask[1] = 0x1FF;
         // From here the matrix held in the draw state outranks the one in the XF record. The two
         // copies differ, 9 against 7 and 5 against 3, so the checks show which was read.
         r.state.matrix.carried = 1;
         r.state.matrix.position[0][3] = fbits(9.0f);
         r.state.matrix.normal[4] = fbits(5.0f);
         r.state.matrix.normal_mask = 0x1FF;
         set_xf(r, 0x103F, 1);
         set_xf(r, 0x1018, 3u << 6);  // generator 0 through rows 3-5: matrix 1
       },
       [](const DrawPlan& p, const GapCounter& g) {
         EXPECT_EQ(p.vertex_constants.posnormalmatrix[0][3], 9.0f);
         EXPECT_EQ(p.vertex_constants.posnormalmatrix[4][1], 5.0f);
         // Texture generators address the same matrix memory by row, so they must see the carried
         // matrix as well and not the older 7.
         EXPECT_EQ(p.vertex_constants.texmatrices[0][3], 9.0f);
         EXPECT_EQ(g.unresolved_tex_matrix, 0u);
       }},
      {"normal matrix 11 takes the position rows",
       [](GxCoreState&, DrawRecord& r) {
         // Matrix 11 starts at row 3 x 11 = 33, which the record keeps as texture matrix 1. Row
         // 34, column 1 is word 5 of it, and the checks expect the value in both the position and
         // the normal rows.
         r.state.position_matrix = 11;
         r.xf->texture[1][5] = fbits(4.0f);  // row 34, column 1
       },
       [](const DrawPlan& p, const GapCounter&) {
         EXPECT_EQ(p.vertex_constants.posnormalmatrix[1][1], 4.0f);
         EXPECT_EQ(p.vertex_constants.posnormalmatrix[4][1], 4.0f);
       }},
      {"post matrix not written under the dual transform",
       [](GxCoreState&, DrawRecord& r) {
         set_xf(r, 0x103F, 1);
         set_xf(r, 0x1012, 1);
         set_xf(r, 0x1050, 3);
         // A post matrix takes three rows. Rows 3 and 4 are marked written and row 5 is not, so
         // the post transform is dropped and counted.
         r.xf->post_mask[3] = r.xf->post_mask[4] = 0xF;
       },
       [](const DrawPlan&, const GapCounter& g) { EXPECT_EQ(g.postmtx_ignored, 1u); }},
  });
}

// Draws holding the same shared transform record must use its block and its hash as they are; a
// draw without one builds its own, and equal contents must still give equal keys.
TEST(PlanFixtures, SharedBlockPointerAndKey) {
  GapCounter gaps{};
  DrawRecord a = triangle();
  auto xf = std::make_shared<gxruntime::vantor_recomp::DrawXf>();
  xf->raw = a.xf;
  // The order matters: the block is filled from the raw registers set above, and the hash below
  // must cover the filled block, because the plan takes that hash as its key.
  drawxf_fill_uniform_block(xf->raw, xf->uniform);
  xf->hash = gx_hash64(&xf->uniform, sizeof xf->uniform, GX_HASH_SEED);
  a.draw_xf = xf;
  DrawRecord b = a;
  DrawPlan pa = plan_sync(base_state(), a, gaps), pb = plan_sync(base_state(), b, gaps);
  EXPECT_EQ(static_cast<const void*>(pa.shared_constants), static_cast<const void*>(&xf->uniform));
  EXPECT_EQ(pa.shared_constants, pb.shared_constants);
  EXPECT_EQ(pa.shared_constants_key, xf->hash);
  // Without a shared record each plan makes its own block: equal bytes,
  // equal keys, distinct blocks.
  DrawPlan pc = plan_sync(base_state(), triangle(), gaps), pd = plan_sync(base_state(), triangle(), gaps);
  ASSERT_NE(pc.shared_constants, nullptr);
  EXPECT_NE(pc.shared_constants, pd.shared_constants);
  EXPECT_EQ(pc.shared_constants_key, pd.shared_constants_key);
  EXPECT_EQ(pc.shared_constants_key, pa.shared_constants_key);
  // The low bit is set, which keeps this key from ever being zero.
  EXPECT_EQ(pc.shared_constants_key & 1u, 1u);
  EXPECT_EQ(pc.shared_constants->transformmatrices[0][0], 1.0f);
  EXPECT_EQ(pc.vertex_constants.projection[3][3], 1.0f);  // orthographic row 3
}

// Format 1: position and a float normal.
void with_normals(GxCoreState& s) {
  s.vcd_low = (1u << 9) | (1u << 11);
  s.vat[1][0] = 1u | (4u << 1) | (4u << 10);
  s.vat_written[1] = 7;
}

// The triangle of triangle() in 24-byte vertices, each with the normal (0, 0, nz).
DrawRecord normal_triangle(float nz) {
  DrawRecord r = triangle();
  r.vertex_format = 1;
  r.vertex_size = 24;
  r.payload.assign(72, 0);
  for (int v = 0; v < 3; ++v) {
    // One nonzero coordinate is enough for each corner after the first: x at offset 0 for vertex 1
    // and y at offset 4 for vertex 2. Vertex 0 just rewrites a zero.
    put_float(r.payload, size_t(v) * 24 + size_t(v == 1 ? 0 : 4), v == 0 ? 0.0f : 1.0f);
    // The normal starts at byte 12, so its z lies at 12 + 8 = 20.
    put_float(r.payload, size_t(v) * 24 + 20, nz);
  }
  return r;
}

// A lit draw whose vertices lack normals uses the last normal an earlier draw supplied. The
// synchronous and the deferred path must give it byte-identical constants.
TEST(PlanFixtures, NormalCarriedToLaterDrawsInBothPaths) {
  GxCoreState with = base_state();
  with_normals(with);
  DrawRecord lit = triangle();  // no normals, colour channel 0 lit
  set_xf(lit, 0x100E, 1u << 1);
  GapCounter gaps{};
  // Synchronous: the state is taken and updated in place.
  NbtState nbt{};
  DrawPlan a = plan_sync(with, normal_triangle(0.5f), gaps, &nbt);
  EXPECT_EQ(nbt.normal[2], 0.5f);
  DrawPlan b = plan_sync(base_state(), lit, gaps, &nbt);
  ASSERT_EQ(b.ok, 1);
  EXPECT_EQ(b.vertex_constants.cached_normal[2], 0.5f);
  EXPECT_EQ(b.vertex_constants.cached_tangent[0], 0.0f);
  // A draw that needs nothing gets zeros.
  DrawPlan c = plan_sync(base_state(), triangle(), gaps, &nbt);
  EXPECT_EQ(c.vertex_constants.cached_normal[2], 0.0f);
  // Deferred: requests completed in order give the same constants.
  DrawPlan da, db;
  gxcore_plan_draw(with, &da, normal_triangle(0.5f), &gaps, nullptr, nullptr, true);
  gxcore_plan_draw(base_state(), &db, lit, &gaps, nullptr, nullptr, true);
  // The lit draw cannot know its normal while it is planned out of order, so it leaves a request
  // for the fixup.
  ASSERT_EQ(db.nbt.pending, 1);
  NbtState main_nbt{};
  // Fixups must run in draw order: this one stores the 0.5 normal in main_nbt, and the next reads
  // it. Swapped, the lit draw would find the zeros main_nbt starts with.
  gxcore_plan_fixup(&da, &main_nbt, nullptr, &gaps);
  gxcore_plan_fixup(&db, &main_nbt, nullptr, &gaps);
  EXPECT_EQ(std::memcmp(&db.vertex_constants, &b.vertex_constants, sizeof b.vertex_constants), 0);
}

// Completing a plan in order can change its vertex constants, so the key taken while planning the
// ring slot must not survive it.
TEST(PlanFixtures, KeysFollowTheInOrderCompletion) {
  GxCoreState with = base_state();
  DrawRecord lit = triangle();
  set_xf(lit, 0x100E, 1u << 1);
  GapCounter gaps{};
  ring_setup(4);
  RingSlot* slot = ring_acquire_typed(SLOT_DRAW);
  slot->snapshot = std::make_shared<GxCoreState>(with);
  slot->draw = lit;
  plan_ring_slot(slot, &gaps);
  uint64_t before = slot->plan.vertex_constants_key;
  ASSERT_NE(before, 0u);
  plan_finish_in_order(&slot->plan, &gaps);
  EXPECT_NE(slot->plan.vertex_constants_key, before);
  EXPECT_EQ(slot->plan.vertex_constants_key & 1u, 1u);
  ring_teardown();
}

// The plane gives depth as origin + x * slope_x + y * slope_y in EFB pixels. It is checked
// directly first, then as it passes from one deferred draw to the next.
TEST(PlanFixtures, DepthPlaneOfTheLastTriangle) {
  GapCounter gaps{};
  // z grows by half the depth range from vertex 0 to vertex 2 (one device
  // unit up, 240 EFB rows up).
  DrawRecord sloped = record_of(0x90, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0.5f}});
  ZFreezePlane plane{};
  DrawPlan a = plan_sync(base_state(), sloped, gaps, nullptr, &plane);
  ASSERT_EQ(plane.valid, 1);
  EXPECT_NEAR(plane.slope_x, 0.0f, 1e-3f);
  // Depth rises by 0.5 x 16777215 over 240 rows upwards. As rows count downwards the slope is
  // negative, about -34952.5 a row.
  EXPECT_NEAR(plane.slope_y, -0.5f * 16777215.0f / 240.0f, 1.0f);
  // The viewport centre is EFB (320, 240): vertex 0 sits there at depth
  // 8388608.
  EXPECT_NEAR(plane.origin + 320.0f * plane.slope_x + 240.0f * plane.slope_y, 8388608.0f, 16.0f);
  // Deferred: the plane is published, then taken by a later z-freeze draw.
  DrawPlan pub, frozen;
  gxcore_plan_draw(base_state(), &pub, sloped, &gaps, nullptr, nullptr, true);
  ASSERT_EQ(pub.plane_published, 1);
  GxCoreState zs = base_state();
  // Bit 19 of this register turns z freeze on, so the draw takes its depth from the plane of an
  // earlier draw and not from its own triangle.
  set_bp(zs, 0x00, 1u << 19);
  gxcore_plan_draw(zs, &frozen, triangle(), &gaps, nullptr, nullptr, true);
  ASSERT_EQ(frozen.zfreeze_request, 1);
  ZFreezePlane main_plane{};
  // The publishing draw must be completed first, since it fills main_plane and the frozen draw
  // copies from it.
  gxcore_plan_fixup(&pub, nullptr, &main_plane, &gaps);
  gxcore_plan_fixup(&frozen, nullptr, &main_plane, &gaps);
  EXPECT_EQ(frozen.shader.zfreeze, 1);
  EXPECT_EQ(frozen.pixel_constants.zslope[1], plane.slope_y);
  EXPECT_EQ(frozen.pixel_constants.zslope[2], plane.origin);
  // A degenerate last triangle publishes nothing.
  DrawPlan flat;
  // The three corners lie on the line y = x, so the triangle has no area and no plane can be
  // solved from it.
  gxcore_plan_draw(base_state(), &flat, record_of(0x90, {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}), &gaps, nullptr,
                   nullptr, true);
  EXPECT_EQ(flat.plane_published, 0);
}

TEST(PlanFixtures, LinesAndPointsBecomeQuads) {
  GapCounter gaps{};
  GxCoreState culled = base_state();
  set_bp(culled, 0x00, 1u << 14);
  DrawPlan strip = plan_sync(culled, record_of(0xB0, {{0, 0, 0}, {0.5f, 0, 0}, {0.5f, 0.5f, 0}}), gaps);
  ASSERT_EQ(strip.ok, 1);
  // A strip of three vertices is two segments, and each becomes a quad of its own: 2 x 4 vertices
  // and 2 x 6 indices.
  EXPECT_EQ(strip.vertex_count, 8u);
  EXPECT_EQ(strip.vertices.size(), 8u);
  EXPECT_EQ(strip.indices.size(), 12u);
  // Culling was asked for above but is dropped, since the winding of these quads comes from the
  // expansion and not from the draw.
  EXPECT_EQ(strip.shader.cull_mode, 0);
  // The first segment runs along x, so it is widened in y by the default
  // half width of 6/12 pixel: 2 x 0.5 / 480 device units.
  EXPECT_NEAR(strip.vertices[0].position[1], -1.0f / 480.0f, 1e-6f);
  EXPECT_NEAR(strip.vertices[3].position[1], 1.0f / 480.0f, 1e-6f);
  // A point without a viewport is sized against 640 x 480.
  DrawRecord point = record_of(0xB8, {{0, 0, 0}});
  point.state.flags &= ~DRAW_VIEWPORT_CAPTURED;
  GxCoreState sized = base_state();
  set_bp(sized, 0x22, 24u << 8);  // half point size 2 pixels
  DrawPlan p = plan_sync(sized, point, gaps);
  ASSERT_EQ(p.ok, 1);
  ASSERT_EQ(p.vertices.size(), 4u);
  // A half size of 2 pixels is 2 x 2 / 640 device units across and 2 x 2 / 480 down. Vertex 1 is
  // the corner at positive x and negative y.
  EXPECT_NEAR(p.vertices[1].position[0], 4.0f / 640.0f, 1e-6f);
  EXPECT_NEAR(p.vertices[1].position[1], -4.0f / 480.0f, 1e-6f);
  // Two triangles, 0-3-1 and 2-1-3, that share the diagonal between corners 1 and 3.
  const uint16_t expected[6] = {0, 3, 1, 2, 1, 3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(p.indices[i], expected[i]);
}

// One TEV stage samples map 0 through generator 0 from the position; the
// orthographic projection makes one object unit one EFB pixel.
struct AliasDraw {
  GxCoreState s = base_state();
  DrawRecord r = triangle();
  AliasDraw(float s_per_pixel, uint32_t mode0) {
    set_bp(s, 0xC0, 0);
    set_bp(s, 0x00, 1);
    set_bp(s, 0x28, 1u << 6);
    set_bp(s, 0x80, mode0);
    give_texture(r, 0, 0x1000, 4, 8, 8);
    // 1/320 times the viewport's x scale of 320 makes a unit one pixel, so s_per_pixel is directly
    // the number of texture periods stepped for each pixel.
    r.state.projection[0] = fbits(1.0f / 320.0f);
    r.state.projection[2] = fbits(1.0f / 240.0f);
    set_xf(r, 0x103F, 1);
    // Written although it is zero: left unwritten, the generator would take its default source, 5,
    // and not the position.
    set_xf(r, 0x1040, 0);  // regular, from the position
    // Row 30 is the first row of texture matrix 0, the matrix filled in just below.
    set_xf(r, 0x1018, 30u << 6);
    r.xf->texture[0][0] = fbits(s_per_pixel);
    r.xf->texture[0][5] = fbits(1.0f);  // t = y
    r.xf->texture_mask[0] = 0xFFF;
  }
  // The alias analysis runs as part of planning, so the plan returned here may already hold a
  // rewritten matrix and marked stages.
  DrawPlan plan() {
    GapCounter gaps{};
    return plan_sync(s, r, gaps);
  }
};

// Wrap mode 1, repeat, for s in the lowest bits and for t from bit 2.
constexpr uint32_t kRepeatBoth = 1u | (1u << 2);

// With a texture that repeats, whole periods stepped per pixel can be removed without changing
// what each pixel centre samples. The cases cover that rewrite, the snapping of stages that keep a
// fraction, and the conditions under which a generator is left alone.
TEST(PlanFixtures, AliasAnalysis) {
  const gxruntime::plan::AliasSwitches on{false, false, false};
  {
    SCOPED_TRACE("one whole period per pixel along x");
    AliasDraw d(1.0f, kRepeatBoth);
    DrawPlan p = d.plan();
    ASSERT_EQ(p.ok, 1);
    EXPECT_NEAR(p.vertex_constants.texmatrices[0][0], 0.0f, 1e-6f);
    // At the console's pixel centres s was i - 319.5: the same modulo 1.
    float kept = p.vertex_constants.texmatrices[0][3];
    // Whole periods do not matter, so only the fraction is compared: -319.5 - floor(-319.5) = 0.5.
    EXPECT_NEAR(kept - std::floor(kept), 0.5f, 1e-4f);
    EXPECT_EQ(p.shader.stages[0].efb_snap, 0);
  }
  {
    SCOPED_TRACE("0.4 periods per pixel: kept, snapped");
    AliasDraw d(0.4f, kRepeatBoth);
    DrawPlan p = d.plan();
    // 0.4 is nearest to zero whole periods, so nothing is taken off s, and the stage is snapped to
    // EFB pixels instead.
    EXPECT_FLOAT_EQ(p.vertex_constants.texmatrices[0][0], 0.4f);
    EXPECT_NEAR(p.vertex_constants.texmatrices[1][1], 0.0f, 1e-6f);  // t's whole period per row is gone
    EXPECT_EQ(p.shader.stages[0].efb_snap, 1);
    // Cleared so that the analysis starts from an unmarked stage, as it did during planning.
    p.shader.stages[0].efb_snap = 0;
    gxruntime::plan::AliasResult results[8];
    gxruntime::plan::plan_texgen_alias(&p, d.r, on, results);
    // Run again on the rewritten generator: nothing whole is left.
    EXPECT_STREQ(results[0].text, gxruntime::plan::ALIAS_UNDER_HALF);
    EXPECT_NEAR(results[0].residual, 0.4f, 1e-5f);
    // Without EFB snapping no stage is marked.
    p.shader.stages[0].efb_snap = 0;
    // The second switch turns snapping off and the third, used by the log test, turns logging on.
    // With all three false the analysis runs in full and prints nothing.
    gxruntime::plan::plan_texgen_alias(&p, d.r, {false, true, false}, results);
    EXPECT_EQ(p.shader.stages[0].efb_snap, 0);
    EXPECT_EQ(results[0].snapped, 0);
  }
  {
    SCOPED_TRACE("clamped in t: not rewritten, still snapped");
    // Mode 1 repeats in s but leaves t at 0, clamp. A clamped direction has no period, so even the
    // whole step in s stays at 1.0.
    AliasDraw d(1.0f, 1u);
    DrawPlan p = d.plan();
    EXPECT_EQ(p.vertex_constants.texmatrices[0][0], 1.0f);
    EXPECT_EQ(p.shader.stages[0].efb_snap, 1);
    gxruntime::plan::AliasResult results[8];
    gxruntime::plan::plan_texgen_alias(&p, d.r, on, results);
    EXPECT_STREQ(results[0].text, gxruntime::plan::ALIAS_UNKNOWN_PERIODS);
  }
  {
    SCOPED_TRACE("perspective: every generator skipped");
    AliasDraw d(1.0f, kRepeatBoth);
    // In perspective the step from pixel to pixel is not constant over the draw, so there is no
    // single number of periods to remove.
    d.r.state.projection_type = 0;
    DrawPlan p = d.plan();
    EXPECT_EQ(p.vertex_constants.texmatrices[0][0], 1.0f);
    gxruntime::plan::AliasResult results[8];
    gxruntime::plan::plan_texgen_alias(&p, d.r, on, results);
    EXPECT_STREQ(results[0].text, gxruntime::plan::ALIAS_SKIPPED_GATE);
    EXPECT_EQ(results[0].rewritten, 0);
  }
  {
    SCOPED_TRACE("a generator from the normal is not examined");
    AliasDraw d(1.0f, kRepeatBoth);
    // Source 1 is the normal, and the analysis works on generators fed by the position.
    set_xf(d.r, 0x1040, 1u << 7);
    DrawPlan p = d.plan();
    gxruntime::plan::AliasResult results[8];
    gxruntime::plan::plan_texgen_alias(&p, d.r, on, results);
    EXPECT_STREQ(results[0].text, gxruntime::plan::ALIAS_SKIPPED_KIND);
  }
}

TEST(PlanFixtures, AliasLogPrintsEachLineOnce) {
  AliasDraw d(0.4f, kRepeatBoth);
  DrawPlan p = d.plan();
  // Capture starts after the first planning, so the text holds just what the three calls below
  // print.
  testing::internal::CaptureStderr();
  // Results may be null when only the log is wanted.
  for (int i = 0; i < 3; ++i) gxruntime::plan::plan_texgen_alias(&p, d.r, {false, false, true}, nullptr);
  std::string out = testing::internal::GetCapturedStderr();
  size_t first = out.find("[texgen] under half a period + snapped to EFB pixels");
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.find("[texgen]", first + 1), std::string::npos);
}

// Each lighting switch starts from an environment variable: unset leaves it off and free to
// change, "0" pins it off, and other text such as "yes" turns it on.
TEST(PlanFixtures, LightingModeSwitches) {
  using namespace gxruntime::plan;
  EXPECT_FALSE(plan_switch_start(nullptr).on);
  EXPECT_FALSE(plan_switch_start(nullptr).pinned);
  EXPECT_FALSE(plan_switch_start("0").on);
  EXPECT_TRUE(plan_switch_start("0").pinned);
  EXPECT_TRUE(plan_switch_start("yes").on);
  // A pinned switch ignores the setters used below, so with one of these variables set the test
  // could not reach the state it checks.
  if (std::getenv("VANTOR_PER_PIXEL") || std::getenv("VANTOR_SKIN") || std::getenv("VANTOR_SPELL_RIM")) {
    GTEST_SKIP() << "a lighting variable pins the switches";
  }
  GxCoreState with = base_state();
  with_normals(with);
  set_bp(with, 0x40, 0x07);  // depth updates off
  DrawRecord r = normal_triangle(1.0f);
  // Bit 1 lights the channel and 0x7 from bit 2 selects lights 0 to 2.
  set_xf(r, 0x100E, (1u << 1) | (0x7u << 2));  // lit by three lights
  GapCounter gaps{};
  EXPECT_EQ(plan_sync(with, r, gaps).shader.light_fx, 0);
  plan_set_per_pixel_lighting(true);
  plan_set_skin_scatter(true);
  gxcore_set_spell_rim(true);
  DrawPlan p = plan_sync(with, r, gaps);
  // The switches are global, so they are put back before the ASSERT below, which could otherwise
  // leave the test early with them still on.
  plan_set_per_pixel_lighting(false);
  plan_set_skin_scatter(false);
  gxcore_set_spell_rim(false);
  ASSERT_EQ(p.ok, 1);
  // One bit for each of the three modes: 1 + 2 + 4 = 7.
  EXPECT_EQ(p.shader.light_fx, 7);
  // An unlit draw gets no lighting modes.
  plan_set_per_pixel_lighting(true);
  // This record writes no channel control, so the lighting bits must stay out of its shader key
  // even with the switch on.
  EXPECT_EQ(plan_sync(with, normal_triangle(1.0f), gaps).shader.light_fx, 0);
  plan_set_per_pixel_lighting(false);
}

// The fuzzing entry aborts on a broken plan; random inputs of every length
// must pass through it.
TEST(PlanFixtures, FuzzEntryTakesRandomInputs) {
  // A fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::vector<uint8_t> input;
  for (int i = 0; i < 2000; ++i) {
    // Lengths run from 0 to 399, so empty and cut-off inputs are tried as well.
    input.resize(rng() % 400);
    for (uint8_t& b : input) b = static_cast<uint8_t>(rng());
    EXPECT_EQ(gx_plan_fuzz_one(input.data(), input.size()), 0);
  }
}

}  // namespace
