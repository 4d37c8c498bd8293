// The front end's walker: command lengths and partial commands, opcodes,
// display lists and their nesting, XF loads, draws and their shared XF copy,
// batches, and the packets made from events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "gx_runtime/frontend/frontend_internal.h"
#include "tests/gx_runtime/frontend/frontend_fixture.h"

namespace {

TEST(StreamPacket, UnknownKindsGiveUnmappedPacketsAndVatKeepsItsGroup) {
  for (uint32_t kind : {0u, 18u}) {
    StreamPacket packet{};
    packet.stream.address = 7;
    packet.state.p = 7;
    stream_packet_from_event(packet, 3, StreamEvent{kind, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(packet.type, PACKET_UNMAPPED);
    EXPECT_EQ(packet.stream.kind, 1u);
    EXPECT_EQ(packet.stream.address, 0u);
    EXPECT_EQ(packet.state.kind, 1u);
    EXPECT_EQ(packet.state.p, 0u);
    EXPECT_EQ(packet.resource.kind, 1u);
    EXPECT_STREQ(stream_event_name(kind), "unknown");
  }
  StreamPacket packet{};
  stream_packet_from_event(packet, 1, StreamEvent{EVENT_CP_VAT, 3, 2, 0xABCD, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(packet.type, PACKET_STATE);
  EXPECT_EQ(packet.state.kind, STATE_ATTRIBUTE_FORMAT);
  EXPECT_EQ(packet.state.p, 3u);
  EXPECT_EQ(packet.state.q, 0xABCDu);
  EXPECT_EQ(packet.state.r, 2u);
  EXPECT_STREQ(stream_event_name(EVENT_INVALIDATE_VTX_CACHE), "invalidate-vtx-cache");
}

TEST_F(FrontendTest, VertexLayoutsFollowTheDescriptorAndFormats) {
  struct Case {
    uint32_t vcd_low, vcd_high, vat_a;
    bool valid;
    uint32_t size, entries;
  };
  const Case cases[] = {
      {0x200, 0, 0x1, true, 3, 0},                      // position direct, XYZ u8
      {0x200, 0, 0x9, true, 12, 0},                     // XYZ float
      {0x600, 0, 0x9, true, 2, 1},                      // position through a 16-bit index
      {0x200 | (2u << 11), 0, 0x80000201, true, 6, 3},  // normal, binormal, tangent by three 8-bit indices
      {0x200 | (1u << 13), 0, 0x1 | (6u << 14), false, 0, 0},  // colour 0 of code 6, present
      {0x200, 0, 0x1 | (6u << 14), true, 3, 0},                // the same code with colour 0 absent
      {0x201, 0, 0x1, true, 4, 0},                             // a position matrix index byte
      {0, 1, 0, true, 1, 0},                                   // texture 0 direct, one u8
  };
  for (const Case& c : cases) {
    frontend_reset();
    GxStreamBuilder s;
    s.cp(0x70, c.vat_a).cp(0x60, c.vcd_high).cp(0x50, c.vcd_low);
    ASSERT_TRUE(frontend_run_bytes(s.data().data(), s.size(), nullptr));
    const VertexLayout& layout = frontend_context().layouts[0];
    EXPECT_EQ(layout.valid != 0, c.valid) << std::hex << c.vcd_low << " " << c.vat_a;
    if (!c.valid) continue;
    EXPECT_EQ(layout.vertex_size, c.size) << std::hex << c.vcd_low << " " << c.vat_a;
    EXPECT_EQ(layout.entry_count, c.entries);
  }
  // Normal, binormal and tangent: consecutive index offsets, 3 x component each.
  frontend_reset();
  GxStreamBuilder s;
  s.cp(0x70, 0x80000201).cp(0x50, 0x200 | (2u << 11));
  ASSERT_TRUE(frontend_run_bytes(s.data().data(), s.size(), nullptr));
  const VertexLayout& layout = frontend_context().layouts[0];
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(layout.entries[k].attribute, ATTR_NORMAL);
    EXPECT_EQ(layout.entries[k].offset, 3 + k);
    EXPECT_EQ(layout.entries[k].element_size, 3u);
  }
}

TEST_F(FrontendTest, ADrawSplitAcrossAppendsDecodesOnce) {
  GxStreamBuilder s;
  byte_positions(s).draw(0x90, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  const std::vector<uint8_t>& bytes = s.data();
  const size_t cut = bytes.size() - 4;
  ASSERT_TRUE(frontend_append_bytes(bytes.data(), cut));
  ASSERT_TRUE(frontend_parse_pending(&sink_));
  EXPECT_TRUE(sink_.events(EVENT_DRAW).empty());
  EXPECT_EQ(frontend_pending_bytes(), 3u + 5u);  // the draw's head and the bytes that came
  ASSERT_TRUE(frontend_append_bytes(bytes.data() + cut, bytes.size() - cut));
  ASSERT_TRUE(frontend_parse_pending(&sink_));
  EXPECT_EQ(frontend_pending_bytes(), 0u);
  const auto draws = sink_.events(EVENT_DRAW);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].a, 0x90u);
  EXPECT_EQ(draws[0].c, 3u);
  EXPECT_EQ(draws[0].d, 3u);
  EXPECT_EQ(draws[0].e, 12u);  // its offset in the stream, after the two CP loads
  EXPECT_EQ(frontend_context().stream_position, bytes.size());
}

TEST_F(FrontendTest, OpcodesOutsideTheTableFailAndUnknownCpRegistersAreIgnored) {
  for (uint8_t op : {0x88, 0x8F, 0xC0, 0xFF, 0x01}) {
    GxStreamBuilder s;
    s.nop().bytes({op, 0, 0});
    EXPECT_FALSE(run(s)) << int(op);
    EXPECT_STREQ(error(), "unsupported FIFO opcode");
    EXPECT_EQ(last_error().opcode, op);
    EXPECT_EQ(last_error().offset, 1u);
  }
  sink_.packets.clear();
  GxStreamBuilder s;
  s.cp(0x20, 0x1234);
  ASSERT_TRUE(run(s));
  ASSERT_EQ(sink_.packets.size(), 1u);  // only the recorded bytes
  EXPECT_EQ(sink_.packets[0].event.kind, EVENT_FIFO_BYTES);
}

TEST_F(FrontendTest, DisplayListCallsResolveAlignedListsAndNestFourDeep) {
  // Size 0: nothing resolved, success.
  GxStreamBuilder empty;
  empty.call_display_list(0x123, 0);
  EXPECT_TRUE(run(empty));

  GxStreamBuilder misaligned;
  misaligned.call_display_list(0x1010, 32);
  EXPECT_FALSE(run(misaligned));
  EXPECT_STREQ(error(), "display list resolve rejected (addr/size 32B-align)");
  EXPECT_EQ(last_error().detail[0], 32u);
  EXPECT_EQ(last_error().detail[1], 0x1010u);

  // Lists at 0x1000, 0x2000, ... each calling the next; the innermost draws.
  auto build_chain = [&](int levels) {
    GxStreamBuilder last;
    byte_positions(last).draw(0x90, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}).pad32();
    uint32_t address = 0x1000 * levels, size = static_cast<uint32_t>(last.size());
    put(address, last.data());
    for (int level = levels - 1; level >= 1; --level) {
      GxStreamBuilder list;
      list.call_display_list(address, size).pad32();
      address = 0x1000 * level;
      size = static_cast<uint32_t>(list.size());
      put(address, list.data());
    }
    GxStreamBuilder top;
    top.call_display_list(address, size);
    return top;
  };
  sink_.packets.clear();
  EXPECT_TRUE(run(build_chain(4)));
  EXPECT_EQ(sink_.events(EVENT_DRAW).size(), 1u);
  EXPECT_EQ(sink_.events(EVENT_DISPLAY_LIST).size(), 4u);
  EXPECT_FALSE(run(build_chain(5)));
  EXPECT_EQ(error(), nullptr);  // too deep: a failure without a message
}

TEST_F(FrontendTest, ADisplayListWhoseLastDrawRunsPastItsEndFails) {
  GxStreamBuilder list;
  byte_positions(list).draw(0x90, 6, std::vector<uint8_t>(9, 1));
  std::vector<uint8_t> bytes = list.data();
  bytes.resize(32, 0);  // the draw wants 18 vertex bytes; 17 follow its head
  put(0x4000, bytes);
  GxStreamBuilder top;
  top.call_display_list(0x4000, 32);
  EXPECT_FALSE(run(top));
  EXPECT_EQ(last_error().opcode, 0x40);
}

TEST_F(FrontendTest, XfLoadsCountModulo256AndDropOutsideTheKnownRanges) {
  GxStreamBuilder full;
  full.bytes({0x10, 0x00, 0xFF, 0x00, 0x00});
  EXPECT_FALSE(run(full));

  const int32_t before = frontend_context().xf.change_counter;
  GxStreamBuilder dropped;
  dropped.xf(0x700, {1, 2, 3});
  ASSERT_TRUE(run(dropped));
  EXPECT_EQ(frontend_context().xf.change_counter, before);
  EXPECT_EQ(sink_.events(EVENT_XF_LOAD).size(), 1u);  // the event is queued all the same

  GxStreamBuilder kept;
  kept.xf(0x101A, {1, 2, 3, 4, 5, 6}).xf(0x1018, {0x0C});  // viewport; matrix index 12 -> matrix 4
  ASSERT_TRUE(run(kept));
  EXPECT_TRUE(frontend_context().xf.viewport_written);
  EXPECT_EQ(frontend_context().position_matrix, 4u);
  EXPECT_EQ(frontend_context().xf.change_counter, before + 3);  // two loads and the index
}

TEST_F(FrontendTest, MatrixLoadsLandWordForWordInTheShadow) {
  // Whole matrices (the per-draw loads) and loads that are not, over the
  // position and normal matrices: every word in its place, byte order and
  // all, and a position matrix complete once its twelve words are written.
  struct Case {
    uint16_t address;
    uint32_t count;
    bool position;    // else a normal matrix
    uint32_t matrix;  // that the first word falls in
    uint32_t word;    // of that matrix
    bool complete;    // the position matrix is complete after the load
  };
  const Case cases[] = {
      {12, 12, true, 1, 0, true},           // position matrix 1, whole
      {0x6C, 12, true, 9, 0, true},         // the last position matrix, whole
      {14, 12, true, 1, 2, false},          // across matrices 1 and 2: neither whole
      {0x400 + 18, 9, false, 2, 0, false},  // normal matrix 2, whole
      {0x400 + 81, 9, false, 9, 0, false},  // normal matrix 9, whole
      {0x400 + 20, 5, false, 2, 2, false},  // part of normal matrix 2
  };
  for (const Case& c : cases) {
    SetUp();
    std::vector<uint32_t> words;
    for (uint32_t k = 0; k < c.count; ++k) words.push_back(0x01020304u + 0x10111213u * k);
    GxStreamBuilder s;
    s.xf(c.address, words);
    ASSERT_TRUE(run(s)) << c.address;
    const XfShadow& xf = frontend_context().xf;
    const uint32_t size = c.position ? 12 : 9;
    for (uint32_t k = 0; k < c.count; ++k) {
      const uint32_t m = c.matrix + (c.word + k) / size, w = (c.word + k) % size;
      EXPECT_EQ(c.position ? xf.position[m][w] : xf.normal[m][w], words[k]) << c.address << " word " << k;
    }
    if (c.position) {
      EXPECT_EQ(xf.position_complete[c.matrix] != 0, c.complete) << c.address;
      EXPECT_EQ((xf.complete_matrix_mask >> c.matrix & 1) != 0, c.complete) << c.address;
    }
    EXPECT_EQ(xf.last_load_address, c.address);
    EXPECT_EQ(xf.last_load_count, c.count);
  }
}

TEST_F(FrontendTest, DrawsShareOneXfCopyUntilAnXfWrite) {
  GxStreamBuilder s;
  byte_positions(s)
      .draw(0x90, 3, std::vector<uint8_t>(9, 0))
      .draw(0x90, 3, std::vector<uint8_t>(9, 0))
      .xf(0x603, {0x11223344})  // light 0's colour
      .draw(0x90, 3, std::vector<uint8_t>(9, 0));
  ASSERT_TRUE(run(s));
  ASSERT_EQ(sink_.draws.size(), 3u);
  EXPECT_EQ(sink_.draws[0].xf, sink_.draws[1].xf);
  EXPECT_NE(sink_.draws[1].xf, sink_.draws[2].xf);
  EXPECT_NE(sink_.draws[1].hash, sink_.draws[2].hash);
  EXPECT_EQ(sink_.draws[2].hash & 1, 1u);
}

TEST_F(FrontendTest, DrawsThatLoadOnlyTheirOwnMatrixKeepTheXfCopyAndCarryTheMatrix) {
  auto matrix = [](uint32_t v) { return std::vector<uint32_t>(12, v); };
  GxStreamBuilder s;
  byte_positions(s)
      .draw(0x90, 3, std::vector<uint8_t>(9, 0))  // 0
      .xf(0x000, matrix(1))
      .draw(0x90, 3, std::vector<uint8_t>(9, 0))  // 1: matrix 0 is its own
      .xf(0x400, std::vector<uint32_t>(9, 2))
      .draw(0x90, 3, std::vector<uint8_t>(9, 0))  // 2: and normal matrix 0
      .xf(0x00C, matrix(3))
      .draw(0x90, 3, std::vector<uint8_t>(9, 0))  // 3: matrix 1 is not
      .cp(0x30, 3)                                // matrix index 3: matrix 1
      .xf(0x00C, matrix(4))
      .draw(0x90, 3, std::vector<uint8_t>(9, 0))  // 4
      .xf(0x00C, matrix(5))
      .cp(0x50, 0x201)                              // a matrix index byte in each vertex
      .draw(0x90, 3, std::vector<uint8_t>(12, 3));  // 5: every row from the record
  ASSERT_TRUE(run(s));
  ASSERT_EQ(sink_.draws.size(), 6u);
  struct Row {
    bool same_record_as_before, carried;
    uint32_t position_word;  // word 11 of the draw's own matrix, as it carries it
    uint32_t normal_mask;
  };
  const Row rows[] = {
      {false, true, 0, 0},     {true, true, 1, 0}, {true, true, 1, 0x1FF},
      {false, true, 1, 0x1FF}, {true, true, 4, 0}, {false, false, 0, 0},
  };
  for (size_t d = 0; d < 6; ++d) {
    const DrawState& state = sink_.draws[d].state;
    if (d != 0) {
      EXPECT_EQ(sink_.draws[d].xf == sink_.draws[d - 1].xf, rows[d].same_record_as_before) << d;
    }
    EXPECT_EQ(state.matrix.carried != 0, rows[d].carried) << d;
    EXPECT_EQ(state.matrix.position[2][3], rows[d].position_word) << d;
    EXPECT_EQ(state.matrix.normal_mask, rows[d].normal_mask) << d;
  }
  // The draw without a matrix of its own reads the record, which holds the
  // last load.
  ASSERT_TRUE(sink_.draws[5].state.xf);
  EXPECT_EQ(sink_.draws[5].state.xf->raw.position[1][11], 5u);
}

TEST_F(FrontendTest, MatrixIndexBytesMarkTheMatricesTheVerticesUse) {
  GxStreamBuilder s;
  s.cp(0x50, 0x201).cp(0x70, 0x1);
  // Matrix bytes 0, 3, 29 (matrix 9) and 30 (out of range), then XYZ.
  s.draw(0x90, 4, {0, 1, 1, 1, 3, 1, 1, 1, 29, 1, 1, 1, 30, 1, 1, 1});
  ASSERT_TRUE(run(s));
  ASSERT_EQ(sink_.draws.size(), 1u);
  EXPECT_EQ(sink_.draws[0].state.matrix_use_mask, 0x1u | 0x2u | 0x200u);
  EXPECT_TRUE(sink_.draws[0].state.flags & DRAW_PER_VERTEX_MATRIX);
}

TEST_F(FrontendTest, IndexedAttributesNeedTheirArrayAndGiveSpans) {
  GxStreamBuilder s;
  s.cp(0x50, 0x400).cp(0x70, 0x9).cp(0xA0, 0x8000);  // position by 8-bit index, XYZ float; no stride
  s.draw(0x90, 3, {0, 1, 2});
  EXPECT_FALSE(run(s));
  EXPECT_STREQ(error(), "draw indexed span failed");

  GxStreamBuilder with_stride;
  with_stride.cp(0xB0, 12).draw(0x90, 3, {0, 5, 2});
  sink_.packets.clear();
  ASSERT_TRUE(run(with_stride));
  const auto spans = sink_.events(EVENT_INDEXED_SPAN);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].a, 0u);
  EXPECT_EQ(spans[0].b, 5u * 12 + 12);
  EXPECT_EQ(spans[0].f, 1u);
  EXPECT_EQ(spans[0].g, 12u);
}

TEST(GxHash, EmptyInputIsTheFinalMixOfTheLanes) {
  constexpr uint64_t K = GX_HASH_SEED;
  auto fold = [](uint64_t x) { return x ^ (x >> 31); };
  uint64_t h = fold(K) * 0xc2b2ae3d27d4eb4full ^ fold(2 * K) * 0x48180ab7777ec1edull ^
               fold(K ^ 0x013c6ef372fe94f8ull) * 0xcd7d6731c728988bull ^ fold(0) * 0x52e2c3ac16d26f29ull;
  h = (h ^ (h >> 33)) * 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  EXPECT_EQ(gx_hash64(nullptr, 0, K), h | 1);
  const uint8_t tail[3] = {1, 2, 3};
  EXPECT_NE(gx_hash64(tail, 3, K), gx_hash64(tail, 2, K));
}

// A sink that takes the packets of some kinds only as their number.
struct CountingSink : RecordingSink {
  uint32_t kinds = gxruntime::vantor_recomp::ONLY_COUNTED_EVENT_KINDS;
  uint64_t counts[32] = {};
  uint32_t counted_event_kinds() override { return kinds; }
  void count_packets(uint32_t kind, uint64_t n) override { counts[kind] += n; }
};

TEST_F(FrontendTest, CountedPacketsKeepTheirSequenceNumbersAcrossBatches) {
  // Every kind a sink may only count, between packets it sees, over enough
  // draws for several dispatches in the walk.
  GxStreamBuilder mixed;
  byte_positions(mixed);
  for (uint32_t d = 0; d < 3 * FRONTEND_FLUSH_DRAWS + 5; ++d) {
    mixed.xf(0x000, std::vector<uint32_t>(12, d)).xf(0x603, {d}).nop().bp(0xE2, d);
    if (d % 7 == 0) mixed.bytes({0x48}).cp(0x70, 0x1);  // a vertex cache invalidation, a layout again
    mixed.draw(0x90, 3, std::vector<uint8_t>(9, uint8_t(d)));
  }
  // Long runs of counted packets with no packet the sink sees between them:
  // more of one kind than a single count holds, and descriptors whose eight
  // layouts are counted behind their own packet.
  GxStreamBuilder runs;
  byte_positions(runs);
  for (uint32_t r = 0; r < 3; ++r) {
    for (int k = 0; k < 150; ++k) runs.nop();
    for (uint32_t k = 0; k < 70; ++k) runs.xf(0x603, {k});
    for (int k = 0; k < 9; ++k) runs.cp(0x50, 0x200).bytes({0x48});
    runs.bp(0xE2, r).draw(0x90, 3, std::vector<uint8_t>(9, uint8_t(r)));
  }
  for (const GxStreamBuilder* s : {&mixed, &runs}) {
    SetUp();
    ASSERT_TRUE(run(*s));
    const std::vector<StreamPacket> every = sink_.packets;
    SetUp();
    CountingSink counting;
    ASSERT_TRUE(frontend_run_bytes(s->data().data(), s->size(), &counting));
    std::vector<const StreamPacket*> seen;
    uint64_t counts[32] = {};
    for (const StreamPacket& p : every) {
      if (counting.kinds >> p.event.kind & 1)
        ++counts[p.event.kind];
      else
        seen.push_back(&p);
    }
    ASSERT_EQ(counting.packets.size(), seen.size());
    for (size_t k = 0; k < seen.size(); ++k) {
      ASSERT_EQ(counting.packets[k].sequence, seen[k]->sequence) << k;
      ASSERT_EQ(counting.packets[k].event.kind, seen[k]->event.kind) << k;
    }
    for (uint32_t kind = 0; kind < 32; ++kind) EXPECT_EQ(counting.counts[kind], counts[kind]) << kind;
    EXPECT_NE(counts[EVENT_FIFO_BYTES], 0u);
    EXPECT_NE(counts[EVENT_INVALIDATE_VTX_CACHE], 0u);
  }
}

TEST_F(FrontendTest, ARefusedPacketIsReportedWithTheCountedPacketsBeforeItOnly) {
  // A sink that refuses one packet it sees, in the middle of a batch: the
  // counts it is given are of the counted packets that came before it.
  struct RefusingSink : CountingSink {
    size_t refuse_at = 0;
    bool consume(const StreamPacket& packet) override {
      if (packets.size() == refuse_at) return false;
      return CountingSink::consume(packet);
    }
  };
  GxStreamBuilder s;
  byte_positions(s);
  for (uint32_t d = 0; d < 12; ++d)
    s.xf(0x000, std::vector<uint32_t>(12, d))
        .xf(0x603, {d})
        .nop()
        .bp(0xE2, d)
        .draw(0x90, 3, std::vector<uint8_t>(9, 0));
  ASSERT_TRUE(run(s));
  const std::vector<StreamPacket> every = sink_.packets;
  for (size_t refuse_at : {size_t{0}, size_t{9}, size_t{20}}) {
    SetUp();
    RefusingSink refusing;
    refusing.refuse_at = refuse_at;
    EXPECT_FALSE(frontend_run_bytes(s.data().data(), s.size(), &refusing));
    ASSERT_EQ(refusing.packets.size(), refuse_at);
    // The refused packet is the first the sink sees after the ones it took.
    const StreamPacket* refused = nullptr;
    size_t seen = 0;
    for (const StreamPacket& p : every)
      if (!(refusing.kinds >> p.event.kind & 1) && seen++ == refuse_at) {
        refused = &p;
        break;
      }
    ASSERT_NE(refused, nullptr);
    uint64_t counts[32] = {};
    for (const StreamPacket& p : every)
      if (p.sequence < refused->sequence && (refusing.kinds >> p.event.kind & 1)) ++counts[p.event.kind];
    for (uint32_t kind = 0; kind < 32; ++kind)
      EXPECT_EQ(refusing.counts[kind], counts[kind]) << "refused at " << refuse_at << ", kind " << kind;
    frontend_drop_pending();
  }
}

TEST_F(FrontendTest, StreamingSplitsLargeBatchesWithRisingSequenceNumbers) {
  GxStreamBuilder s;
  for (int k = 0; k < 6000; ++k) s.bp(0x28, uint32_t(k));  // two events each: bytes and register
  ASSERT_TRUE(run(s));
  EXPECT_EQ(sink_.packets.size(), 12000u);
  for (size_t k = 1; k < sink_.packets.size(); ++k)
    ASSERT_EQ(sink_.packets[k].sequence, sink_.packets[k - 1].sequence + 1);
}

TEST_F(FrontendTest, AFullQueueFailsTheWalkWhenNothingFlushesIt) {
  frontend_set_streaming(0);
  GxStreamBuilder s;
  for (int k = 0; k < 4100; ++k) s.bp(0x28, uint32_t(k));
  EXPECT_FALSE(frontend_run_bytes(s.data().data(), s.size(), nullptr));
  EXPECT_STREQ(frontend_context().error.message, "stream event queue full");
  uint32_t count = 0;
  frontend_events(&count);
  EXPECT_EQ(count, FRONTEND_MAX_EVENTS);
}

TEST_F(FrontendTest, RunBytesNeedsBytesAndEveryCommandWhole) {
  EXPECT_FALSE(frontend_run_bytes(nullptr, 0, &sink_));
  GxStreamBuilder s;
  s.bytes({0x61, 0x28, 0x00});
  EXPECT_FALSE(run(s));
}

TEST_F(FrontendTest, ByValueSinksGetTheStateWordsAndTheRawXfBlock) {
  sink_.by_reference = false;
  GxStreamBuilder s;
  byte_positions(s).xf(0x000, std::vector<uint32_t>(12, 0x3F800000)).xf(0x101A, {1, 2, 3, 4, 5, 6});
  s.draw(0x90, 3, std::vector<uint8_t>(9, 0));
  ASSERT_TRUE(run(s));
  const StreamPacket* draw = nullptr;
  for (const StreamPacket& p : sink_.packets)
    if (p.type == PACKET_DRAW) draw = &p;
  ASSERT_NE(draw, nullptr);
  EXPECT_EQ(draw->draw.state, nullptr);
  EXPECT_EQ(draw->state_words.flags, uint32_t{DRAW_VIEWPORT_CAPTURED});
  EXPECT_EQ(draw->state_words.viewport[5], 6u);
  EXPECT_EQ(draw->state_words.complete_matrix_mask, 1u);
  EXPECT_EQ(draw->xf.position[0][11], 0x3F800000u);
  EXPECT_EQ(draw->draw.payload_bytes, 9u);
}

// What a sink sees of each draw's XF record, checked as it comes: the
// uniform block and hash against ones made afresh from its raw block.
struct XfRecordSink : gxruntime::vantor_recomp::VantorRenderSink {
  std::vector<XfRawBlock> raws;
  int stale_uniforms = 0, stale_hashes = 0;
  bool consume(const StreamPacket& packet) override {
    if (packet.type != PACKET_DRAW || packet.draw.state == nullptr || !packet.draw.state->xf) return true;
    const gxruntime::vantor_recomp::DrawXf& xf = *packet.draw.state->xf;
    raws.push_back(xf.raw);
    // A draw that carries its own matrix sees that one, not the record's.
    const DrawState& state = *packet.draw.state;
    drawxf_apply_matrix(state.position_matrix, state.matrix, raws.back());
    gxruntime::vantor_recomp::XfUniform fresh;
    drawxf_fill_uniform_block(xf.raw, fresh);
    if (std::memcmp(&fresh, &xf.uniform, sizeof fresh) != 0) ++stale_uniforms;
    if (xf.hash != gx_hash64(&xf.uniform, sizeof xf.uniform, GX_HASH_SEED)) ++stale_hashes;
    return true;
  }
  bool wants_state_reference() override { return true; }
};

TEST_F(FrontendTest, ReusedXfRecordsHoldTheStateOfTheirDraw) {
  // Each draw changes one region in turn, over enough draws that the records
  // of dispatched draws are filled again for later ones.
  XfRecordSink sink;
  GxStreamBuilder s;
  byte_positions(s);
  constexpr uint32_t kDraws = 4 * FRONTEND_FLUSH_XF_RECORDS;
  for (uint32_t d = 1; d <= kDraws; ++d) {
    switch (d % 4) {
      case 0:
        s.xf(0x000, std::vector<uint32_t>(12, d));  // position matrix 0
        break;
      case 1:
        s.xf(0x603, {d});  // light 0's colour
        break;
      case 2:
        s.xf(0x500, {d});  // post-transform row 0
        break;
      default:
        s.xf(0x078, std::vector<uint32_t>(12, d));  // texture matrix 0
    }
    s.draw(0x90, 3, std::vector<uint8_t>(9, 0));
  }
  ASSERT_TRUE(frontend_run_bytes(s.data().data(), s.size(), &sink));
  ASSERT_EQ(sink.raws.size(), kDraws);
  EXPECT_EQ(sink.stale_uniforms, 0);
  EXPECT_EQ(sink.stale_hashes, 0);
  // The last value each region had at each draw.
  uint32_t position = 0, light = 0, post = 0, texture = 0;
  for (uint32_t d = 1; d <= kDraws; ++d) {
    (d % 4 == 0 ? position : d % 4 == 1 ? light : d % 4 == 2 ? post : texture) = d;
    const XfRawBlock& raw = sink.raws[d - 1];
    ASSERT_EQ(raw.position[0][11], position) << "draw " << d;
    ASSERT_EQ(raw.light[0][3], light) << "draw " << d;
    ASSERT_EQ(raw.post[0][0], post) << "draw " << d;
    ASSERT_EQ(raw.texture[0][11], texture) << "draw " << d;
  }
  // After a reset, a draw without XF writes has an all-zero record, though
  // the record it is given held other state before.
  SetUp();
  sink.raws.clear();
  GxStreamBuilder fresh;
  byte_positions(fresh).draw(0x90, 3, std::vector<uint8_t>(9, 0));
  ASSERT_TRUE(frontend_run_bytes(fresh.data().data(), fresh.size(), &sink));
  ASSERT_EQ(sink.raws.size(), 1u);
  const XfRawBlock zero{};
  EXPECT_EQ(std::memcmp(&sink.raws[0], &zero, sizeof zero), 0);
  EXPECT_EQ(sink.stale_uniforms, 0);
}

TEST_F(FrontendTest, ReusedXfRecordsTakeEachPositionMatrixAsItWasLoaded) {
  // Each draw loads one of three matrices, whole or in part (a part leaves
  // the matrix zero in the record), so that a record filled again holds some
  // matrices of its earlier draw and takes others anew.
  XfRecordSink sink;
  GxStreamBuilder s;
  byte_positions(s);
  constexpr uint32_t kDraws = 3 * FRONTEND_FLUSH_XF_RECORDS;
  for (uint32_t d = 1; d <= kDraws; ++d) {
    const uint16_t matrix = static_cast<uint16_t>(d % 3);
    s.xf(static_cast<uint16_t>(12 * matrix), std::vector<uint32_t>(d % 5 == 0 ? 6 : 12, d));
    s.draw(0x90, 3, std::vector<uint8_t>(9, 0));
  }
  ASSERT_TRUE(frontend_run_bytes(s.data().data(), s.size(), &sink));
  ASSERT_EQ(sink.raws.size(), kDraws);
  EXPECT_EQ(sink.stale_uniforms, 0);
  EXPECT_EQ(sink.stale_hashes, 0);
  // Words 0 and 11 of each matrix as loaded; a matrix never loaded whole
  // is zero in the record.
  uint32_t first[3] = {}, whole[3] = {};
  for (uint32_t d = 1; d <= kDraws; ++d) {
    first[d % 3] = d;
    if (d % 5 != 0) whole[d % 3] = d;
    for (int m = 0; m < 3; ++m) {
      ASSERT_EQ(sink.raws[d - 1].position[m][0], whole[m] != 0 ? first[m] : 0u) << "draw " << d;
      ASSERT_EQ(sink.raws[d - 1].position[m][11], whole[m]) << "draw " << d;
    }
  }
}

TEST_F(FrontendTest, ReusedXfRecordsTakeEachNormalMatrixAsItWasLoaded) {
  // Each draw loads one of three normal matrices, whole or one word of it,
  // so that a record filled again keeps the matrices its earlier draw had
  // where they did not change since and takes the others anew.
  XfRecordSink sink;
  GxStreamBuilder s;
  byte_positions(s);
  constexpr uint32_t kDraws = 3 * FRONTEND_FLUSH_XF_RECORDS;
  for (uint32_t d = 1; d <= kDraws; ++d) {
    const uint16_t matrix = static_cast<uint16_t>(d % 3);
    if (d % 5 == 0)
      s.xf(static_cast<uint16_t>(0x400 + 9 * matrix + 4), {d});
    else
      s.xf(static_cast<uint16_t>(0x400 + 9 * matrix), std::vector<uint32_t>(9, d));
    s.draw(0x90, 3, std::vector<uint8_t>(9, 0));
  }
  ASSERT_TRUE(frontend_run_bytes(s.data().data(), s.size(), &sink));
  ASSERT_EQ(sink.raws.size(), kDraws);
  uint32_t middle[3] = {}, whole[3] = {};
  for (uint32_t d = 1; d <= kDraws; ++d) {
    middle[d % 3] = d;
    if (d % 5 != 0) whole[d % 3] = d;
    for (int m = 0; m < 3; ++m) {
      ASSERT_EQ(sink.raws[d - 1].normal[m][4], middle[m]) << "draw " << d;
      ASSERT_EQ(sink.raws[d - 1].normal[m][8], whole[m]) << "draw " << d;
      ASSERT_EQ(sink.raws[d - 1].normal_mask[m], whole[m] != 0    ? 0x1FF
                                                 : middle[m] != 0 ? 0x10
                                                                  : 0)
          << "draw " << d;
    }
  }
}

TEST(GxHash, ReplacedChunksHashAsTheWholeBlock) {
  uint8_t block[3 * 32 + 5];
  for (size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<uint8_t>(i * 7 + 1);
  GxHashLanes lanes{};
  gx_hash64_add_chunks(block, 0, 3, GX_HASH_SEED, lanes);
  EXPECT_EQ(gx_hash64_finish(lanes, block + 96, sizeof block, GX_HASH_SEED),
            gx_hash64(block, sizeof block, GX_HASH_SEED));
  uint8_t before[32];
  std::memcpy(before, block + 32, 32);
  block[40] ^= 0x10;
  gx_hash64_replace_chunk(before, block + 32, 1, GX_HASH_SEED, lanes);
  EXPECT_EQ(gx_hash64_finish(lanes, block + 96, sizeof block, GX_HASH_SEED),
            gx_hash64(block, sizeof block, GX_HASH_SEED));
  // The same bytes in another chunk hash otherwise.
  uint8_t moved[64] = {};
  std::memcpy(moved, before, 32);
  uint8_t swapped[64] = {};
  std::memcpy(swapped + 32, before, 32);
  EXPECT_NE(gx_hash64(moved, 64, GX_HASH_SEED), gx_hash64(swapped, 64, GX_HASH_SEED));
}

// A sink that keeps each draw's vertex bytes as it consumes them.
struct PayloadSink : gxruntime::vantor_recomp::VantorRenderSink {
  std::vector<std::vector<uint8_t>> payloads;
  bool consume(const StreamPacket& packet) override {
    if (packet.type == PACKET_DRAW)
      payloads.emplace_back(packet.draw.payload, packet.draw.payload + packet.draw.payload_bytes);
    return true;
  }
  bool wants_state_reference() override { return true; }
};

TEST_F(FrontendTest, BytesWalkedInPlaceKeepOnlyTheIncompleteCommand) {
  // Two draws in three pieces of a buffer that is overwritten after each
  // call, as the decode thread's buffers are: each piece leaves pending only
  // the command it cut, and the draws keep their vertex bytes.
  GxStreamBuilder s;
  byte_positions(s).draw(0x90, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}).draw(0x90, 3, {9, 8, 7, 6, 5, 4, 3, 2, 1});
  const std::vector<uint8_t>& bytes = s.data();
  const size_t first_draw = 12, second_draw = first_draw + 12;
  struct Case {
    size_t cut1, cut2;
    size_t pending1, pending2;
  };
  const Case cases[] = {
      {first_draw + 4, second_draw + 2, 4, 2},  // each piece ends inside a draw
      {first_draw, second_draw, 0, 0},          // each at a command's end
      {3, bytes.size() - 1, 3,
       bytes.size() - 1 - second_draw},  // inside the first CP load, then the last draw
  };
  for (const Case& c : cases) {
    SetUp();
    PayloadSink sink;
    std::vector<uint8_t> piece;
    const size_t cuts[] = {0, c.cut1, c.cut2, bytes.size()};
    const size_t pending[] = {c.pending1, c.pending2, 0};
    for (int k = 0; k < 3; ++k) {
      piece.assign(bytes.begin() + static_cast<ptrdiff_t>(cuts[k]),
                   bytes.begin() + static_cast<ptrdiff_t>(cuts[k + 1]));
      ASSERT_TRUE(frontend_parse_bytes(piece.data(), piece.size(), &sink)) << c.cut1 << " piece " << k;
      std::fill(piece.begin(), piece.end(), 0xEE);
      EXPECT_EQ(frontend_pending_bytes(), pending[k]) << c.cut1 << " piece " << k;
    }
    ASSERT_EQ(sink.payloads.size(), 2u) << c.cut1;
    EXPECT_EQ(sink.payloads[0], (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(sink.payloads[1], (std::vector<uint8_t>{9, 8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(frontend_context().stream_position, bytes.size());
  }
  // A failed walk leaves its bytes pending for the caller to drop.
  SetUp();
  const uint8_t unknown[] = {0x00, 0xFF, 0x00};
  EXPECT_FALSE(frontend_parse_bytes(unknown, sizeof unknown, &sink_));
  EXPECT_EQ(frontend_pending_bytes(), sizeof unknown);
  frontend_drop_pending();
  EXPECT_FALSE(frontend_parse_bytes(nullptr, 4, &sink_));
  EXPECT_EQ(frontend_pending_bytes(), 0u);
}

TEST_F(FrontendTest, APieceAfterACutCommandCompletesItAndWalksTheRestInPlace) {
  // A draw longer than the first run of bytes taken to complete it, cut
  // three bytes in, then, past the runs that complete it, a small draw in
  // the same piece: that one's vertex bytes are read in the piece itself.
  struct PointerSink : PayloadSink {
    std::vector<const uint8_t*> at;
    bool consume(const StreamPacket& packet) override {
      if (packet.type == PACKET_DRAW) at.push_back(packet.draw.payload);
      return PayloadSink::consume(packet);
    }
  };
  std::vector<uint8_t> long_draw(3 * 900);
  for (size_t k = 0; k < long_draw.size(); ++k) long_draw[k] = static_cast<uint8_t>(k);
  GxStreamBuilder s;
  byte_positions(s);
  const size_t cut = s.size() + 3;
  s.draw(0x90, 900, long_draw);
  for (int k = 0; k < 4096; ++k) s.nop();
  s.draw(0x90, 3, {9, 8, 7, 6, 5, 4, 3, 2, 1});
  const std::vector<uint8_t>& bytes = s.data();
  PointerSink sink;
  ASSERT_TRUE(frontend_parse_bytes(bytes.data(), cut, &sink));
  EXPECT_EQ(frontend_pending_bytes(), 3u);
  const std::vector<uint8_t> piece(bytes.begin() + static_cast<ptrdiff_t>(cut), bytes.end());
  ASSERT_TRUE(frontend_parse_bytes(piece.data(), piece.size(), &sink));
  EXPECT_EQ(frontend_pending_bytes(), 0u);
  ASSERT_EQ(sink.payloads.size(), 2u);
  EXPECT_EQ(sink.payloads[0], long_draw);
  EXPECT_EQ(sink.payloads[1], (std::vector<uint8_t>{9, 8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(sink.at[1], piece.data() + piece.size() - 9);
  EXPECT_EQ(frontend_context().stream_position, bytes.size());
}

TEST_F(FrontendTest, ADrawAFailedWalkLeftQueuedKeepsItsBytesPastTheWalkedBuffer) {
  PayloadSink sink;
  GxStreamBuilder s;
  byte_positions(s).draw(0x90, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}).bytes({0xFF});
  std::vector<uint8_t> buffer = s.data();
  EXPECT_FALSE(frontend_run_bytes(buffer.data(), buffer.size(), &sink));
  EXPECT_TRUE(sink.payloads.empty());
  std::fill(buffer.begin(), buffer.end(), 0xEE);
  buffer.clear();
  buffer.shrink_to_fit();
  // The next walk dispatches what the failed one queued.
  GxStreamBuilder next;
  next.bytes({0x00});
  ASSERT_TRUE(frontend_run_bytes(next.data().data(), next.size(), &sink));
  ASSERT_EQ(sink.payloads.size(), 1u);
  EXPECT_EQ(sink.payloads[0], (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

}  // namespace

namespace {

// The seeds of the front end's fuzz target run through its entry.
TEST(FrontendFuzzEntry, SeedsRunThrough) {
  const char* source = std::getenv("KV_TEST_SOURCE_DIR");  // tests/gx_runtime
  ASSERT_NE(source, nullptr);
  const std::filesystem::path corpus =
      std::filesystem::path(source) / ".." / ".." / "fuzz" / "corpus" / "gx_frontend";
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(gx_frontend_fuzz_one(bytes.data(), bytes.size()), 0);
    ++seeds;
  }
  EXPECT_GE(seeds, 3);
  frontend_reset();
}

}  // namespace
