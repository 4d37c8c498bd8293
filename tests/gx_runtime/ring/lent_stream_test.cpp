// The draws' vertex bytes lent from the FIFO buffers the decode thread walks:
// a lent draw plans as a copied one, the buffer stays out of the game
// thread's reach while a slot in flight points into it, and the draws whose
// bytes lie elsewhere (split across buffers, joined, called from guest
// memory) keep copies.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <thread>
#include <vector>

#include "gx_runtime/plan/run/plan_install.h"
#include "gx_runtime/threads/gx_threads.h"
#include "tests/gx_runtime/ring/gx_pipeline_fixture.h"

namespace {

uint32_t bits_of(float f) { return std::bit_cast<uint32_t>(f); }

// Byte positions, a matrix, a projection and a viewport: enough for a draw
// to plan.
// A new position matrix: the draws before and after it are not joined.
GxStreamBuilder& move_to(GxStreamBuilder& s, float z) {
  return s.xf(0x0000, {bits_of(1), 0, 0, 0, 0, bits_of(1), 0, 0, 0, 0, bits_of(1), bits_of(z)});
}

GxStreamBuilder plannable_setup() {
  GxStreamBuilder s;
  s.cp(0x50, 0x200).cp(0x60, 0).cp(0x70, 0x1).cp(0x80, 0).cp(0x90, 0);
  move_to(s, -10);
  s.xf(0x1020, {bits_of(1.3f), 0, bits_of(1.73f), 0, bits_of(-1.0001f), bits_of(-0.10001f)});
  s.xf(0x1026, {0});
  s.xf(0x101A,
       {bits_of(320), bits_of(-240), bits_of(16777215), bits_of(662), bits_of(582), bits_of(16777215)});
  return s;
}

// A strip of `n` vertices whose bytes start at `seed`.
std::vector<uint8_t> strip_bytes(uint8_t seed, uint16_t n) {
  std::vector<uint8_t> v(3u * n);
  for (size_t k = 0; k < v.size(); ++k) v[k] = static_cast<uint8_t>(seed + 7 * k);
  return v;
}

// What the main loop takes of a planned draw slot.
struct PlannedDraw {
  bool lent;
  uint8_t ok;
  const char* failure;
  uint32_t vertex_count;
  std::vector<uint8_t> vertex_bytes;
  std::vector<gxruntime::plan::PlanVertex> vertices;
  std::vector<uint16_t> indices;
};

// The decode thread's loop with every draw copied, as before the lending.
void decode_copying() {
  std::vector<uint8_t> buffer;
  while (fifo_queue_pop(&buffer)) {
    fifo_decode_records(buffer);
    ring_publish_pending();
    fifo_queue_recycle(std::move(buffer));
    buffer = std::vector<uint8_t>();
  }
  if (ring_draw_open()) gxcore_sink_flush();
  ring_acquire_typed(SLOT_STOP);
  ring_publish();
}

class LentStreamTest : public GxPipelineTest {
 protected:
  void SetUp() override {
    saved_ = gx_plan_hooks();
    gx_plan_install_planner();
  }
  void TearDown() override {
    GxPipelineTest::TearDown();
    gx_plan_install(&saved_);
  }

  // The game's stream: two draws the sink joins, draws walked in place, one
  // in a display list called from guest memory and one split across two
  // FIFO buffers.
  void play_game() {
    GxStreamBuilder list;
    list.draw(0x98, 4, strip_bytes(90, 4)).pad32();
    std::memcpy(ram_.data() + 0x1000, list.data().data(), list.data().size());
    GxStreamBuilder s = plannable_setup();
    s.draw(0x98, 4, strip_bytes(1, 4)).draw(0x98, 5, strip_bytes(20, 5));  // joined
    move_to(s, -11).draw(0x98, 6, strip_bytes(30, 6));
    move_to(s, -12).draw(0x98, 4, strip_bytes(40, 4));
    move_to(s, -14).call_display_list(0x1000, static_cast<uint32_t>(list.data().size()));
    move_to(s, -15).draw(0x98, 3, strip_bytes(70, 3));
    append_gx(s);
    // The last draw's bytes are split across two buffers (the front end
    // completes it in its own bytes, with the start of the second).
    GxStreamBuilder split;
    move_to(split, -16).draw(0x98, 8, strip_bytes(50, 8));
    const std::vector<uint8_t>& bytes = split.data();
    for (size_t k = 0; k < bytes.size(); ++k) {
      if (k == bytes.size() / 2) fifo_flush();
      fifo_append_raw(bytes[k], 1);
    }
    fifo_flush();
    fifo_note_game_done();
  }

  // The main loop's side: every draw slot planned here, in order.
  std::vector<PlannedDraw> consume() {
    std::vector<PlannedDraw> planned;
    GapCounter gaps;
    for (;;) {
      RingSlot* slot = ring_pop();
      EXPECT_TRUE(ring_try_claim(ring_consumed()));
      const bool stop = slot->type == SLOT_STOP;
      if (slot->type == SLOT_DRAW) {
        gx_plan_hooks().plan_slot(slot, &gaps);
        const std::span<const uint8_t> bytes = slot->draw.vertex_bytes();
        planned.push_back({slot->draw.lent_payload != nullptr, slot->plan.ok, slot->plan.failure,
                           slot->draw.vertex_count, std::vector<uint8_t>(bytes.begin(), bytes.end()),
                           slot->plan.vertices, slot->plan.indices});
      }
      ring_release();
      if (stop) break;
    }
    return planned;
  }

  // The game through `decode` into the ring, and the draws planned.
  std::vector<PlannedDraw> run(void (*decode)()) {
    start(64, decode);
    play_game();
    std::vector<PlannedDraw> planned = consume();
    decoder_thread_.join();
    ring_attach_sink(false);
    ring_teardown();
    return planned;
  }

  GxPlanHooks saved_{};
};

TEST_F(LentStreamTest, LentDrawsPlanAsCopiedOnesAndOnlyDrawsInTheBufferAreLent) {
  const std::vector<PlannedDraw> lent = run(gx_decode_thread);
  const std::vector<PlannedDraw> copied = run(decode_copying);

  // Joined, in place, in place, from guest memory, in place, split.
  const bool expect_lent[] = {false, true, true, false, true, false};
  ASSERT_EQ(lent.size(), std::size(expect_lent));
  ASSERT_EQ(copied.size(), lent.size());
  for (size_t k = 0; k < lent.size(); ++k) {
    EXPECT_EQ(lent[k].lent, expect_lent[k]) << k;
    EXPECT_FALSE(copied[k].lent) << k;
    EXPECT_EQ(lent[k].ok, 1) << k << " " << (lent[k].failure != nullptr ? lent[k].failure : "");
    EXPECT_EQ(lent[k].ok, copied[k].ok) << k;
    EXPECT_EQ(lent[k].vertex_count, copied[k].vertex_count) << k;
    EXPECT_EQ(lent[k].vertex_bytes, copied[k].vertex_bytes) << k;
    ASSERT_EQ(lent[k].vertices.size(), copied[k].vertices.size()) << k;
    EXPECT_EQ(std::memcmp(lent[k].vertices.data(), copied[k].vertices.data(),
                          lent[k].vertices.size() * sizeof(gxruntime::plan::PlanVertex)),
              0)
        << k;
    EXPECT_EQ(lent[k].indices, copied[k].indices) << k;
  }
  EXPECT_EQ(lent[0].vertex_count, 9u);  // the joined pair
}

// This thread plays the game, the decode thread and the main loop in turn.
// The game thread fills its next buffer from the FIFO's spares: a buffer
// that went back while a slot still pointed into it would be written over
// (with NOPs here) before the draw is planned.
TEST_F(LentStreamTest, ABufferGoesBackOnlyOnceTheLastSlotPointingIntoItIsConsumed) {
  start(64, [] {});
  decoder_thread_.join();
  const auto hand_over = [] {
    fifo_flush();
    std::vector<uint8_t> buffer;
    EXPECT_TRUE(fifo_queue_pop(&buffer));
    return buffer;
  };
  const auto decode = [](std::vector<uint8_t>&& buffer) {
    ring_lend_stream(buffer.data(), buffer.size());
    fifo_decode_records(buffer);
    ring_publish_pending();
    ring_retire_stream(std::move(buffer));
  };
  // The game's first buffer is not one kept for reuse (it was not made at
  // the full capacity): the draw comes in the second.
  fifo_append_raw(0, 1);
  decode(hand_over());
  GxStreamBuilder s = plannable_setup();
  s.draw(0x98, 4, strip_bytes(1, 4));
  append_gx(s);
  fifo_append_record(FIFO_VI_FLUSH, nullptr, 0);  // closes the draw
  std::vector<uint8_t> walked = hand_over();
  const uint8_t* storage = walked.data();
  const size_t size = walked.size();
  decode(std::move(walked));
  EXPECT_EQ(ring_streams_retired(), 1u);

  // The game's next buffer is not the one the draw points into.
  fifo_append_raw(0, 1);
  fifo_flush();
  EXPECT_NE(fifo_current_buffer().data(), storage);
  for (int k = 0; k < 512; ++k) fifo_append_raw(0, 1);
  RingSlot* slot = ring_pop();
  ASSERT_EQ(slot->type, SLOT_DRAW);
  ASSERT_NE(slot->draw.lent_payload, nullptr);
  EXPECT_TRUE(slot->draw.lent_payload > storage && slot->draw.lent_payload < storage + size);
  EXPECT_EQ(std::vector<uint8_t>(slot->draw.vertex_bytes().begin(), slot->draw.vertex_bytes().end()),
            strip_bytes(1, 4));
  ASSERT_TRUE(ring_try_claim(ring_consumed()));
  GapCounter gaps;
  gx_plan_hooks().plan_slot(slot, &gaps);
  EXPECT_EQ(slot->plan.ok, 1);
  ring_release();
  ring_pop();  // the VI flush: every slot that points into the buffer is consumed
  ring_try_claim(ring_consumed());
  ring_release();

  // The next buffer retired sends it back, and the game fills it again.
  decode(hand_over());
  EXPECT_EQ(ring_streams_retired(), 0u);
  fifo_append_raw(0, 1);
  fifo_flush();
  EXPECT_EQ(fifo_current_buffer().data(), storage);
  // Drained for the fixture's end: the game's buffers and the stop slot.
  while (fifo_pending_count() != 0) decode(hand_over());
  ring_acquire_typed(SLOT_STOP);
  ring_publish();
  for (bool stop = false; !stop;) {
    stop = ring_pop()->type == SLOT_STOP;
    ring_release();
  }
}

}  // namespace
