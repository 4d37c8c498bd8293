// The render worker thread and its bounded task queue.
#include "gfx/frame/render_worker.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <system_error>
#include <thread>

namespace vantor::gfx {

std::optional<size_t> FreeSlotSet::try_acquire() {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < free_.size(); ++i) {
    if (free_[i]) {
      free_[i] = false;
      return i;
    }
  }
  return std::nullopt;
}

void FreeSlotSet::release(size_t index) {
  std::lock_guard lock(mutex_);
  if (index < free_.size()) free_[index] = true;
}

void FreeSlotSet::release_all() {
  std::lock_guard lock(mutex_);
  free_.assign(free_.size(), true);
}

size_t FreeSlotSet::free_count() {
  std::lock_guard lock(mutex_);
  size_t count = 0;
  for (bool f : free_) count += f;
  return count;
}

FreeSlotSet& frame_slots() {
  static FreeSlotSet slots(2);
  return slots;
}

FreeSlotSet& staging_slots() {
  static FreeSlotSet slots(5);
  return slots;
}

}  // namespace vantor::gfx

namespace vantor::gfx::render_worker {

namespace {

struct TaskQueue {
  std::mutex mutex;  // guards tasks and closed
  std::condition_variable not_empty;
  std::condition_variable not_full;
  std::deque<Task> tasks;
  bool closed = false;
};

TaskQueue g_queue;
// Written by start/stop on the main thread; read by any submitter.
std::atomic<bool> g_started{false};
std::thread g_thread;
// Written by the worker as it enters and leaves its loop; read by anyone.
std::atomic<std::thread::id> g_worker_id{};
// Tasks handed to the queue and not finished; any thread.
std::atomic<int64_t> g_pending{0};

void signal(const std::shared_ptr<SyncState>& fence) {
  if (!fence) return;
  {
    std::lock_guard lock(fence->mutex);
    fence->done = true;
  }
  fence->cv.notify_all();
}

// Moves the task into the queue only when it is accepted.
bool push(Task& task) {
  std::unique_lock lock(g_queue.mutex);
  g_queue.not_full.wait(lock, [] { return g_queue.closed || g_queue.tasks.size() < kQueueCapacity; });
  if (g_queue.closed) return false;
  g_queue.tasks.push_back(std::move(task));
  lock.unlock();
  g_queue.not_empty.notify_one();
  return true;
}

// A task that will never run: its fence is signalled (a waiter must not hang)
// and what it holds is given back.
void drop(Task& task) {
  if (task.on_drop) task.on_drop();
  signal(task.fence);
}

// false with nothing popped on a time-out; `closed_and_empty` tells the loop to end.
bool pop(Task& out, std::chrono::milliseconds timeout, bool& closed_and_empty) {
  std::unique_lock lock(g_queue.mutex);
  g_queue.not_empty.wait_for(lock, timeout, [] { return g_queue.closed || !g_queue.tasks.empty(); });
  closed_and_empty = g_queue.closed && g_queue.tasks.empty();
  if (g_queue.tasks.empty()) return false;
  out = std::move(g_queue.tasks.front());
  g_queue.tasks.pop_front();
  lock.unlock();
  g_queue.not_full.notify_one();
  return true;
}

void run() {
  g_worker_id.store(std::this_thread::get_id());
  for (;;) {
    Task task;
    bool closed_and_empty = false;
    // Short waits so a closed queue is noticed within a millisecond.
    if (pop(task, std::chrono::milliseconds(1), closed_and_empty)) {
      if (task.closure) task.closure();
      signal(task.fence);
      g_pending.fetch_sub(1);
      if (task.kind == TaskKind::Stop) break;
    } else if (closed_and_empty) {
      break;
    }
  }
  g_worker_id.store(std::thread::id{});
}

}  // namespace

void start() {
  if (g_started.exchange(true)) return;
  {
    std::lock_guard lock(g_queue.mutex);
    g_queue.tasks.clear();
    g_queue.closed = false;
  }
  g_queue.not_full.notify_all();
  g_pending.store(0);
  g_thread = std::thread(run);
}

void stop() {
  if (!g_started.load()) return;
  if (on_worker_thread())
    throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
  submit(Task{TaskKind::Stop, {}, {}, {}});
  g_thread.join();
  g_started.store(false);
  {
    std::lock_guard lock(g_queue.mutex);
    g_queue.closed = true;
  }
  g_queue.not_empty.notify_all();
  g_queue.not_full.notify_all();
  std::deque<Task> left;
  {
    std::lock_guard lock(g_queue.mutex);
    left.swap(g_queue.tasks);
    g_queue.closed = false;
  }
  for (Task& task : left) drop(task);
  g_queue.not_full.notify_all();
  g_pending.store(0);
}

namespace {

void run_inline(Task& task) {
  if (task.closure) task.closure();
  signal(task.fence);
}

}  // namespace

void submit(Task task) {
  if (on_worker_thread() || !g_started.load()) {
    run_inline(task);
    return;
  }
  g_pending.fetch_add(1);
  if (!push(task)) {
    g_pending.fetch_sub(1);
    // The queue closes only after the worker has been joined, so running the
    // task here cannot overlap with it; a Stop needs nothing.
    if (task.kind != TaskKind::Stop) run_inline(task);
  }
}

void enqueue_begin_frame(std::function<void()> closure) {
  submit(Task{TaskKind::BeginFrame, std::move(closure), {}, {}});
}

void enqueue_encode(std::function<void()> closure) {
  submit(Task{TaskKind::Encode, std::move(closure), {}, {}});
}

void enqueue_end_frame(std::function<void()> closure, std::function<void()> on_drop) {
  submit(Task{TaskKind::EndFrame, std::move(closure), {}, std::move(on_drop)});
}

void enqueue_closure(std::function<void()> closure) {
  submit(Task{TaskKind::Closure, std::move(closure), {}, {}});
}

void wait_idle() {
  if (on_worker_thread()) return;
  auto fence = std::make_shared<SyncState>();
  submit(Task{TaskKind::Closure, {}, fence, {}});
  std::unique_lock lock(fence->mutex);
  fence->cv.wait(lock, [&] { return fence->done; });
}

size_t queued() {
  std::lock_guard lock(g_queue.mutex);
  return g_queue.tasks.size();
}

bool is_idle() { return g_pending.load() == 0; }

bool on_worker_thread() { return g_worker_id.load() == std::this_thread::get_id(); }

}  // namespace vantor::gfx::render_worker
