// A heavy frame of the kind the demo's road carries, at game scale: 3,000
// lit, textured triangle strips (a matrix, a normal matrix and a TEV colour
// each, a new texture every eight), four EFB-to-texture copies and the
// display copy, pushed through the stream decode and the draw planner on the
// CPU. Each benchmark reports the median milliseconds of its frames
// (median_ms, at least 20 frames), the mean (ms/frame) and the share of the
// console's 16.7 ms frame the median is. Every frame but the static scene's
// moves the camera: the draws' matrices differ from the frame before, as a
// game that is being played sends them.
//
//   BM_MemcpyStream             a memcpy of the frame's stream bytes: the
//                               machine's yardstick for the figures below
//   BM_DecodeAndPlanOneThread   decode with every draw planned at once, as
//                               the synchronous set-up does
//   BM_DecodeOnly               decode, each closed draw handed off (copied
//                               with its register snapshot) as to the ring
//   BM_PlanThreads/N            the handed-off draws planned by N threads,
//                               then completed in order on one
//   BM_DecodeAlone              the walk and the records, nothing planned
//   BM_DecodeAloneInPieces/N    the same through the decode thread's entry,
//                               the stream arriving in 32 KB pieces as the
//                               FIFO queue hands them over: N = 0 through
//                               the pending buffer (every byte appended,
//                               then walked), N = 1 walked in place
//   BM_DecodeWithPlanThreads/N  the frame with the plan threads on: N
//                               threads plan while the decode goes on
//   BM_StaticScene/N            the same with nothing changed since the
//                               frame before: the same stream every frame,
//                               fed as the decode thread feeds it (FIFO
//                               records, then the frame end) through the
//                               frame reuse, which replays the recorded
//                               frame's plans
//   BM_StaticSceneNoReuse/N     the static scene decoded and planned afresh
//                               every frame, as with DOL_GX_FRAME_REUSE=0
//   BM_MovingWithReuse/N        the moving camera through the frame reuse:
//                               what its checks cost a frame it cannot reuse
//   BM_RingPlanning/N           a decoded frame waiting in the frame ring,
//                               planned by N gx-plan workers and completed
//                               in order: the workers' throughput
//   BM_RingFrame/N              the frame as the GX threads run it: the
//                               decode into the frame ring on this thread,
//                               N gx-plan workers and the main loop on
//                               threads of their own, until the main loop
//                               has consumed the frame's stop slot
//   BM_CriticalPath/D           BM_RingFrame/4 of a frame of D draws (750,
//                               3,000 and 6,000): how the frame's time grows
//                               with its draws
//
// `--draws=N` sets the draw count of every other benchmark (3,000 by
// default); the Google Benchmark flags (--benchmark_filter=...) work as ever.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "gx_runtime/fifo/fifo_buffer.h"
#include "gx_runtime/frontend/retail_frontend.h"
#include "gx_runtime/plan/run/plan_install.h"
#include "gx_runtime/plan/steps/planner.h"
#include "gx_runtime/reuse/frame_reuse.h"
#include "gx_runtime/ring/frame_ring.h"
#include "gx_runtime/sink/gxcore_sink.h"
#include "gx_runtime/threads/gx_threads.h"

namespace {

constexpr double kFrameBudgetMs = 1000.0 / 60.0;
// The frame's draw count (--draws=N); set once, before any benchmark runs.
int g_draws = 3000;
constexpr int kStripVertices = 24;
constexpr int kTextures = 64;
constexpr uint32_t kTextureBase = 0x00400000;  // physical, in the bench's guest RAM
constexpr uint32_t kTextureBytes = 64 * 64 * 2;
constexpr uint32_t kCopyBase = 0x00800000;
constexpr uint32_t kGuestRam = 24u << 20;

struct Stream {
  std::vector<uint8_t> bytes;
  std::vector<size_t> moving;  // offsets of the words a moving camera changes
  void u8(uint8_t v) { bytes.push_back(v); }
  void u16(uint16_t v) {
    u8(uint8_t(v >> 8));
    u8(uint8_t(v));
  }
  void u32(uint32_t v) {
    u16(uint16_t(v >> 16));
    u16(uint16_t(v));
  }
  void f32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, sizeof v);
    u32(v);
  }
  void cp(uint8_t reg, uint32_t v) {
    u8(0x08);
    u8(reg);
    u32(v);
  }
  void bp(uint8_t reg, uint32_t v) {
    u8(0x61);
    u32(uint32_t{reg} << 24 | (v & 0xFFFFFF));
  }
  void xf(uint16_t address, const std::vector<float>& words) {
    u8(0x10);
    u32(uint32_t(words.size() - 1) << 16 | address);
    for (float w : words) f32(w);
  }
  void xf_word(uint16_t address, uint32_t word) {
    u8(0x10);
    u32(address);
    u32(word);
  }
  void copy(uint32_t destination, bool to_display) {
    bp(0x49, 0);
    bp(0x4A, 639 | 479u << 10);
    bp(0x4B, destination >> 5);
    bp(0x4D, to_display ? 40 : 80);
    bp(0x52, 3u | 1u << 11 | (to_display ? 1u << 14 : 4u << 4));
  }
};

// Float position, normal and ST direct (32 bytes a vertex); one colour
// channel lit by light 0 with a clamped diffuse term; the texture modulated
// by the lit colour; a perspective projection.
Stream heavy_frame(int draws) {
  Stream s;
  s.cp(0x50, 1u << 9 | 1u << 11);
  s.cp(0x60, 1);
  s.cp(0x70, 1u | 4u << 1 | 4u << 10 | 1u << 21 | 4u << 22 | 1u << 30);
  s.cp(0x80, 1u << 31);
  s.cp(0x90, 0);
  s.xf_word(0x1008, 1u << 2 | 1u << 4);
  s.xf_word(0x1009, 1);
  s.xf_word(0x100E, 1u << 1 | 1u << 2 | 2u << 7 | 2u << 9);
  s.xf_word(0x1010, 1u << 1 | 1u << 2 | 2u << 7 | 2u << 9);
  s.xf_word(0x100A, 0x202020FF);
  s.xf_word(0x100C, 0xFFFFFFFF);
  s.xf(0x0600, {0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1000, 1000, 1000, 0, 0, -1});
  s.xf_word(0x103F, 1);
  s.xf_word(0x1040, 5u << 7);
  s.xf(0x1020, {1.3f, 0, 1.73f, 0, -1.0001f, -0.10001f});
  s.xf(0x101A, {320, -240, 16777215, 662, 582, 16777215});
  s.bp(0x00, 1u | 1u << 4);
  s.bp(0x20, 342 | 342u << 12);
  s.bp(0x21, (342 + 479) | (342u + 639) << 12);
  s.bp(0x28, 1u << 6);
  s.bp(0xC0, 15u | 10u << 4 | 8u << 8 | 15u << 12 | 1u << 19);
  s.bp(0xC1, 7u << 4 | 5u << 7 | 4u << 10 | 7u << 13 | 1u << 19);
  s.bp(0x40, 1u | 3u << 1 | 1u << 4);
  s.bp(0x41, 1u << 3 | 1u << 4);
  s.bp(0x43, 1u << 6);
  s.bp(0xF3, 7u << 16 | 7u << 19);
  s.bp(0x80, 1u | 1u << 2 | 1u << 4 | 4u << 5);
  s.bp(0x84, 0);
  for (int d = 0; d < draws; ++d) {
    const float x = float(d % 60) - 30.0f, y = float(d / 60) - 25.0f;
    s.xf(0x0000, {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, -60.0f - float(d % 7)});
    s.moving.push_back(s.bytes.size() - 4);  // the z translation
    s.xf(0x0400, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    s.bp(0xE2, uint32_t(d) & 0x7FF);
    if (d % 8 == 0) {
      s.bp(0x88, 63 | 63u << 10 | 4u << 20);
      s.bp(0x94, (kTextureBase + uint32_t(d / 8 % kTextures) * kTextureBytes) >> 5);
    }
    if (d % 750 == 749) s.copy(kCopyBase + uint32_t(d / 750) * 0x100000, false);
    s.u8(0x98);
    s.u16(kStripVertices);
    for (int v = 0; v < kStripVertices; ++v) {
      s.f32(float(v / 2) * 0.1f);
      s.f32(float(v % 2) * 0.1f);
      s.f32(0);
      s.f32(0);
      s.f32(0);
      s.f32(1);
      s.f32(float(v / 2) / 12.0f);
      s.f32(float(v % 2));
    }
  }
  s.copy(0x00200000, true);
  return s;
}

// The camera of frame n: every draw's z translation moves with it.
void move_camera(Stream& frame, uint64_t n) {
  for (size_t k = 0; k < frame.moving.size(); ++k) {
    const float z = -60.0f - float(k % 7) - 0.01f * float(n % 100);
    uint32_t v;
    std::memcpy(&v, &z, sizeof v);
    for (int b = 0; b < 4; ++b) frame.bytes[frame.moving[k] + size_t(b)] = uint8_t(v >> (24 - 8 * b));
  }
}

struct Fixture {
  explicit Fixture(int draws = g_draws) : stream(heavy_frame(draws)) {
    resolver.ram_override = ram.data();
    resolver.ram_override_size = kGuestRam;
    for (size_t i = 0; i < ram.size(); i += 4) ram[i] = uint8_t(i >> 10);
  }
  Stream stream;
  std::vector<uint8_t>& frame = stream.bytes;
  uint64_t frames = 0;
  std::vector<uint8_t> ram = std::vector<uint8_t>(kGuestRam);
  GuestResolver resolver{};

  void attach(gxruntime::gxcore::GxCoreSink& sink) {
    frontend_reset();
    frontend_attach_resolver(&resolver);
    frontend_set_streaming(1);
    sink.reset();
    sink.embedded.resolver = &resolver;
  }
  // Before each timed frame but the static scene's, outside the timing.
  void next_frame() { move_camera(stream, ++frames); }
};

// The frames' times, for the median.
struct FrameTimes {
  std::vector<double> seconds;
  std::chrono::steady_clock::time_point start;
  void begin() { start = std::chrono::steady_clock::now(); }
  void end() {
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
};

void report(benchmark::State& state, FrameTimes& times) {
  std::vector<double>& s = times.seconds;
  if (s.empty()) return;
  double total = 0;
  for (double t : s) total += t;
  std::sort(s.begin(), s.end());
  const double median = s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2;
  state.counters["median_ms"] = median * 1000.0;
  state.counters["ms/frame"] = total * 1000.0 / double(s.size());
  state.counters["budget_%"] = 100.0 * median * 1000.0 / kFrameBudgetMs;
  state.counters["frames"] = double(s.size());
}

// A memcpy of the frame's stream bytes into a buffer of their size.
void BM_MemcpyStream(benchmark::State& state) {
  Fixture f;
  std::vector<uint8_t> to(f.frame.size());
  FrameTimes times;
  for (auto _ : state) {
    times.begin();
    std::memcpy(to.data(), f.frame.data(), f.frame.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
    times.end();
  }
  report(state, times);
  state.counters["stream_MB"] = double(f.frame.size()) / 1e6;
}
BENCHMARK(BM_MemcpyStream)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.2);

struct Planned {
  uint64_t planned = 0, rejected = 0;
};

// Frames of at least this many, so that the median is of 20 or more.
constexpr int kMinFrames = 20;

void BM_DecodeAndPlanOneThread(benchmark::State& state) {
  Fixture f;
  gxruntime::gxcore::GxCoreSink sink;
  f.attach(sink);
  Planned counts;
  sink.planner = gxcore_plan_sync;
  sink.plan_callback = [](const DrawRecord*, DrawPlan* plan, void* user) {
    auto* c = static_cast<Planned*>(user);
    ++(plan->ok == 1 ? c->planned : c->rejected);
  };
  sink.plan_user = &counts;
  FrameTimes times;
  for (auto _ : state) {
    state.PauseTiming();
    f.next_frame();
    counts = {};
    state.ResumeTiming();
    times.begin();
    if (!frontend_run_bytes(f.frame.data(), f.frame.size(), &sink)) state.SkipWithError("the walk failed");
    sink.flush();
    times.end();
  }
  if (counts.planned == 0) state.SkipWithError("no draw was planned");
  report(state, times);
  state.counters["draws_planned"] = double(counts.planned);
  state.counters["draws_rejected"] = double(counts.rejected);
}
BENCHMARK(BM_DecodeAndPlanOneThread)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()

    ->Iterations(kMinFrames);

// The walk and the sink's records alone, nothing planned or handed off.
void BM_DecodeAlone(benchmark::State& state) {
  Fixture f;
  gxruntime::gxcore::GxCoreSink sink;
  f.attach(sink);
  FrameTimes times;
  for (auto _ : state) {
    state.PauseTiming();
    f.next_frame();
    state.ResumeTiming();
    times.begin();
    if (!frontend_run_bytes(f.frame.data(), f.frame.size(), &sink)) state.SkipWithError("the walk failed");
    sink.flush();
    times.end();
  }
  report(state, times);
}
BENCHMARK(BM_DecodeAlone)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()

    ->Iterations(2 * kMinFrames);

void BM_DecodeAloneInPieces(benchmark::State& state) {
  Fixture f;
  gxruntime::gxcore::GxCoreSink sink;
  f.attach(sink);
  constexpr size_t kPiece = 32 * 1024;
  const bool in_place = state.range(0) != 0;
  FrameTimes times;
  for (auto _ : state) {
    state.PauseTiming();
    f.next_frame();
    state.ResumeTiming();
    times.begin();
    for (size_t at = 0; at < f.frame.size(); at += kPiece) {
      const size_t length = std::min(kPiece, f.frame.size() - at);
      const bool ok =
          in_place ? frontend_parse_bytes(f.frame.data() + at, length, &sink)
                   : frontend_append_bytes(f.frame.data() + at, length) && frontend_parse_pending(&sink);
      if (!ok) state.SkipWithError("the walk failed");
    }
    sink.flush();
    times.end();
  }
  if (frontend_pending_bytes() != 0) state.SkipWithError("bytes were left pending");
  report(state, times);
}
BENCHMARK(BM_DecodeAloneInPieces)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()

    ->Iterations(2 * kMinFrames);

struct HandedOff {
  std::vector<gxruntime::gxcore::GxCoreState> snapshots;
  std::vector<DrawRecord> records;
};

void hand_off(const gxruntime::gxcore::GxCoreState* snapshot, DrawRecord* record, void* user) {
  auto* out = static_cast<HandedOff*>(user);
  out->snapshots.push_back(*snapshot);
  out->records.push_back(*record);
}

HandedOff decode_handed_off(Fixture& f, gxruntime::gxcore::GxCoreSink& sink) {
  HandedOff out;
  out.snapshots.reserve(size_t(g_draws));
  out.records.reserve(size_t(g_draws));
  sink.record_hand_off = hand_off;
  sink.hand_off_user = &out;
  frontend_run_bytes(f.frame.data(), f.frame.size(), &sink);
  sink.flush();
  return out;
}

void BM_DecodeOnly(benchmark::State& state) {
  Fixture f;
  gxruntime::gxcore::GxCoreSink sink;
  f.attach(sink);
  FrameTimes times;
  size_t draws = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.next_frame();
    state.ResumeTiming();
    times.begin();
    HandedOff out = decode_handed_off(f, sink);
    times.end();
    draws = out.records.size();
  }
  if (draws != size_t(g_draws)) state.SkipWithError("not every draw reached the hand-off");
  report(state, times);
}
BENCHMARK(BM_DecodeOnly)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()

    ->Iterations(kMinFrames);

void BM_PlanThreads(benchmark::State& state) {
  Fixture f;
  gxruntime::gxcore::GxCoreSink sink;
  f.attach(sink);
  const HandedOff frame = decode_handed_off(f, sink);
  const int threads = int(state.range(0));
  std::vector<DrawPlan> plans(frame.records.size());
  std::vector<GapCounter> gaps(static_cast<size_t>(threads));
  FrameTimes times;
  for (auto _ : state) {
    times.begin();
    std::atomic<size_t> next{0};
    auto work = [&](int t) {
      for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < plans.size();) {
        gxcore_plan_draw(frame.snapshots[i], &plans[i], frame.records[i], &gaps[size_t(t)], nullptr, nullptr,
                         true);
        plan_compute_keys(&plans[i]);
      }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
    work(0);
    for (std::thread& t : pool) t.join();
    for (DrawPlan& plan : plans) plan_finish_in_order(&plan, &gaps[0]);
    times.end();
  }
  size_t planned = 0;
  for (const DrawPlan& plan : plans) planned += plan.ok == 1;
  if (planned == 0) state.SkipWithError("no draw was planned");
  report(state, times);
  state.counters["draws_planned"] = double(planned);
}
BENCHMARK(BM_PlanThreads)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()

    ->Iterations(kMinFrames);

// The decode on this thread writing each draw straight into its slot (the
// record through the sink's provider, the register snapshot shared through
// its snapshot slot, as the frame ring takes them) while N plan threads plan
// the published slots, then the in-order completion: the frame as the GX
// threads run it, less the ring's waits.
struct Pipeline {
  std::vector<DrawRecord> records = std::vector<DrawRecord>(size_t(g_draws) + 1);
  std::vector<std::shared_ptr<const gxruntime::gxcore::GxCoreState>> snapshots =
      std::vector<std::shared_ptr<const gxruntime::gxcore::GxCoreState>>(size_t(g_draws) + 1);
  std::vector<DrawPlan> plans = std::vector<DrawPlan>(size_t(g_draws));
  // The frame reuse's capture of each slot's plan, when the frame is
  // recorded, and the draws a replayed frame hands on.
  std::vector<gxruntime::gxcore::ReusedDraw*> captures =
      std::vector<gxruntime::gxcore::ReusedDraw*>(size_t(g_draws) + 1);
  std::vector<gxruntime::gxcore::ReusedDraw*> replayed;
  std::shared_ptr<gxruntime::gxcore::ReusedFrame> recording;  // while its plans are captured
  std::atomic<size_t> published{0};                           // decode thread writes; plan threads read
  std::atomic<size_t> next{0};                                // plan threads take draws in order
  std::atomic<bool> decoded{false};
  // Bumped with every kWakeBatch published draws and at the end of the
  // decode; the plan threads sleep on it rather than spin against the decode
  // for the machine's cores.
  std::atomic<uint32_t> ticks{0};
};

constexpr size_t kWakeBatch = 16;

// The slot after the last published one; the spare slot past the end takes
// any draw beyond the frame's.
size_t open_slot(const Pipeline* p) {
  return std::min<size_t>(p->published.load(std::memory_order_relaxed), size_t(g_draws));
}

DrawRecord* provide_record(void* user) {
  auto* p = static_cast<Pipeline*>(user);
  p->captures[open_slot(p)] = gxruntime::gxcore::frame_reuse().note_draw(&p->recording);
  return &p->records[open_slot(p)];
}

std::shared_ptr<const gxruntime::gxcore::GxCoreState>* provide_snapshot(void* user) {
  auto* p = static_cast<Pipeline*>(user);
  return &p->snapshots[open_slot(p)];
}

void publish(const gxruntime::gxcore::GxCoreState*, DrawRecord* record, void* user) {
  gxruntime::gxcore::frame_reuse().note_closed_draw(*record);
  auto* p = static_cast<Pipeline*>(user);
  const size_t i = p->published.load(std::memory_order_relaxed);
  if (i >= size_t(g_draws)) return;
  p->published.store(i + 1, std::memory_order_release);
  if ((i + 1) % kWakeBatch == 0) {
    p->ticks.fetch_add(1, std::memory_order_release);
    p->ticks.notify_all();
  }
}

// The FIFO buffer size the frame's bytes come in, as the decode thread takes
// them.
constexpr size_t kFifoRecordBytes = 32 * 1024;

// The decode thread's side of the frame reuse for the bench: records it hands
// back are decoded into the sink; replayed draws are collected in order.
struct Feeder {
  gxruntime::gxcore::GxCoreSink* sink;
  Pipeline* pipeline;
  std::function<void()> start_workers;
  bool walk_ok = true;
};

void feed_raw(Feeder* f, const uint8_t* bytes, uint32_t length) {
  f->start_workers();
  if (!frontend_parse_bytes(bytes, length, f->sink)) f->walk_ok = false;
}

void reuse_handle(uint8_t type, const uint8_t* payload, uint32_t length, void* user) {
  if (type == FIFO_RAW) feed_raw(static_cast<Feeder*>(user), payload, length);
}

void reuse_replay_draw(const std::shared_ptr<gxruntime::gxcore::ReusedFrame>&,
                       gxruntime::gxcore::ReusedDraw* draw, void* user) {
  static_cast<Feeder*>(user)->pipeline->replayed.push_back(draw);
}

uint64_t reuse_digest(void* user) {
  return gxruntime::gxcore::frame_reuse_state_digest(*static_cast<Feeder*>(user)->sink);
}

// The frame with N plan threads; a static scene sends the same stream every
// frame. With `reuse` the frame comes as FIFO records through the frame
// reuse, which decodes only what it cannot replay.
void run_with_plan_threads(benchmark::State& state, bool moving, bool reuse) {
  Fixture f;
  gxruntime::gxcore::GxCoreSink sink;
  f.attach(sink);
  Pipeline p;
  sink.embedded.provider = provide_record;
  sink.embedded.provider_user = &p;
  sink.snapshot_slot = provide_snapshot;
  sink.snapshot_user = &p;
  sink.record_hand_off = publish;
  sink.hand_off_user = &p;
  const int threads = int(state.range(0));
  std::vector<GapCounter> gaps(static_cast<size_t>(threads));
  std::vector<std::thread> pool;
  auto work = [&](int t) {
    for (;;) {
      const size_t i = p.next.fetch_add(1, std::memory_order_relaxed);
      if (i >= size_t(g_draws)) return;
      for (;;) {
        // Read before the checks: a publish or the end after them changes
        // it, so the wait below cannot miss either.
        const uint32_t tick = p.ticks.load(std::memory_order_acquire);
        if (p.published.load(std::memory_order_acquire) > i) break;
        if (p.decoded.load(std::memory_order_acquire)) {
          if (p.published.load(std::memory_order_acquire) > i) break;
          return;
        }
        p.ticks.wait(tick, std::memory_order_acquire);
      }
      gxcore_plan_draw(*p.snapshots[i], &p.plans[i], p.records[i], &gaps[size_t(t)], nullptr, nullptr, true);
      plan_compute_keys(&p.plans[i]);
      if (p.captures[i] != nullptr)
        gxruntime::gxcore::frame_reuse_capture(p.captures[i], p.plans[i], p.records[i]);
    }
  };
  Feeder feeder{&sink, &p, [&] {
                  if (pool.empty())
                    for (int t = 0; t < threads; ++t) pool.emplace_back(work, t);
                }};
  gxruntime::gxcore::FrameReuse& frame_reuse = gxruntime::gxcore::frame_reuse();
  frame_reuse.set_output({reuse_handle, nullptr, reuse_replay_draw, nullptr, reuse_digest, nullptr, &feeder});
  frame_reuse.set_enabled(reuse);
  const uint64_t replayed_before = frame_reuse.counts().frames_replayed;
  size_t draws = 0;
  // Not inlined, so that a profile can be cut at each frame's end.
  auto run_frame = [&]() __attribute__((noinline)) {
    p.published.store(0);
    p.next.store(0);
    p.decoded.store(false);
    p.replayed.clear();
    std::fill(p.captures.begin(), p.captures.end(), nullptr);
    if (reuse) {
      for (size_t at = 0; at < f.frame.size(); at += kFifoRecordBytes) {
        const auto length = static_cast<uint32_t>(std::min(kFifoRecordBytes, f.frame.size() - at));
        if (!frame_reuse.take(FIFO_RAW, f.frame.data() + at, length))
          feed_raw(&feeder, f.frame.data() + at, length);
      }
      const FifoFrameEnd end{};
      frame_reuse.take(FIFO_FRAME_END, reinterpret_cast<const uint8_t*>(&end), sizeof end);
    } else {
      feeder.start_workers();
      if (!frontend_run_bytes(f.frame.data(), f.frame.size(), &sink)) feeder.walk_ok = false;
    }
    sink.flush();
    p.decoded.store(true, std::memory_order_release);
    p.ticks.fetch_add(1, std::memory_order_release);
    p.ticks.notify_all();
    for (std::thread& t : pool) t.join();
    pool.clear();
    p.recording.reset();
    const size_t count = p.published.load();
    for (size_t i = 0; i < count; ++i) plan_finish_in_order(&p.plans[i], &gaps[0]);
    for (gxruntime::gxcore::ReusedDraw* draw : p.replayed)
      plan_finish_in_order(gxruntime::gxcore::frame_reuse_replay_plan(draw), &gaps[0]);
    draws = count + p.replayed.size();
  };
  // The frames before the first replay: two to see the scene repeat from an
  // unchanged state, one recorded.
  if (reuse && !moving)
    for (int k = 0; k < 4; ++k) run_frame();
  FrameTimes times;
  for (auto _ : state) {
    state.PauseTiming();
    if (moving) f.next_frame();
    state.ResumeTiming();
    times.begin();
    run_frame();
    times.end();
  }
  if (!feeder.walk_ok) state.SkipWithError("the walk failed");
  if (draws != size_t(g_draws)) state.SkipWithError("not every draw was planned");
  size_t planned = 0;
  for (const DrawPlan& plan : p.plans) planned += plan.ok == 1;
  if (planned != size_t(g_draws)) state.SkipWithError("not every draw was planned");
  report(state, times);
  if (reuse)
    state.counters["frames_replayed"] = double(frame_reuse.counts().frames_replayed - replayed_before);
  frame_reuse.set_enabled(false);
}

void BM_DecodeWithPlanThreads(benchmark::State& state) { run_with_plan_threads(state, true, false); }
BENCHMARK(BM_DecodeWithPlanThreads)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()

    ->Iterations(kMinFrames);

void BM_StaticScene(benchmark::State& state) { run_with_plan_threads(state, false, true); }
BENCHMARK(BM_StaticScene)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()

    ->Iterations(kMinFrames);

void BM_StaticSceneNoReuse(benchmark::State& state) { run_with_plan_threads(state, false, false); }
BENCHMARK(BM_StaticSceneNoReuse)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()

    ->Iterations(kMinFrames);

void BM_MovingWithReuse(benchmark::State& state) { run_with_plan_threads(state, true, true); }
BENCHMARK(BM_MovingWithReuse)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()

    ->Iterations(kMinFrames);

// The frame ring with the planner installed, fed by the GX threads' own
// render sink: of `slots` slots, or as many as the program takes on this
// machine (0).
// Enough for the whole frame, so that it can wait in the ring.
uint64_t whole_frame_slots() { return std::max<uint64_t>(4096, uint64_t(g_draws) + 64); }

struct alignas(64) WorkerGaps {
  GapCounter gaps;
};

struct RingBench {
  Fixture f;
  WorkerGaps gaps[8];
  explicit RingBench(uint64_t slots, int draws = g_draws) : f(draws) {
    gx_plan_install_planner();
    f.attach(gxcore_sink());
    gxcore_sink().embedded.join_limit = gx_join_limit_for(nullptr);
    if (slots != 0)
      ring_setup(slots, slots);
    else
      ring_setup(ring_slot_count());
    ring_attach_sink(true);
  }
  ~RingBench() {
    ring_attach_sink(false);
    ring_teardown();
  }
  // The frame's slots and its stop slot, as the decode thread publishes them:
  // the draws point at their vertex bytes in the frame, as at a FIFO buffer's
  // (the frame changes only once the main loop has consumed the stop slot).
  bool decode(benchmark::State& state) {
    ring_lend_stream(f.frame.data(), f.frame.size());
    const bool walked = frontend_run_bytes(f.frame.data(), f.frame.size(), &gxcore_sink());
    gxcore_sink().flush();
    ring_end_lending();
    ring_acquire_typed(SLOT_STOP);
    ring_publish();
    if (!walked) state.SkipWithError("the walk failed");
    return walked;
  }
  // The processor time the workers used, whoever else the machine runs:
  // with cores to spare it stays the same for any number of workers.
  std::atomic<uint64_t> worker_cpu_ns{0};
  std::vector<std::thread> start_workers(int n) {
    gx_plan_hooks().reset_workers();
    ring_set_plan_workers(n);
    std::vector<std::thread> pool;
    for (int t = 0; t < n; ++t)
      pool.emplace_back([this, t] {
        name_thread("gx-plan");
        const uint64_t start = thread_cpu_ns();
        gx_plan_hooks().worker(&gaps[t].gaps);
        worker_cpu_ns.fetch_add(thread_cpu_ns() - start);
      });
    return pool;
  }
  // Named as the program names its threads, so that a profile sorted by
  // thread name (perf report --sort comm) splits the frame by role.
  static void name_thread(const char* name) { pthread_setname_np(pthread_self(), name); }
  static uint64_t thread_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return uint64_t(t.tv_sec) * 1'000'000'000u + uint64_t(t.tv_nsec);
  }
  static void stop_workers(std::vector<std::thread>& pool) {
    gx_plan_hooks().stop_workers();
    for (std::thread& t : pool) t.join();
    ring_set_plan_workers(0);
  }
};

double median_ms(std::vector<double> s) {
  if (s.empty()) return 0;
  std::sort(s.begin(), s.end());
  return 1000.0 * (s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2);
}

void report_ring(benchmark::State& state, FrameTimes& times, FrameTimes& decode, uint64_t frames) {
  const GxMainLoopCounts counts = gx_main_loop_counts();
  report(state, times);
  state.counters["decode_ms"] = median_ms(decode.seconds);
  const double per_frame = frames != 0 ? double(frames) : 1.0;
  state.counters["draws_planned"] = double(counts.draws_rejected + counts.draws_submitted) / per_frame;
  state.counters["main_planned"] = double(counts.main_planned) / per_frame;
}

// The workers plan a frame that is already in the ring; this thread waits
// for each slot in order, as the main loop does, but plans none itself.
void BM_RingPlanning(benchmark::State& state) {
  RingBench bench(whole_frame_slots());
  const int workers = int(state.range(0));
  FrameTimes times;
  gx_main_loop_reset_counts();
  uint64_t draws = 0, frames = 0;
  GapCounter main_gaps;
  for (auto _ : state) {
    state.PauseTiming();
    bench.f.next_frame();
    if (!bench.decode(state)) break;
    state.ResumeTiming();
    times.begin();
    std::vector<std::thread> pool = bench.start_workers(workers);
    for (bool stop = false; !stop;) {
      RingSlot* slot = ring_pop();
      while (slot->state.load(std::memory_order_acquire) != SLOT_PLANNED) std::this_thread::yield();
      if (slot->type == SLOT_DRAW) {
        plan_finish_in_order(&slot->plan, &main_gaps);
        draws += slot->plan.ok == 1;
      }
      stop = slot->type == SLOT_STOP;
      ring_release();
    }
    times.end();
    state.PauseTiming();
    RingBench::stop_workers(pool);
    ++frames;
    state.ResumeTiming();
  }
  report(state, times);
  state.counters["draws_planned"] = frames != 0 ? double(draws) / double(frames) : 0;
  state.counters["worker_cpu_ms"] =
      frames != 0 ? double(bench.worker_cpu_ns.load()) / 1e6 / double(frames) : 0;
  if (draws == 0) state.SkipWithError("no draw was planned");
}
BENCHMARK(BM_RingPlanning)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kMinFrames);

// The decode into the ring alone: the slots are drained after the timing.
void BM_RingDecode(benchmark::State& state) {
  RingBench bench(whole_frame_slots());
  FrameTimes times;
  for (auto _ : state) {
    state.PauseTiming();
    bench.f.next_frame();
    state.ResumeTiming();
    times.begin();
    if (!bench.decode(state)) break;
    times.end();
    state.PauseTiming();
    for (bool stop = false; !stop;) {
      stop = ring_pop()->type == SLOT_STOP;
      ring_try_claim(ring_consumed());
      ring_release();
    }
    state.ResumeTiming();
  }
  report(state, times);
}
BENCHMARK(BM_RingDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2 * kMinFrames);

// The decode on this thread, the workers and the main loop on their own
// threads for the whole run; a frame ends when the main loop has returned
// from the frame's stop slot.
void run_ring_frame(benchmark::State& state, int workers, int draws) {
  RingBench bench(0, draws);
  std::vector<std::thread> pool = bench.start_workers(workers);
  std::atomic<uint64_t> loops_done{0};  // the main-loop thread writes; this thread reads
  std::atomic<uint64_t> loops_wanted{0};
  std::atomic<bool> quit{false};
  std::atomic<uint64_t> main_cpu_ns{0};
  uint64_t decode_cpu_ns = 0;
  std::thread main_loop([&] {
    RingBench::name_thread("gx-main");
    for (uint64_t done = 0;;) {
      while (loops_wanted.load(std::memory_order_acquire) == done) {
        if (quit.load()) return;
        std::this_thread::yield();
      }
      const uint64_t start = RingBench::thread_cpu_ns();
      gx_main_loop();
      main_cpu_ns.fetch_add(RingBench::thread_cpu_ns() - start, std::memory_order_relaxed);
      loops_done.store(++done, std::memory_order_release);
    }
  });
  gx_main_loop_reset_counts();
  char own_name[16] = {};
  pthread_getname_np(pthread_self(), own_name, sizeof own_name);
  RingBench::name_thread("gx-decode");
  FrameTimes times, decode;
  uint64_t frames = 0;
  const uint64_t producer_wait_before = ring_producer_wait_ns();
  for (auto _ : state) {
    state.PauseTiming();
    bench.f.next_frame();
    state.ResumeTiming();
    times.begin();
    decode.start = times.start;
    loops_wanted.store(frames + 1, std::memory_order_release);
    const uint64_t cpu_start = RingBench::thread_cpu_ns();
    if (!bench.decode(state)) break;
    decode_cpu_ns += RingBench::thread_cpu_ns() - cpu_start;
    decode.end();
    while (loops_done.load(std::memory_order_acquire) != frames + 1) std::this_thread::yield();
    times.end();
    ++frames;
  }
  quit.store(true);
  main_loop.join();
  RingBench::stop_workers(pool);
  RingBench::name_thread(own_name);
  report_ring(state, times, decode, frames);
  const double per_frame = frames != 0 ? 1e6 * double(frames) : 1e6;
  state.counters["worker_cpu_ms"] = double(bench.worker_cpu_ns.load()) / per_frame;
  state.counters["decode_cpu_ms"] = double(decode_cpu_ns) / per_frame;
  // Of the decode's time, what it spent waiting for slots: the planners
  // and the main loop are behind.
  state.counters["decode_wait_ms"] = double(ring_producer_wait_ns() - producer_wait_before) / per_frame;
  state.counters["main_cpu_ms"] = double(main_cpu_ns.load()) / per_frame;
  state.counters["slot_bytes"] = double(sizeof(RingSlot));
  state.counters["ring_MB"] = double(sizeof(RingSlot) * ring_size()) / 1e6;
}
void BM_RingFrame(benchmark::State& state) { run_ring_frame(state, int(state.range(0)), g_draws); }
BENCHMARK(BM_RingFrame)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kMinFrames);

void BM_CriticalPath(benchmark::State& state) {
  run_ring_frame(state, 4, int(state.range(0)));
  state.counters["draws"] = double(state.range(0));
}
BENCHMARK(BM_CriticalPath)
    ->Arg(750)
    ->Arg(3000)
    ->Arg(6000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kMinFrames);

}  // namespace

// Google Benchmark's own main, less the --draws=N flag it does not know.
int main(int argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--draws=")) {
      const int draws = std::atoi(argv[i] + 8);
      if (draws < 1 || draws > 100000) {
        std::fprintf(stderr, "demo_frame_bench: --draws wants 1 to 100000, not %s\n", argv[i] + 8);
        return 1;
      }
      g_draws = draws;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
