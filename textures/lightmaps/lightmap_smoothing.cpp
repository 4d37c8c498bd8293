// The lightmap queue and store: make answers pending while a worker runs
// the filters, then hands the picture over once. Finished pictures the
// renderer never collects are kept for the 256 most recent keys.
#include "textures/lightmaps/lightmap_smoothing.h"

#include "platform/clock.h"
#include "platform/log_line.h"
#include "platform/threads.h"

#include <xxhash.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "textures/lightmaps/lightmap_filters.h"

namespace {

// Holds its own copy of the pixels, because the filters run after lightmap_make has returned to
// its caller.
struct LightmapJob {
  uint64_t key = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

// A bare malloc block with no destructor: code that removes an entry from the store must either
// free it or hand it to the caller.
struct LightmapResult {
  uint8_t* pixels = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
};

// A key enters queued and queue together in lightmap_make, leaves queue when a job is taken, and
// leaves queued when file_result stores the picture in done. The next lightmap_make for that key
// removes it from done.
struct LightmapState {
  // Everything below is guarded by mutex.
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<LightmapJob> queue;
  // Still holds the key while its job is being filtered, so repeated requests do not queue the
  // same picture twice.
  std::unordered_set<uint64_t> queued;
  std::unordered_map<uint64_t, LightmapResult> done;
  // Keys in the order they were filed. Collecting a picture does not remove its key from here.
  std::deque<uint64_t> done_order;
  uint64_t work_ns = 0;
  bool stopping = false;
  bool started = false;
  bool use_workers = true;
  // Raised by shutdown: a result of an earlier generation is dropped.
  uint64_t generation = 0;
  std::vector<std::thread> workers;  // started under mutex, joined by shutdown

  ~LightmapState();
};

void stop_and_clear(LightmapState& s);

// A process that ends without lightmap_shutdown still joins its workers.
LightmapState::~LightmapState() { stop_and_clear(*this); }

LightmapState& state() {
  static LightmapState s;
  return s;
}

std::atomic<bool> g_sharp_shadows{true};

// Read once per process. Only a value beginning with 0 turns smoothing off; an unset or empty
// variable leaves it on.
bool smoothing_allowed() {
  static const bool allowed = [] {
    const char* value = std::getenv("KV_LIGHTMAP_SMOOTH");
    return !(value && value[0] == '0');
  }();
  return allowed;
}

// Any value turns logging on, even 0 or an empty one.
bool log_on() {
  static const bool on = std::getenv("KV_LIGHTMAP_LOG") != nullptr;
  return on;
}

// Filters and copies before taking the mutex, so lightmap_make is not held up by the slow part.
void file_result(LightmapState& s, const LightmapJob& job, uint64_t generation, uint64_t start_ns) {
  const std::vector<uint8_t> bytes = smooth_lightmap(job.pixels.data(), job.width, job.height);
  auto* block = static_cast<uint8_t*>(std::malloc(bytes.size()));
  if (block) std::memcpy(block, bytes.data(), bytes.size());
  std::lock_guard lock(s.mutex);
  // After a shutdown the sets belong to a new generation, so a late result must not touch them;
  // only its own block is freed.
  if (generation != s.generation) {
    std::free(block);
    return;
  }
  // Done before the check for a failed allocation, since a key left in queued would answer pending
  // for ever.
  s.queued.erase(job.key);
  s.work_ns += monotonic_ns() - start_ns;
  if (log_on() && s.queue.empty()) {
    log_topic("lightmaps", "all made: %.0f ms of work so far", double(s.work_ns) / 1e6);
  }
  // A failed allocation stores nothing: the next request queues it again.
  if (!block) return;
  if (const auto old = s.done.find(job.key); old != s.done.end()) std::free(old->second.pixels);
  s.done[job.key] = LightmapResult{block, job.width * 4, job.height * 4};
  s.done_order.push_back(job.key);
  // The limit counts filed keys, collected ones included, so fewer than 256 pictures may be held.
  // Filing the 257th drops the oldest key and frees its picture if it is still stored.
  while (s.done_order.size() > kLightmapStoredMax) {
    const uint64_t oldest = s.done_order.front();
    s.done_order.pop_front();
    if (const auto it = s.done.find(oldest); it != s.done.end()) {
      std::free(it->second.pixels);
      s.done.erase(it);
    }
  }
}

void worker(LightmapState& s) {
  platform::thread_lower_current_priority();
  for (;;) {
    LightmapJob job;
    uint64_t generation = 0;
    {
      std::unique_lock lock(s.mutex);
      // The condition is tested under the mutex, so a job queued before the wait begins is not
      // missed and a spurious wake-up goes back to sleep.
      s.wake.wait(lock, [&] { return s.stopping || !s.queue.empty(); });
      // Stopping wins over remaining jobs; stop_and_clear discards those.
      if (s.stopping) return;
      job = std::move(s.queue.front());
      s.queue.pop_front();
      // Taken under the same lock as the job, so a shutdown at any later moment makes the two
      // numbers differ.
      generation = s.generation;
    }
    file_result(s, job, generation, monotonic_ns());
  }
}

}  // namespace

bool lightmap_hook_test(uint32_t format, uint32_t, uint32_t) {
  return format == 14 && g_sharp_shadows.load() && smoothing_allowed();
}

void lightmap_set_sharp_shadows(bool on) { g_sharp_shadows.store(on); }

uint64_t lightmap_key(const uint8_t* pixels, uint32_t width, uint32_t height) {
  // The size in the seed separates pictures with equal bytes but different shapes, such as 64 x 32
  // and 32 x 64.
  return XXH3_64bits_withSeed(pixels, size_t{width} * height * 4, (uint64_t{width} << 32) | height);
}

int lightmap_make(const uint8_t* pixels, uint32_t width, uint32_t height, uint8_t** out_pixels,
                  uint32_t* out_width, uint32_t* out_height) {
  LightmapState& s = state();
  const uint64_t key = lightmap_key(pixels, width, height);
  std::lock_guard lock(s.mutex);
  // With workers turned off, jobs stay queued until lightmap_work_one takes them.
  if (!s.started && s.use_workers) {
    s.started = true;
    const int count = platform::logical_core_count() >= 9 ? 2 : 1;
    for (int i = 0; i < count; ++i) s.workers.emplace_back(worker, std::ref(s));
  }
  if (const auto it = s.done.find(key); it != s.done.end()) {
    *out_pixels = it->second.pixels;
    *out_width = it->second.width;
    *out_height = it->second.height;
    // Erased without a free, because the block now belongs to the caller. Asking for the same
    // lightmap again later makes it anew.
    s.done.erase(it);
    return 1;
  }
  // The insert succeeds only for a key not already waiting or in work, so repeated polls neither
  // copy the pixels nor add a job.
  if (s.queued.insert(key).second) {
    s.queue.push_back(
        LightmapJob{key, width, height, std::vector<uint8_t>(pixels, pixels + size_t{width} * height * 4)});
    if (log_on()) log_topic("lightmaps", "%ux%u queued (%zu waiting)", width, height, s.queue.size());
    s.wake.notify_one();
  }
  return 2;
}

void lightmap_shutdown() { stop_and_clear(state()); }

namespace {

// Serves both lightmap_shutdown and the destructor; a second run finds no threads to join and no
// blocks to free.
void stop_and_clear(LightmapState& s) {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
    ++s.generation;
    // The threads are moved out so that they can be joined without the mutex, which each worker
    // needs in order to finish; joining under it would deadlock. The join may wait for a filter
    // run already under way.
    workers.swap(s.workers);
  }
  s.wake.notify_all();
  for (std::thread& t : workers) t.join();
  std::lock_guard lock(s.mutex);
  // Lowering both flags lets the next lightmap_make start new workers.
  s.stopping = false;
  s.started = false;
  s.queue.clear();
  s.queued.clear();
  for (auto& [key, result] : s.done) std::free(result.pixels);
  s.done.clear();
  s.done_order.clear();
}

}  // namespace

// Read only when lightmap_make is about to start workers, so it does not stop running ones. Set it
// before the first make or after a shutdown.
void lightmap_use_workers(bool on) {
  std::lock_guard lock(state().mutex);
  state().use_workers = on;
}

bool lightmap_work_one() {
  LightmapState& s = state();
  LightmapJob job;
  uint64_t generation = 0;
  {
    std::lock_guard lock(s.mutex);
    if (s.queue.empty()) return false;
    job = std::move(s.queue.front());
    s.queue.pop_front();
    generation = s.generation;
  }
  // Called with the mutex released, because file_result locks it again and std::mutex is not
  // recursive.
  file_result(s, job, generation, monotonic_ns());
  return true;
}

// Counts finished pictures not yet collected; queued jobs are left out.
size_t lightmap_stored_count() {
  std::lock_guard lock(state().mutex);
  return state().done.size();
}
