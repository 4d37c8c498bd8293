// Thread start-up and shutdown, the game thread's body and the main submit
// loop. All renderer recording stays on the main thread: the loop here is the
// only place in the threaded mode that submits draws and copies, emits host
// commands and presents.
//
// Shutdown is ordered game, decode, plan workers, so that no slot is left
// half produced or half planned.
#include "gx_runtime/threads/gx_threads.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "gx_runtime/decode/decode_thread.h"
#include "gx_runtime/emit/emit_buffer.h"
#include "gx_runtime/entry/renderer_entry.h"
#include "gx_runtime/fifo/fifo_buffer.h"
#include "gx_runtime/gx_runtime.h"
#include "gx_runtime/reuse/frame_reuse.h"
#include "gx_runtime/ring/frame_ring.h"
#include "gx_runtime/runtime_signals.h"
#include "gx_runtime/sink/gxcore_sink.h"
#include "gx_runtime/threads/renderer_core_hooks.h"
#include "gx_runtime/timing/frame_end.h"
#include "gx_runtime/timing/gx_timing.h"
#include "gx_runtime/timing/retrace_clock.h"
#include "gx_runtime/trace/gx_trace.h"
#include "machine/diag/gap_registry.h"
#include "platform/env.h"
#include "platform/hook_census.h"
#include "platform/log_line.h"
#include "platform/threads.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr size_t GAME_STACK_BYTES = 0x4000000;    // 64 MiB: the guest's deep call chains
constexpr size_t DECODE_STACK_BYTES = 0x1000000;  // 16 MiB
constexpr size_t PLAN_STACK_BYTES = 0x800000;     // 8 MiB
// Sizes both the counter array and the thread handle array, and gx_plan_worker_count_for clamps to
// it, so raising the limit here carries through to all three.
constexpr int32_t MAX_PLAN_WORKERS = 8;
// How long wait_planned spins before it falls back to plain yields: 200 microseconds, with time
// spent planning other slots left out.
constexpr uint64_t PLAN_SPIN_NS = 200'000;

std::atomic<bool> threads_running{false};  // main thread writes; the game thread reads
GxPlanHooks plan_hooks{};                  // installed before the threads start
std::atomic<GxFrameTick> frame_tick{nullptr};
int32_t workers_started = 0;  // main thread
// One per worker, each on cache lines of its own: the workers count into
// them at every plan, and a line shared by two would move between their
// cores each time.
struct alignas(64) WorkerGaps {
  GapCounter gaps;
};
WorkerGaps worker_gaps[MAX_PLAN_WORKERS]{};  // summed at exit
alignas(64) GapCounter main_gaps{};          // the main thread's own plans
// Raised by the first gxcore_report_gaps call, lowered by a threaded start or
// gxcore_report_gaps_rearm.
std::atomic<bool> gaps_reported{false};

// Main thread writes; the logs and tests read after the loop.
std::atomic<uint64_t> count_submitted{0}, count_rejected{0}, count_copies{0}, count_presents{0},
    count_closures{0}, count_main_planned{0};

// Lives on the stack of gx_threads_start, which joins the game thread before it returns, so the
// thread's pointer to it stays valid.
struct GameStart {
  GxGameEntry entry;
  RunRequest* request;
  int result;  // written by the game thread before it ends
};

uint64_t now_ns() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Compiles to nothing on other architectures; there the spin in wait_planned is eased by its yield
// on each 64th pass alone.
void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

// For the main thread alone, since it counts into main_gaps. It leaves the slot's state as it is:
// wait_planned must store SLOT_PLANNED afterwards, while gx_main_loop runs the slot at once and
// has no need to.
void plan_here(RingSlot* slot) {
  // Zero doubles as the mark for timing being off, so the clock is not read at all then.
  const uint64_t start = gx_timing_on() ? now_ns() : 0;
  if (plan_hooks.plan_slot != nullptr) {
    plan_hooks.plan_slot(slot, &main_gaps);
  } else {
    // Without a planner the draw counts as valid as decoded; submit_plan drops a plan whose ok is
    // not 1, so the flag has to be set here.
    slot->plan.ok = 1;
  }
  count_main_planned.fetch_add(1, std::memory_order_relaxed);
  if (start != 0) gx_time_add(TIME_PLAN, now_ns() - start);
}

// A worker claimed the slot and plans it. Meanwhile this thread plans the
// next unclaimed slot itself, one at a time, as a planner more: with the
// workers behind, it would otherwise only wait, and its plans shorten the
// very backlog it waits behind. It comes back to its slot after at most one
// plan. With nothing to take it spins briefly (a plan takes microseconds),
// then only yields.
void wait_planned(RingSlot* slot, bool quit) {
  const uint64_t start = now_ns();
  uint64_t helping_ns = 0;
  bool spinning = true;
  for (uint32_t pass = 1; slot->state.load(std::memory_order_acquire) != SLOT_PLANNED; ++pass) {
    const uint64_t next = ring_claimed();
    // The bound keeps the claim inside what the decoder has published. The claim can still fail
    // when a worker takes the same slot first; the pass then goes on to the spin below and the
    // next one tries again.
    if (next < ring_published() && ring_try_claim(next)) {
      const uint64_t plan_start = now_ns();
      RingSlot* other = ring_slot_at(next);
      // Slots of other types have nothing to plan and are just marked planned, as are draws once
      // quitting, because run_slot drops those.
      if (other->type == SLOT_DRAW && !quit) plan_here(other);
      // The main loop will later pop this slot, find it already claimed and look at its state;
      // without this store it would wait on its own claim for ever. The release order publishes
      // the plan before the state.
      other->state.store(SLOT_PLANNED, std::memory_order_release);
      // Helping is not waiting: after 350 microseconds in here, 200 of them spent planning, the
      // spin budget has used 150 and spinning goes on.
      helping_ns += now_ns() - plan_start;
      continue;
    }
    if (spinning) {
      cpu_pause();
      // The clock is read on one pass in 64, to keep the spin cheap; the yield lets a worker run
      // that shares this core.
      if (pass % 64 == 0) {
        if (now_ns() - start - helping_ns >= PLAN_SPIN_NS) spinning = false;
        std::this_thread::yield();
      }
    } else {
      std::this_thread::yield();
    }
  }
  // Time spent helping is taken out because plan_here has already booked it under TIME_PLAN.
  if (gx_timing_on()) gx_time_add(TIME_PLAN_WAIT, now_ns() - start - helping_ns);
}

// A planned draw to the renderer, counted as submitted or rejected.
void submit_plan(const DrawRecord* record, const DrawPlan* plan) {
  // A skipped plan counts neither as submitted nor as rejected; the planner's own draws_skipped
  // counter covers such draws.
  if (plan->ok != 1) return;
  const RendererCoreHooks& core = renderer_core();
  const uint64_t start = gx_timing_on() ? now_ns() : 0;
  // With no submit hook installed the draw counts as rejected.
  const bool drawn = core.submit_draw != nullptr && core.submit_draw(record, plan);
  if (start != 0) gx_time_add(TIME_SUBMIT, now_ns() - start);
  (drawn ? count_submitted : count_rejected).fetch_add(1, std::memory_order_relaxed);
}

// Carries out one slot on the main thread, in ring order. While quitting, draws, copies, array and
// copy-texture commands and presents are dropped, but the VI, split-screen and closure slots still
// run.
void run_slot(RingSlot* slot, bool quit) {
  const RendererCoreHooks& core = renderer_core();
  const bool up = decoder_renderer_up();
  switch (slot->type) {
    case SLOT_DRAW: {
      if (quit) break;
      // A replayed draw takes its plan from the frame reuse store, and slot->plan is not read for
      // it.
      DrawPlan* plan = slot->replayed != nullptr ? gxruntime::gxcore::frame_reuse_replay_plan(slot->replayed)
                                                 : &slot->plan;
      // Has to happen here and not in a worker: workers may finish their plans out of order,
      // whereas slots reach this point in the order they were decoded. It runs before the submit,
      // and also for a plan that is not ok.
      if (plan_hooks.finish_in_order != nullptr) plan_hooks.finish_in_order(plan, &main_gaps);
      submit_plan(&slot->draw, plan);
      break;
    }
    case SLOT_EFB_COPY:
      if (quit) break;
      if (core.execute_copy != nullptr) core.execute_copy(&slot->copy);
      count_copies.fetch_add(1, std::memory_order_relaxed);
      break;
    case SLOT_SET_ARRAY:
      if (quit) break;
      gx_emit_set_array(slot->set_array.attribute, slot->set_array.host, slot->set_array.size,
                        slot->set_array.stride, 0);
      break;
    case SLOT_COPY_TEXTURE:
      if (quit || slot->copy_texture.host == 0 || !up) break;
      gx_emit_u8(0x50);
      gx_emit_u16(0x37);
      gx_emit_u64(slot->copy_texture.host);
      break;
    case SLOT_VI_CONFIGURE:
      if (up && core.vi_configure != nullptr) core.vi_configure(&slot->vi_mode);
      break;
    case SLOT_VI_NEXT_FRAMEBUFFER:
      if (up && core.vi_set_next_framebuffer != nullptr) core.vi_set_next_framebuffer(slot->next_framebuffer);
      break;
    case SLOT_VI_FLUSH:
      if (up && core.vi_flush != nullptr) core.vi_flush();
      break;
    case SLOT_VI_BLACK:
      if (up && core.vi_set_black != nullptr) core.vi_set_black(slot->black);
      break;
    case SLOT_SPLIT_MODE:
      if (split_view_hooks().set_split_view_state != nullptr)
        split_view_hooks().set_split_view_state(slot->split_mode);
      break;
    case SLOT_SPLIT_VIEW:
      if (split_view_hooks().set_split_view_params != nullptr)
        split_view_hooks().set_split_view_params(slot->split_view);
      break;
    case SLOT_PLAYER2_VIEW:
      if (split_view_hooks().set_split_player2_view != nullptr)
        split_view_hooks().set_split_player2_view(slot->player2_view);
      break;
    case SLOT_FRAME_END:
      if (!quit) {
        frame_pace(slot->frame_end.time_ns);
        gx_frame_end_set_frame_time(slot->frame_end.time_ns);
        gx_present_frame();
        count_presents.fetch_add(1, std::memory_order_relaxed);
        // The tick is loaded once into a local, so the pointer tested is the pointer called even
        // if another is stored in between.
        if (GxFrameTick tick = frame_tick.load(); tick != nullptr) tick();
      }
      // Also while quitting, so that the game thread never stays blocked.
      fifo_note_frame_presented(slot->frame_end.frame);
      break;
    case SLOT_CLOSURE:
      // Both a null pointer and an empty function are passed over, yet the slot is still counted
      // and noted as done, so each closure slot gives exactly one completion.
      if (slot->closure != nullptr && *slot->closure) (*slot->closure)();
      count_closures.fetch_add(1, std::memory_order_relaxed);
      fifo_note_closure_done();
      break;
    // gx_main_loop returns on the stop slot before it gets here; the case just completes the
    // switch.
    case SLOT_STOP:
      break;
  }
}

void game_thread_main(void* raw) {
  auto* start = static_cast<GameStart*>(raw);
  gx_on_game_thread = 1;
  platform::thread_place_current();
  start->result = start->entry(start->request);
  // The flush comes before the done note, so that what the game wrote last is handed on before its
  // end is announced. The thread flag stays raised until both are through.
  fifo_flush();
  fifo_note_game_done();
  gx_on_game_thread = 0;
}

void decode_thread_main(void*) {
  platform::thread_place_current();
  gx_decode_thread();
}

// The argument is the worker's own counter record. The hook is called unchecked, because
// gx_threads_start creates these threads only when it is set.
void plan_thread_main(void* raw) {
  platform::thread_place_current();
  plan_hooks.worker(static_cast<GapCounter*>(raw));
}

// Reads leading digits and stops at the first other character: "12x" gives 12, while "abc", "-5"
// and an empty text give 0. The test after each digit saturates at 0xFFFFFFFF and keeps the 64-bit
// value from overflowing on long input.
uint32_t parse_decimal(const char* text) {
  uint64_t value = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    if (value > 0xFFFFFFFFu) return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

bool gx_threads_running() { return threads_running.load(); }

void gx_submit_planned_draw(const DrawRecord* record, DrawPlan* plan, void*) { submit_plan(record, plan); }

void gx_execute_copy_direct(const EfbCopyRecord* record, void*) {
  if (renderer_core().execute_copy != nullptr) renderer_core().execute_copy(record);
  count_copies.fetch_add(1, std::memory_order_relaxed);
}

// Copies the struct, so the caller's need not outlive the call; null empties all slots. The copy
// is plain data that the threads read without a lock, hence the install before they start.
void gx_plan_install(const GxPlanHooks* hooks) { plan_hooks = hooks != nullptr ? *hooks : GxPlanHooks{}; }

const GxPlanHooks& gx_plan_hooks() { return plan_hooks; }

// An override is clamped to 0 to 8, so "12" gives 8, and text that is no number gives 0 workers,
// which leaves all planning to the main thread. Otherwise half the cores less one: 4 cores give 1
// worker, 8 give 3, 11 give 4, and from 12 on it stays at 4.
int32_t gx_plan_worker_count_for(uint32_t cores, const char* override_text) {
  if (override_text != nullptr) {
    const int value = std::atoi(override_text);
    return value < 0 ? 0 : (value > MAX_PLAN_WORKERS ? MAX_PLAN_WORKERS : value);
  }
  if (cores < 4) return 1;
  if (cores < 12) return static_cast<int32_t>(cores / 2 - 1);
  return 4;
}

// Unset gives 2048; a set text is capped at 65535, so "70000" becomes 65535 and text without
// leading digits becomes 0.
uint32_t gx_join_limit_for(const char* text) {
  if (text == nullptr) return 2048;
  const uint32_t value = parse_decimal(text);
  return value > 0xFFFF ? 0xFFFF : value;
}

bool gx_single_threaded_for(const char* thread_text, const char* core_text, bool renderer_up,
                            bool frontend_active, bool trace_armed) {
  // The two texts are matched differently: this one must be exactly "0", the core text below need
  // only begin with a 0.
  if (thread_text != nullptr && std::strcmp(thread_text, "0") == 0) return true;
  if (core_text != nullptr && core_text[0] == '0') return true;
  return !renderer_up || !frontend_active || trace_armed;
}

GxItemKind item_kind(uint32_t type) {
  switch (type) {
    case SLOT_DRAW:
      return ITEM_DRAW;
    case SLOT_EFB_COPY:
      return ITEM_COPY;
    case SLOT_FRAME_END:
      return ITEM_PRESENT;
    default:
      return ITEM_OTHER;
  }
}

// Each slot is popped, planned or waited for, run and then released, one at a time. The main
// thread is a planner too, so the loop gets through the ring even with no plan workers.
void gx_main_loop() {
  platform::thread_restrict_to_performance_cores();
  const bool timed = gx_timing_on();
  while (true) {
    const uint64_t t0 = timed ? now_ns() : 0;
    RingSlot* slot = ring_pop();
    const uint64_t t1 = timed ? now_ns() : 0;
    // Read once per slot, so that planning and running agree: a draw left unplanned because of a
    // quit is also not submitted.
    const bool quit = gx_quit_requested.load();
    const uint64_t c = ring_consumed();
    // If the claim position stands at the slot just popped, nobody has taken it, and this thread
    // claims and plans it. If it has moved on, or a worker wins the claim, the slot's state tells
    // when the plan is ready.
    if (ring_claimed() == c && ring_try_claim(c)) {
      if (slot->type == SLOT_DRAW && !quit) plan_here(slot);
    } else if (slot->state.load(std::memory_order_acquire) != SLOT_PLANNED) {
      wait_planned(slot, quit);
    }
    // The stop slot passes through the claim like the others and is released too, before the loop
    // ends.
    if (slot->type == SLOT_STOP) {
      ring_release();
      return;
    }
    const uint64_t t2 = timed ? now_ns() : 0;
    // Taken before the slot runs, since the slot must not be read after ring_release, when the
    // decoder may fill it again.
    const GxItemKind kind = item_kind(slot->type);
    run_slot(slot, quit);
    const uint64_t t3 = timed ? now_ns() : 0;
    ring_release();
    if (timed) {
      gx_time_add(TIME_NEXT, t1 - t0);
      gx_time_add(TIME_PRE, t2 - t1);
      gx_time_item(kind, t3 - t2);
      gx_time_add(TIME_RELEASE, now_ns() - t3);
    }
  }
}

GxMainLoopCounts gx_main_loop_counts() {
  return {count_submitted.load(), count_rejected.load(), count_copies.load(),
          count_presents.load(),  count_closures.load(), count_main_planned.load()};
}

void gx_main_loop_reset_counts() {
  for (auto* counter : {&count_submitted, &count_rejected, &count_copies, &count_presents, &count_closures,
                        &count_main_planned})
    counter->store(0);
}

void gx_main_loop_set_frame_tick(GxFrameTick tick) { frame_tick.store(tick); }

int32_t gx_plan_workers_started() { return workers_started; }

// Blocks until the game's entry has returned and, in the threaded mode, all threads are joined. In
// the single-threaded mode the entry simply runs on the calling thread, with no ring.
void gx_threads_start(GxGameEntry entry, RunRequest* request) {
  if (gx_single_threaded_for(env_get("DOL_GX_THREAD"), env_get("DOL_GX_CORE"), decoder_renderer_up(),
                             decoder_frontend_active(), trace_armed())) {
    entry(request);
    return;
  }
  GameStart start{entry, request, 0};
  ring_setup(ring_slot_count());
  gxruntime::gxcore::GxCoreSink& sink = gxcore_sink();
  ring_attach_sink(true);
  sink.embedded.join_limit = gx_join_limit_for(env_get("DOL_GX_JOIN_VERTS"));
  decoder_set_frame_reuse(gxruntime::gxcore::frame_reuse_on_for(env_get("DOL_GX_FRAME_REUSE")));
  // Set before the first thread is created, so the game thread already sees the threaded mode when
  // it first asks.
  threads_running.store(true);

  platform::Thread workers[MAX_PLAN_WORKERS];
  workers_started = 0;
  gaps_reported.store(false);
  if (plan_hooks.worker != nullptr) {
    if (plan_hooks.reset_workers != nullptr) plan_hooks.reset_workers();
    const int32_t wanted =
        gx_plan_worker_count_for(platform::logical_core_count(), env_get("DOL_GX_PLAN_WORKERS"));
    for (int32_t i = 0; i < wanted; ++i) {
      worker_gaps[i].gaps = GapCounter{};
      platform::Thread thread =
          platform::thread_start("gx-plan", PLAN_STACK_BYTES, plan_thread_main, &worker_gaps[i].gaps);
      // Handles are packed while counters keep their index: if worker 1 fails to start, worker 2
      // sits at workers[1] but counts into worker_gaps[2]. The totals sum all eight records, so
      // nothing is lost.
      if (thread.handle != 0) workers[workers_started++] = thread;  // a worker short is no failure
    }
  }
  // The ring is given the number that really started, not the number wanted, and before the decode
  // thread can publish a slot.
  ring_set_plan_workers(workers_started);

  platform::Thread decode =
      platform::thread_start("gx-decode", DECODE_STACK_BYTES, decode_thread_main, nullptr);
  // Tried only once the decode thread exists, as nothing would drain the game's commands without
  // it.
  platform::Thread game = decode.handle != 0
                              ? platform::thread_start("game", GAME_STACK_BYTES, game_thread_main, &start)
                              : platform::Thread{};
  if (decode.handle == 0 || game.handle == 0) {
    log_topic("gx-thread", "could not start the game threads (%s)", std::strerror(errno));
    std::abort();
  }
  log_topic("gx-thread", "game, GX decode, %d plan worker(s) and main (submit, present) on their own threads",
            workers_started);

  gx_main_loop();

  platform::thread_join(&game);
  platform::thread_join(&decode);
  // Comes after the decode thread is joined, when no further slot can be produced. The wake
  // follows the stop request, so that a sleeping worker gets up to find it; otherwise the joins
  // below could block.
  if (plan_hooks.stop_workers != nullptr) plan_hooks.stop_workers();
  ring_plan_workers_wake_all();
  for (int32_t i = 0; i < workers_started; ++i) platform::thread_join(&workers[i]);

  threads_running.store(false);
  decoder_set_frame_reuse(false);
  ring_attach_sink(false);
  // From here on copies are carried out directly, since the ring that took them is detached and
  // about to be torn down.
  sink.copy_callback = gx_execute_copy_direct;
  sink.embedded.join_limit = 0;
  ring_set_plan_workers(0);
  ring_teardown();
  (void)start.result;
}

// Sums field by field through the member pointer table. Each count is loaded on its own, so a
// total taken during a run is not one single moment's state.
GapCounter gxcore_gap_totals() {
  GapCounter total;
  const auto add = [&total](const GapCounter& record) {
    for (GapCount GapCounter::* field : kGapCounterFields) total.*field += (record.*field).load();
  };
  add(main_gaps);
  add(gxcore_sink().gaps);
  for (const WorkerGaps& worker : worker_gaps) add(worker.gaps);
  return total;
}

void gxcore_report_gaps() {
  // Shutdown and the exit path both ask; counting twice would double them.
  if (gaps_reported.exchange(true) || !gx_gxcore_path()) return;
  struct Kind {
    const char* name;
    GapCount GapCounter::* field;
  };
  // The counters of things the renderer ignored or defaulted; the planned,
  // culled and approximated counts and the copy counts are not gaps.
  static constexpr Kind kinds[] = {
      {"missing_vcd", &GapCounter::missing_vcd},
      {"vertex_decode_failures", &GapCounter::vertex_decode_failures},
      {"unsupported_texgen", &GapCounter::unsupported_texgen},
      {"per_vertex_tex_mtx", &GapCounter::per_vertex_tex_mtx},
      {"unresolved_tex_matrix", &GapCounter::unresolved_tex_matrix},
      {"normals_ignored", &GapCounter::normals_ignored},
      {"lighting_ignored", &GapCounter::lighting_ignored},
      {"tlut_texture", &GapCounter::tlut_texture},
      {"alpha_compare_ignored", &GapCounter::alpha_compare_ignored},
      {"tev_stages_over", &GapCounter::tev_stages_over},
      {"tev_multi_texmap", &GapCounter::tev_multi_texmap},
      {"efb_copy_ignored", &GapCounter::efb_copy_ignored},
      {"fog_ignored", &GapCounter::fog_ignored},
      {"indirect_ignored", &GapCounter::indirect_ignored},
      {"logic_op_ignored", &GapCounter::logic_op_ignored},
      {"postmtx_ignored", &GapCounter::postmtx_ignored},
      {"sampler_defaulted", &GapCounter::sampler_defaulted},
      {"scissor_defaulted", &GapCounter::scissor_defaulted},
      {"scissor_multi_rect", &GapCounter::scissor_multi_rect},
  };
  const GapCounter total = gxcore_gap_totals();
  for (const Kind& kind : kinds)
    gap_record_count("gxcore", kind.name, "", 0, "gxcore GapCounter", total.*kind.field);
  gap_record_count("gxcore", "draws_skipped", "", 0, "plan.ok == false", total.draws_skipped);
  // Comes from the main loop's own counter, as a rejection happens at submit time, after planning.
  gap_record_count("gxcore", "submit_rejected", "", 0, "draw rejected by the gxcore consumer",
                   count_rejected.load());
}

void gxcore_report_gaps_rearm() { gaps_reported.store(false); }

void gx_plan_hooks_census(HookCensus& census) {
  static constexpr HookSlotName slots[] = {
      HOOK_SLOT(GxPlanHooks, plan_slot),       HOOK_SLOT(GxPlanHooks, plan_draw),
      HOOK_SLOT(GxPlanHooks, finish_in_order), HOOK_SLOT(GxPlanHooks, worker),
      HOOK_SLOT(GxPlanHooks, stop_workers),    HOOK_SLOT(GxPlanHooks, reset_workers),
  };
  // Fails the build when a slot is added to GxPlanHooks without being listed above.
  static_assert(hook_slots_cover<GxPlanHooks>(slots));
  census.add("GxPlanHooks", plan_hooks, slots);
}
