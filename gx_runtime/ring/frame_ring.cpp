// The frame ring: slots, the three indices, the spin-then-sleep waits of both
// sides, and the providers through which the render sink writes draw and copy
// slots in place.
#include "gx_runtime/ring/frame_ring.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "gx_runtime/reuse/frame_reuse.h"
#include "gx_runtime/sink/gxcore_sink.h"
#include "platform/clock.h"
#include "platform/cpu_cache.h"
#include "platform/hook_census.h"
#include "platform/log_line.h"

namespace {

// One cache line each for what different threads write: the producer's
// index, the consumer's, the claim every planner advances, and the waiting
// sides. Sharing a line, every publish would take the line from the workers
// claiming on it, and every claim from the producer.
constexpr size_t kLine = 64;

// References the decode thread keeps for the slots in flight, so that a slot
// names a shared record (a register snapshot, an XF record) without a count
// of its own: `held` keeps the latest alive and `retired` each earlier one
// until the main loop has consumed the last slot that names it. Counting a
// reference in every slot had the decode thread and the main loop take the
// count's line from each other at every draw.
template <typename T>
struct KeptRefs {
  std::shared_ptr<T> held;
  uint64_t held_until = 0;  // the last slot index that names `held`
  struct Retired {
    std::shared_ptr<T> ref;
    uint64_t until;
  };
  std::deque<Retired> retired;

  // Slot `index` names `ref`'s record.
  void keep(const std::shared_ptr<T>& ref, uint64_t index) {
    if (ref != held) {
      if (held) retired.push_back({std::move(held), held_until});
      held = ref;
    }
    held_until = index;
  }
  // Drops what no slot from `consumed` on names.
  void drop_before(uint64_t consumed) {
    while (!retired.empty() && retired.front().until < consumed) retired.pop_front();
  }
  void forget() {
    held.reset();
    retired.clear();
  }
};

// An alias that counts no reference shares no owner with anything.
template <typename T>
bool counts_a_reference(const std::shared_ptr<T>& p) {
  return std::shared_ptr<T>().owner_before(p);
}

struct Ring {
  std::unique_ptr<RingSlot[]> slots;
  uint64_t size = 0;
  uint64_t mask = 0;    // size - 1 for a size that is a power of two, else 0
  uint64_t window = 0;  // the most slots in flight: the size

  // The producer's own: on a line apart from the fields above, which every
  // thread reads at each slot it looks up.
  alignas(kLine) RingSlot* draw_slot = nullptr;
  uint64_t written = 0;  // the slots acquired and handed on, published or not
  // The published index as the producer last stored it: the batch test of
  // every draw reads this, not the shared index, whose line the workers and
  // the main loop keep polling.
  uint64_t published_own = 0;
  // The consumed index as the producer last read it: slots below it are
  // free. Read again only when the ring looks full, so that the producer
  // does not take the line from the consumer, which writes it at every slot.
  uint64_t consumed_seen = 0;
  // The register snapshots and XF records the sink's draws refer to. The
  // sink writes the open draw's snapshot into `snapshot` and the newest
  // record's XF reference into `xf`; a slot gets aliases that count none,
  // which `snapshots` and `xfs` keep alive.
  std::shared_ptr<const gxruntime::gxcore::GxCoreState> snapshot;
  bool snapshot_given = false;  // since the open draw began
  KeptRefs<const gxruntime::gxcore::GxCoreState> snapshots;
  SharedDrawXf xf;
  KeptRefs<const gxruntime::vantor_recomp::DrawXf> xfs;
  // The lending under way (the sink's count of lent records when it began),
  // and the FIFO buffers slots in flight still point into, oldest first,
  // each with the release index from which on none does.
  bool lending = false;
  uint64_t lent_records_before = 0;
  struct RetiredStream {
    std::vector<uint8_t> bytes;
    uint64_t until;
  };
  std::deque<RetiredStream> streams;

  alignas(kLine) std::atomic<uint64_t> published{0};  // written by the producer only
  alignas(kLine) std::atomic<uint64_t> consumed{0};   // written by the consumer only
  alignas(kLine) std::atomic<uint64_t> claimed{0};    // advanced by compare-and-exchange

  alignas(kLine) std::mutex mutex;  // guards only the two conditions and the sleeping sides
  std::condition_variable consumer_wake;
  std::condition_variable producer_wake;
  std::atomic<uint8_t> consumer_waiting{0};
  std::atomic<uint8_t> producer_waiting{0};

  alignas(kLine) std::mutex plan_mutex;
  std::condition_variable plan_wake;
  std::atomic<int32_t> plan_workers{0};
  std::atomic<int32_t> plan_sleeping{0};

  alignas(kLine) std::atomic<uint64_t> producer_wait{0};
  std::atomic<uint64_t> consumer_wait{0};
};
Ring ring;

RingIdleHooks idle_hooks{};  // set before the threads start

uint64_t spin_budget_ns() {
  static const uint64_t budget = [] {
    const char* text = std::getenv("DOL_GX_SPIN_US");
    return text != nullptr ? std::strtoull(text, nullptr, 10) * 1000 : uint64_t{10'000};
  }();
  return budget;
}

void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Spins (a pause per pass, a yield every 64th before the budget runs out)
// for `budget_ns` (twice the spin budget unless given) or until `ready`.
template <typename Ready>
bool spin_until(Ready ready, uint64_t budget_ns = 2 * spin_budget_ns()) {
  const uint64_t start = monotonic_ns();
  const uint64_t limit = start + budget_ns;
  for (uint32_t pass = 1;; ++pass) {
    if (ready()) return true;
    cpu_pause();
    if (pass % 64 == 0) {
      if (monotonic_ns() >= limit) return ready();
      std::this_thread::yield();
    }
  }
}

// The producer sleeps until at most three quarters of the ring are in
// flight, so it does not wake for every freed slot.
uint64_t resume_level() { return ring.window - std::max<uint64_t>(ring.window / 4, 1); }

// The slot of a growing index.
RingSlot* slot_of(uint64_t index) {
  return &ring.slots[ring.mask != 0 ? index & ring.mask : index % ring.size];
}

// The snapshots and XF records no slot in flight names any more go back to
// their pools, on this (the decode) thread.
void drop_retired_refs() {
  if (ring.snapshots.retired.empty() && ring.xfs.retired.empty()) return;
  ring.consumed_seen = ring.consumed.load(std::memory_order_acquire);
  ring.snapshots.drop_before(ring.consumed_seen);
  ring.xfs.drop_before(ring.consumed_seen);
}

// The retired buffers the main loop has consumed past go back to the FIFO.
void recycle_streams() {
  if (ring.streams.empty()) return;
  ring.consumed_seen = ring.consumed.load(std::memory_order_acquire);
  while (!ring.streams.empty() && ring.streams.front().until <= ring.consumed_seen) {
    fifo_queue_recycle(std::move(ring.streams.front().bytes));
    ring.streams.pop_front();
  }
}

void stop_lending() {
  gxruntime::vantor_recomp::ConsumingVantorRenderSink& sink = gxcore_sink().embedded;
  sink.lent_begin = nullptr;
  sink.lent_end = nullptr;
  ring.lending = false;
}

void forget_refs() {
  ring.snapshot.reset();
  ring.snapshot_given = false;
  ring.snapshots.forget();
  ring.xf.reset();
  ring.xfs.forget();
}

// The open draw's slot `index` names the snapshot the sink gave it, if any,
// and its record's XF record.
void name_shared_records(RingSlot* slot, uint64_t index) {
  drop_retired_refs();
  if (!ring.snapshot_given || !ring.snapshot) {
    slot->snapshot.reset();
  } else {
    ring.snapshots.keep(ring.snapshot, index);
    slot->snapshot = std::shared_ptr<const gxruntime::gxcore::GxCoreState>(
        std::shared_ptr<const gxruntime::gxcore::GxCoreState>(), ring.snapshots.held.get());
  }
  SharedDrawXf& xf = slot->draw.draw_xf;
  if (!xf || xf.get() != ring.xf.get()) return;
  ring.xfs.keep(ring.xf, index);
  // The frame reuse's capture keeps the record past the slot: it takes a
  // counted reference, which the main loop drops with the slot.
  if (slot->reuse_capture != nullptr) xf = ring.xf;
}

void publish_draw() {
  ++ring.written;
  if (ring.written - ring.published_own >= RING_PUBLISH_BATCH) ring_publish_pending();
}

// The producer's view of the slots in flight, read afresh.
uint64_t in_flight(uint64_t published) {
  ring.consumed_seen = ring.consumed.load(std::memory_order_acquire);
  return published - ring.consumed_seen;
}

}  // namespace

uint64_t ring_slot_count_for(uint64_t cache_bytes, const char* override_text) {
  constexpr uint64_t MiB = 1 << 20;
  uint64_t n = 1024;
  if (cache_bytes != 0) {
    if (cache_bytes < 3 * MiB)
      n = 64;
    else if (cache_bytes < 6 * MiB)
      n = 128;
    else if (cache_bytes < 12 * MiB)
      n = 256;
    else if (cache_bytes < 24 * MiB)
      n = 512;
  }
  if (override_text != nullptr) n = std::clamp<uint64_t>(std::strtoull(override_text, nullptr, 10), 8, 4096);
  return n;
}

uint64_t ring_slot_count() {
  const uint64_t n = ring_slot_count_for(largest_cpu_cache_bytes(), std::getenv("DOL_GX_RING_SLOTS"));
  log_topic("gx-thread", "ring of %llu slots", static_cast<unsigned long long>(n));
  return n;
}

void ring_setup(uint64_t slots, uint64_t max_in_flight) {
  ring_teardown();
  ring.window = std::min<uint64_t>(slots, std::max<uint64_t>(max_in_flight, 1));
  ring.size = ring.window;
  ring.mask = std::has_single_bit(ring.size) ? ring.size - 1 : 0;
  ring.slots = std::make_unique<RingSlot[]>(ring.size);
  for (uint64_t k = 0; k < ring.size; ++k) ring.slots[k].copy = efb_copy_record_default();
  ring.draw_slot = nullptr;
  ring.written = 0;
  ring.published_own = 0;
  ring.consumed_seen = 0;
  forget_refs();
  ring.published.store(0);
  ring.consumed.store(0);
  ring.claimed.store(0);
}

void ring_teardown() {
  ring.slots.reset();
  forget_refs();
  // No slot is left to point into them; they go with the ring.
  ring.streams.clear();
  if (ring.lending) stop_lending();
  ring.size = 0;
  ring.draw_slot = nullptr;
}

uint64_t ring_size() { return ring.size; }

RingSlot* ring_acquire() {
  const uint64_t p = ring.written;
  if (p - ring.consumed_seen < ring.window || in_flight(p) < ring.window) return slot_of(p);
  // The consumer frees slots only up to what it sees published.
  ring_publish_pending();
  const uint64_t start = monotonic_ns();
  if (!spin_until([p] { return in_flight(p) < ring.window; })) {
    std::unique_lock lock(ring.mutex);
    while (in_flight(p) > resume_level()) {
      ring.producer_waiting.exchange(1);
      ring.producer_wake.wait_for(lock, std::chrono::milliseconds(2));
    }
    ring.producer_waiting.exchange(0);
  }
  ring.producer_wait.fetch_add(monotonic_ns() - start, std::memory_order_relaxed);
  return slot_of(p);
}

RingSlot* ring_acquire_typed(RingSlotType type) {
  if (ring.draw_slot != nullptr) gxcore_sink_flush();
  RingSlot* slot = ring_acquire();
  slot->type = type;
  slot->state.store(SLOT_WRITTEN, std::memory_order_relaxed);
  return slot;
}

void ring_publish_pending() {
  if (ring.published_own == ring.written) return;
  // An exchange, not a store: the loads of the waiting flags below must not
  // pass it, or a side that just began to wait would miss this publish.
  ring.published_own = ring.written;
  ring.published.exchange(ring.written);
  if (ring.consumer_waiting.load()) {
    std::lock_guard lock(ring.mutex);
    ring.consumer_wake.notify_one();
  }
  const int32_t workers = ring.plan_workers.load();
  if (workers > 0 && ring.plan_sleeping.load() == workers) {
    std::lock_guard lock(ring.plan_mutex);
    ring.plan_wake.notify_one();
  }
}

void ring_publish() {
  ++ring.written;
  ring_publish_pending();
}

bool ring_try_claim(uint64_t index) { return ring.claimed.compare_exchange_strong(index, index + 1); }
bool ring_try_claim_run(uint64_t index, uint64_t count) {
  return ring.claimed.compare_exchange_strong(index, index + count);
}
uint64_t ring_claimed() { return ring.claimed.load(std::memory_order_acquire); }
uint64_t ring_published() { return ring.published.load(std::memory_order_acquire); }
uint64_t ring_consumed() { return ring.consumed.load(std::memory_order_acquire); }
RingSlot* ring_slot_at(uint64_t index) { return slot_of(index); }

RingSlot* ring_pop() {
  const uint64_t c = ring.consumed.load(std::memory_order_relaxed);
  auto ready = [c] { return ring.published.load(std::memory_order_acquire) != c; };
  if (ready()) return slot_of(c);
  const uint64_t start = monotonic_ns();
  if (!spin_until(ready)) {
    std::unique_lock lock(ring.mutex);
    ring.consumer_waiting.exchange(1);
    while (!ready()) {
      ring.consumer_wake.wait_for(lock, std::chrono::milliseconds(4));
      if (ready()) break;
      lock.unlock();
      if (idle_hooks.pump_events != nullptr && !gx_on_game_thread) idle_hooks.pump_events();
      if (idle_hooks.idle != nullptr) idle_hooks.idle();
      lock.lock();
    }
    ring.consumer_waiting.exchange(0);
  }
  ring.consumer_wait.fetch_add(monotonic_ns() - start, std::memory_order_relaxed);
  return slot_of(c);
}

void ring_release() {
  const uint64_t c = ring.consumed.load(std::memory_order_relaxed) + 1;
  // The sink's snapshots and XF records are the producer's to drop (the
  // slot's aliases count none), and are left as they are: clearing them
  // would take the lines the producer writes next from it. A counted one
  // (the frame reuse's capture, or set by other means) goes back to its pool
  // now, not when the producer comes round to the slot again: a whole ring
  // of them held would empty the pool, and every draw would allocate and
  // fault in fresh ones.
  RingSlot& slot = *slot_of(c - 1);
  if (slot.type == SLOT_DRAW) {
    if (counts_a_reference(slot.draw.draw_xf)) slot.draw.draw_xf.reset();
    if (counts_a_reference(slot.snapshot)) slot.snapshot.reset();
    // A replayed draw's recording goes with the slot (also when quitting,
    // which submits nothing).
    if (slot.replay_frame) {
      slot.replayed = nullptr;
      slot.replay_frame.reset();
    }
  }
  // The state stays as the planner marked it: a store to its line here
  // would have the exchange below wait for the line to come from the
  // planner's core, at every slot of the loop that ends the frame.
  ring.consumed.exchange(c);
  if (ring.producer_waiting.load() && ring.published.load(std::memory_order_acquire) - c <= resume_level()) {
    if (ring.producer_waiting.exchange(0) == 1) {
      std::lock_guard lock(ring.mutex);
      ring.producer_wake.notify_one();
    }
  }
}

DrawRecord* ring_begin_draw(void*) {
  RingSlot* slot = ring_acquire();
  // Stores only: the slot comes back from the main loop without a replayed
  // draw, so nothing of its first line, which the planners and the main
  // loop read since, is loaded here.
  slot->type = SLOT_DRAW;
  slot->state.store(SLOT_WRITTEN, std::memory_order_relaxed);
  ring.draw_slot = slot;
  ring.snapshot_given = false;
  slot->reuse_capture = gxruntime::gxcore::frame_reuse().note_draw(&slot->replay_frame);
  return &slot->draw;
}

std::shared_ptr<const gxruntime::gxcore::GxCoreState>* ring_draw_snapshot_slot(void*) {
  if (ring.draw_slot == nullptr) return nullptr;
  ring.snapshot_given = true;
  return &ring.snapshot;
}

void ring_publish_draw(const gxruntime::gxcore::GxCoreState*, DrawRecord* record, void*) {
  gxruntime::gxcore::frame_reuse().note_closed_draw(*record);
  if (ring.draw_slot != nullptr) name_shared_records(ring.draw_slot, ring.written);
  ring.draw_slot = nullptr;
  publish_draw();
}

void ring_emit_copy(const EfbCopyRecord* record, void*) {
  RingSlot* slot = ring_acquire_typed(SLOT_EFB_COPY);
  slot->copy = *record;
  gxruntime::gxcore::frame_reuse().note_copy(*record);
  ring_publish();
}

void ring_replay_draw(const std::shared_ptr<gxruntime::gxcore::ReusedFrame>& frame,
                      gxruntime::gxcore::ReusedDraw* draw, void*) {
  RingSlot* slot = ring_acquire_typed(SLOT_DRAW);
  slot->reuse_capture = nullptr;
  slot->replayed = draw;
  slot->replay_frame = frame;
  // The slot's own record and snapshot are not used; their aliases, left
  // from the slot's last draw, may name records dropped since.
  slot->snapshot.reset();
  slot->draw.draw_xf.reset();
  slot->draw.lent_payload = nullptr;
  slot->draw.lent_bytes = 0;
  publish_draw();
}

bool ring_draw_open() { return ring.draw_slot != nullptr; }

uint64_t ring_written() { return ring.written; }

void ring_lend_stream(const uint8_t* bytes, size_t size) {
  // Only the ring's draws are kept for their bytes' sake; the sink's own
  // records (GX threads off) copy.
  if (ring.slots == nullptr || gxcore_sink().embedded.provider != &ring_begin_draw) return;
  gxruntime::vantor_recomp::ConsumingVantorRenderSink& sink = gxcore_sink().embedded;
  sink.lent_begin = bytes;
  sink.lent_end = bytes + size;
  ring.lending = true;
  ring.lent_records_before = sink.lent_records;
}

uint64_t ring_end_lending() {
  if (!ring.lending) return 0;
  const bool lent = gxcore_sink().embedded.lent_records != ring.lent_records_before;
  stop_lending();
  if (!lent) return 0;
  // Every slot handed on may point into the bytes, and the open draw's (it
  // may be joined to from the next buffer, whose copy reads them then).
  return ring.written + (ring.draw_slot != nullptr ? 1 : 0);
}

void ring_retire_stream(std::vector<uint8_t>&& buffer) {
  const uint64_t until = ring_end_lending();
  if (until == 0)
    fifo_queue_recycle(std::move(buffer));
  else
    ring.streams.push_back({std::move(buffer), until});
  recycle_streams();
}

size_t ring_streams_retired() { return ring.streams.size(); }

void ring_attach_sink(bool attach) {
  gxruntime::gxcore::GxCoreSink& sink = gxcore_sink();
  sink.embedded.provider = attach ? &ring_begin_draw : nullptr;
  sink.snapshot_slot = attach ? &ring_draw_snapshot_slot : nullptr;
  sink.record_hand_off = attach ? &ring_publish_draw : nullptr;
  sink.copy_callback = attach ? &ring_emit_copy : nullptr;
  // Every record is checked once more by its planner; on the ring the
  // per-vertex walk of the check would only cost the decode thread.
  sink.embedded.validate = attach ? 0 : 1;
  sink.embedded.xf_keeper = attach ? &ring.xf : nullptr;
  stop_lending();
  ring.draw_slot = nullptr;
  forget_refs();
}

void ring_set_idle_hooks(const RingIdleHooks* hooks) {
  idle_hooks = hooks != nullptr ? *hooks : RingIdleHooks{};
}

void ring_set_plan_workers(int32_t workers) { ring.plan_workers.store(workers); }

void ring_plan_worker_sleep(const std::function<bool()>& wake) {
  std::unique_lock lock(ring.plan_mutex);
  ring.plan_sleeping.fetch_add(1);
  ring.plan_wake.wait_for(lock, std::chrono::milliseconds(2), wake);
  ring.plan_sleeping.fetch_sub(1);
}

void ring_plan_worker_wait(const std::function<bool()>& wake) {
  if (!spin_until(wake, spin_budget_ns())) ring_plan_worker_sleep(wake);
}

int32_t ring_plan_workers_sleeping() { return ring.plan_sleeping.load(); }
int32_t ring_plan_workers() { return ring.plan_workers.load(std::memory_order_relaxed); }

void ring_plan_worker_wake_one() {
  std::lock_guard lock(ring.plan_mutex);
  ring.plan_wake.notify_one();
}

void ring_plan_workers_wake_all() {
  std::lock_guard lock(ring.plan_mutex);
  ring.plan_wake.notify_all();
}

uint64_t ring_producer_wait_ns() { return ring.producer_wait.load(std::memory_order_relaxed); }
uint64_t ring_consumer_wait_ns() { return ring.consumer_wait.load(std::memory_order_relaxed); }

void ring_idle_census(HookCensus& census) {
  static constexpr HookSlotName slots[] = {
      HOOK_SLOT(RingIdleHooks, pump_events),
      HOOK_SLOT(RingIdleHooks, idle),
  };
  static_assert(hook_slots_cover<RingIdleHooks>(slots));
  census.add("RingIdleHooks", idle_hooks, slots);
}
