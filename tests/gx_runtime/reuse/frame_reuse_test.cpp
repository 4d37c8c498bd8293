// The frame reuse on the whole road (game thread's stream, decode thread,
// ring, plans completed in order as the main thread does): a run of frames
// with the reuse on draws exactly what the same run draws with it off, while
// every change a plan depends on between frames (a vertex array byte, a
// display list byte, a register, a copy's source, state carried in from a
// frame before) stops the replay of the frame it reaches.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gx_runtime/frontend/draw_xf.h"
#include "gx_runtime/plan/steps/planner.h"
#include "gx_runtime/reuse/frame_reuse.h"
#include "tests/gx_runtime/ring/gx_pipeline_fixture.h"

namespace {

using gxruntime::gxcore::frame_reuse;

constexpr uint32_t kArray = 0x1000;        // positions, 3 bytes each
constexpr uint32_t kDisplayList = 0x2000;  // a draw of its own
constexpr uint32_t kTexture = 0x4000;      // 8 x 8 RGB565

uint32_t word(float f) {
  uint32_t v;
  std::memcpy(&v, &f, sizeof v);
  return v;
}

// What one frame sends; the changes a test makes between frames.
struct Scene {
  uint32_t tev_colour = 0x0FF0FF;  // BP 0xE0: R and A
  uint32_t copy_source = 0;        // BP 0x49
  bool interlude = false;          // a frame of only a register the scene reads but never sets
};

GxStreamBuilder display_list() {
  GxStreamBuilder list;
  list.draw(0x90, 3, {3, 4, 5}).pad32();
  return list;
}

void append_frame(const Scene& scene) {
  GxStreamBuilder s;
  if (scene.interlude) {
    s.bp(0xE2, 0x100100);
  } else {
    // Position by an 8-bit index into array 0, XYZ of unsigned bytes.
    s.cp(0x50, 2u << 9).cp(0x60, 0).cp(0x70, 0x1).cp(0x80, 0).cp(0x90, 0).cp(0xA0, kArray).cp(0xB0, 3);
    s.xf(0x101A, {word(320), word(-240), word(16777215), word(662), word(582), word(16777215)});
    s.xf(0x1020, {word(1.3f), 0, word(1.73f), 0, word(-1.0001f), word(-0.10001f)}).xf(0x1026, {0});
    s.xf(0x0000, {word(1), 0, 0, 0, 0, word(1), 0, 0, 0, 0, word(1), word(-5)});
    s.bp(0x88, 7 | 7u << 10 | 4u << 20).bp(0x94, kTexture >> 5);
    s.bp(0xE0, scene.tev_colour).bp(0xE1, 0x0FF0FF);
    s.draw(0x90, 3, {0, 1, 2});
    // A VI record between the GX bytes: the frame comes as three records.
    for (uint8_t b : s.data()) fifo_append_raw(b, 1);
    const uint32_t framebuffer = 0x300000;
    fifo_append_record(FIFO_VI_NEXT_FRAMEBUFFER, &framebuffer, sizeof framebuffer);
    s = GxStreamBuilder();
    s.call_display_list(kDisplayList, static_cast<uint32_t>(display_list().size()));
    s.bp(0x49, scene.copy_source).bp(0x4A, 0x03BE7F).bp(0x4B, 0x40000 >> 5).bp(0x52, 6u << 4);
    // The last draw, closed by the frame end, reads elements no other does.
    s.draw(0x90, 3, {5, 6, 7});
  }
  for (uint8_t b : s.data()) fifo_append_raw(b, 1);
  fifo_frame_end();
}

uint64_t plan_fingerprint(const DrawPlan& plan) {
  uint64_t h = gx_hash64(&plan.ok, 1, GX_HASH_SEED);
  if (plan.ok != 1) return h;
  h = gx_hash64(plan.vertices.data(), plan.vertices.size() * sizeof plan.vertices[0], h);
  h = gx_hash64(plan.indices.data(), plan.indices.size() * sizeof plan.indices[0], h);
  h = gx_hash64(&plan.vertex_constants, sizeof plan.vertex_constants, h);
  h = gx_hash64(&plan.pixel_constants, sizeof plan.pixel_constants, h);
  h = gx_hash64(&plan.shader, sizeof plan.shader, h);
  const uint64_t keys[] = {plan.vertex_constants_key, plan.pixel_constants_key, plan.config_key,
                           plan.shared_constants_key};
  h = gx_hash64(keys, sizeof keys, h);
  if (plan.shared_constants != nullptr)
    h = gx_hash64(plan.shared_constants, sizeof *plan.shared_constants, h);
  return gx_hash64(&plan.single_texture.data, sizeof plan.single_texture.data, h);
}

struct Frame {
  std::vector<uint64_t> slots;  // a fingerprint per slot, its type folded in
  std::vector<bool> lent;       // per decoded draw: it points at its bytes in a FIFO buffer
  bool replayed = false;
};

class FrameReuseRoadTest : public GxPipelineTest {
 protected:
  // Plays the main thread through one frame's slots, as the submit loop
  // runs them.
  Frame consume_frame() {
    Frame frame;
    GapCounter gaps{};
    for (;;) {
      RingSlot* slot = ring_pop();
      EXPECT_TRUE(ring_try_claim(ring_consumed()));
      uint64_t print = slot->type;
      if (slot->type == SLOT_DRAW) {
        if (slot->replayed == nullptr) frame.lent.push_back(slot->draw.lent_payload != nullptr);
        plan_ring_slot(slot, &gaps);
        DrawPlan* plan = slot->replayed != nullptr
                             ? gxruntime::gxcore::frame_reuse_replay_plan(slot->replayed)
                             : &slot->plan;
        plan_finish_in_order(plan, &gaps);
        EXPECT_EQ(plan->ok, 1) << (plan->failure != nullptr ? plan->failure : "");
        print = print << 56 ^ plan_fingerprint(*plan);
        slot->replayed = nullptr;
        slot->replay_frame.reset();
      } else if (slot->type == SLOT_VI_NEXT_FRAMEBUFFER) {
        print = print << 56 ^ slot->next_framebuffer;
      } else if (slot->type == SLOT_EFB_COPY) {
        const EfbCopyRecord& c = slot->copy;
        const uint32_t fields[] = {c.destination, c.source_x, c.source_y, c.width, c.height, c.format};
        print = print << 56 ^ gx_hash64(fields, sizeof fields, GX_HASH_SEED);
      }
      frame.slots.push_back(print);
      const bool end = slot->type == SLOT_FRAME_END;
      if (end) fifo_note_frame_presented(slot->frame_end.frame);
      ring_release();
      if (end) break;
    }
    return frame;
  }

  // The frames of `scenes`, with `before(k)` run ahead of frame k (on this
  // thread, which is also the game thread: the decode has finished every
  // frame before, and the next one is not yet sent).
  template <typename Before>
  std::vector<Frame> run(bool reuse, const std::vector<Scene>& scenes, Before before) {
    start(64);
    gxcore_sink().embedded.resolver = &resolver_;
    decoder_set_frame_reuse(reuse);
    plan_reset_carried_state();
    for (size_t i = 0; i < 24; ++i) ram_[kArray + i] = uint8_t(7 * i + 1);
    const GxStreamBuilder list = display_list();
    std::memcpy(ram_.data() + kDisplayList, list.data().data(), list.size());
    for (uint32_t i = 0; i < 128; ++i) ram_[kTexture + i] = uint8_t(i);
    std::vector<Frame> frames;
    for (size_t k = 0; k < scenes.size(); ++k) {
      before(k, ram_);
      const uint64_t replayed = frame_reuse().counts().frames_replayed;
      append_frame(scenes[k]);
      frames.push_back(consume_frame());
      frames.back().replayed = frame_reuse().counts().frames_replayed != replayed;
    }
    decoder_set_frame_reuse(false);
    TearDown();
    return frames;
  }
};

TEST_F(FrameReuseRoadTest, DrawsWhatAFreshDecodeDrawsAndStopsAtEveryChange) {
  std::vector<Scene> scenes(22);
  scenes[9].tev_colour = 0x0F00FF;  // a register
  scenes[12].copy_source = 8 | 8u << 10;
  scenes[16].interlude = true;  // state carried into frame 17
  auto changes = [](size_t k, std::vector<uint8_t>& ram) {
    if (k == 6) ram[kArray + 4] ^= 0x10;        // a vertex array byte
    if (k == 10) ram[kTexture + 7] ^= 0xFF;     // a texture byte: no plan reads it
    if (k == 15) ram[kArray + 19] ^= 0x20;      // the last draw's array element
    if (k == 18) ram[kDisplayList + 4] ^= 0x3;  // the display list's second vertex index
  };
  const std::vector<Frame> off = run(false, scenes, changes);
  const std::vector<Frame> on = run(true, scenes, changes);
  ASSERT_EQ(on.size(), off.size());
  for (size_t k = 0; k < on.size(); ++k) {
    EXPECT_EQ(on[k].slots, off[k].slots) << "frame " << k;
    EXPECT_FALSE(off[k].replayed);
  }
  // Two frames to see the scene repeat from an unchanged state, one
  // recorded, then replays until something changes. After frames that
  // differ from their predecessors' first records (16, 17) it takes one more
  // frame: those were hashed only up to the difference.
  const std::vector<size_t> replayed_frames = {4, 5, 8, 11, 14, 21};
  std::vector<size_t> replayed;
  for (size_t k = 0; k < on.size(); ++k)
    if (on[k].replayed) replayed.push_back(k);
  EXPECT_EQ(replayed, replayed_frames);
  // Each change reached the plans: the frames it touched differ from the one
  // before.
  for (size_t k : {6u, 9u, 12u, 15u, 18u}) EXPECT_NE(off[k].slots, off[k - 1].slots) << "frame " << k;
  EXPECT_NE(off[17].slots, off[14].slots);
  EXPECT_EQ(off[10].slots, off[8].slots);
  // Frame 6 matched the recording until its end found an array byte
  // changed: its records were handed back from the recording's copy, and
  // their draws copied. Decoded from the FIFO buffers, the first and the
  // last draw point at their bytes there (the display list's, called from
  // guest memory, is copied).
  EXPECT_EQ(on[6].lent, (std::vector<bool>{false, false, false}));
  EXPECT_EQ(off[6].lent, (std::vector<bool>{true, false, true}));
}

// The reuse alone, over records of its own: what it holds back, hands back
// and replays.
struct Log {
  std::vector<std::string> handled, replayed;
};

void log_handled(uint8_t type, const uint8_t* payload, uint32_t length, void* user) {
  static_cast<Log*>(user)->handled.push_back(std::to_string(type) + std::string(payload, payload + length));
}
void log_replayed(uint8_t type, const uint8_t* payload, uint32_t length, void* user) {
  static_cast<Log*>(user)->replayed.push_back(std::to_string(type) + std::string(payload, payload + length));
}
uint64_t same_digest(void*) { return 7; }

TEST(FrameReuse, AClosureEndsTheMatchAndHandsBackWhatWasHeldInOrder) {
  Log log;
  gxruntime::gxcore::FrameReuse reuse;
  reuse.set_output({log_handled, log_replayed, nullptr, nullptr, same_digest, nullptr, &log});
  reuse.set_enabled(true);
  const uint8_t ab[] = {'a', 'b'}, x[] = {'x'}, cd[] = {'c', 'd'};
  const FifoFrameEnd end{};
  auto frame_end = [&] {
    return reuse.take(FIFO_FRAME_END, reinterpret_cast<const uint8_t*>(&end), sizeof end);
  };
  // Seen twice from the same digest, recorded, replayed.
  for (int k = 0; k < 4; ++k) {
    const bool replay = k == 3;
    EXPECT_EQ(reuse.take(FIFO_RAW, ab, 2), replay);
    EXPECT_EQ(reuse.take(FIFO_VI_FLUSH, x, 1), replay);
    EXPECT_EQ(reuse.take(FIFO_RAW, cd, 2), replay);
    EXPECT_FALSE(frame_end());
  }
  EXPECT_EQ(reuse.counts().frames_replayed, 1u);
  EXPECT_EQ(log.replayed, (std::vector<std::string>{"0ab", "6x", "0cd"}));
  EXPECT_TRUE(log.handled.empty());
  // A closure in the middle: what matched so far is handed back first.
  EXPECT_TRUE(reuse.take(FIFO_RAW, ab, 2));
  EXPECT_TRUE(reuse.take(FIFO_VI_FLUSH, x, 1));
  EXPECT_FALSE(reuse.take(FIFO_CLOSURE, x, 1));
  EXPECT_EQ(log.handled, (std::vector<std::string>{"0ab", "6x"}));
  EXPECT_FALSE(reuse.take(FIFO_RAW, cd, 2));
  EXPECT_FALSE(frame_end());
  // The recording went with the closure: nothing is held back any more.
  EXPECT_FALSE(reuse.take(FIFO_RAW, ab, 2));
  EXPECT_EQ(reuse.counts().matches_lost, 1u);
}

TEST(FrameReuse, ASceneThatSettlesOnOtherRecordsIsRecordedAgain) {
  Log log;
  gxruntime::gxcore::FrameReuse reuse;
  reuse.set_output({log_handled, log_replayed, nullptr, nullptr, same_digest, nullptr, &log});
  reuse.set_enabled(true);
  const FifoFrameEnd end{};
  auto frame = [&](const char* bytes) {
    const bool held = reuse.take(FIFO_RAW, reinterpret_cast<const uint8_t*>(bytes), 2);
    EXPECT_FALSE(reuse.take(FIFO_FRAME_END, reinterpret_cast<const uint8_t*>(&end), sizeof end));
    return held;
  };
  for (int k = 0; k < 3; ++k) EXPECT_FALSE(frame("ab"));
  EXPECT_TRUE(frame("ab"));
  // Two frames that differ from the recording and repeat each other drop
  // it; the next is recorded, the one after replayed.
  EXPECT_FALSE(frame("cd"));
  EXPECT_FALSE(frame("cd"));
  EXPECT_FALSE(frame("cd"));
  EXPECT_TRUE(frame("cd"));
  EXPECT_EQ(reuse.counts().frames_recorded, 2u);
  EXPECT_EQ(reuse.counts().frames_replayed, 2u);
  EXPECT_EQ(log.replayed, (std::vector<std::string>{"0ab", "0cd"}));
}

}  // namespace
