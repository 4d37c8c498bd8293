// The timing counters and their lines.
#include "gx_runtime/timing/gx_timing.h"

#include "platform/log_line.h"

#include <atomic>
#include <chrono>
#include <cstdio>

namespace {

// Durations and counts gather in relaxed atomics, and gx_timing_log drains them into log lines, so
// a line covers what was added since the line before. Totals kept elsewhere arrive in
// GxTimeSources and are turned into increases against the baselines held here. Those baselines are
// plain fields, so calls to gx_timing_log must not overlap. The adding functions do not test the
// switch, so a caller has to ask gx_timing_on first if nothing is to be counted while it is off.
std::atomic<bool> timing{false};
std::atomic<uint64_t> totals[TIME_TOTALS]{};
std::atomic<uint64_t> item_counts[ITEM_KINDS]{};
std::atomic<uint64_t> item_ns[ITEM_KINDS]{};
std::atomic<uint64_t> present_ns{0};

// The presenting thread's baselines of the running totals.
struct Baselines {
  uint64_t line_ns = 0;  // 0: no line yet
  uint64_t frame_wait_ns = 0, idle_ns = 0, ring_full_ns = 0, xfb_locks = 0, state_changes = 0;
};
Baselines base;

double ms(uint64_t ns) { return static_cast<double>(ns) / 1e6; }
// Reads and zeroes in one atomic step, so an add racing with it lands in this line or the next. A
// separate load and store could lose it.
uint64_t take(std::atomic<uint64_t>& counter) { return counter.exchange(0, std::memory_order_relaxed); }
// Gives the growth since the previous call and moves the baseline. A total that fell from 800 to
// 500 gives 0 instead of a huge unsigned difference, and counting goes on from 500.
uint64_t rise(uint64_t now, uint64_t* before) {
  const uint64_t d = now >= *before ? now - *before : 0;
  *before = now;
  return d;
}

}  // namespace

void gx_timing_configure(bool on) { timing.store(on); }
bool gx_timing_on() { return timing.load(std::memory_order_relaxed); }

uint64_t gx_timing_now_ns() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

void gx_time_add(GxTimeTotal total, uint64_t ns) { totals[total].fetch_add(ns, std::memory_order_relaxed); }

// The two adds are separate, so a log running between them can show the item in one line and its
// time in the next.
void gx_time_item(GxItemKind kind, uint64_t ns) {
  item_counts[kind].fetch_add(1, std::memory_order_relaxed);
  item_ns[kind].fetch_add(ns, std::memory_order_relaxed);
}

// Stored, not summed: the log reads this value without clearing it, so it stays until the next
// call.
void gx_time_set_present(uint64_t ns) { present_ns.store(ns, std::memory_order_relaxed); }

void gx_timing_log(uint64_t frame, const uint32_t* stats, const GxTimeSources& sources, uint64_t now_ns) {
  const auto n = static_cast<unsigned long long>(frame);
  uint64_t counts[ITEM_KINDS];
  uint64_t times[ITEM_KINDS];
  uint64_t items = 0;
  // Drained before anything is printed, because the summed time is needed again for the
  // "[gx-main]" line.
  for (uint32_t k = 0; k < ITEM_KINDS; ++k) {
    counts[k] = take(item_counts[k]);
    times[k] = take(item_ns[k]);
    items += times[k];
  }
  log_topic("gx-items",
            "frame=%llu draws=%llu %.2fms copies=%llu %.2fms present=%.2fms other=%llu %.2fms "
            "gpu_draws=%u merged=%u",
            n, static_cast<unsigned long long>(counts[ITEM_DRAW]), ms(times[ITEM_DRAW]),
            static_cast<unsigned long long>(counts[ITEM_COPY]), ms(times[ITEM_COPY]), ms(times[ITEM_PRESENT]),
            static_cast<unsigned long long>(counts[ITEM_OTHER]), ms(times[ITEM_OTHER]),
            stats != nullptr ? stats[2] : 0, stats != nullptr ? stats[3] : 0);
  if (stats != nullptr) {
    log_topic("gx-upload",
              "frame=%llu verts=%.0fKB uniforms=%.0fKB indices=%.0fKB storage=%.0fKB "
              "textures=%.0fKB",
              n, stats[4] / 1024.0, stats[5] / 1024.0, stats[6] / 1024.0, stats[7] / 1024.0,
              stats[8] / 1024.0);
  }
  // The order in which these arguments are evaluated does not matter, since each take drains a
  // different counter.
  log_topic("gx-main", "frame=%llu next=%.2fms pre=%.2fms items=%.2fms release=%.2fms", n,
            ms(take(totals[TIME_NEXT])), ms(take(totals[TIME_PRE])), ms(items),
            ms(take(totals[TIME_RELEASE])));
  // The first line has no predecessor and shows 0, as does a time earlier than the last line's.
  const uint64_t since = base.line_ns != 0 && now_ns >= base.line_ns ? now_ns - base.line_ns : 0;
  base.line_ns = now_ns;
  const uint64_t decode = take(totals[TIME_DECODE]);
  const uint64_t wait = rise(sources.frame_wait_ns, &base.frame_wait_ns);
  const uint64_t idle = rise(sources.idle_ns, &base.idle_ns);
  const uint64_t plan = take(totals[TIME_PLAN]);
  const uint64_t worker_plan = take(totals[TIME_WORKER_PLAN]);
  const uint64_t submit = take(totals[TIME_SUBMIT]);
  const uint64_t full = rise(sources.ring_full_ns, &base.ring_full_ns);
  const uint64_t plan_wait = take(totals[TIME_PLAN_WAIT]);
  const uint64_t xfb_locks = rise(sources.xfb_locks, &base.xfb_locks);
  const uint64_t state_changes = rise(sources.state_changes, &base.state_changes);
  // present, pace and lat are the latest single values, while the other times cover the whole span
  // since the last line.
  log_topic("gx-time",
            "frame=%llu gx=%.2fms frame=%.2fms wait=%.2fms idle=%.2fms plan=%.2fms wplan=%.2fms "
            "submit=%.2fms full=%.2fms pwait=%.2fms present=%.2fms pace=%.2fms lat=%.2fms xfblocks=%llu "
            "statechg=%llu",
            n, ms(decode), ms(since), ms(wait), ms(idle), ms(plan), ms(worker_plan), ms(submit), ms(full),
            ms(plan_wait), ms(present_ns.load(std::memory_order_relaxed)), ms(sources.pace_ns),
            ms(sources.latency_ns), static_cast<unsigned long long>(xfb_locks),
            static_cast<unsigned long long>(state_changes));
}

void gx_timing_reset() {
  timing.store(false);
  for (auto& t : totals) t.store(0);
  for (auto& c : item_counts) c.store(0);
  for (auto& t : item_ns) t.store(0);
  present_ns.store(0);
  base = Baselines{};
}
