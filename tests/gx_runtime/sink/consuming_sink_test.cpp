// The consuming render sink: packet checks, joined draws and their runs,
// spans, and the index lists of each primitive.
#include "gx_runtime/sink/consuming_sink.h"

#include <gtest/gtest.h>

#include <memory>

using gxruntime::vantor_recomp::ConsumingVantorRenderSink;

namespace {

// Each packet only points at its bytes and state, so the fixture owns both until the test ends.
// Every draw reads the one state_, which a test changes between draws.
class ConsumingSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sink_.join_limit = 2048;
    state_.xf = std::make_shared<gxruntime::vantor_recomp::DrawXf>();
  }

  // The bytes are filled with the vertex count, which marks the draw they came from. Permission to
  // join is left alone, so a draw consumed directly opens a record of its own.
  StreamPacket draw(uint32_t primitive, uint32_t count, uint32_t vertex_size = 4) {
    payloads_.push_back(std::make_unique<std::vector<uint8_t>>(size_t{count} * vertex_size, uint8_t(count)));
    StreamPacket p{};
    p.type = PACKET_DRAW;
    p.sequence = ++sequence_;
    p.draw = PacketDraw{primitive,
                        0,
                        count,
                        vertex_size,
                        payloads_.back()->data(),
                        static_cast<uint32_t>(payloads_.back()->size()),
                        &state_};
    return p;
  }
  // The permission lasts for one draw, so it is set again each time. The result says that the
  // packet was accepted, not that it joined: a line draw or one over the limit also returns true.
  bool joined_draw(uint32_t primitive, uint32_t count) {
    sink_.join_allowed = 1;
    return sink_.consume(draw(primitive, count));
  }

  ConsumingVantorRenderSink sink_;
  DrawState state_{};
  int32_t sequence_ = 0;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> payloads_;
};

TEST_F(ConsumingSinkTest, SequenceNumbersMustRise) {
  StreamPacket p{};
  p.type = PACKET_STATE;
  for (int32_t s : {5, 6}) {
    p.sequence = s;
    EXPECT_TRUE(sink_.consume(p));
  }
  p.sequence = 6;
  EXPECT_FALSE(sink_.consume(p));
  EXPECT_STREQ(sink_.failure(), "non-monotonic packet sequence");

  sink_.reset();
  p.sequence = 5;
  EXPECT_TRUE(sink_.consume(p));
  // As a signed number this is -2147483644, below 5. Compared unsigned it would be above, and so
  // it would by a wrapped difference, as 0x80000004 - 5 is 0x7FFFFFFF.
  p.sequence = static_cast<int32_t>(0x80000004u);
  EXPECT_FALSE(sink_.consume(p));
  // The first failure is kept.
  p.type = 99;
  p.sequence = 0x7FFFFFFF;
  EXPECT_FALSE(sink_.consume(p));
  EXPECT_STREQ(sink_.failure(), "non-monotonic packet sequence");
}

TEST_F(ConsumingSinkTest, EmptyPacketsAreRejectedButAnXfbCopyMayHaveNoBytes) {
  struct Case {
    uint32_t type, kind, format;
    const char* failure;
  };
  // None of these packets carries bytes. For a copy destination the format decides: 6 is refused,
  // while 15, the XFB copy, passes.
  const Case cases[] = {
      {PACKET_STREAM, 0, 0, "empty stream packet"},
      {PACKET_RESOURCE, RESOURCE_INDEXED_SPAN, 0, "empty indexed-array span packet"},
      {PACKET_RESOURCE, RESOURCE_TEXTURE, 0, "empty texture packet"},
      {PACKET_RESOURCE, RESOURCE_TLUT, 0, "empty tlut packet"},
      {PACKET_RESOURCE, RESOURCE_COPY_DESTINATION, 6, "empty copy-destination packet"},
      {PACKET_RESOURCE, RESOURCE_COPY_DESTINATION, 15, nullptr},
      {PACKET_DRAW, 0, 0, "empty draw packet"},
      {PACKET_UNMAPPED, 0, 0, "unmapped trace event packet"},
  };
  for (const Case& c : cases) {
    // Without the reset the first case's failure would be kept and hide the later ones; it also
    // lets each packet leave its sequence number at 0.
    sink_.reset();
    StreamPacket p{};
    p.type = c.type;
    p.resource.kind = c.kind;
    p.resource.format = c.format;
    EXPECT_EQ(sink_.consume(p), c.failure == nullptr);
    if (c.failure != nullptr) {
      EXPECT_STREQ(sink_.failure(), c.failure);
    }
  }
}

TEST_F(ConsumingSinkTest, TrianglesJoinIntoOneRun) {
  ASSERT_TRUE(sink_.consume(draw(0x90, 3)));
  ASSERT_TRUE(joined_draw(0x90, 6));
  ASSERT_TRUE(joined_draw(0x90, 3));
  sink_.flush();
  ASSERT_EQ(sink_.records().size(), 1u);
  const DrawRecord& record = sink_.records()[0];
  EXPECT_EQ(record.vertex_count, 12u);
  EXPECT_EQ(record.payload.size(), 48u);
  // A draw with the primitive of the last run lengthens that run, so 3 + 6 + 3 vertices end as one
  // run of 12, with 12 x 4 = 48 bytes.
  ASSERT_EQ(record.sub_draws.size(), 1u);
  EXPECT_EQ(record.sub_draws[0].primitive, 0x90u);
  EXPECT_EQ(record.sub_draws[0].count, 12u);
  EXPECT_EQ(sink_.draws_joined(), 2u);
}

// A record points at a draw's bytes only when all of them lie in the lent
// bytes; a join copies the lent bytes before it appends.
TEST_F(ConsumingSinkTest, OnlyADrawWhollyInTheLentBytesPointsAtThem) {
  const std::vector<uint8_t> stream(64, 0x5A);
  struct Case {
    const char* name;
    size_t at, bytes;  // the draw's payload in `stream`
    size_t lent_from, lent_to;
    bool lent;
  };
  // Both ends of the lent range count as inside: 0 to 64 fits in 0 to 64. Past the end, 52 + 12 =
  // 64 exceeds 60; before the start, 4 lies below 8. A draw that only overlaps the range is copied
  // whole.
  const Case cases[] = {
      {"inside", 8, 12, 0, 64, true},         {"at both ends", 0, 64, 0, 64, true},
      {"past the end", 52, 12, 0, 60, false}, {"before the start", 4, 12, 8, 64, false},
      {"nothing lent", 8, 12, 0, 0, false},
  };
  for (const Case& c : cases) {
    sink_.reset();
    sink_.lent_begin = c.lent_to != 0 ? stream.data() + c.lent_from : nullptr;
    sink_.lent_end = c.lent_to != 0 ? stream.data() + c.lent_to : nullptr;
    StreamPacket p = draw(0x90, uint32_t(c.bytes / 4));
    p.draw.payload = stream.data() + c.at;
    ASSERT_TRUE(sink_.consume(p)) << c.name;
    sink_.flush();
    const DrawRecord& record = sink_.records().back();
    // The bytes are in one of two places: lent_payload is set and payload is empty, or the
    // reverse. vertex_bytes() gives them in both cases.
    EXPECT_EQ(record.lent_payload != nullptr, c.lent) << c.name;
    EXPECT_EQ(record.payload.empty(), c.lent) << c.name;
    ASSERT_EQ(record.vertex_bytes().size(), c.bytes) << c.name;
    EXPECT_EQ(record.vertex_bytes().data() == stream.data() + c.at, c.lent) << c.name;
    EXPECT_EQ(record.vertex_bytes()[0], 0x5A) << c.name;
  }

  // Alone, the first draw would be pointed at. The join needs one contiguous block, so its 3 x 4 =
  // 12 bytes are copied and the other draw's follow from offset 12.
  sink_.reset();
  sink_.lent_begin = stream.data();
  sink_.lent_end = stream.data() + stream.size();
  StreamPacket first = draw(0x90, 3);
  first.draw.payload = stream.data();
  ASSERT_TRUE(sink_.consume(first));
  ASSERT_TRUE(joined_draw(0x90, 3));  // bytes of the sink's own
  sink_.flush();
  const DrawRecord& joined = sink_.records().back();
  EXPECT_EQ(joined.lent_payload, nullptr);
  ASSERT_EQ(joined.vertex_bytes().size(), 24u);
  EXPECT_EQ(joined.vertex_bytes()[0], 0x5A);  // the first draw's, copied
  EXPECT_EQ(joined.vertex_bytes()[12], 3);    // the joined draw's
  // The stream ends with this test body but the sink lives on in the fixture, so it must not keep
  // the pointers.
  sink_.lent_begin = sink_.lent_end = nullptr;
}

TEST_F(ConsumingSinkTest, MixedRunsLinesAndTheJoinLimit) {
  ASSERT_TRUE(sink_.consume(draw(0x90, 6)));
  ASSERT_TRUE(joined_draw(0x98, 4));
  ASSERT_EQ(sink_.records().size(), 1u);
  const DrawRecord& record = sink_.records()[0];
  ASSERT_EQ(record.sub_draws.size(), 2u);
  EXPECT_EQ(record.sub_draws[1].primitive, 0x98u);
  EXPECT_EQ(record.sub_draws[1].count, 4u);

  ASSERT_TRUE(joined_draw(0xA8, 2));  // lines never join
  EXPECT_EQ(sink_.records().size(), 2u);

  sink_.join_limit = 10;
  ASSERT_TRUE(sink_.consume(draw(0x90, 6)));
  ASSERT_TRUE(joined_draw(0x90, 6));  // 12 > 10
  EXPECT_EQ(sink_.records().size(), 4u);

  ASSERT_TRUE(sink_.consume(draw(0x90, 3)));
  // 3 + 3 = 6 is within the limit of 10, so the lack of permission alone keeps the two apart.
  ASSERT_TRUE(sink_.consume(draw(0x90, 3)));  // no permission from the owner
  EXPECT_EQ(sink_.records().size(), 6u);
}

TEST_F(ConsumingSinkTest, DrawsOfOneXfRecordJoinOnlyUnderTheSameCarriedMatrix) {
  state_.matrix.carried = 1;
  state_.matrix.position[0][3] = 1;
  ASSERT_TRUE(sink_.consume(draw(0x90, 3)));
  ASSERT_TRUE(joined_draw(0x90, 3));
  // Permission, primitive and XF pointer are the same as for the draw before, so the matrix alone
  // must split the records.
  state_.matrix.position[0][3] = 2;  // another translation, the same XF record
  ASSERT_TRUE(joined_draw(0x90, 3));
  sink_.flush();
  ASSERT_EQ(sink_.records().size(), 2u);
  EXPECT_EQ(sink_.records()[0].vertex_count, 6u);
  EXPECT_EQ(sink_.records()[1].state.matrix.position[0][3], 2u);
}

// With a keeper, a record names its XF record through an alias that counts
// no reference; the keeper holds the newest record's, and joins still see
// one record as one.
TEST_F(ConsumingSinkTest, AKeeperCountsTheXfRecordsInsteadOfTheRecords) {
  SharedDrawXf keeper;
  sink_.xf_keeper = &keeper;
  // This reference keeps the old XF record alive after state_ moves on, since the aliases in the
  // records do not, and lets the test read its count.
  const SharedDrawXf first = state_.xf;
  ASSERT_TRUE(sink_.consume(draw(0x90, 3)));
  ASSERT_TRUE(joined_draw(0x90, 3));
  ASSERT_TRUE(sink_.consume(draw(0x90, 3)));  // no join: a record of its own
  const long counted_by_keeper = first.use_count();
  state_.xf = std::make_shared<gxruntime::vantor_recomp::DrawXf>();
  ASSERT_TRUE(sink_.consume(draw(0x90, 3)));
  sink_.flush();
  ASSERT_EQ(sink_.records().size(), 3u);
  EXPECT_EQ(sink_.records()[0].vertex_count, 6u);
  const gxruntime::vantor_recomp::DrawXf* named[] = {first.get(), first.get(), state_.xf.get()};
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(sink_.records()[k].draw_xf.get(), named[k]) << k;
    // A count of 0 with a pointer that is not null means that the alias owns nothing. A record's
    // draw_xf is thus valid only while another owner, such as the keeper, holds the XF record.
    EXPECT_EQ(sink_.records()[k].draw_xf.use_count(), 0) << k;
  }
  EXPECT_EQ(counted_by_keeper, 3);  // this test, the draw state and the keeper
  EXPECT_EQ(first.use_count(), 1);  // the keeper moved on to the newer record
  EXPECT_EQ(keeper.get(), state_.xf.get());
}

TEST_F(ConsumingSinkTest, AShorterSpanForAnArrayAlreadyInTheRecordChangesNothing) {
  StreamPacket base{};
  base.type = PACKET_STATE;
  base.state = PacketState{STATE_ARRAY_BASE, 0, 0x1000, 0, 0};
  base.sequence = ++sequence_;
  ASSERT_TRUE(sink_.consume(base));
  ASSERT_TRUE(sink_.consume(draw(0x90, 3)));
  // The longer span comes first, so the 48 bytes that follow must neither shrink the stored span
  // nor add a second one for the same array.
  for (uint32_t bytes : {96u, 48u}) {
    StreamPacket span{};
    span.type = PACKET_RESOURCE;
    span.sequence = ++sequence_;
    span.resource.kind = RESOURCE_INDEXED_SPAN;
    span.resource.bytes = bytes;
    span.resource.vertex_count = 3;
    ASSERT_TRUE(sink_.consume(span));
  }
  const DrawRecord& record = sink_.records()[0];
  ASSERT_EQ(record.span_count, 1u);
  EXPECT_EQ(record.spans[0].span, 96u);
  EXPECT_EQ(record.spans[0].base, 0x1000u);
}

// The raw XF block out of line still behaves as a value of the record: all
// zero until written, copied with the record, its storage kept for the next
// block written into it.
TEST(DrawRecordXf, TheRawBlockActsAsAValueOfTheRecord) {
  DrawRecord a{};
  const XfRawBlock& unwritten = a.xf;
  EXPECT_EQ(unwritten.position[0][0], 0u);
  a.xf->position[0][0] = 7;
  DrawRecord b = a;
  b.xf->position[0][0] = 8;
  EXPECT_EQ(a.xf->position[0][0], 7u);
  // The address is taken after b's first write, so that there is storage to compare. Assigning a
  // block then replaces the whole content in place: post_mask[3] becomes 1 and the earlier 8 goes
  // back to 0.
  const XfRawBlock* storage = &*b.xf;
  XfRawBlock other{};
  other.post_mask[3] = 1;
  b.xf = other;
  EXPECT_EQ(&*b.xf, storage);
  EXPECT_EQ(b.xf->post_mask[3], 1u);
  EXPECT_EQ(b.xf->position[0][0], 0u);
  const DrawRecord unwritten_record{};
  b = unwritten_record;  // an unwritten block copies as zero over a written one
  EXPECT_EQ(b.xf->post_mask[3], 0u);
}

TEST(PrimitiveIndices, EachPrimitive) {
  struct Case {
    uint32_t primitive;
    uint16_t count;
    std::vector<uint16_t> indices;
  };
  // In a strip every second triangle swaps its first two vertices to keep the winding: 0 1 2, then
  // 2 1 3, then 2 3 4. Six vertices under 0x80 give one quad as two triangles, and the two left
  // over are dropped. A fan turns about vertex 0, but 2 vertices pass through as they are.
  const Case cases[] = {
      {0x98, 5, {0, 1, 2, 2, 1, 3, 2, 3, 4}}, {0x80, 6, {0, 1, 2, 2, 3, 0}}, {0xA0, 2, {0, 1}},
      {0xA0, 4, {0, 1, 2, 0, 2, 3}},          {0x90, 4, {0, 1, 2, 3}},       {0xA8, 4, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> out;
    EXPECT_EQ(gx_primitive_indices(c.primitive, 0, c.count, &out), c.indices.size()) << c.primitive;
    EXPECT_EQ(out, c.indices) << c.primitive;
  }
}

// The checks run in a fixed order and report the first reason, so each step removes just one to
// reach the next.
TEST(DrawRecordValidation, ReasonsInOrder) {
  DrawRecord record{};
  EXPECT_STREQ(draw_record_validate(record).reason, "empty draw");
  record.vertex_count = 2;
  record.vertex_size = 1;
  record.payload = {0};
  EXPECT_STREQ(draw_record_validate(record).reason, "payload smaller than vertex_count*vertex_size");
  record.payload = {0, 3};
  record.span_count = 1;
  record.spans[0] = ArraySpan{0, 0, 4, 16, 1, 0, nullptr, 0, 0, 1, 4};
  EXPECT_STREQ(draw_record_validate(record).reason, "array input unresolved");
  static const uint8_t array[16] = {};
  record.spans[0].resolved = 1;
  record.spans[0].host = array;
  record.spans[0].available = 12;  // index 3 x stride 4 + 4 = 16 > 12
  EXPECT_STREQ(draw_record_validate(record).reason, "element fetch out of resolved span");
  record.spans[0].available = 16;
  const DrawRecordValidation ok = draw_record_validate(record);
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.fetches, 2u);
}

}  // namespace
