// The pipeline cache: ids, the two build queues, inline and background
// builds, the blocking and draw-time waits, and the start-batch report.
#include "gfx/cache/pipeline_cache.h"

#include "gfx/cache/gpu_cache.h"
#include "gfx/cache/pipeline_db.h"
#include "gfx/gpu.h"
#include "gfx/log.h"
#include "gfx/renderer.h"
#include "platform/clock.h"
#include "platform/log_line.h"

#include <xxhash.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace vantor::gfx {

namespace {

constexpr LogModule kLog{"vantor::gfx::pipeline_cache"};
// Without a builder thread a frame builds at most this many new pipelines
// (builds 0..4), so a burst of new configurations is spread over frames.
constexpr uint64_t kInlineBuildLimit = 4;

struct CachedPipeline {
  wgpu::RenderPipeline pipeline;
  uint32_t first_frame = 0;
};

struct QueuedPipeline {
  uint64_t id = 0;
  uint32_t first_frame = 0;
  PipelineBuilder builder;
};

struct PipelineCache {
  // Guards every field below that is not atomic; the work and built signals
  // wait on it.
  std::mutex mutex;
  std::unordered_map<uint64_t, CachedPipeline> pipelines;
  std::deque<QueuedPipeline> main_queue;  // requests made while drawing
  std::deque<QueuedPipeline> load_queue;  // from the database loader
  std::unordered_set<uint64_t> queued;    // queued, or taken by the builder loop
  std::condition_variable work;
  std::condition_variable built;
  bool background = false;  // written by start and stop on the main thread
  std::atomic<bool> stop{false};
  uint64_t builds_this_frame = 0;
  // Main thread only: requests come from one thread.
  uint64_t last_id = 0;
  bool last_id_valid = false;
  std::atomic<bool> start_batch_pending{false};
  uint64_t start_batch_count = 0;
  uint64_t load_start_ns = 0;
  PipelineBuildProgress progress;
  std::atomic<uint64_t> skipped_draws{0};
  std::atomic<uint64_t> total_wait_us{0};
  uint32_t wait_frame = UINT32_MAX;
  double waited_this_frame_ms = 0.0;
  std::thread builder;
};

PipelineCache& cache() {
  static PipelineCache instance;
  return instance;
}

PipelineCacheHooks g_hooks;
PipelineCreateFn g_create[kShaderTypeCount] = {};
PipelineValidFn g_valid[kShaderTypeCount] = {};

// Read once on first use (main thread); -1 until then.
std::atomic<int8_t> g_sync[kShaderTypeCount] = {-1, -1, -1, -1};
std::atomic<bool> g_budget_read{false};
double g_budget_ms = 50.0;

bool sync_pipelines(ShaderType type) {
  auto& slot = g_sync[static_cast<uint32_t>(type) % kShaderTypeCount];
  int8_t value = slot.load(std::memory_order_relaxed);
  if (value < 0) {
    value = sync_pipelines_setting(std::getenv("VANTOR_SYNC_PIPELINES")) ? 1 : 0;
    slot.store(value, std::memory_order_relaxed);
  }
  return value == 1;
}

constexpr double kFirstFrameWaitMs = 10'000.0;

double draw_wait_budget() {
  if (!g_budget_read.load(std::memory_order_acquire)) {
    g_budget_ms = draw_wait_budget_setting(std::getenv("VANTOR_DRAW_WAIT_MS"));
    g_budget_read.store(true, std::memory_order_release);
  }
  return g_budget_ms;
}

uint32_t record_version(std::span<const uint8_t> record) {
  uint32_t version = 0;
  if (record.size() >= sizeof(version)) std::memcpy(&version, record.data(), sizeof(version));
  return version;
}

PipelineCacheRow make_row(ShaderType type, uint64_t id, std::span<const uint8_t> record,
                          uint32_t first_frame) {
  PipelineCacheRow row;
  row.type = static_cast<uint8_t>(type);
  row.id = id;
  row.config_version = record_version(record);
  row.config.assign(record.begin(), record.end());
  row.first_frame = first_frame;
  return row;
}

// Takes the entry for `id` out of `queue`; false when it is not there.
bool take_from(std::deque<QueuedPipeline>& queue, uint64_t id, QueuedPipeline& out) {
  const auto it =
      std::find_if(queue.begin(), queue.end(), [id](const QueuedPipeline& q) { return q.id == id; });
  if (it == queue.end()) return false;
  out = std::move(*it);
  queue.erase(it);
  return true;
}

QueuedPipeline* find_in(std::deque<QueuedPipeline>& queue, uint64_t id) {
  const auto it =
      std::find_if(queue.begin(), queue.end(), [id](const QueuedPipeline& q) { return q.id == id; });
  return it == queue.end() ? nullptr : &*it;
}

void hand_over(std::optional<PipelineCacheRow>& row) {
  if (row) enqueue_pipeline_row(std::move(*row));
  row.reset();
}

// Once per load, when the last queued pipeline of the start batch is built.
void report_start_batch(PipelineCache& c) {
  const double ms = static_cast<double>(monotonic_ns() - c.load_start_ns) / 1e6;
  log_topic("pipelines", "%zu cached pipelines built at start in %.0f ms",
            static_cast<size_t>(c.start_batch_count), ms);
  if (g_hooks.start_batch_built != nullptr) {
    g_hooks.start_batch_built();
  } else {
    gpu::cache::prune();
  }
}

void note_pipeline_built(bool from_queue) {
  PipelineCache& c = cache();
  c.progress.built.fetch_add(1);
  if (from_queue && c.progress.pending.fetch_sub(1) == 1 && c.start_batch_pending.exchange(false)) {
    report_start_batch(c);
  }
  c.built.notify_all();
}

// Cache mutex held.
void insert_built(PipelineCache& c, uint64_t id, wgpu::RenderPipeline pipeline, uint32_t first_frame) {
  // An existing entry wins; the new pipeline is released with `pipeline`.
  c.pipelines.try_emplace(id, CachedPipeline{std::move(pipeline), first_frame});
}

}  // namespace

void set_pipeline_cache_hooks(const PipelineCacheHooks& hooks) { g_hooks = hooks; }
const PipelineCacheHooks& pipeline_cache_hooks() { return g_hooks; }

uint32_t pipeline_current_frame() { return g_hooks.current_frame != nullptr ? g_hooks.current_frame() : 0; }

void set_pipeline_creator(ShaderType type, PipelineCreateFn create, PipelineValidFn valid) {
  const auto index = static_cast<uint32_t>(type);
  if (index >= kShaderTypeCount) return;
  g_create[index] = create;
  g_valid[index] = valid;
}

PipelineCreateFn pipeline_creator(ShaderType type) {
  const auto index = static_cast<uint32_t>(type);
  return index < kShaderTypeCount ? g_create[index] : nullptr;
}

PipelineValidFn pipeline_validator(ShaderType type) {
  const auto index = static_cast<uint32_t>(type);
  return index < kShaderTypeCount ? g_valid[index] : nullptr;
}

uint64_t pipeline_id(ShaderType type, std::span<const uint8_t> record) {
  return XXH3_64bits_withSeed(record.data(), record.size(), static_cast<XXH64_hash_t>(type));
}

bool sync_pipelines_setting(const char* value) { return value != nullptr && value[0] != '0'; }

double draw_wait_budget_setting(const char* value) { return value == nullptr ? 50.0 : std::atof(value); }

void reload_pipeline_settings() {
  for (auto& slot : g_sync) slot.store(-1);
  g_budget_read.store(false);
}

uint64_t request_pipeline(ShaderType type, std::span<const uint8_t> record, PipelineBuilder builder,
                          PipelineRequestMode mode, std::optional<uint32_t> first_frame_arg) {
  PipelineCache& c = cache();
  const uint64_t id = pipeline_id(type, record);
  PipelineRequestMode effective = mode;
  if (mode == PipelineRequestMode::Normal && sync_pipelines(type)) effective = PipelineRequestMode::Blocking;
  const bool blocking = effective == PipelineRequestMode::Blocking;
  const bool cached = effective == PipelineRequestMode::Cached;

  // Consecutive draws with one pipeline: one hash and one comparison.
  if (!blocking && !cached && c.last_id_valid && id == c.last_id) return id;
  // The loader's hand-over does not count as a draw: the first draw after it
  // must still move the stored first frame earlier.
  if (!cached) {
    c.last_id = id;
    c.last_id_valid = true;
  }
  const uint32_t first_frame = first_frame_arg.value_or(pipeline_current_frame());

  std::optional<PipelineCacheRow> row;
  bool built_here = false;
  bool built_inline_from_queue = false;
  bool built_inline_new = false;
  bool signal_work = false;
  {
    std::unique_lock lock(c.mutex);
    if (auto it = c.pipelines.find(id); it != c.pipelines.end()) {
      if (!cached && first_frame < it->second.first_frame) {
        it->second.first_frame = first_frame;
        row = make_row(type, id, record, first_frame);
      }
      lock.unlock();
      hand_over(row);
      return id;
    }
    if (c.queued.contains(id)) {
      if (blocking && !c.background) {
        QueuedPipeline entry;
        if (take_from(c.main_queue, id, entry) || take_from(c.load_queue, id, entry)) {
          c.queued.erase(id);
          if (first_frame < entry.first_frame) {
            entry.first_frame = first_frame;
            row = make_row(type, id, record, first_frame);
          }
          insert_built(c, id, entry.builder(), entry.first_frame);
          ++c.builds_this_frame;
          built_here = true;
          built_inline_from_queue = true;
        }
      } else {
        QueuedPipeline* entry = find_in(c.main_queue, id);
        if (entry == nullptr) {
          QueuedPipeline moved;
          if (!cached && take_from(c.load_queue, id, moved)) {
            if (blocking) {
              c.main_queue.push_front(std::move(moved));
              entry = &c.main_queue.front();
            } else {
              c.main_queue.push_back(std::move(moved));
              entry = &c.main_queue.back();
            }
          } else if (cached) {
            entry = find_in(c.load_queue, id);
          }
        }
        if (entry != nullptr) {
          if (first_frame < entry->first_frame) {
            entry->first_frame = first_frame;
            if (!cached) row = make_row(type, id, record, first_frame);
          }
        } else if (!cached) {
          // The builder loop holds it right now.
          row = make_row(type, id, record, first_frame);
        }
        signal_work = !cached;
      }
    } else if (c.background || (!blocking && c.builds_this_frame > kInlineBuildLimit)) {
      QueuedPipeline entry{id, first_frame, std::move(builder)};
      if (blocking) {
        c.main_queue.push_front(std::move(entry));
      } else if (cached) {
        c.load_queue.push_back(std::move(entry));
      } else {
        c.main_queue.push_back(std::move(entry));
      }
      c.queued.insert(id);
      c.progress.pending.fetch_add(1);
      if (!cached) row = make_row(type, id, record, first_frame);
      signal_work = !cached;
    } else {
      insert_built(c, id, builder(), first_frame);
      ++c.builds_this_frame;
      if (!cached) row = make_row(type, id, record, first_frame);
      built_here = true;
      built_inline_new = true;
    }
  }
  if (signal_work) c.work.notify_one();
  hand_over(row);
  if (built_inline_from_queue) note_pipeline_built(true);
  if (built_inline_new) note_pipeline_built(false);

  if (blocking && !built_here) {
    {
      std::unique_lock lock(c.mutex);
      c.built.wait(lock, [&] { return c.pipelines.contains(id) || c.stop.load(); });
      if (auto it = c.pipelines.find(id); it != c.pipelines.end() && first_frame < it->second.first_frame) {
        it->second.first_frame = first_frame;
        row = make_row(type, id, record, first_frame);
      }
    }
    hand_over(row);
  }
  return id;
}

bool lookup_pipeline(uint64_t id, wgpu::RenderPipeline& out) {
  PipelineCache& c = cache();
  std::lock_guard lock(c.mutex);
  const auto it = c.pipelines.find(id);
  if (it == c.pipelines.end()) return false;
  out = it->second.pipeline;
  return true;
}

void count_draw_without_pipeline() { cache().skipped_draws.fetch_add(1); }

void pipeline_wait_stats(uint64_t& total_wait_us, uint64_t& skipped_draws) {
  total_wait_us = cache().total_wait_us.load();
  skipped_draws = cache().skipped_draws.load();
}

PipelineBuildProgress* pipeline_build_progress() { return &cache().progress; }

size_t pipeline_main_queue_size() {
  PipelineCache& c = cache();
  std::lock_guard lock(c.mutex);
  return c.main_queue.size();
}

uint64_t wait_for_queued_pipeline(uint64_t id) {
  PipelineCache& c = cache();
  // The renderer's first frame is the first picture the user sees: on a cold
  // cache it waits for every pipeline it draws with (within a bound, should a
  // build never end) rather than showing half of the scene. A budget of 0
  // (no waits at all) holds for it too.
  const double setting = draw_wait_budget();
  const double budget = setting > 0.0 && pipeline_current_frame() == 0 ? kFirstFrameWaitMs : setting;
  std::unique_lock lock(c.mutex);
  if (!(budget > 0.0) || !c.background) return id;
  const uint32_t frame = pipeline_current_frame();
  if (frame != c.wait_frame) {
    c.wait_frame = frame;
    c.waited_this_frame_ms = 0.0;
  } else if (c.waited_this_frame_ms >= budget) {
    return id;
  }
  if (c.pipelines.contains(id)) return id;

  // To the front of the main queue, so the builder takes it next.
  QueuedPipeline entry;
  if (take_from(c.main_queue, id, entry) || take_from(c.load_queue, id, entry)) {
    c.main_queue.push_front(std::move(entry));
  }
  c.work.notify_one();

  const auto start = std::chrono::steady_clock::now();
  const auto left = std::chrono::duration<double, std::milli>(budget - c.waited_this_frame_ms);
  const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(left);
  c.built.wait_until(lock, deadline, [&] { return c.pipelines.contains(id) || c.stop.load(); });
  const auto spent = std::chrono::steady_clock::now() - start;
  c.waited_this_frame_ms += std::chrono::duration<double, std::milli>(spent).count();
  c.total_wait_us.fetch_add(
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(spent).count()));
  return id;
}

void reset_frame_build_count() {
  PipelineCache& c = cache();
  std::lock_guard lock(c.mutex);
  if (!c.background) c.builds_this_frame = 0;
}

void drain_pipeline_queue() {
  bool background;
  {
    std::lock_guard lock(cache().mutex);
    background = cache().background;
  }
  if (!background) build_queued_pipelines();
}

void build_queued_pipelines() {
  PipelineCache& c = cache();
  for (;;) {
    QueuedPipeline entry;
    bool background;
    {
      std::unique_lock lock(c.mutex);
      background = c.background;
      if (!background && c.builds_this_frame > kInlineBuildLimit) return;
      if (background) {
        c.work.wait(lock, [&] { return c.stop.load() || !c.main_queue.empty() || !c.load_queue.empty(); });
        if (c.stop.load()) return;
      } else if (c.stop.load() || (c.main_queue.empty() && c.load_queue.empty())) {
        return;
      }
      std::deque<QueuedPipeline>& from = !c.main_queue.empty() ? c.main_queue : c.load_queue;
      entry = std::move(from.front());
      from.pop_front();
    }
    wgpu::RenderPipeline pipeline = entry.builder();
    {
      std::lock_guard lock(c.mutex);
      insert_built(c, entry.id, std::move(pipeline), entry.first_frame);
      c.queued.erase(entry.id);
      if (!background) ++c.builds_this_frame;
    }
    note_pipeline_built(true);
  }
}

void start_pipeline_builder() {
  PipelineCache& c = cache();
  if (c.builder.joinable()) return;
  const bool background = g_hooks.use_builder_thread != nullptr
                              ? g_hooks.use_builder_thread()
                              : gpu::backend_type() != wgpu::BackendType::WebGPU;
  {
    std::lock_guard lock(c.mutex);
    c.background = background;
  }
  if (background) c.builder = std::thread(build_queued_pipelines);
}

void begin_pipeline_start_batch() {
  PipelineCache& c = cache();
  c.stop.store(false);
  c.start_batch_pending.store(false);
  start_pipeline_builder();
  c.load_start_ns = monotonic_ns();
}

void set_pipeline_start_batch(uint64_t count, bool database_usable) {
  PipelineCache& c = cache();
  bool background;
  {
    std::lock_guard lock(c.mutex);
    c.start_batch_count = count;
    background = c.background;
  }
  // Cached hand-overs do not wake the builder one by one; one wake-up for
  // the whole batch, or a sleeping builder would leave it until the first
  // draw asks for something.
  c.work.notify_one();
  if (count == 0 || !database_usable) return;
  c.start_batch_pending.store(true);
  // The builder thread may have finished the whole batch while the loader
  // was still reading; the report must not be lost then.
  if (background && c.progress.pending.load() == 0 && c.start_batch_pending.exchange(false)) {
    report_start_batch(c);
  }
}

void shutdown_pipeline_cache() {
  PipelineCache& c = cache();
  bool background;
  {
    std::lock_guard lock(c.mutex);
    background = c.background;
  }
  if (background || c.builder.joinable()) {
    {
      std::lock_guard lock(c.mutex);
      c.stop.store(true);
    }
    c.work.notify_all();
    c.built.notify_all();
    if (c.builder.joinable()) c.builder.join();
  }
  {
    std::lock_guard lock(c.mutex);
    c.background = false;
  }
  shutdown_pipeline_cache_db();
  std::deque<QueuedPipeline> main_queue;
  std::deque<QueuedPipeline> load_queue;
  std::unordered_map<uint64_t, CachedPipeline> pipelines;
  {
    std::lock_guard lock(c.mutex);
    c.builds_this_frame = 0;
    c.start_batch_pending.store(false);
    pipelines.swap(c.pipelines);
    main_queue.swap(c.main_queue);
    load_queue.swap(c.load_queue);
    c.queued.clear();
    c.progress.pending.store(0);
    c.progress.built.store(0);
    // A later run must not take the fast path for an id it never built.
    c.last_id_valid = false;
    c.wait_frame = UINT32_MAX;
    c.waited_this_frame_ms = 0.0;
  }
  // Pipelines and unbuilt builders are released without the lock held.
}

}  // namespace vantor::gfx
