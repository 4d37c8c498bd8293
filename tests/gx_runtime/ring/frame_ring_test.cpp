// The frame ring's size, its bound on the slots in flight, its claims and
// releases, and the whole road from the game thread's stream through the
// decode thread and the ring to the main thread, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "gx_runtime/reuse/frame_reuse.h"
#include "tests/gx_runtime/ring/gx_pipeline_fixture.h"

namespace {

TEST(FrameRingSize, FollowsTheLargestCacheUnlessSet) {
  constexpr uint64_t MiB = 1 << 20;
  struct Case {
    uint64_t cache;
    const char* setting;
    uint64_t slots;
  };
  const Case cases[] = {
      {0, "3", 8},
      {0, "100000", 4096},
      {32 * MiB, nullptr, 1024},
      {4 * MiB, nullptr, 128},
      {2 * MiB, nullptr, 64},
      {0, nullptr, 1024},
      {16 * MiB, nullptr, 512},
      {8 * MiB, "200", 200},
  };
  for (const Case& c : cases) EXPECT_EQ(ring_slot_count_for(c.cache, c.setting), c.slots) << c.cache;
}

// Only the slots that may be in flight at once are made: more would only
// lengthen the producer's round through memory.
TEST(FrameRingSize, MakesOnlyTheSlotsThatMayBeInFlight) {
  struct Case {
    uint64_t slots, max_in_flight, made;
  };
  const Case cases[] = {
      {1024, RING_MAX_IN_FLIGHT, RING_MAX_IN_FLIGHT},
      {8, RING_MAX_IN_FLIGHT, 8},
      {200, RING_MAX_IN_FLIGHT, 200},  // not a power of two
      {4096, 4096, 4096},
      {64, 0, 1},
  };
  for (const Case& c : cases) {
    ring_setup(c.slots, c.max_in_flight);
    EXPECT_EQ(ring_size(), c.made) << c.slots;
    // Indices wrap onto the slots made.
    EXPECT_EQ(ring_slot_at(c.made), ring_slot_at(0)) << c.slots;
    if (c.made > 1) {
      EXPECT_NE(ring_slot_at(c.made - 1), ring_slot_at(c.made)) << c.slots;
    }
    ring_teardown();
  }
}

// One step of the synthetic stream: its kind is chosen by the index, every
// VI record carries the index so that the main thread can check the order.
void append_step(uint32_t i) {
  const uint32_t kind = i % 10;
  if (kind == 3) {
    GxStreamBuilder draw;
    draw.draw(0x90, 3, {uint8_t(i), 1, 2, 3, 4, 5, 6, 7, 8});
    for (uint8_t b : draw.data()) fifo_append_raw(b, 1);
  } else if (kind == 7) {
    GxStreamBuilder copy;
    copy.bp(0x4A, 0x03BE7F).bp(0x4B, 0x40000 >> 5).bp(0x52, 6u << 4);
    for (uint8_t b : copy.data()) fifo_append_raw(b, 1);
  } else if (kind == 9) {
    fifo_frame_end();
  } else {
    fifo_append_record(FIFO_VI_NEXT_FRAMEBUFFER, &i, sizeof i);
  }
}

class FrameRingRoadTest : public GxPipelineTest, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(FrameRingRoadTest, EverySlotArrivesInStreamOrderAndOneStopEndsIt) {
  start(GetParam());
  constexpr uint32_t STEPS = 100000;
  std::thread game([] {
    gx_on_game_thread = 1;
    GxStreamBuilder setup = byte_triangle_format();
    for (uint8_t b : setup.data()) fifo_append_raw(b, 1);
    for (uint32_t i = 0; i < STEPS; ++i) append_step(i);
    fifo_flush();
    fifo_note_game_done();
  });

  int64_t last_vi = -1;
  uint32_t draws = 0, copies = 0, stops = 0, frames = 0;
  bool draw_pending_copy = false;
  uint64_t expected_slot = 0;
  for (;;) {
    RingSlot* slot = ring_pop();
    ASSERT_EQ(slot, ring_slot_at(expected_slot++));
    ASSERT_TRUE(ring_try_claim(ring_consumed()));  // no plan workers: the consumer claims itself
    switch (slot->type) {
      case SLOT_VI_NEXT_FRAMEBUFFER:
        ASSERT_GT(int64_t{slot->next_framebuffer}, last_vi);
        last_vi = slot->next_framebuffer;
        break;
      case SLOT_DRAW:
        ASSERT_NE(slot->snapshot, nullptr);
        ASSERT_EQ(slot->draw.vertex_count % 3, 0u);
        draws += slot->draw.vertex_count / 3;
        draw_pending_copy = true;
        break;
      case SLOT_EFB_COPY:
        // The draw before the copy in the stream came first.
        ASSERT_TRUE(draw_pending_copy);
        draw_pending_copy = false;
        ASSERT_EQ(slot->copy.width, 640u);
        ++copies;
        break;
      case SLOT_FRAME_END:
        ASSERT_EQ(slot->frame_end.frame, ++frames);
        fifo_note_frame_presented(slot->frame_end.frame);
        break;
      case SLOT_STOP:
        ++stops;
        break;
      default:
        FAIL() << "unexpected slot type " << int(slot->type);
    }
    const bool stop = slot->type == SLOT_STOP;
    ring_release();
    if (stop) break;
  }
  game.join();
  decoder_thread_.join();
  EXPECT_EQ(stops, 1u);
  EXPECT_EQ(draws, STEPS / 10);
  EXPECT_EQ(copies, STEPS / 10);
  EXPECT_EQ(frames, STEPS / 10);
  EXPECT_EQ(last_vi, int64_t{STEPS - 2});
  EXPECT_EQ(ring_published(), ring_consumed());
}

INSTANTIATE_TEST_SUITE_P(Slots, FrameRingRoadTest, ::testing::Values(8u, 1024u));

TEST_F(GxPipelineTest, AnOpenDrawIsPublishedBeforeTheRecordThatFollowsIt) {
  start(8);
  GxStreamBuilder s = byte_triangle_format();
  s.draw(0x90, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  append_gx(s);
  fifo_append_record(FIFO_VI_FLUSH, nullptr, 0);
  fifo_flush();
  fifo_note_game_done();
  std::vector<RingSlotType> types;
  for (;;) {
    RingSlot* slot = ring_pop();
    types.push_back(slot->type);
    ring_release();
    if (types.back() == SLOT_STOP) break;
  }
  decoder_thread_.join();
  EXPECT_EQ(types, (std::vector<RingSlotType>{SLOT_DRAW, SLOT_VI_FLUSH, SLOT_STOP}));
}

TEST_F(GxPipelineTest, ARejectedRunDropsOnlyTheRestOfItsFrame) {
  start(64);
  GxStreamBuilder good = byte_triangle_format();
  good.draw(0x90, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  append_gx(good);
  fifo_append_record(FIFO_VI_FLUSH, nullptr, 0);
  fifo_append_raw(0xC1, 1);  // not a GX opcode
  fifo_append_record(FIFO_VI_FLUSH, nullptr, 0);
  GxStreamBuilder same_frame;
  same_frame.draw(0x90, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  append_gx(same_frame);  // dropped with the rest of the frame
  fifo_frame_end();
  append_gx(same_frame);  // the next frame draws again
  fifo_flush();
  fifo_note_game_done();
  std::vector<RingSlotType> types;
  for (;;) {
    RingSlot* slot = ring_pop();
    types.push_back(slot->type);
    if (slot->type == SLOT_FRAME_END) fifo_note_frame_presented(slot->frame_end.frame);
    ring_release();
    if (types.back() == SLOT_STOP) break;
  }
  decoder_thread_.join();
  EXPECT_EQ(types, (std::vector<RingSlotType>{SLOT_DRAW, SLOT_VI_FLUSH, SLOT_VI_FLUSH, SLOT_FRAME_END,
                                              SLOT_DRAW, SLOT_STOP}));
  EXPECT_EQ(gx_decode_failure_count(), 1u);
}

TEST_F(GxPipelineTest, ClosuresRunOnTheMainThreadWhileDecodingWaits) {
  start(8);
  std::atomic<int> ran{0};
  std::thread game([&] {
    const std::function<void()> closure = [&] { ++ran; };
    fifo_call_and_wait(&closure);
    fifo_note_game_done();
  });
  for (;;) {
    RingSlot* slot = ring_pop();
    const RingSlotType type = slot->type;
    if (type == SLOT_CLOSURE) {
      (*slot->closure)();
      fifo_note_closure_done();
    }
    ring_release();
    if (type == SLOT_STOP) break;
  }
  game.join();
  decoder_thread_.join();
  EXPECT_EQ(ran.load(), 1);
}

// The producer alone, against a ring far larger than the bound: it stops at
// the bound, and resumes once a quarter of it is consumed.
TEST(FrameRingInFlight, AProducerStopsAtTheBoundWhateverTheRingSize) {
  constexpr uint64_t SLOTS = RING_MAX_IN_FLIGHT + 10;
  ring_setup(1024);
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (uint64_t k = 0; k < SLOTS; ++k) {
      ring_acquire_typed(SLOT_VI_FLUSH);
      ring_publish();
    }
    done.store(true);
  });
  while (ring_published() < RING_MAX_IN_FLIGHT) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ring_published(), RING_MAX_IN_FLIGHT);
  EXPECT_FALSE(done.load());
  uint64_t most_in_flight = 0;
  for (uint64_t k = 0; k < SLOTS; ++k) {
    ring_pop();
    most_in_flight = std::max(most_in_flight, ring_published() - ring_consumed());
    ring_release();
  }
  producer.join();
  EXPECT_TRUE(done.load());
  EXPECT_LE(most_in_flight, RING_MAX_IN_FLIGHT);
  ring_teardown();
}

TEST(FrameRingClaims, ARunIsClaimedWholeOrNotAtAll) {
  ring_setup(8);
  for (int k = 0; k < 6; ++k) {
    ring_acquire_typed(SLOT_VI_FLUSH);
    ring_publish();
  }
  EXPECT_TRUE(ring_try_claim_run(0, 4));
  EXPECT_EQ(ring_claimed(), 4u);
  EXPECT_FALSE(ring_try_claim(2));
  EXPECT_FALSE(ring_try_claim_run(3, 2));
  EXPECT_TRUE(ring_try_claim(4));
  EXPECT_EQ(ring_claimed(), 5u);
  ring_teardown();
}

// A consumed draw gives its XF record and snapshot back at once, so that
// their pools have them for the next draws; its record keeps its storage.
TEST(FrameRingRelease, AConsumedDrawDropsItsSharedRecords) {
  ring_setup(8);
  RingSlot* slot = ring_acquire_typed(SLOT_DRAW);
  auto snapshot = std::make_shared<const gxruntime::gxcore::GxCoreState>();
  auto xf = std::make_shared<const gxruntime::vantor_recomp::DrawXf>();
  slot->snapshot = snapshot;
  slot->draw.draw_xf = xf;
  slot->draw.payload.assign(64, 1);
  ring_publish();
  ASSERT_EQ(ring_pop(), slot);
  ring_release();
  EXPECT_EQ(snapshot.use_count(), 1);
  EXPECT_EQ(xf.use_count(), 1);
  EXPECT_GE(slot->draw.payload.capacity(), 64u);
  ring_teardown();
}

// Draws handed on through the sink's path are published in batches; any
// other slot, a full ring or the decode thread's explicit call publishes
// those held back, so a draw never waits for one that does not come.
TEST(FrameRingPublish, DrawsGoOutInBatchesAndNothingIsHeldBackForLong) {
  ring_setup(64);
  const auto hand_on_draws = [](int n) {
    for (int k = 0; k < n; ++k) {
      DrawRecord* record = ring_begin_draw(nullptr);
      record->vertex_count = 3;
      ring_publish_draw(nullptr, record, nullptr);
    }
  };
  hand_on_draws(3);
  EXPECT_EQ(ring_published(), 0u);
  ring_publish_pending();
  EXPECT_EQ(ring_published(), 3u);
  constexpr uint64_t batch = RING_PUBLISH_BATCH;
  static_assert(batch > 1 && 3 + batch + 3 <= 64);
  hand_on_draws(batch - 1);
  EXPECT_EQ(ring_published(), 3u);
  hand_on_draws(1);
  EXPECT_EQ(ring_published(), 3 + batch);  // a whole batch went out by itself
  hand_on_draws(2);
  ring_acquire_typed(SLOT_VI_FLUSH);
  ring_publish();
  EXPECT_EQ(ring_published(), 3 + batch + 3);  // the held draws, then the flush
  for (uint64_t k = 0; k < 3 + batch + 3; ++k) {
    EXPECT_EQ(ring_pop()->type, k == 3 + batch + 2 ? SLOT_VI_FLUSH : SLOT_DRAW) << k;
    ring_release();
  }
  ring_teardown();

  // A ring smaller than a batch: the producer, out of slots, publishes what
  // it holds instead of waiting for a consumer that cannot see it.
  ring_setup(4);
  std::thread producer([&] {
    hand_on_draws(100);
    ring_acquire_typed(SLOT_STOP);
    ring_publish();
  });
  uint64_t draws = 0;
  for (bool stop = false; !stop;) {
    RingSlot* slot = ring_pop();
    stop = slot->type == SLOT_STOP;
    draws += slot->type == SLOT_DRAW;
    ring_release();
  }
  producer.join();
  EXPECT_EQ(draws, 100u);
  ring_teardown();
}

// The sink's register snapshot reaches each draw's slot without a count of
// its own, and lives until the last slot that names it is consumed.
TEST(FrameRingSnapshots, ASnapshotLivesUntilItsLastSlotIsConsumed) {
  ring_setup(8);
  const auto draw_under = [](const std::shared_ptr<const gxruntime::gxcore::GxCoreState>& snapshot) {
    DrawRecord* record = ring_begin_draw(nullptr);
    *ring_draw_snapshot_slot(nullptr) = snapshot;
    ring_publish_draw(nullptr, record, nullptr);
  };
  auto first = std::make_shared<const gxruntime::gxcore::GxCoreState>();
  const std::weak_ptr<const gxruntime::gxcore::GxCoreState> watch = first;
  draw_under(first);
  draw_under(first);
  draw_under(std::make_shared<const gxruntime::gxcore::GxCoreState>());
  ring_publish_pending();
  EXPECT_EQ(ring_slot_at(1)->snapshot.get(), first.get());
  first.reset();
  for (int k = 0; k < 2; ++k) {
    EXPECT_FALSE(watch.expired()) << k;
    ring_pop();
    ring_release();
  }
  draw_under(nullptr);  // the producer drops what no slot in flight names
  EXPECT_TRUE(watch.expired());
  ring_teardown();
}

// The sink's XF records reach the draws' slots through aliases that count
// none: the ring keeps each until the last slot that names it is consumed,
// and a slot whose plan the frame reuse captures holds a counted reference,
// which its release gives back.
TEST(FrameRingXfRecords, AnXfRecordLivesUntilItsLastSlotIsConsumed) {
  ring_setup(8);
  ring_attach_sink(true);
  SharedDrawXf* keeper = gxcore_sink().embedded.xf_keeper;
  ASSERT_NE(keeper, nullptr);
  gxruntime::gxcore::ReusedDraw recorded{};  // the frame reuse's capture of one draw
  // As the sink hands a draw on: the keeper takes a new record's reference,
  // the record an alias.
  uint64_t drawn = 0;
  const auto draw_under = [keeper, &drawn](const SharedDrawXf& xf, gxruntime::gxcore::ReusedDraw* capture) {
    DrawRecord* record = ring_begin_draw(nullptr);
    if (xf && keeper->get() != xf.get()) *keeper = xf;
    record->draw_xf = SharedDrawXf(SharedDrawXf(), xf.get());
    ring_slot_at(drawn++)->reuse_capture = capture;
    ring_publish_draw(nullptr, record, nullptr);
  };
  auto first = std::make_shared<const gxruntime::vantor_recomp::DrawXf>();
  const std::weak_ptr<const gxruntime::vantor_recomp::DrawXf> watch = first;
  draw_under(first, nullptr);
  draw_under(first, &recorded);
  draw_under(std::make_shared<const gxruntime::vantor_recomp::DrawXf>(), nullptr);
  ring_publish_pending();
  EXPECT_EQ(ring_slot_at(0)->draw.draw_xf.use_count(), 0);
  EXPECT_EQ(ring_slot_at(1)->draw.draw_xf.get(), first.get());
  EXPECT_GT(ring_slot_at(1)->draw.draw_xf.use_count(), 0);  // the captured slot's
  first.reset();
  for (int k = 0; k < 2; ++k) {
    EXPECT_FALSE(watch.expired()) << k;
    ring_pop();
    ring_release();
  }
  EXPECT_EQ(ring_slot_at(1)->draw.draw_xf.use_count(), 0);
  draw_under(nullptr, nullptr);  // the producer drops what no slot in flight names
  EXPECT_TRUE(watch.expired());
  ring_attach_sink(false);
  ring_teardown();
}

// The producer writes a slot it comes round to with stores only: the main
// loop's release lets a replayed draw's recording go, and the slot is
// written unplanned again, whether it was a replay, a draw or another kind.
TEST(FrameRingRelease, ASlotComesBackUnplannedAndWithoutTheRecordingItHeld) {
  ring_setup(8);
  auto frame = std::make_shared<gxruntime::gxcore::ReusedFrame>();
  const std::weak_ptr<gxruntime::gxcore::ReusedFrame> watch = frame;
  gxruntime::gxcore::ReusedDraw recorded{};
  for (uint64_t k = 0; k < 8; ++k) {
    if (k % 3 == 0) {
      ring_replay_draw(frame, &recorded, nullptr);
    } else if (k % 3 == 1) {
      DrawRecord* record = ring_begin_draw(nullptr);
      ring_publish_draw(nullptr, record, nullptr);
    } else {
      ring_acquire_typed(SLOT_VI_FLUSH);
      ring_publish();
    }
  }
  ring_publish_pending();
  frame.reset();
  for (uint64_t k = 0; k < 8; ++k) {
    RingSlot* slot = ring_pop();
    slot->state.store(SLOT_PLANNED, std::memory_order_release);  // as its planner marks it
    ring_release();
  }
  EXPECT_TRUE(watch.expired());
  for (uint64_t k = 8; k < 16; ++k) {
    DrawRecord* record = ring_begin_draw(nullptr);
    const RingSlot* slot = ring_slot_at(k);
    EXPECT_EQ(slot->state.load(), SLOT_WRITTEN) << k;
    EXPECT_EQ(slot->replayed, nullptr) << k;
    EXPECT_FALSE(slot->replay_frame) << k;
    ring_publish_draw(nullptr, record, nullptr);
  }
  ring_teardown();
}

}  // namespace
