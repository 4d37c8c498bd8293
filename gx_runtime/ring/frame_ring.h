// The frame ring: decoded work from the decode thread (the one producer),
// planned out of order by the plan workers, consumed strictly in order by the
// main thread. Slots are preallocated and written in place; three growing
// indices (published, claimed, consumed) say who may touch which slot.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gx_runtime/fifo/fifo_buffer.h"
#include "gx_runtime/plan/layout/draw_plan.h"
#include "gx_runtime/sink/consuming_sink.h"
#include "gx_runtime/sink/efb_copy_record.h"

namespace gxruntime::gxcore {
struct GxCoreState;
struct ReusedDraw;
struct ReusedFrame;
}  // namespace gxruntime::gxcore

enum RingSlotType : uint8_t {
  SLOT_DRAW = 0,
  SLOT_EFB_COPY = 1,
  SLOT_SET_ARRAY = 2,
  SLOT_COPY_TEXTURE = 3,
  SLOT_VI_CONFIGURE = 4,
  SLOT_VI_NEXT_FRAMEBUFFER = 5,
  SLOT_VI_FLUSH = 6,
  SLOT_VI_BLACK = 7,
  SLOT_SPLIT_MODE = 8,
  SLOT_SPLIT_VIEW = 9,
  SLOT_PLAYER2_VIEW = 10,
  SLOT_FRAME_END = 11,
  SLOT_CLOSURE = 12,
  SLOT_STOP = 13,
};

enum RingSlotState : uint32_t { SLOT_WRITTEN = 0, SLOT_PLANNED = 2 };

// A slot's first line holds what every slot's readers look at first (its
// type, the frame reuse's links, the register snapshot); the other kinds'
// small payloads follow, then a draw's plan and its record, whose raw XF
// block, unused on the normal path, comes last, before the state's own line.
// A draw so touches one run of lines from the slot's start, and a slot of
// another kind its first few.
struct RingSlot {
  RingSlotType type = SLOT_STOP;
  // Frame reuse: the recorded draw this slot's plan is captured into; or the
  // replayed draw whose plan stands in for the slot's own; either way with
  // the recording that holds it.
  gxruntime::gxcore::ReusedDraw* reuse_capture = nullptr;
  gxruntime::gxcore::ReusedDraw* replayed = nullptr;
  std::shared_ptr<gxruntime::gxcore::ReusedFrame> replay_frame;
  std::shared_ptr<const gxruntime::gxcore::GxCoreState> snapshot;
  EfbCopyRecord copy{};
  FifoSetArray set_array{};
  FifoCopyTexture copy_texture{};
  FifoViConfigure vi_mode{};
  uint32_t next_framebuffer = 0;
  uint8_t black = 0;
  uint32_t split_mode = 0;
  uint8_t split_view[60]{};
  uint8_t player2_view[32]{};
  FifoFrameEnd frame_end{};
  const std::function<void()>* closure = nullptr;
  DrawPlan plan{};
  DrawRecord draw{};
  // SLOT_PLANNED stored with release by the planner side. On a line of its
  // own: the main loop polls it while the planner writes the plan's last
  // fields.
  alignas(64) std::atomic<uint32_t> state{SLOT_WRITTEN};
};
static_assert(offsetof(RingSlot, snapshot) + sizeof(RingSlot::snapshot) <= 64,
              "the slot's header is one line");

// The slot count for a largest cache of `cache_bytes` (0: unknown) and the
// DOL_GX_RING_SLOTS text (null: unset); 8 to 4096.
uint64_t ring_slot_count_for(uint64_t cache_bytes, const char* override_text);
// The slot count for this machine; logs "[gx-thread] ring of N slots".
uint64_t ring_slot_count();

// The most slots in flight (published and not yet consumed) in a ring of
// any size. Every draw in flight holds its slot, its XF record and its
// register snapshot: past a few hundred of them the records' pools run dry,
// each draw allocates and faults in fresh ones, and the slots the decoder
// writes have long left the caches. A producer this far ahead waits; the
// stream waits in the FIFO meanwhile, a tenth of the size.
inline constexpr uint64_t RING_MAX_IN_FLIGHT = 256;

// A ring of `slots` slots, of which at most `max_in_flight` are in flight;
// only as many are made as can be in flight at once. More would only
// stretch the producer's round: each slot it writes would be one the main
// loop left longer ago, out of every cache, for the same work. A bound above
// RING_MAX_IN_FLIGHT lets a whole frame wait in a large ring (the frame
// benchmark's planning figures).
void ring_setup(uint64_t slots, uint64_t max_in_flight = RING_MAX_IN_FLIGHT);
void ring_teardown();
// The slots made.
uint64_t ring_size();

// Draws are published in batches of this many: every publish is a locked
// exchange that takes the published index's line from every worker and the
// main loop polling it, and lets each of them at the slots at once. Batches
// of 32 kept the decode thread about 4% faster than batches of 8 (16 did
// no better than 8, 64 worse). Any other slot, a full ring or the decode
// thread's call before it waits for the stream publishes the draws held.
inline constexpr uint64_t RING_PUBLISH_BATCH = 32;

// Producer (decode thread).
RingSlot* ring_acquire();
// Publishes an open draw first, then acquires a slot of the type (state 0).
RingSlot* ring_acquire_typed(RingSlotType type);
// Publishes the acquired slot and every draw before it.
void ring_publish();
// Publishes the draws handed on but held back for their batch (the decode
// thread, before it waits for more of the stream).
void ring_publish_pending();

// Plan workers and the consumer: exactly one caller wins each index.
bool ring_try_claim(uint64_t index);
// Claims the `count` indices from `index` on at once (all or none); the
// caller must have seen them published.
bool ring_try_claim_run(uint64_t index, uint64_t count);
uint64_t ring_claimed();
uint64_t ring_published();
uint64_t ring_consumed();
RingSlot* ring_slot_at(uint64_t index);

// Consumer (main thread).
RingSlot* ring_pop();
void ring_release();

// The slots acquired and handed on, published or not (the producer's own
// count: the index the open draw's slot will have).
uint64_t ring_written();

// Lent stream bytes. From ring_lend_stream on, a draw the render sink makes
// from bytes inside [bytes, bytes + size) points at them in its slot instead
// of copying them (draws from bytes elsewhere are copied). The bytes must
// stay unchanged until the main loop has consumed the last slot that points
// into them: ring_end_lending ends the lending and says until when
// (ring_consumed() reaching the index returned; 0: no slot points into
// them). Decode thread; one lending at a time.
void ring_lend_stream(const uint8_t* bytes, size_t size);
uint64_t ring_end_lending();
// A FIFO buffer the decode thread has walked under a lending (which this
// ends) goes back to the FIFO's spares, to be filled again by the game
// thread, once no slot in flight points into it: at once when none does,
// else it waits in a retire list, tagged with the index ring_end_lending
// gave, and goes back when the main loop's release index has passed it
// (looked at whenever a buffer is retired). Decode thread.
void ring_retire_stream(std::vector<uint8_t>&& buffer);
// The buffers waiting in the retire list.
size_t ring_streams_retired();

// The draw-slot providers the render sink writes draws and copies through.
DrawRecord* ring_begin_draw(void* user);
std::shared_ptr<const gxruntime::gxcore::GxCoreState>* ring_draw_snapshot_slot(void* user);
void ring_publish_draw(const gxruntime::gxcore::GxCoreState* snapshot, DrawRecord* record, void* user);
void ring_emit_copy(const EfbCopyRecord* record, void* user);
// A replayed draw of the frame reuse, in a draw slot of its own.
void ring_replay_draw(const std::shared_ptr<gxruntime::gxcore::ReusedFrame>& frame,
                      gxruntime::gxcore::ReusedDraw* draw, void* user);
// Whether a draw slot is being filled.
bool ring_draw_open();
// Points the render sink's draw, snapshot and copy outputs at the ring
// (threaded mode), or takes them back (null callbacks, own records).
void ring_attach_sink(bool attach);

// What the consumer does while nothing is published: after every 4 ms wait
// (not on the game thread) the pump, which itself decides whether the
// renderer is up and the presenter's last pump is old enough, then the idle
// callback. Either may be null.
struct RingIdleHooks {
  void (*pump_events)();
  void (*idle)();
};
void ring_set_idle_hooks(const RingIdleHooks* hooks);
class HookCensus;
// The live slots by name, for the census of program entry.
void ring_idle_census(HookCensus& census);

// The plan workers' side of the ring: how many there are and how many sleep,
// and the condition a publish wakes one of them on.
void ring_set_plan_workers(int32_t workers);
void ring_plan_worker_sleep(const std::function<bool()>& wake);
// A worker with nothing to claim: spins for the spin budget (a pause per
// pass, a yield every 64th), since the decoder usually publishes again within
// microseconds, then sleeps as above. Yielding at every pass instead would
// hand the core to whatever else is runnable on a busy machine, for a whole
// time slice each time.
void ring_plan_worker_wait(const std::function<bool()>& wake);
int32_t ring_plan_workers_sleeping();
int32_t ring_plan_workers();
// Wakes one sleeping worker (a worker that claimed a slot while more are
// published passes the work on); all of them (the stop).
void ring_plan_worker_wake_one();
void ring_plan_workers_wake_all();

// Nanoseconds spent waiting, for the timing logs.
uint64_t ring_producer_wait_ns();
uint64_t ring_consumer_wait_ns();
