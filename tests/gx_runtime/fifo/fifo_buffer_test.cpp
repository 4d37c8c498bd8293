// The in-band FIFO stream: record bytes, raw runs, hand-off and its bound,
// the frame-end time and throttle, and closures run on another thread.
#include "gx_runtime/fifo/fifo_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "gx_runtime/runtime_signals.h"

namespace {

using namespace std::chrono_literals;

// Appends records to the current buffer, hands buffers to a bounded queue and pops them again,
// checking the bytes on the way. A record is an 8-byte header, type then payload length, followed
// by its payload; successive raw stores share one record. The stream's state is process-wide, so
// the fixture resets it before and after each test. Some tests start a second thread, because a
// full queue, the frame throttle and a closure call each hold their caller until the other side
// acts.
class FifoStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gx_quit_requested.store(false);
    fifo_stream_reset();
    fifo_set_clock(nullptr);
    fifo_set_unpaced(false);
  }
  void TearDown() override {
    // Whatever a test left blocked ends on the quit request.
    gx_quit_requested.store(true);
    fifo_stream_reset();
    fifo_set_clock(nullptr);
    gx_quit_requested.store(false);
  }

  static std::vector<uint8_t> pop() {
    std::vector<uint8_t> buffer;
    EXPECT_TRUE(fifo_queue_pop(&buffer));
    return buffer;
  }
};

FifoRecordHeader header_at(const std::vector<uint8_t>& bytes, size_t offset) {
  // Copied out because a record can start at any byte, such as 19, where a header could not be
  // read in place. The caller makes sure that eight bytes follow the offset.
  FifoRecordHeader h{};
  std::memcpy(&h, bytes.data() + offset, sizeof h);
  return h;
}

TEST_F(FifoStreamTest, AStoreOpensARawRecordThatTheNextRecordCloses) {
  fifo_append_raw(0x61000000, 4);
  // A copy, since the next append changes the buffer. The length still reads 0 while the run is
  // open, and the stored value follows high byte first.
  const std::vector<uint8_t> open(fifo_current_buffer());
  EXPECT_EQ(open, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0x61, 0, 0, 0}));

  fifo_append_record(FIFO_VI_FLUSH, nullptr, 0);
  const std::vector<uint8_t>& bytes = fifo_current_buffer();
  // 8 + 4 for the raw record, now closed with its length, and 8 for a flush record without
  // payload.
  ASSERT_EQ(bytes.size(), 20u);
  EXPECT_EQ(header_at(bytes, 0).type, FIFO_RAW);
  EXPECT_EQ(header_at(bytes, 0).length, 4u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 8, bytes.end()),
            (std::vector<uint8_t>{6, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(FifoStreamTest, StoresShareARawRunUntilAnotherRecordComes) {
  fifo_append_raw(0x08, 1);
  fifo_append_raw(0x1234, 2);
  fifo_append_raw(0x0102030405060708ull, 8);
  const uint32_t address = 0x80001000;
  fifo_append_record(FIFO_VI_NEXT_FRAMEBUFFER, &address, sizeof address);
  fifo_append_raw(0x61, 1);
  // No further record comes to close the last run, so it is closed by hand; until then its length
  // would read 0.
  fifo_close_raw();
  const std::vector<uint8_t>& bytes = fifo_current_buffer();
  // 1 + 2 + 8 payload bytes after the header put the next header at 19. That record has 4 payload
  // bytes, so the last run starts at 31 and ends at 31 + 8 + 1 = 40.
  EXPECT_EQ(header_at(bytes, 0).length, 11u);
  EXPECT_EQ(bytes[8], 0x08);
  EXPECT_EQ(bytes[9], 0x12);
  EXPECT_EQ(bytes[11], 0x01);
  EXPECT_EQ(bytes[18], 0x08);
  EXPECT_EQ(header_at(bytes, 19).type, FIFO_VI_NEXT_FRAMEBUFFER);
  EXPECT_EQ(header_at(bytes, 31).type, FIFO_RAW);
  EXPECT_EQ(header_at(bytes, 31).length, 1u);
  EXPECT_EQ(bytes.size(), 40u);
}

TEST_F(FifoStreamTest, AnEmptyFlushQueuesNothingAndALargeRecordIsHandedOffWhole) {
  fifo_flush();
  EXPECT_EQ(fifo_pending_count(), 0u);

  const std::vector<uint8_t> list(100000, 0x61);
  fifo_append_record(FIFO_DISPLAY_LIST, list.data(), static_cast<uint32_t>(list.size()));
  // The append alone hands the buffer off, with no flush call, and the record is not split: 100000
  // + 8 bytes.
  EXPECT_EQ(fifo_pending_count(), 1u);
  EXPECT_TRUE(fifo_current_buffer().empty());
  const std::vector<uint8_t> buffer = pop();
  ASSERT_EQ(buffer.size(), 100008u);
  EXPECT_EQ(header_at(buffer, 0).length, 100000u);
}

TEST_F(FifoStreamTest, RawRunsAreSplitAtTheFlushThreshold) {
  for (size_t k = 0; k < FIFO_FLUSH_THRESHOLD / 4; ++k) fifo_append_raw(0x61000000 | uint32_t(k), 4);
  ASSERT_EQ(fifo_pending_count(), 1u);
  const std::vector<uint8_t> first = pop();
  // The whole first buffer is one raw record, so the hand-off filled in its length.
  EXPECT_EQ(header_at(first, 0).length, first.size() - 8);
  fifo_flush();
  const std::vector<uint8_t> second = pop();
  EXPECT_EQ(header_at(second, 0).type, FIFO_RAW);
  // Without their headers the two pieces add up to exactly what was stored: no store is lost or
  // doubled at the split.
  EXPECT_EQ(first.size() - 8 + second.size() - 8, FIFO_FLUSH_THRESHOLD);
}

TEST_F(FifoStreamTest, TheQueueHoldsAtMost256BuffersUntilOneIsTakenOrAQuit) {
  for (size_t k = 0; k < FIFO_MAX_PENDING; ++k) {
    fifo_append_raw(k, 4);
    fifo_flush();
  }
  ASSERT_EQ(fifo_pending_count(), FIFO_MAX_PENDING);

  std::atomic<bool> done{false};
  std::thread game([&] {
    fifo_append_raw(1, 4);
    fifo_flush();
    done = true;
  });
  // A thread that is slow to start can only hide a missing wait here; it cannot make a correct
  // stream fail.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(done);
  pop();  // the decode thread takes one
  game.join();
  EXPECT_TRUE(done);
  // The pop freed one place and the waiting flush took it, so the queue is full again.
  EXPECT_EQ(fifo_pending_count(), FIFO_MAX_PENDING);

  done = false;
  std::thread blocked([&] {
    fifo_append_raw(2, 4);
    fifo_flush();
    done = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(done);
  gx_quit_requested.store(true);
  blocked.join();
  // On a quit the waiting flush goes through past the bound: its buffer is queued, not dropped.
  EXPECT_EQ(fifo_pending_count(), FIFO_MAX_PENDING + 1);
}

uint64_t fake_now = 0;
uint64_t fake_prediction = 0;

TEST_F(FifoStreamTest, FrameEndTimeIsThePredictedRetraceOnlyWhenRecentlyPast) {
  const FifoClock clock{[] { return fake_now; }, [] { return fake_prediction; }};
  fifo_set_clock(&clock);
  struct Case {
    uint64_t now, predicted;
    bool unpaced;
    uint64_t expected;
  };
  // A prediction 10 ms old is taken and one 50 ms old is not, so the age limit lies between them.
  // The last row repeats the times of the first, which shows that unpaced mode overrides a usable
  // prediction.
  const Case cases[] = {
      {1'000'000'000, 990'000'000, false, 990'000'000},      // 10 ms ago
      {1'000'000'000, 1'010'000'000, false, 1'000'000'000},  // in the future
      {1'000'000'000, 0, false, 1'000'000'000},              // no prediction
      {1'000'000'000, 950'000'000, false, 1'000'000'000},    // 50 ms ago
      {1'000'000'000, 990'000'000, true, FIFO_UNPACED_TIME},
  };
  uint64_t frame = 0;
  for (const Case& c : cases) {
    fake_now = c.now;
    fake_prediction = c.predicted;
    fifo_set_unpaced(c.unpaced);
    fifo_note_frame_presented(frame);  // never held back here
    fifo_frame_end();
    const std::vector<uint8_t> buffer = pop();
    // An 8-byte header and 16 bytes of payload, the frame number and the time.
    ASSERT_EQ(buffer.size(), 24u);
    ASSERT_EQ(header_at(buffer, 0).type, FIFO_FRAME_END);
    FifoFrameEnd record{};
    std::memcpy(&record, buffer.data() + 8, sizeof record);
    // Moves the counter on inside the check, which evaluates it once; frame numbers start at 1.
    EXPECT_EQ(record.frame, ++frame);
    EXPECT_EQ(record.time_ns, c.expected) << "now " << c.now << " predicted " << c.predicted;
  }
}

TEST_F(FifoStreamTest, TheGameRunsAtMostOneFrameAheadOfThePresenter) {
  fifo_frame_end();  // frame 1 never waits
  std::atomic<bool> done{false};
  std::thread game([&] {
    fifo_frame_end();  // frame 2 waits until frame 1 is presented
    done = true;
  });
  // However slow the machine, the game thread ends up waiting here.
  for (int k = 0; k < 1000 && !fifo_game_waiting(); ++k) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(fifo_game_waiting());
  EXPECT_FALSE(done);
  fifo_note_frame_presented(1);
  game.join();
  EXPECT_FALSE(fifo_game_waiting());
  EXPECT_EQ(fifo_frames_appended(), 2u);
  EXPECT_EQ(fifo_pending_count(), 2u);
}

TEST_F(FifoStreamTest, EachClosureCallerReturnsAfterItsOwnClosureRan) {
  // The main thread of this test: runs the closures it finds, in order.
  std::atomic<int> ran{0};
  std::thread main_thread([&] {
    std::vector<uint8_t> buffer;
    int seen = 0;
    while (seen < 2 && fifo_queue_pop(&buffer)) {
      // Steps from header to header by 8 plus the payload length, and stops when no whole header
      // is left.
      for (size_t at = 0; at + 8 <= buffer.size();) {
        const FifoRecordHeader h = header_at(buffer, at);
        if (h.type == FIFO_CLOSURE) {
          uint64_t pointer = 0;
          // The payload is the closure's address, not the closure. It stays valid because the
          // caller, whose object it is, waits until the closure is reported done.
          std::memcpy(&pointer, buffer.data() + at + 8, 8);
          (*reinterpret_cast<const std::function<void()>*>(pointer))();
          // Must follow the call: reporting earlier would let the caller go on before the
          // closure's effect is there.
          fifo_note_closure_done();
          ++seen;
        }
        at += 8 + h.length;
      }
      fifo_queue_recycle(std::move(buffer));
    }
  });
  int first = 0, second = 0;
  const std::function<void()> one = [&] { first = ++ran; };
  const std::function<void()> two = [&] { second = ++ran; };
  fifo_call_and_wait(&one);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(fifo_closure_tickets(), 1u);
  fifo_call_and_wait(&two);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(fifo_closure_tickets(), 2u);
  main_thread.join();
}

}  // namespace
