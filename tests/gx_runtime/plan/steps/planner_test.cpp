// The draw planner on register snapshots and draw records built here:
// rejections in their order, the raster state and its defaults, z freeze in
// both completion paths, plan keys, and plan workers on the frame ring giving
// the same plans as the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "gx_runtime/plan/run/plan_worker.h"
#include "gx_runtime/plan/steps/planner.h"
#include "gx_runtime/ring/frame_ring.h"
#include "gx_runtime/runtime_signals.h"

using gxruntime::gxcore::GxCoreState;

namespace {

// A snapshot with direct float XYZ positions in format 0 and nothing else.
GxCoreState base_state() {
  GxCoreState s;
  gxcore_state_clear(s);
  // The position field is two bits starting at bit 9. A 1 there means direct data in the stream;
  // the rejection rows put 2 there for an 8-bit index, which makes a vertex one byte long.
  s.vcd_low = 1u << 9;
  // Bit 0 picks three components and bits 1 to 3 hold 4, the float type. That walks to 3 * 4 = 12
  // bytes, so it has to agree with the vertex_size of 12 in base_record or the draw is rejected
  // for its stride.
  s.vat[0][0] = 1u | (4u << 1);
  s.vcd_low_written = s.vcd_high_written = 1;
  // One bit for each of the three words of format group 0. With any of them missing the draw is
  // rejected as having no descriptor, which a row below shows by setting 3.
  s.vat_written[0] = 7;
  return s;
}

// Writes the value in the stream's big-endian order, so 1.0f (0x3F800000) goes out as 3F 80 00 00.
// The vector must already reach at + 4, because nothing is grown here.
void put_float(std::vector<uint8_t>& out, size_t at, float value) {
  uint32_t w = std::bit_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(w >> (24 - 8 * i));
}

// Sets the value and its written flag together, because the planner treats an unwritten register
// differently from one written with zero. PlanKeys depends on this: writing 0 to the z mode
// changes the configuration key.
void set_bp(GxCoreState& s, uint32_t reg, uint32_t value) {
  s.bp[reg] = value;
  s.bp_written[reg] = 1;
}

// Three vertices of a triangle list with a captured projection and viewport.
DrawRecord base_record() {
  DrawRecord r{};
  r.primitive = 0x90;
  r.vertex_count = 3;
  r.vertex_size = 12;
  r.payload.assign(36, 0);
  // Gives just x a value: vertices 0, 1 and 2 get x = 1, 2 and 3, at byte offsets 0, 12 and 24.
  // The y and z bytes stay zero.
  for (int v = 0; v < 3; ++v) put_float(r.payload, v * 12, float(v + 1));
  r.state.flags = DRAW_PROJECTION_CAPTURED | DRAW_VIEWPORT_CAPTURED;
  // Half width 320, half height -240, depth range, x and y offsets, far depth. Later checks follow
  // from these: a viewport 640 wide, a depth range of 16777215 and a far depth of 8388608.
  const float vp[6] = {320.0f, -240.0f, 16777215.0f, 342.0f, 342.0f, 8388608.0f};
  const float pj[6] = {1.5f, 0.0f, 2.0f, 0.0f, -1.0f, -2.0f};
  for (int i = 0; i < 6; ++i) {
    // The record holds raw register words, so the floats are stored as bit patterns and not
    // converted to integers.
    r.state.viewport[i] = std::bit_cast<uint32_t>(vp[i]);
    r.state.projection[i] = std::bit_cast<uint32_t>(pj[i]);
  }
  return r;
}

// Plans into a fresh DrawPlan with the deferred flag false, so z freeze is settled during the call
// from zf. A null zf offers no plane at all. The counters belong to the caller and add up over
// several calls.
DrawPlan plan_sync(const GxCoreState& s, const DrawRecord& r, GapCounter& gaps, ZFreezePlane* zf = nullptr) {
  DrawPlan plan;
  gxcore_plan_new(s, &plan, r, &gaps, nullptr, zf, false);
  return plan;
}

// Several rows break two things at once. The reason that comes back then shows which check runs
// first, so moving a check in the planner makes such a row fail even though the draw is still
// rejected.
TEST(Planner, RejectionsInTheirOrder) {
  struct Row {
    const char* name;
    std::function<void(GxCoreState&, DrawRecord&)> change;
    const char* reason;
    // A pointer to member lets a row name the one counter it expects to rise, so the loop below
    // can check any of them in the same way.
    GapCount GapCounter::* counter;
  };
  const Row rows[] = {
      {"cull-all before an unseen descriptor",
       [](GxCoreState& s, DrawRecord& r) {
         // Both faults are present. If the descriptor were checked first, missing_vcd would rise
         // in place of cull.
         r.cull_all = 1;
         s.vcd_low_written = 0;
       },
       PLAN_REJECT_CULL_ALL, &GapCounter::cull},
      {"descriptor low unseen", [](GxCoreState& s, DrawRecord&) { s.vcd_low_written = 0; },
       PLAN_REJECT_NO_VCD, &GapCounter::missing_vcd},
      {"descriptor high unseen", [](GxCoreState& s, DrawRecord&) { s.vcd_high_written = 0; },
       PLAN_REJECT_NO_VCD, &GapCounter::missing_vcd},
      {"format index 8", [](GxCoreState&, DrawRecord& r) { r.vertex_format = 8; }, PLAN_REJECT_NO_VCD,
       &GapCounter::missing_vcd},
      {"format group word unseen", [](GxCoreState& s, DrawRecord&) { s.vat_written[0] = 3; },
       PLAN_REJECT_NO_VCD, &GapCounter::missing_vcd},
      {"no projection before gen-mode cull",
       [](GxCoreState& s, DrawRecord& r) {
         // Leaves the viewport flag but drops the projection. The value 3 in bits 14 and 15 of
         // register 0x00 culls both faces, and would give the gen-mode reason if that check came
         // earlier.
         r.state.flags = DRAW_VIEWPORT_CAPTURED;
         set_bp(s, 0x00, 3u << 14);
       },
       PLAN_REJECT_NO_PROJECTION, &GapCounter::vertex_decode_failures},
      {"no payload before gen-mode cull",
       [](GxCoreState& s, DrawRecord& r) {
         r.payload.clear();
         set_bp(s, 0x00, 3u << 14);
       },
       PLAN_REJECT_NO_PAYLOAD, &GapCounter::vertex_decode_failures},
      {"gen-mode culls all", [](GxCoreState& s, DrawRecord&) { set_bp(s, 0x00, 3u << 14); },
       PLAN_REJECT_GENMODE_CULL, &GapCounter::cull},
      {"walk without position", [](GxCoreState& s, DrawRecord&) { s.vcd_low = 0; }, PLAN_REJECT_WALK,
       &GapCounter::vertex_decode_failures},
      {"colour format 6 in the format group",
       [](GxCoreState& s, DrawRecord&) {
         // Bit 13 adds a direct first colour to the descriptor, and the 6 in bits 14 to 16 of the
         // format word is past the last colour format, 5. The stride cannot be worked out, so the
         // walk fails before any stride is compared.
         s.vcd_low |= 1u << 13;
         s.vat[0][0] |= 6u << 14;
       },
       PLAN_REJECT_WALK, &GapCounter::vertex_decode_failures},
      {"stride differs from the front end's", [](GxCoreState&, DrawRecord& r) { r.vertex_size = 16; },
       PLAN_REJECT_STRIDE, &GapCounter::vertex_decode_failures},
      {"unknown primitive before the payload is read",
       [](GxCoreState&, DrawRecord& r) {
         // Four bytes are too few for three 12-byte vertices, yet the topology reason is expected.
         // The primitive therefore has to be refused before decoding starts, as must the
         // 70000-vertex draw below, whose payload is still 36 bytes.
         r.primitive = 0x88;
         r.payload.resize(4);
       },
       PLAN_REJECT_TOPOLOGY, &GapCounter::vertex_decode_failures},
      {"indexed position without an array",
       [](GxCoreState& s, DrawRecord& r) {
         // The stride must be lowered to the single index byte, or the stride check would reject
         // the draw before the array is looked up.
         s.vcd_low = 2u << 9;
         r.vertex_size = 1;
       },
       "indexed attr has no resolved array", &GapCounter::vertex_decode_failures},
      {"indexed position past its array",
       [](GxCoreState& s, DrawRecord& r) {
         // Static because the span keeps a pointer to it after this lambda has returned.
         static const uint8_t host[24] = {};
         s.vcd_low = 2u << 9;
         r.vertex_size = 1;
         // The 24-byte array has room for two 12-byte elements. Indices 0 and 1 fit; index 2 would
         // start at byte 24, which is already past the end.
         r.payload = {0, 1, 2};
         r.span_count = 1;
         r.spans[0] = ArraySpan{0, 0, 12, 24, 1, 1, host, 24, 0, 1, 12};
       },
       "indexed element outside resolved array", &GapCounter::vertex_decode_failures},
      {"payload shorter than its vertices", [](GxCoreState&, DrawRecord& r) { r.payload.resize(30); },
       "payload overrun", &GapCounter::vertex_decode_failures},
      {"unknown primitive", [](GxCoreState&, DrawRecord& r) { r.primitive = 0x88; }, PLAN_REJECT_TOPOLOGY,
       &GapCounter::vertex_decode_failures},
      {"more vertices than 16-bit indices name", [](GxCoreState&, DrawRecord& r) { r.vertex_count = 70000; },
       PLAN_REJECT_TOPOLOGY, &GapCounter::vertex_decode_failures},
      {"a line strip of one vertex",
       [](GxCoreState&, DrawRecord& r) {
         // One vertex forms no segment, so the expansion to quads has nothing to emit. The payload
         // is cut to the matching 12 bytes to keep the draw consistent otherwise.
         r.primitive = 0xB0;
         r.vertex_count = 1;
         r.payload.resize(12);
       },
       PLAN_REJECT_LINE_POINT, &GapCounter::vertex_decode_failures},
      {"points past what 16-bit indices name",
       [](GxCoreState&, DrawRecord& r) {
         r.primitive = 0xB8;
         // Each point grows into four vertices: 16384 points use 65536, exactly the indices 0 to
         // 65535, while 16385 need 65540. The payload is given its full size so that no overrun is
         // reported first.
         r.vertex_count = 16385;
         r.payload.assign(16385 * 12, 0);
       },
       PLAN_REJECT_LINE_POINT, &GapCounter::vertex_decode_failures},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // State and record are built anew for each row, so one row's change cannot reach the next.
    GxCoreState s = base_state();
    DrawRecord r = base_record();
    row.change(s, r);
    GapCounter gaps{};
    DrawPlan plan = plan_sync(s, r, gaps);
    EXPECT_EQ(plan.ok, 0);
    // Compares the text and not the pointer, since some rows spell the reason out as a literal.
    EXPECT_STREQ(plan.failure, row.reason);
    // A rejected draw counts once as skipped and once under its cause, and never as planned.
    EXPECT_EQ(gaps.draws_skipped, 1u);
    EXPECT_EQ(gaps.*(row.counter), 1u);
    EXPECT_EQ(gaps.planned, 0u);
  }
}

// The derivation counter keeps running across tests, so this one works with differences from a
// starting value and not with absolute counts.
TEST(Planner, FlatShadingRotatesTrianglesAndWalksAreCached) {
  GxCoreState s = base_state();
  set_bp(s, 0x00, 1u << 8);
  DrawRecord r = base_record();
  r.primitive = 0x80;  // one quad: (0, 1, 2) and (2, 3, 0)
  r.vertex_count = 4;
  r.payload.assign(48, 0);
  GapCounter gaps{};
  // Another format first, so the cache does not hold this one from an
  // earlier test.
  GxCoreState other = s;
  // Changes the third word of the format group, which is enough to make it another format for the
  // cache.
  other.vat[0][2] = 5;
  plan_sync(other, r, gaps);
  uint64_t before = plan_walk_derivations();
  DrawPlan plan = plan_sync(s, r, gaps);
  ASSERT_EQ(plan.ok, 1);
  // In each triangle the last index moves to the front: (0, 1, 2) becomes (2, 0, 1) and (2, 3, 0)
  // becomes (0, 2, 3). This is a rotation, so the winding and with it the culling stay as they
  // were.
  EXPECT_EQ(plan.indices, (std::vector<uint16_t>{2, 0, 1, 0, 2, 3}));
  plan = plan_sync(s, r, gaps);
  // The first plan derived the walk and the second one reused it, so two plans add just one
  // derivation.
  EXPECT_EQ(plan_walk_derivations(), before + 1);
  s.vat[0][1] = 1;  // another format word derives again
  plan = plan_sync(s, r, gaps);
  EXPECT_EQ(plan_walk_derivations(), before + 2);
}

TEST(Planner, PlainDrawIsPlannedWithDefaults) {
  GapCounter gaps{};
  DrawPlan plan = plan_sync(base_state(), base_record(), gaps);
  ASSERT_EQ(plan.ok, 1);
  EXPECT_EQ(plan.failure, nullptr);
  EXPECT_EQ(gaps.planned, 1u);
  EXPECT_EQ(gaps.draws_skipped, 0u);
  // Register 0x43 was never written, nor were the scissor registers. The planner fills in defaults
  // and counts that it did so, while the draw itself still goes ahead.
  EXPECT_EQ(gaps.pe_control_defaulted, 1u);
  EXPECT_EQ(gaps.scissor_defaulted, 1u);
  EXPECT_EQ(plan.indices, (std::vector<uint16_t>{0, 1, 2}));
  ASSERT_EQ(plan.vertices.size(), 3u);
  // The third vertex had x = 3 in the payload, so this also confirms the offset of 2 * 12 bytes
  // and the byte order.
  EXPECT_EQ(plan.vertices[2].position[0], 3.0f);
  EXPECT_EQ(plan.vertices[0].colour[0][3], 1.0f);  // no colour: white
  EXPECT_EQ(plan.shader.vtx_color0, 0);
  EXPECT_EQ(plan.vertex_count, 3u);
  // An unwritten z mode tests and updates with less-or-equal.
  EXPECT_EQ(plan.shader.depth_test, 1);
  EXPECT_EQ(plan.shader.depth_func, 3);
  EXPECT_EQ(plan.shader.depth_write, 1);
  // Compare function 7 always passes, which stands for having no alpha test.
  EXPECT_EQ(plan.shader.alpha_func0, 7);
  EXPECT_EQ(plan.shader.alpha_func1, 7);
  EXPECT_EQ(plan.shader.depth_placement, 2);
  EXPECT_EQ(plan.pixel_constants.efbscale[0], 1.0f);
  EXPECT_EQ(plan.vertex_constants.projection[0][0], 1.5f);
  // The -1 in the last row makes w the negated view z, which is the mark of a perspective
  // projection.
  EXPECT_EQ(plan.vertex_constants.projection[3][2], -1.0f);
  EXPECT_EQ(plan.viewport_valid, 1);
  EXPECT_EQ(plan.vertex_constants.viewport_size[0], 640.0f);
  // These come from the viewport as integers: word 5 is the far depth and word 2 the depth range.
  EXPECT_EQ(plan.pixel_constants.zbias[1][0], 8388608);
  EXPECT_EQ(plan.pixel_constants.zbias[1][1], 16777215);
  EXPECT_EQ(plan.vertex_constants.pixelcentercorrection[3], 0.0f);  // depth range left to the pipeline
  // Three vertices of lines make one segment: one quad.
  DrawRecord lines = base_record();
  // The odd third vertex is dropped: 3 / 2 gives one segment, drawn as a quad of four vertices and
  // two triangles, hence six indices.
  lines.primitive = 0xA8;
  plan = plan_sync(base_state(), lines, gaps);
  EXPECT_EQ(plan.ok, 1);
  EXPECT_EQ(plan.work.line_point, 1);
  EXPECT_EQ(plan.vertex_count, 4u);
  EXPECT_EQ(plan.indices.size(), 6u);
}

// Each row changes a few registers on a fresh base state and then checks the fields they feed. The
// draw must still be planned, so a row must not introduce anything that rejects it.
TEST(Planner, RasterStateFields) {
  struct Row {
    const char* name;
    std::function<void(GxCoreState&)> change;
    std::function<void(const DrawPlan&, const GapCounter&)> check;
  };
  const Row rows[] = {
      {"written z mode", [](GxCoreState& s) { set_bp(s, 0x40, 0x1 | (7u << 1)); },
       [](const DrawPlan& p, const GapCounter&) {
         // The value is 0xF: bit 0 turns the test on, bits 1 to 3 hold function 7, and bit 4, the
         // update bit, is clear. An unwritten register would have given function 3 with writes on.
         EXPECT_EQ(p.shader.depth_func, 7);
         EXPECT_EQ(p.shader.depth_write, 0);
       }},
      {"no-op logic op writes no colour",
       [](GxCoreState& s) {
         // Bit 1 enables the logic op, bits 3 and 4 allow colour and alpha writes, and bits 12 to
         // 15 hold op 5, which leaves the destination as it is. Dropping the colour write has the
         // same effect, so no logic op stays active.
         set_bp(s, 0x41, (1u << 1) | (1u << 3) | (1u << 4) | (5u << 12));
         set_bp(s, 0x42, 1u << 8);
       },
       [](const DrawPlan& p, const GapCounter&) {
         EXPECT_EQ(p.shader.color_write, 0);
         EXPECT_EQ(p.shader.alpha_write, 1);
         EXPECT_EQ(p.work.logic_op_active, 0);
       }},
      {"approximated logic op takes its blend",
       [](GxCoreState& s) { set_bp(s, 0x41, (1u << 1) | (1u << 3) | (2u << 12)); },
       [](const DrawPlan& p, const GapCounter& g) {
         // The blend bit of the register is clear, yet blending ends up enabled, because op 2 is
         // imitated by a subtracting blend. Being an imitation, it is counted as a gap.
         EXPECT_EQ(p.work.logic_op_active, 1);
         EXPECT_EQ(p.shader.logic_op, 2);
         EXPECT_EQ(p.shader.blend_enable, 1);
         EXPECT_EQ(p.shader.blend_subtract, 1);
         EXPECT_EQ(p.shader.blend_dst, 3);
         EXPECT_EQ(p.shader.logic_in_shader, 0);
         EXPECT_EQ(g.logic_op_approximated, 1u);
       }},
      {"inverting logic op runs in the shader",
       [](GxCoreState& s) { set_bp(s, 0x41, (1u << 1) | (10u << 12)); },
       [](const DrawPlan& p, const GapCounter& g) {
         // Op 10 inverts the destination. It is handed to the shader in place of a blend, so it
         // does not count as approximated.
         EXPECT_EQ(p.shader.logic_in_shader, 1);
         EXPECT_EQ(p.shader.shader_logic_op, 10);
         EXPECT_EQ(g.logic_op_approximated, 0u);
       }},
      {"logic op ignored while blending",
       [](GxCoreState& s) { set_bp(s, 0x41, 1u | (1u << 1) | (2u << 12)); },
       [](const DrawPlan& p, const GapCounter&) { EXPECT_EQ(p.work.logic_op_active, 0); }},
      {"destination alpha factors without EFB alpha",
       [](GxCoreState& s) { set_bp(s, 0x41, 1u | (7u << 5) | (6u << 8)); },
       [](const DrawPlan& p, const GapCounter&) {
         // The register asks for source factor 6 (destination alpha) and destination factor 7 (one
         // minus destination alpha). Without stored alpha the destination counts as opaque, so 6
         // turns into 1 (one) and 7 into 0 (zero).
         EXPECT_EQ(p.shader.blend_src, 1);
         EXPECT_EQ(p.shader.blend_dst, 0);
       }},
      {"destination alpha factors kept with EFB alpha",
       [](GxCoreState& s) {
         set_bp(s, 0x41, 1u | (7u << 5) | (6u << 8));
         // Pixel format 1 stores alpha, so the same two factors now pass through unchanged.
         // Writing the register also stops the defaulted counter from rising.
         set_bp(s, 0x43, 1);
       },
       [](const DrawPlan& p, const GapCounter& g) {
         EXPECT_EQ(p.shader.blend_src, 6);
         EXPECT_EQ(p.shader.blend_dst, 7);
         EXPECT_EQ(p.pe.written, 1);
         EXPECT_EQ(g.pe_control_defaulted, 0u);
       }},
      {"alpha compare without TEV", [](GxCoreState& s) { set_bp(s, 0xF3, (4u << 16) | (7u << 19) | 0x2010); },
       [](const DrawPlan& p, const GapCounter& g) {
         // The low two bytes of the register, 0x2010, are the references 0x10 and 0x20. They still
         // reach the constants although the compare functions fall back to 7.
         EXPECT_EQ(g.alpha_compare_ignored, 1u);
         EXPECT_EQ(p.shader.alpha_func0, 7);  // no alpha test without TEV stages
         EXPECT_EQ(p.pixel_constants.alpha_ref[0], 0x10);
         EXPECT_EQ(p.pixel_constants.alpha_ref[1], 0x20);
       }},
      {"alpha compare with TEV",
       [](GxCoreState& s) {
         set_bp(s, 0xF3, 4u << 16);
         // Even a zero value counts as a TEV stage being set up, because it is the written flag
         // that matters. Without this line the alpha compare would be ignored as in the row above.
         set_bp(s, 0xC0, 0);
         set_bp(s, 0x43, 1u << 6);
       },
       [](const DrawPlan& p, const GapCounter& g) {
         EXPECT_EQ(g.alpha_compare_ignored, 0u);
         EXPECT_EQ(p.shader.depth_placement, 3);  // early, the alpha test can discard
       }},
      {"late depth with a z texture writes depth",
       [](GxCoreState& s) {
         // The low two bits choose texture type 1, a 16-bit depth, and the next two choose op 2.
         // The type leads to the 256 checked below, the weight of the upper byte.
         set_bp(s, 0xF5, (2u << 2) | 1u);
         set_bp(s, 0xF4, 0x123456);
       },
       [](const DrawPlan& p, const GapCounter&) {
         EXPECT_EQ(p.shader.ztex_op, 2);
         EXPECT_EQ(p.shader.writes_depth, 1);
         EXPECT_EQ(p.pixel_constants.zbias[0][3], 256);
         EXPECT_EQ(p.pixel_constants.zbias[1][3], 0x123456);
         // The depth range moves into the shader.
         EXPECT_FLOAT_EQ(p.vertex_constants.pixelcentercorrection[2], 1.0f);
         // The viewport's 16777215 and 8388608 are scaled down from 24-bit depth to about 1 and
         // 0.5; the second is not exact, hence the tolerance. In a draw that leaves depth alone
         // this entry is 0.
         EXPECT_NEAR(p.vertex_constants.pixelcentercorrection[3], 0.5f, 1e-6f);
       }},
      {"scissor over a wrap",
       [](GxCoreState& s) {
         set_bp(s, 0x20, 0);
         // The right edge is 2047, the end of the 11-bit range, and the bottom is 100. With the
         // offset from 0x59 the span wraps round and covers the target in two pieces.
         set_bp(s, 0x21, (2047u << 12) | 100u);
         set_bp(s, 0x59, 150);
       },
       [](const DrawPlan& p, const GapCounter& g) {
         EXPECT_EQ(p.scissor_count, 2);
         EXPECT_EQ(p.scissor_valid, 1);
         EXPECT_EQ(g.scissor_multi_rect, 1u);
         EXPECT_EQ(g.scissor_defaulted, 0u);
       }},
      {"fog without TEV is ignored", [](GxCoreState& s) { set_bp(s, 0xF1, 2u << 21); },
       [](const DrawPlan& p, const GapCounter& g) {
         EXPECT_EQ(g.fog_ignored, 1u);
         EXPECT_EQ(p.shader.fog_type, 0);
       }},
      {"fog with TEV and range fog",
       [](GxCoreState& s) {
         set_bp(s, 0xC0, 0);
         // The low 20 bits are the top 20 bits of a float: 0xBF800 shifted up by 12 is 0xBF800000,
         // or -1.0, and 0x3F800 in the next register is 1.0. Bit 20 selects the orthographic form
         // and bits 21 to 23 hold type 2.
         set_bp(s, 0xF1, (2u << 21) | (1u << 20) | 0xBF800);
         set_bp(s, 0xEE, 0x3F800);
         set_bp(s, 0xEF, 0x123456);
         set_bp(s, 0xF2, 0x102030);
         // Bit 10 enables range fog and the low ten bits give its centre. Less the 342 offset, 662
         // is 320, the middle of a viewport 640 wide, so the centre checked below is 0.
         set_bp(s, 0xE8, (1u << 10) | 662u);
         set_bp(s, 0xE9, (128u << 12) | 64u);
       },
       [](const DrawPlan& p, const GapCounter& g) {
         EXPECT_EQ(g.fog_ignored, 0u);
         EXPECT_EQ(p.shader.fog_type, 2);
         EXPECT_EQ(p.shader.fog_ortho, 1);
         EXPECT_EQ(p.pixel_constants.fogf[0], 1.0f);
         EXPECT_EQ(p.pixel_constants.fogf[1], -1.0f);
         EXPECT_EQ(p.pixel_constants.fogi[1], 0x123456);
         EXPECT_EQ(p.pixel_constants.fogi[3], 1);  // never written
         EXPECT_EQ(p.pixel_constants.fogcolor[0], 0x10);
         EXPECT_EQ(p.pixel_constants.fogcolor[2], 0x30);
         EXPECT_EQ(p.shader.fog_range, 1);
         EXPECT_FLOAT_EQ(p.pixel_constants.fogf[2], 0.0f);
         EXPECT_FLOAT_EQ(p.pixel_constants.fogf[3], 640.0f);
         EXPECT_FLOAT_EQ(p.pixel_constants.fogrange[0][0], 2.0f);
       }},
      {"TEV colours, indirect state and coordinate scales",
       [](GxCoreState& s) {
         s.tev_colour[1][2] = -5;
         s.tev_konst[3][0] = 255;
         // Each nibble is one scale, lowest first: 1 and 2 for the first stage, 3 and 4 for the
         // second. That puts 1 in entry 0 and 4 in entry 3.
         set_bp(s, 0x25, 0x4321);
         // Matrix 1: A row 0 = -1, row 1 = 2, scale bits 1 from A.
         set_bp(s, 0x09, 0x7FFu | (2u << 11) | (1u << 22));
         set_bp(s, 0x34, 0xFF);  // coordinate 2, s size 256
       },
       [](const DrawPlan& p, const GapCounter&) {
         EXPECT_EQ(p.pixel_constants.colors[1][2], -5);
         EXPECT_EQ(p.pixel_constants.kcolors[3][0], 255);
         EXPECT_EQ(p.pixel_constants.indtexscale[0][0], 1);
         EXPECT_EQ(p.pixel_constants.indtexscale[0][3], 4);
         EXPECT_EQ(p.pixel_constants.indtexscale[1][0], 0);
         // The 11-bit field 0x7FF is signed and reads as -1. Matrix 1 takes rows 2 and 3 of the
         // table, as each matrix uses two.
         EXPECT_EQ(p.pixel_constants.indtexmtx[2][0], -1);
         EXPECT_EQ(p.pixel_constants.indtexmtx[3][0], 2);
         // The shift is 17 less the scale bits: 17 - 1 = 16 here, and 17 for matrix 0, which was
         // left at zero.
         EXPECT_EQ(p.pixel_constants.indtexmtx[2][3], 16);
         EXPECT_EQ(p.pixel_constants.indtexmtx[0][3], 17);
         // Sizes are stored less one, so 0xFF means 256 and an untouched size of 0 means 1.
         EXPECT_EQ(p.texcoord_scales[2].s_size, 256);
         EXPECT_EQ(p.pixel_constants.texdims[2][2], 256.0f);
         EXPECT_EQ(p.pixel_constants.texdims[2][3], 1.0f);
         EXPECT_EQ(p.pixel_constants.texdims[0][2], 1.0f);
       }},
      {"gen-mode cull and rotation", [](GxCoreState& s) { set_bp(s, 0x00, (2u << 14) | (1u << 8)); },
       [](const DrawPlan& p, const GapCounter&) {
         EXPECT_EQ(p.shader.cull_mode, 2);
         EXPECT_EQ(p.work.rotate_triangles, 1);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    GxCoreState s = base_state();
    row.change(s);
    GapCounter gaps{};
    DrawPlan plan = plan_sync(s, base_record(), gaps);
    ASSERT_EQ(plan.ok, 1);
    row.check(plan, gaps);
  }
}

// Once a record says it carries TEV colours, its whole set replaces the snapshot's, zeros
// included. The constant colour must therefore come out as 0 and not as the snapshot's 255.
TEST(Planner, TevColoursCarriedInTheRecordOverTheSnapshots) {
  GapCounter gaps{};
  GxCoreState s = base_state();
  s.tev_colour[1][2] = -5;
  s.tev_konst[3][0] = 255;
  DrawRecord r = base_record();
  r.tev.carried = 1;
  std::memset(r.tev.colour, 0, sizeof r.tev.colour);
  std::memset(r.tev.konst, 0, sizeof r.tev.konst);
  r.tev.colour[1][2] = 7;
  DrawPlan plan = plan_sync(s, r, gaps);
  ASSERT_EQ(plan.ok, 1);
  EXPECT_EQ(plan.pixel_constants.colors[1][2], 7);
  EXPECT_EQ(plan.pixel_constants.kcolors[3][0], 0);
}

TEST(Planner, AShaderConfigurationIsTakenAgainOnlyForTheSameInputs) {
  GapCounter gaps{};
  // A configuration named as the sink names it (far from the numbers the
  // sink gives), with indirect stages but no TEV stage and flat shading.
  GxCoreState s = base_state();
  set_bp(s, 0x00, 1u << 16 | 1u << 8);
  s.configuration_id = uint64_t{1} << 60;
  DrawRecord r = base_record();
  auto xf = std::make_shared<gxruntime::vantor_recomp::DrawXf>();
  // The order matters: the uniform block is filled from the raw registers, then hashed, and then
  // the block is marked as stamped.
  drawxf_fill_uniform_block(xf->raw, xf->uniform);
  xf->hash = gx_hash64(&xf->uniform, sizeof xf->uniform, GX_HASH_SEED);
  xf->stamped = 1;
  xf->register_stamps[0] = 11;
  r.draw_xf = xf;
  const DrawPlan a = plan_sync(s, r, gaps);
  ASSERT_EQ(a.ok, 1);
  EXPECT_EQ(a.shader.flat_shading, 1);
  EXPECT_EQ(gaps.indirect_ignored, 1u);
  // The same inputs: the same configuration, and the same gap counted again.
  const DrawPlan b = plan_sync(s, r, gaps);
  EXPECT_EQ(std::memcmp(&a.shader, &b.shader, sizeof a.shader), 0);
  // Reusing a configuration must not hide its gaps: the ignored indirect stage is counted again
  // for the second draw.
  EXPECT_EQ(gaps.indirect_ignored, 2u);
  // Another configuration under its own name.
  GxCoreState t = s;
  set_bp(t, 0x00, 0);
  // The id names the register contents, so the changed register goes together with a new id.
  t.configuration_id = s.configuration_id + 1;
  EXPECT_EQ(plan_sync(t, r, gaps).shader.flat_shading, 0);
  EXPECT_EQ(gaps.indirect_ignored, 2u);
  // Other XF registers (a lit colour channel) under other stamps.
  auto lit = std::make_shared<gxruntime::vantor_recomp::DrawXf>(*xf);
  lit->raw.registers_1009[0x100E - 0x1009] = 0x2;
  lit->raw.registers_1009_mask |= 1u << (0x100E - 0x1009);
  // The hash and uniform block were copied unchanged, so the new stamp, 12 after 11, is what
  // announces the changed registers.
  lit->register_stamps[0] = 12;
  DrawRecord lit_record = r;
  lit_record.draw_xf = lit;
  EXPECT_EQ(plan_sync(s, lit_record, gaps).shader.lighting_on, 1);
  // A different latest texture.
  DrawRecord textured = r;
  textured.textures[0] = TextureSlot{};
  textured.textures[0].valid = 1;
  textured.textures[0].format = 8;
  plan_sync(s, textured, gaps);
  EXPECT_EQ(gaps.tlut_texture, 1u);
  // Back to the first inputs after three different ones: neither the lighting nor the texture's
  // gap may linger from the plans in between.
  EXPECT_EQ(plan_sync(s, r, gaps).shader.lighting_on, 0);
  EXPECT_EQ(gaps.tlut_texture, 1u);
}

TEST(Planner, ZFreezeSynchronousAndDeferred) {
  GxCoreState s = base_state();
  // Bit 19 of register 0x00 asks for z freeze, where a draw takes its depth from an earlier plane.
  set_bp(s, 0x00, 1u << 19);
  const DrawRecord r = base_record();

  // No plane yet: drawn without z freeze.
  GapCounter gaps{};
  // The valid field is 0, so there is a place for a plane but no plane in it yet.
  ZFreezePlane none{};
  DrawPlan plan = plan_sync(s, r, gaps, &none);
  EXPECT_EQ(plan.ok, 1);
  EXPECT_EQ(gaps.zfreeze_plane_missing, 1u);
  EXPECT_EQ(plan.shader.zfreeze, 0);
  EXPECT_EQ(plan.shader.writes_depth, 0);

  ZFreezePlane plane{0.5f, -0.25f, 100.0f, 1};
  plan = plan_sync(s, r, gaps, &plane);
  EXPECT_EQ(plan.shader.zfreeze, 1);
  EXPECT_EQ(plan.shader.writes_depth, 1);
  EXPECT_EQ(plan.zfreeze_applied, 1);
  EXPECT_EQ(plan.pixel_constants.zslope[0], 0.5f);
  EXPECT_EQ(plan.pixel_constants.zslope[2], 100.0f);
  EXPECT_EQ(plan.pixel_constants.zslope[3], 0.0f);

  // Deferred: a request the main thread completes in order.
  DrawPlan deferred;
  // With the last argument true the planner does not look for a plane. It leaves a request in the
  // plan, because a worker cannot know the plane that earlier draws will produce.
  gxcore_plan_draw(s, &deferred, r, &gaps, nullptr, nullptr, true);
  EXPECT_EQ(deferred.zfreeze_request, 1);
  EXPECT_EQ(deferred.zfreeze_applied, 0);
  // The fixup changes the plan in place, so the copy is taken first to try the other outcome on
  // the same request.
  DrawPlan copy = deferred;
  gxcore_plan_fixup(&deferred, nullptr, &plane, &gaps);
  EXPECT_EQ(deferred.zfreeze_applied, 1);
  EXPECT_EQ(deferred.applied_plane[1], -0.25f);
  // A separate counter, as gaps already holds one missing plane from the synchronous case above.
  GapCounter main_gaps{};
  gxcore_plan_fixup(&copy, nullptr, &none, &main_gaps);
  EXPECT_EQ(main_gaps.zfreeze_plane_missing, 1u);
  EXPECT_EQ(copy.shader.zfreeze, 0);

  // A published plane becomes the main thread's plane.
  DrawPlan publisher;
  publisher.plane_published = 1;
  publisher.published_plane[0] = 3.0f;
  ZFreezePlane state{};
  // This hands the plane on to later draws, so fixups must run in draw order: a request completed
  // too early would use an older plane.
  gxcore_plan_fixup(&publisher, nullptr, &state, &main_gaps);
  EXPECT_EQ(state.valid, 1);
  EXPECT_EQ(state.slope_x, 3.0f);
}

TEST(Planner, ReplanningResetsAReusedPlan) {
  GxCoreState s = base_state();
  set_bp(s, 0x41, 1u | (1u << 3));
  DrawPlan plan;
  GapCounter gaps{};
  DrawRecord big = base_record();
  big.vertex_count = 300;
  big.payload.assign(300 * 12, 0);
  big.primitive = 0x90;
  gxcore_plan_draw(s, &plan, big, &gaps, nullptr, nullptr, true);
  ASSERT_EQ(plan.indices.size(), 300u);
  size_t capacity = plan.indices.capacity();
  DrawRecord culled = base_record();
  culled.cull_all = 1;
  // The plan object is reused, as in a ring slot, this time for a draw rejected at the first
  // check. Even that early exit has to clear what the 300-vertex draw left behind.
  gxcore_plan_draw(base_state(), &plan, culled, &gaps, nullptr, nullptr, true);
  EXPECT_EQ(plan.ok, 0);
  EXPECT_TRUE(plan.indices.empty());
  // The indices are emptied without giving up their memory, so a reused plan need not allocate
  // again.
  EXPECT_EQ(plan.indices.capacity(), capacity);
  EXPECT_EQ(plan.shader.blend_enable, 0);
  EXPECT_EQ(plan.shader.alpha_func0, 7);
}

TEST(PlanKeys, RejectedPlansHaveNoKeysAndEqualPlansEqualKeys) {
  GapCounter gaps{};
  DrawPlan a = plan_sync(base_state(), base_record(), gaps);
  DrawPlan b = plan_sync(base_state(), base_record(), gaps);
  plan_compute_keys(&a);
  plan_compute_keys(&b);
  const uint64_t DrawPlan::* keys[3] = {&DrawPlan::vertex_constants_key, &DrawPlan::pixel_constants_key,
                                        &DrawPlan::config_key};
  for (auto key : keys) {
    // A computed key has its lowest bit set, so it can never be 0, and 0 is free to mean that
    // there is no key.
    EXPECT_EQ(a.*key & 1u, 1u);
    EXPECT_EQ(a.*key, b.*key);
  }
  GxCoreState s = base_state();
  // A written zero turns the depth test off, while an unwritten register leaves it on. That alters
  // the configuration but nothing in the vertex constants.
  set_bp(s, 0x40, 0);
  DrawPlan c = plan_sync(s, base_record(), gaps);
  plan_compute_keys(&c);
  EXPECT_EQ(c.vertex_constants_key, a.vertex_constants_key);
  EXPECT_NE(c.config_key, a.config_key);
  DrawRecord culled = base_record();
  culled.cull_all = 1;
  DrawPlan d = plan_sync(base_state(), culled, gaps);
  plan_compute_keys(&d);
  EXPECT_EQ(d.vertex_constants_key | d.pixel_constants_key | d.config_key, 0u);
}

// A random but well-formed draw: registers the planner reads with random
// values and written flags, and a random primitive, size and capture flags.
void random_draw(std::mt19937& rng, GxCoreState& s, DrawRecord& r) {
  s = base_state();
  static constexpr uint32_t kRegs[] = {0x00, 0x20, 0x21, 0x40, 0x41, 0x42, 0x43, 0x59,
                                       0xC0, 0xE8, 0xEE, 0xF1, 0xF3, 0xF4, 0xF5};
  for (uint32_t reg : kRegs) {
    // About two in three of these registers are written, with 24-bit values. Register 0x00 alone
    // rejects about one draw in six, when it is written and its two cull bits are both set.
    if (rng() % 3 != 0) set_bp(s, reg, rng() & 0xFFFFFF);
  }
  if (rng() % 16 == 0) s.vat_written[0] = 1;
  r = base_record();
  static constexpr uint32_t kPrims[] = {0x80, 0x90, 0x98, 0xA0, 0xA8, 0xB0, 0xB8, 0x88};
  r.primitive = kPrims[rng() % 8];
  r.vertex_count = 1 + rng() % 64;
  // One draw in sixteen comes up a byte short, to reach the overrun path. With at least one vertex
  // the size never falls below 11.
  r.payload.resize(r.vertex_count * 12 - (rng() % 16 == 0 ? 1 : 0));
  for (uint8_t& b : r.payload) b = static_cast<uint8_t>(rng());
  r.cull_all = rng() % 32 == 0;
  if (rng() % 32 == 0) r.state.flags &= ~DRAW_PROJECTION_CAPTURED;
  if (rng() % 4 == 0) r.state.flags &= ~DRAW_VIEWPORT_CAPTURED;
  for (uint32_t& w : r.state.viewport) w = std::bit_cast<uint32_t>(float(rng() % 2000) - 500.0f);
  // TEV order, indirect, swap and texture-unit registers; XF generators,
  // channels and matrices; textures in some units.
  static constexpr uint32_t kMoreRegs[] = {0x10, 0x11, 0x22, 0x25, 0x27, 0x28, 0x29, 0x30, 0x31, 0x80,
                                           0x81, 0x84, 0x8C, 0x90, 0x8D, 0x91, 0xC1, 0xC2, 0xF6, 0xF7};
  for (uint32_t reg : kMoreRegs) {
    if (rng() % 2 == 0) set_bp(s, reg, rng() & 0xFFFFFF);
  }
  if (rng() % 2 == 0) {
    r.xf->registers_1018_mask |= uint64_t{1} << (0x103F - 0x1018);
    r.xf->registers_1018[0x103F - 0x1018] = rng() % 10;
  }
  for (uint32_t k = 0; k < 64; ++k) {
    // This loop also covers index 39, the generator count set just above, so that count is
    // sometimes replaced by an arbitrary word.
    if (rng() % 4 == 0) {
      r.xf->registers_1018_mask |= uint64_t{1} << k;
      r.xf->registers_1018[k] = rng();
    }
  }
  for (uint32_t k = 0; k < 9; ++k) {
    if (rng() % 3 == 0) {
      r.xf->registers_1009_mask |= 1u << k;
      r.xf->registers_1009[k] = rng();
    }
  }
  for (uint32_t m = 0; m < 10; ++m) {
    for (uint32_t w = 0; w < 12; ++w) r.xf->position[m][w] = std::bit_cast<uint32_t>(float(rng() % 9) - 4.0f);
  }
  r.state.complete_matrix_mask = rng() & 0x3FF;
  r.state.position_matrix = rng() % 10;
  // Static because the records keep this pointer and are planned later, on other threads.
  static const uint8_t kTexels[64] = {};
  for (int t = 0; t < RECORD_TEXTURE_SLOTS; ++t) {
    if (rng() % 3 != 0) continue;
    TextureSlot& slot = r.textures[t];
    slot.valid = slot.resolved = 1;
    // Slot 0 may refer to any of the eight units, while the slots after it stand for units 0
    // upwards in order.
    slot.unit = t == 0 ? rng() % 8 : uint32_t(t - 1);
    slot.address = 0x100000 + 0x1000 * uint32_t(t);
    slot.format = rng() % 15;
    slot.width = 1 + rng() % 64;
    slot.height = rng() % 64;
    slot.host = kTexels;
    slot.available = sizeof kTexels;
  }
}

// The fields a plan is compared by; pointers to equal reason texts compare
// equal because the planner uses the same constants.
void expect_same_plan(const DrawPlan& a, const DrawPlan& b, int draw) {
  SCOPED_TRACE(draw);
  EXPECT_EQ(a.ok, b.ok);
  EXPECT_EQ(a.failure, b.failure);
  EXPECT_EQ(std::memcmp(&a.shader, &b.shader, sizeof a.shader), 0);
  EXPECT_EQ(std::memcmp(&a.vertex_constants, &b.vertex_constants, sizeof a.vertex_constants), 0);
  EXPECT_EQ(std::memcmp(&a.pixel_constants, &b.pixel_constants, sizeof a.pixel_constants), 0);
  ASSERT_EQ(a.shared_constants == nullptr, b.shared_constants == nullptr);
  if (a.shared_constants != nullptr) {
    EXPECT_EQ(std::memcmp(a.shared_constants, b.shared_constants, sizeof *a.shared_constants), 0);
  }
  EXPECT_EQ(std::memcmp(a.textures, b.textures, sizeof a.textures), 0);
  EXPECT_EQ(std::memcmp(a.samplers, b.samplers, sizeof a.samplers), 0);
  EXPECT_EQ(std::memcmp(&a.single_texture, &b.single_texture, sizeof a.single_texture), 0);
  EXPECT_EQ(std::memcmp(&a.single_sampler, &b.single_sampler, sizeof a.single_sampler), 0);
  EXPECT_EQ(a.texture_map_mask, b.texture_map_mask);
  EXPECT_EQ(a.vertex_count, b.vertex_count);
  EXPECT_EQ(a.nbt.pending, b.nbt.pending);
  EXPECT_EQ(a.plane_published, b.plane_published);
  EXPECT_EQ(std::memcmp(a.published_plane, b.published_plane, sizeof a.published_plane), 0);
  EXPECT_EQ(a.shared_constants_key, b.shared_constants_key);
  EXPECT_EQ(std::memcmp(a.scissor_rects, b.scissor_rects, sizeof a.scissor_rects), 0);
  EXPECT_EQ(a.scissor_count, b.scissor_count);
  EXPECT_EQ(a.zfreeze_request, b.zfreeze_request);
  EXPECT_EQ(a.indices, b.indices);
  ASSERT_EQ(a.vertices.size(), b.vertices.size());
  // An empty vector's data() may be null, which memcmp must never be given.
  const size_t vertex_bytes = a.vertices.size() * sizeof(a.vertices[0]);
  if (vertex_bytes != 0) {
    EXPECT_EQ(std::memcmp(a.vertices.data(), b.vertices.data(), vertex_bytes), 0);
  }
  EXPECT_EQ(a.vertex_constants_key, b.vertex_constants_key);
  EXPECT_EQ(a.pixel_constants_key, b.pixel_constants_key);
  EXPECT_EQ(a.config_key, b.config_key);
}

TEST(PlanWorkers, WorkersPlanLikeTheMainThread) {
  constexpr int kDraws = 3000;
  // The fixed seed gives the same draws on each run, so a failing draw number can be looked up
  // again.
  std::mt19937 rng(23);
  std::vector<std::shared_ptr<const GxCoreState>> states;
  std::vector<DrawRecord> records(kDraws);
  std::vector<DrawPlan> expected(kDraws);
  GapCounter main_gaps{};
  for (int i = 0; i < kDraws; ++i) {
    auto s = std::make_shared<GxCoreState>();
    random_draw(rng, *s, records[i]);
    states.push_back(s);
    // Planned with the deferred flag set, so that z freeze stays a request in these plans too and
    // can be compared with what the ring gives.
    gxcore_plan_draw(*s, &expected[i], records[i], &main_gaps, nullptr, nullptr, true);
    plan_compute_keys(&expected[i]);
  }
  // Guards the test itself: if nearly all draws were rejected, equal plans would prove little.
  ASSERT_GT(main_gaps.planned, uint64_t{kDraws / 2});
  ASSERT_GT(main_gaps.draws_skipped, 0u);
  // The draws reach the texture, TEV, expansion and z-plane steps.
  int textured = 0, multi = 0, tev = 0, expanded = 0, planes = 0;
  for (const DrawPlan& p : expected) {
    if (p.ok != 1) continue;
    textured += p.shader.textured;
    multi += p.texture_map_mask != 0;
    tev += p.shader.full_tev;
    expanded += p.work.line_point;
    planes += p.plane_published;
  }
  EXPECT_GT(textured, 50);
  EXPECT_GT(multi, 5);
  EXPECT_GT(tev, 200);
  EXPECT_GT(expanded, 200);
  EXPECT_GT(planes, 100);

  for (int workers : {1, 3, 8}) {
    SCOPED_TRACE(workers);
    // With 64 slots for 3188 entries each slot is used about fifty times, so leftovers from an
    // earlier plan would show up as differences.
    ring_setup(64);
    ring_set_plan_workers(workers);
    std::atomic<bool> stop{false};
    // One counter for each worker avoids sharing between threads. The vector gets its full size
    // here, so the addresses given to the threads stay valid.
    std::vector<GapCounter> gaps(workers);
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) threads.emplace_back(gx_plan_worker, &gaps[w], &stop);
    // Decode side: draws with a non-draw slot every 16th.
    std::thread producer([&] {
      for (int i = 0; i < kDraws; ++i) {
        if (i % 16 == 0) {
          ring_acquire_typed(SLOT_FRAME_END);
          ring_publish();
        }
        RingSlot* slot = ring_acquire_typed(SLOT_DRAW);
        // The slot is filled between acquire and publish; once published, a worker or the main
        // loop may read it.
        slot->snapshot = states[i];
        slot->draw = records[i];
        ring_publish();
      }
    });
    // Main loop: in ring order, taking a slot itself when no worker has.
    GapCounter own{};
    int draw = 0;
    // Draws 0, 16, 32 and so on each have a frame end before them: 3000 draws bring (3000 + 15) /
    // 16 = 188 more slots, 3188 in total.
    for (int n = 0; n < kDraws + (kDraws + 15) / 16; ++n) {
      RingSlot* slot = ring_pop();
      uint64_t index = ring_consumed();
      // The claim decides between this thread and the workers, so each slot is planned by one of
      // them.
      if (ring_try_claim(index)) {
        if (slot->type == SLOT_DRAW) plan_ring_slot(slot, &own);
        // Non-draw slots must be marked as well, or the wait below would not end. The release
        // store pairs with the acquire load there, so the finished plan is visible to whoever sees
        // the mark.
        slot->state.store(SLOT_PLANNED, std::memory_order_release);
      }
      while (slot->state.load(std::memory_order_acquire) != SLOT_PLANNED) std::this_thread::yield();
      if (slot->type == SLOT_DRAW) {
        // Compared before ring_release, after which the producer may fill the slot again.
        expect_same_plan(slot->plan, expected[draw], draw);
        ++draw;
      }
      ring_release();
    }
    producer.join();
    // The flag is raised before the wake-up, so a worker that was asleep finds it set when it
    // looks.
    stop.store(true, std::memory_order_release);
    ring_plan_workers_wake_all();
    for (std::thread& t : threads) t.join();
    // How the draws are divided varies from run to run, but the main loop's share and the workers'
    // shares must add up to the count from the direct run.
    uint64_t planned = own.planned;
    for (const GapCounter& g : gaps) planned += g.planned;
    EXPECT_EQ(planned, main_gaps.planned);
    EXPECT_EQ(draw, kDraws);
    ring_set_plan_workers(0);
    ring_teardown();
  }
}

// Calls the planner through the sink's function pointer, with the sink's own counters and z-freeze
// state, and checks that the count lands in the sink.
TEST(PlanWorkers, SynchronousHookPlansThroughTheSink) {
  gxruntime::gxcore::GxCoreSink sink;
  sink.planner = gxcore_plan_sync;
  DrawPlan plan;
  sink.planner(base_state(), base_record(), &sink.gaps, &sink.nbt, &sink.zfreeze, &plan);
  EXPECT_EQ(plan.ok, 1);
  EXPECT_EQ(sink.gaps.planned, 1u);
}

}  // namespace

namespace {

// While a quit is requested the main loop drops every draw, so a worker
// plans none; each claimed slot still reaches the planned state, so the main
// loop never waits on one.
TEST(PlanWorkers, AQuitLeavesDrawsUnplannedButMarked) {
  // Eight slots for three draws: nothing here pops or releases a slot, so the ring must have room
  // for them all.
  ring_setup(8);
  ring_set_plan_workers(1);
  std::atomic<bool> stop{false};
  GapCounter gaps{};
  // Set before the worker starts, so that no draw can be planned before the quit is seen.
  gx_quit_requested.store(true);
  std::thread worker(gx_plan_worker, &gaps, &stop);
  for (int i = 0; i < 3; ++i) {
    RingSlot* slot = ring_acquire_typed(SLOT_DRAW);
    slot->snapshot = std::make_shared<GxCoreState>(base_state());
    slot->draw = base_record();
    ring_publish();
  }
  for (uint64_t i = 0; i < 3; ++i) {
    while (ring_slot_at(i)->state.load(std::memory_order_acquire) != SLOT_PLANNED) std::this_thread::yield();
    // Reaching the planned state says that the slot is finished, not that it holds a usable plan;
    // ok tells the two apart.
    EXPECT_EQ(ring_slot_at(i)->plan.ok, 0);
  }
  stop.store(true, std::memory_order_release);
  ring_plan_workers_wake_all();
  worker.join();
  // The flag is global to the process, so it is cleared for the tests that follow, and after the
  // join so that the worker never sees it drop.
  gx_quit_requested.store(false);
  EXPECT_EQ(gaps.planned, 0u);
  ring_set_plan_workers(0);
  ring_teardown();
}

}  // namespace
