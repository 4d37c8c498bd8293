// The GX layer's draws on the CPU against a recording fake of the renderer
// core: the pipeline configuration filled from the state, the merge of
// consecutive draws and the indices that joins them, lines and points as
// instanced quads, the 16-bit limit, culling everything, the array uploads,
// and what guest bytes that no shader takes cost (the draw, one warning)
// against host bytes (fatal).
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "gx/shader/vertex_formats.h"
#include "gx/state/gx_state.h"
#include "tests/gx/draw_fixture.h"
#include "tests/gx/host_commands.h"

namespace {

using gx_test::GxDrawTest;
using gx_test::logged;
using vantor::gfx::Slice;
using vantor::gx::gx_state;
using vantor::gx::GxDrawData;
using vantor::gx::PipelineConfig;
using vantor::gx::populate_pipeline_config;
using vantor::gx::PrimitiveClass;

// Position x, y as unsigned bytes, direct, in formats 0 and 1 alike: two
// bytes a vertex.
GxStreamBuilder& byte_positions(GxStreamBuilder& s) { return s.cp(0x50, 1u << 9).cp(0x70, 0).cp(0x71, 0); }

// Each vertex is two bytes, matching the x, y layout byte_positions sets: vertices(4) is 8 bytes,
// all 1. The tests look at counts, offsets and indices, so equal positions do no harm.
std::vector<uint8_t> vertices(uint32_t count) { return std::vector<uint8_t>(size_t{count} * 2, 1); }

class GxDraws : public GxDrawTest {
 protected:
  // Draws after the format set-up, as one guest span.
  void draw_all(std::initializer_list<std::pair<uint8_t, uint32_t>> draws_in_order) {
    // The format set-up is sent once, ahead of the draws, so no register write falls between two
    // draws of the list and state changes cannot be what keeps them apart.
    GxStreamBuilder s;
    byte_positions(s);
    for (const auto& [opcode, count] : draws_in_order)
      s.draw(opcode, static_cast<uint16_t>(count), vertices(count));
    run_guest(s);
  }
};

// The configuration's raw bytes are the pipeline's identity, so equal state must give equal bytes,
// unused stages and padding included. The test fills one configuration on ordinary stack memory
// and one over memory set to 0xAB, then compares both the bytes and the ids made from them.
TEST_F(GxDraws, OneStateFillsTwoDefaultConfigurationsAlike) {
  gx_state.vtx_desc[vantor::gx::GX_VA_POS] = 1;
  gx_state.vtx_fmts[0][vantor::gx::GX_VA_POS] = {1, 4, 0};
  gx_state.num_tev_stages = 2;
  gx_state.tev_stages[1].colorA = 8;
  gx_state.tev_stages[5].colorA = 9;  // past the stage count: not part of the key
  gx_state.blend_mode = 1;
  PipelineConfig a;
  // The second one over memory that held other bytes: none of them may be
  // left in the key.
  alignas(PipelineConfig) unsigned char raw[sizeof(PipelineConfig)];
  std::memset(raw, 0xAB, sizeof raw);
  // Without parentheses this is default-initialization: whatever the constructor and the member
  // initializers leave unwritten still holds 0xAB. Value-initialization could zero the storage
  // first and hide such a byte.
  PipelineConfig* b = new (raw) PipelineConfig;
  populate_pipeline_config(a, vantor::gx::GX_TRIANGLESTRIP, 0);
  populate_pipeline_config(*b, vantor::gx::GX_TRIANGLESTRIP, 0);
  EXPECT_EQ(std::memcmp(&a, b, sizeof a), 0);
  // Two stages are in use, so the 9 written to stage 5 is ignored and the default 15 stays. Copied
  // over, it would split one visible state into two pipelines.
  EXPECT_EQ(a.shader.tevStages[5].colorA, 15u);
  EXPECT_EQ(
      vantor::gfx::pipeline_id(vantor::gfx::ShaderType::Gx, {reinterpret_cast<const uint8_t*>(&a), sizeof a}),
      vantor::gfx::pipeline_id(vantor::gfx::ShaderType::Gx, {raw, sizeof raw}));
}

// A descriptor value of 1 puts the data itself in the vertex, 2 an 8-bit index and 3 a 16-bit
// index. Offsets and stride follow from those sizes, so an indexed attribute counts with its index
// bytes and not with the size of the element in its array.
TEST_F(GxDraws, TheVertexLayoutComesFromTheDescriptorFormatAndArrays) {
  using namespace vantor::gx;
  GxState& s = gx_state;
  s.vtx_desc[GX_VA_PNMTXIDX] = 1;
  s.vtx_desc[GX_VA_POS] = 1;
  s.vtx_fmts[3][GX_VA_POS] = {1, 4, 0};  // xyz f32: 12 bytes
  s.vtx_desc[GX_VA_NRM] = 3;
  s.vtx_fmts[3][GX_VA_NRM] = {2, 3, 14};  // three 16-bit indices
  s.vtx_desc[GX_VA_CLR0] = 2;
  s.vtx_fmts[3][GX_VA_CLR0] = {1, 5, 0};
  s.arrays[GX_VA_CLR0].stride = 4;
  s.arrays[GX_VA_CLR0].host_order = 0;
  s.vtx_desc[GX_VA_TEX0] = 1;
  s.vtx_fmts[3][GX_VA_TEX0] = {1, 3, 8};  // st s16 over 256: 4 bytes
  PipelineConfig c;
  // The formats were written to row 3, so 3 must be passed here; another row would describe none
  // of these attributes.
  populate_pipeline_config(c, GX_QUADS, 3);
  struct Row {
    uint32_t attr;
    VtxAttrConfig want;
  };
  // The fourth value is the offset in the vertex. The matrix index takes byte 0, the position 12
  // bytes from 1, the three normal indices 6 bytes from 13, the colour index byte 19 and the
  // texture coordinates 4 bytes from 20, which ends the vertex at 24. The fifth is the array
  // stride, 4 for the colour. Attributes without a descriptor keep the all-default entry.
  const Row rows[] = {
      {GX_VA_PNMTXIDX, {1, 1, 0, 0, 0, 0, 0, 0}},
      {GX_VA_TEX0MTXIDX, {}},
      {GX_VA_POS, {1, 3, 4, 1, 0, 0, 0, 0}},
      {GX_VA_NRM, {3, 9, 3, 13, 0, 14, 1, 1}},
      {GX_VA_CLR0, {2, 1, 5, 19, 4, 0, 0, 0}},
      {GX_VA_TEX0, {1, 2, 3, 20, 0, 8, 0, 0}},
      {GX_VA_CLR1, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.attr);
    // The comparison covers the whole entry, while the message prints just three of its fields: a
    // failure where those three look right lies in one of the others.
    EXPECT_EQ(std::memcmp(&c.shader.attrs[r.attr], &r.want, sizeof(VtxAttrConfig)), 0)
        << int(c.shader.attrs[r.attr].type) << " cnt " << int(c.shader.attrs[r.attr].cnt) << " offset "
        << int(c.shader.attrs[r.attr].offset);
  }
  EXPECT_EQ(c.shader.vtxStride, 24);
  EXPECT_EQ(c.version, 13u);
}

TEST_F(GxDraws, RenderStateFollowsThePrimitiveAndTheCullMode) {
  using namespace vantor::gx;
  GxState& s = gx_state;
  // Five different values, so that each result shows which slot it came from: the first two are
  // one pair of bias and slope, the next two the other pair, and the last is the clamp.
  s.ext_params = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
  s.alpha_comp0 = 7;
  s.alpha_ref0 = 10;
  s.alpha_op = 2;
  s.alpha_comp1 = 7;
  s.alpha_ref1 = 20;
  struct Case {
    uint8_t primitive;
    uint32_t cull;
    uint32_t mode, config_cull;
    float bias, slope;
  };
  // Triangles with cull mode 1 take the second pair, 3 and 4, and a fan with cull mode 2 the
  // first, 1 and 2. Lines and points take the first pair whatever the cull mode and have their
  // culling turned off (0), since they are drawn as generated quads.
  const Case cases[] = {
      {GX_TRIANGLES, 1, 0, 1, 3.0f, 4.0f}, {GX_TRIANGLEFAN, 2, 0, 2, 1.0f, 2.0f},
      {GX_LINES, 1, 1, 0, 1.0f, 2.0f},     {GX_LINESTRIP, 2, 2, 0, 1.0f, 2.0f},
      {GX_POINTS, 1, 3, 0, 1.0f, 2.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.primitive));
    s.cull_mode = k.cull;
    PipelineConfig c;
    populate_pipeline_config(c, k.primitive, 0);
    // The low two bits tell the expansion apart: 0 for triangles, 1 for lines, 2 for a line strip
    // and 3 for points. Other bits of the field are not compared.
    EXPECT_EQ(c.shader.primitiveMode & 3, k.mode);
    EXPECT_EQ(c.cullMode, k.config_cull);
    EXPECT_EQ(std::bit_cast<float>(c.depthBiasBits), k.bias);
    EXPECT_EQ(std::bit_cast<float>(c.depthBiasSlopeBits), k.slope);
    EXPECT_EQ(std::bit_cast<float>(c.depthBiasClampBits), 5.0f);
    // Both comparisons always pass: whatever the references, the default.
    const AlphaCompareConfig none;
    EXPECT_EQ(std::memcmp(&c.shader.alphaCompare, &none, sizeof none), 0);
  }
  // With one comparison that can fail, the operator and the reference matter again and must reach
  // the configuration: 2 and 20, the values that were left out while both comparisons were 7.
  s.alpha_comp1 = 3;
  PipelineConfig c;
  populate_pipeline_config(c, GX_TRIANGLES, 0);
  EXPECT_EQ(c.shader.alphaCompare.comp1, 3u);
  EXPECT_EQ(c.shader.alphaCompare.ref1, 20);
  EXPECT_EQ(c.shader.alphaCompare.op, 2u);
}

// A strip becomes a triangle list: four vertices give 0 1 2 and 2 1 3, the second triangle with
// its first two swapped to keep the winding. The joined strip starts at base 4, giving 4 5 6 and 6
// 5 7, so no triangle bridges the two strips.
TEST_F(GxDraws, StripsJoinAndTheirIndicesContinue) {
  draw_all({{0x98, 4}, {0x98, 4}});
  const std::vector<GxDrawData> d = draws();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].vertex_count, 8u);
  EXPECT_EQ(d[0].vertices.size, 16u);
  EXPECT_EQ(indices(d[0]), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7}));
  EXPECT_EQ(packet_.merged_draws, 1u);
  EXPECT_EQ(packet_.submitted_draws, 1u);
}

// Triangles alone need no indices, so when the quad joins, the three vertices already there must
// first get 0 1 2. The quad then adds 3 4 5 and 5 6 3, and the last triangles, now in an indexed
// draw, get 7 8 9.
TEST_F(GxDraws, TrianglesBeforeQuadsGetTheirOwnIndicesFirst) {
  draw_all({{0x90, 3}, {0x80, 4}, {0x90, 3}});
  const std::vector<GxDrawData> d = draws();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].vertex_count, 10u);
  EXPECT_EQ(indices(d[0]), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 5, 6, 3, 7, 8, 9}));
}

// As long as nothing but triangle lists join, the vertices are simply appended, 3 and 6 making 9,
// and the index slice stays empty.
TEST_F(GxDraws, TrianglesAfterTrianglesStayUnindexed) {
  draw_all({{0x90, 3}, {0x90, 6}});
  const std::vector<GxDrawData> d = draws();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].vertex_count, 9u);
  EXPECT_EQ(d[0].index_count, 0u);
  EXPECT_EQ(staged(Slice::Indices), 0u);
}

// Host-built geometry with its own indices (subcommand 0x41) is drawn as it
// stands: triangles after it, with nothing changed in between, start a draw
// of their own.
TEST_F(GxDraws, AHostIndexedDrawNeverTakesTheNextDrawsVertices) {
  // The set-up and the triangles are built apart so that the indexed draw can go between them
  // without a register write before the second draw.
  GxStreamBuilder set_up;
  byte_positions(set_up);
  GxStreamBuilder triangles;
  triangles.draw(0x90, 3, vertices(3));
  gx_test::Host host;
  // After the subcommand come the draw opcode, a 16-bit and a 32-bit count, here both 3, then
  // three 16-bit indices and the six vertex bytes.
  host.raw(set_up.data()).ext(0x41).u8(0x90).u16(3).u32(3).u16(0).u16(1).u16(2).raw(vertices(3));
  host.raw(triangles.data()).run();
  const std::vector<GxDrawData> d = draws();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].vertex_count, 3u);
  EXPECT_EQ(d[0].index_count, 3u);
  EXPECT_EQ(d[0].joinable, 0);
  EXPECT_EQ(d[1].vertex_count, 3u);
  EXPECT_EQ(d[1].index_count, 0u);
  EXPECT_EQ(packet_.merged_draws, 0u);
}

// Each pair would have joined under the old test: a single point is drawn
// once too, and formats 0 and 1 have the same layout here.
TEST_F(GxDraws, DrawsOfAnotherPrimitiveClassOrFormatStartTheirOwn) {
  struct Case {
    uint8_t first, second;
    uint32_t first_count;
  };
  // The first counts give one instance where lines or points lead: one point, or a strip of two
  // vertices, which is one segment. Equal instance counts therefore cannot stand in for the
  // primitive class. The low bits of the opcode hold the vertex format, so 0x91 is 0x90 with
  // format 1.
  const Case cases[] = {{0xB8, 0x90, 1}, {0x90, 0xB8, 3}, {0x90, 0x91, 3}, {0xB0, 0x98, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << int(c.first) << " " << int(c.second));
    // Each case starts from an empty packet, so that its draws can be counted from zero. Assigning
    // a fresh packet drops the borrowed slices, and they must be lent again before the packet is
    // opened.
    vantor::gfx::reset_recorder();
    packet_ = {};
    for (size_t i = 0; i < vantor::gfx::kSliceCount; ++i)
      packet_.slices[i].borrow(slice_memory_[i].data(), slice_memory_[i].size());
    vantor::gfx::open_packet(&packet_, 0, {0, 0, 0, 1}, 1.0f, {0, 0, 640, 480, 0, 1}, {0, 0, 640, 480});
    draw_all({{c.first, c.first_count}, {c.second, 3}});
    const std::vector<GxDrawData> d = draws();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[1].vertex_count, 3u);
  }
}

TEST_F(GxDraws, LinesAndPointsAreInstancedQuadsAndNeverJoin) {
  struct Case {
    uint8_t opcode;
    uint32_t count, instances;
    PrimitiveClass kind;
  };
  const Case cases[] = {{0xA8, 6, 3, PrimitiveClass::Lines},
                        {0xB0, 5, 4, PrimitiveClass::Lines},
                        {0xB8, 4, 4, PrimitiveClass::Points}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.opcode));
    // The packet is kept from case to case here, so each case checks the two draws added after
    // this count.
    const size_t before = draws().size();
    draw_all({{c.opcode, c.count}, {c.opcode, c.count}});
    const std::vector<GxDrawData> d = draws();
    ASSERT_EQ(d.size(), before + 2);
    for (size_t i = before; i < d.size(); ++i) {
      EXPECT_EQ(d[i].instance_count, c.instances);
      EXPECT_EQ(d[i].primitive_class, c.kind);
      // The six indices describe the four corners of one quad, and the instance count repeats it:
      // 6 line vertices make 3 segments, a strip of 5 makes 4 and 4 points make 4.
      EXPECT_EQ(indices(d[i]), (std::vector<uint16_t>{0, 1, 3, 3, 2, 0}));
    }
    EXPECT_EQ(gpu_.pipelines.back().shader.primitiveMode & 3, c.opcode == 0xA8   ? 1
                                                              : c.opcode == 0xB0 ? 2
                                                                                 : 3);
  }
}

TEST_F(GxDraws, AJoinedDrawStaysWithinSixteenBitIndices) {
  struct Case {
    uint32_t first, second;
    size_t draws;
  };
  // The limit is 65535 vertices in a joined draw. 65535 + 1 and 32768 + 32768 both come to 65536
  // and stay apart, while 65534 + 1 just fits. A strip of one vertex makes no triangle but still
  // counts.
  const Case cases[] = {{65535, 1, 2}, {65534, 1, 1}, {32768, 32768, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    vantor::gfx::reset_recorder();
    packet_ = {};
    for (size_t i = 0; i < vantor::gfx::kSliceCount; ++i)
      packet_.slices[i].borrow(slice_memory_[i].data(), slice_memory_[i].size());
    vantor::gfx::open_packet(&packet_, 0, {0, 0, 0, 1}, 1.0f, {0, 0, 640, 480, 0, 1}, {0, 0, 640, 480});
    draw_all({{0x98, c.first}, {0x98, c.second}});
    const std::vector<GxDrawData> d = draws();
    ASSERT_EQ(d.size(), c.draws);
    for (const GxDrawData& draw : d) {
      EXPECT_LE(draw.vertex_count, 65535u);
      const std::vector<uint16_t> list = indices(draw);
      // A draw that could not join must count its indices from 0 again: in the last case, indices
      // going on from 32768 would point past its own 32768 vertices.
      for (uint16_t i : list) ASSERT_LT(i, draw.vertex_count);
    }
  }
}

TEST_F(GxDraws, CullingEverythingStagesTheVerticesAndRecordsNothing) {
  GxStreamBuilder s;
  byte_positions(s).bp(0x00, 3u << 14);  // cull all
  s.draw(0x98, 4, vertices(4)).draw(0x90, 3, vertices(3));
  run_guest(s);
  EXPECT_TRUE(draws().empty());
  EXPECT_EQ(gx_state.cull_mode, 3u);
  // The vertices are 4 and 3 of two bytes each, 14 in all. The bound is a lower one because
  // staging may add alignment.
  EXPECT_GE(staged(Slice::Verts), 14u);
  EXPECT_TRUE(gpu_.pipelines.empty());
}

TEST_F(GxDraws, IndexedArraysAreStagedOncePerFrameUpToTheLastIndex) {
  using namespace vantor::gx;
  // Positions xy u8 through an 8-bit index into an array of stride 2.
  const uint32_t array = 0x4000;  // physical; the builder writes its mirror
  std::vector<uint8_t> positions(64);
  // Each byte holds its own offset, so a copy from the wrong place shows up in the comparison
  // below.
  for (size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<uint8_t>(i);
  memory_.bytes(0x80000000 | array, positions);
  GxStreamBuilder s;
  s.cp(0x50, 2u << 9).cp(0x70, 0).cp(0xA0, array).cp(0xB0, 2);
  // A vertex is now a single index byte. The largest indices are 5, 3 and 9: the first draw stages
  // 6 elements of 2 bytes, 12 in all, the second fits within them, and the third needs 10 elements
  // and stages 20 bytes anew. Together that makes the 32 bytes expected below.
  s.draw(0x90, 3, {0, 5, 2}).draw(0x90, 3, {1, 2, 3}).draw(0x90, 3, {9, 0, 1});
  run_guest(s);
  const std::vector<GxDrawData> d = draws();
  ASSERT_EQ(d.size(), 3u) << "draws with indexed arrays never join";
  EXPECT_EQ(gx_state.arrays[GX_VA_POS].upload.size, 20u) << "up to index 9, pushed again when it grew";
  EXPECT_EQ(staged(Slice::Storage) >= 32u, true);
  const uint8_t* staged_bytes =
      packet_.slice(Slice::Storage).data() + gx_state.arrays[GX_VA_POS].upload.offset;
  EXPECT_EQ(std::memcmp(staged_bytes, positions.data(), 20), 0);
  const uint64_t storage = staged(Slice::Storage);
  // The array registers persist between spans, and index 2 needs just 6 of the 20 bytes already
  // staged.
  run_guest(GxStreamBuilder().draw(0x90, 3, {0, 1, 2}));
  EXPECT_EQ(staged(Slice::Storage), storage) << "the frame's range is reused";
  vantor::gx::gx_forget_staged_arrays();
  EXPECT_EQ(gx_state.arrays[GX_VA_POS].upload.size, 0u);
}

// A state no shader takes, reached from guest bytes: the draw goes with one
// warning however often it comes, and the next draw with a state that works
// is drawn. The same from host bytes is a fault of ours.
TEST_F(GxDraws, GuestStatesNoShaderTakesSkipTheirDrawsWithOneWarning) {
  struct Case {
    const char* what;
    std::function<void(GxStreamBuilder&)> spoil, mend;
    const char* warning;
  };
  const Case cases[] = {
      {"position type 5", [](GxStreamBuilder& s) { s.cp(0x70, 5u << 1); },
       [](GxStreamBuilder& s) { s.cp(0x70, 0); }, "vertex attribute 9 of component type 5"},
      {"fog type 1", [](GxStreamBuilder& s) { s.bp(0xF1, 1u << 21); },
       [](GxStreamBuilder& s) { s.bp(0xF1, 0); }, "fogType = 1"},
      {"logic op and", [](GxStreamBuilder& s) { s.bp(0x41, 1u << 1 | 1u << 12 | 3u << 3); },
       [](GxStreamBuilder& s) { s.bp(0x41, 3u << 3); }, "logicOp = 1"},
      {"primitive 0x88", [](GxStreamBuilder&) {}, [](GxStreamBuilder&) {}, "primitive type 0x88"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = draws().size();
    const uint8_t opcode = std::string(c.what) == "primitive 0x88" ? 0x88 : 0x90;
    for (int frame = 0; frame < 2; ++frame) {
      GxStreamBuilder bad;
      byte_positions(bad);
      // The spoiling write must follow byte_positions, which itself writes register 0x70 and would
      // undo the position type case.
      c.spoil(bad);
      bad.draw(opcode, 3, vertices(3));
      run_guest(bad);
    }
    GxStreamBuilder good;
    byte_positions(good);
    c.mend(good);
    good.draw(0x90, 3, vertices(3));
    run_guest(good);
    // Neither of the two bad draws is recorded, and the good one is there as a draw of its own.
    EXPECT_EQ(draws().size(), before + 1);
    EXPECT_EQ(logged(c.warning), 1);
  }
}

// EXPECT_DEATH runs its statement in a child process, so the fog type of the first stream never
// reaches this process's state and the second stream fails on its primitive alone. 136 in the
// message is 0x88.
TEST_F(GxDraws, HostDrawsNoShaderTakesAreFatal) {
  GxStreamBuilder s;
  byte_positions(s).bp(0xF1, 1u << 21).draw(0x90, 3, vertices(3));
  // The log goes to the standard error stream, where the death test reads it.
  EXPECT_DEATH(
      {
        vantor::set_log_settings(nullptr, vantor::LogLevel::Debug);
        run_host(s);
      },
      "fogType = 1");
  GxStreamBuilder p;
  byte_positions(p).draw(0x88, 3, vertices(3));
  EXPECT_DEATH(
      {
        vantor::set_log_settings(nullptr, vantor::LogLevel::Debug);
        run_host(p);
      },
      "unsupported primitive type 136");
}

TEST_F(GxDraws, TheDrawCarriesItsRangesCountsAndDestinationAlpha) {
  GxStreamBuilder s;
  // Bit 8 turns the constant destination alpha on and the low byte is its value, 0x40. The fan of
  // five vertices becomes three triangles that all start at vertex 0.
  byte_positions(s).bp(0x42, 1u << 8 | 0x40).draw(0xA0, 5, vertices(5));
  run_guest(s);
  const std::vector<GxDrawData> d = draws();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].dst_alpha, 0x40u);
  EXPECT_EQ(indices(d[0]), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
  EXPECT_EQ(d[0].vertices.size, 10u);
  EXPECT_EQ(d[0].instance_count, 1u);
  EXPECT_NE(d[0].uniforms.size, 0u);
  EXPECT_EQ(d[0].bind_group, 0u) << "no texture sampled";
  // The uniform block starts with the offset of the draw's vertices in their slice; a wrong first
  // word would send the shader to another draw's data.
  const uint32_t vtx_start =
      *reinterpret_cast<const uint32_t*>(packet_.slice(Slice::Uniforms).data() + d[0].uniforms.offset);
  EXPECT_EQ(vtx_start, d[0].vertices.offset);
  EXPECT_EQ(gx_state.state_dirty, 0);
}

}  // namespace
