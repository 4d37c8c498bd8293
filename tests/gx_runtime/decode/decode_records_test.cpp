// The decoder's walk of one FIFO buffer: short and overlong records, array
// set-ups and their mirror, records while quitting.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/gx_runtime/ring/gx_pipeline_fixture.h"

namespace {

// Each test packs records into a byte vector, hands it to `fifo_decode_records` and then compares
// the slot types left in the ring with the expected list. The ring, the decoder, the front end and
// the quit flag are shared state outside the class, so `SetUp` puts them back to a known start
// before each test. Effects that make no slot, such as the array mirror, the byte counter and the
// failure count, are read from the front end and decoder afterwards.
class DecodeRecordsTest : public GxPipelineTest {
 protected:
  void SetUp() override {
    gx_quit_requested.store(false);
    ram_.assign(1 << 20, 0);
    resolver_ = GuestResolver{};
    // The resolver keeps a bare pointer into `ram_`, so the vector gets its full 1 MiB first and
    // must not be resized afterwards.
    resolver_.ram_override = ram_.data();
    resolver_.ram_override_size = static_cast<uint32_t>(ram_.size());
    frontend_reset();
    frontend_attach_resolver(&resolver_);
    frontend_set_streaming(1);
    gxcore_sink().reset();
    decoder_reset();
    decoder_configure({true, true});
    ring_setup(64);
    ring_attach_sink(true);
  }

  // `length` counts the payload alone, not the header. A null payload is fine with length 0, since
  // nothing is then copied.
  static void put_record(std::vector<uint8_t>& buffer, uint8_t type, const void* payload, uint32_t length) {
    const FifoRecordHeader header{type, {0, 0, 0}, length};
    const auto* h = reinterpret_cast<const uint8_t*>(&header);
    buffer.insert(buffer.end(), h, h + sizeof header);
    const auto* p = static_cast<const uint8_t*>(payload);
    buffer.insert(buffer.end(), p, p + length);
  }

  // The type is copied out before `ring_release` gives the slot back. Emptying the ring here also
  // lets a test call it again and see new slots only.
  std::vector<RingSlotType> drain() {
    std::vector<RingSlotType> types;
    while (ring_published() != ring_consumed()) {
      types.push_back(ring_pop()->type);
      ring_release();
    }
    return types;
  }
};

TEST_F(DecodeRecordsTest, ShortBuffersAndOverlongRecords) {
  // Seven bytes are one short of a record header, so the walk ends without making a slot.
  fifo_decode_records(std::vector<uint8_t>(7, 0));
  EXPECT_TRUE(drain().empty());

  std::vector<uint8_t> buffer;
  const uint32_t address = 0x1234;
  put_record(buffer, FIFO_VI_NEXT_FRAMEBUFFER, &address, 4);
  put_record(buffer, FIFO_VI_FLUSH, nullptr, 0);
  // The first record takes its header and 4 payload bytes; the second 4 skips the type and its
  // three padding bytes to reach the flush's length.
  buffer[sizeof(FifoRecordHeader) + 4 + 4] = 200;  // the flush claims 200 payload bytes
  put_record(buffer, FIFO_VI_FLUSH, nullptr, 0);
  fifo_decode_records(buffer);
  // The overlong flush still makes its slot, but it ends the walk: the flush packed after it would
  // have given a second SLOT_VI_FLUSH.
  EXPECT_EQ(drain(), (std::vector<RingSlotType>{SLOT_VI_NEXT_FRAMEBUFFER, SLOT_VI_FLUSH}));
}

TEST_F(DecodeRecordsTest, ArraySetUpsMakeSlotsAndMirrorOnlyWithAGuestAddress) {
  FifoSetArray array{reinterpret_cast<uint64_t>(ram_.data()), 9, 0, 64, 12, {}};
  std::vector<uint8_t> buffer;
  put_record(buffer, FIFO_SET_ARRAY, &array, sizeof array);  // no guest address: slot, no mirror
  array.host = 0;
  put_record(buffer, FIFO_SET_ARRAY, &array, sizeof array);  // no host pointer: nothing
  array.host = reinterpret_cast<uint64_t>(ram_.data());
  array.address = 0x80002000;
  array.attribute = 25;  // normal-binormal-tangent: CP array 1
  put_record(buffer, FIFO_SET_ARRAY, &array, sizeof array);
  fifo_decode_records(buffer);
  EXPECT_EQ(drain(), (std::vector<RingSlotType>{SLOT_SET_ARRAY, SLOT_SET_ARRAY}));
  // Attribute 9 belongs to array 0. Its slot was made, yet with guest address 0 the mirror stays
  // unwritten.
  EXPECT_FALSE(frontend_context().arrays[0].base_written);
  EXPECT_TRUE(frontend_context().arrays[1].base_written);
  // The mirrored base drops the high bit of the guest address: 0x80002000 becomes 0x2000.
  EXPECT_EQ(frontend_context().arrays[1].base, 0x2000u);
  EXPECT_EQ(frontend_context().arrays[1].stride, 12u);
  EXPECT_FALSE(decoder_frontend_failed());

  // This has to come last, because it raises the failure flag that was just checked to be down.
  frontend_mirror_array(8, 0x80002000, 4);  // below the array attributes
  EXPECT_TRUE(decoder_frontend_failed());
}

TEST_F(DecodeRecordsTest, WhileQuittingGxBytesAreSkippedButFrameEndsFlow) {
  gx_quit_requested.store(true);
  std::vector<uint8_t> buffer;
  const uint8_t nop = 0;
  put_record(buffer, FIFO_RAW, &nop, 1);
  const FifoFrameEnd end{1, 5};
  put_record(buffer, FIFO_FRAME_END, &end, sizeof end);
  fifo_decode_records(buffer);
  EXPECT_EQ(decoder_fifo_bytes_interval(), 0u);
  EXPECT_EQ(drain(), (std::vector<RingSlotType>{SLOT_FRAME_END}));
}

TEST_F(DecodeRecordsTest, RejectedRunsAreCountedAndDropTheFrame) {
  std::vector<uint8_t> buffer;
  const uint8_t bad = 0xC1;
  // Every bad byte gets a frame end of its own, and all 32 are counted, so one rejection does not
  // keep later frames from being tried.
  for (int k = 0; k < 32; ++k) {
    put_record(buffer, FIFO_RAW, &bad, 1);
    const FifoFrameEnd end{uint64_t(k + 1), 5};
    put_record(buffer, FIFO_FRAME_END, &end, sizeof end);
  }
  testing::internal::CaptureStderr();
  fifo_decode_records(buffer);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(gx_decode_failure_count(), 32u);
  // The first 16 and then powers of two: 17 lines.
  size_t lines = 0;
  // Each search starts one past the last hit; starting at the hit itself would find the same line
  // for ever.
  for (size_t at = log.find("[gx-core] frontend rejected FIFO"); at != std::string::npos;
       at = log.find("[gx-core] frontend rejected FIFO", at + 1))
    ++lines;
  EXPECT_EQ(lines, 17u);
  // Error 32 is a power of two and is logged; 17 is the first one left out.
  EXPECT_NE(log.find("(decode error 32;"), std::string::npos);
  EXPECT_EQ(log.find("(decode error 17;"), std::string::npos);
  drain();
}

}  // namespace
