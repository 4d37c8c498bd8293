// The render worker: the one thread that encodes, submits and presents. Other
// threads hand it tasks that it runs strictly in submission order; device and
// surface changes on the main thread wait for it to be idle first. Also the
// two free-slot sets that bound how many frames and staging buffers are in use.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vantor::gfx {

// A fixed set of slots handed out lowest index first; never waits.
class FreeSlotSet {
 public:
  explicit FreeSlotSet(size_t size) : free_(size, true) {}
  std::optional<size_t> try_acquire();
  // Out-of-range indices are ignored.
  void release(size_t index);
  void release_all();
  size_t free_count();

 private:
  std::mutex mutex_;  // guards free_; held only for the scan
  std::vector<bool> free_;
};

// Which of the two in-flight frame packets a frame records into.
FreeSlotSet& frame_slots();
// Which of the five staging buffers a frame stages into.
FreeSlotSet& staging_slots();

}  // namespace vantor::gfx

namespace vantor::gfx::render_worker {

// Back-pressure for the recording thread and a cap on queued encode copies.
inline constexpr size_t kQueueCapacity = 256;

enum class TaskKind : uint8_t {
  BeginFrame = 0,
  Encode = 1,
  EndFrame = 2,
  Closure = 3,
  Stop = 4,
};

// A completion fence shared by the task and its one waiter.
struct SyncState {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
};

struct Task {
  TaskKind kind = TaskKind::Closure;
  std::function<void()> closure;
  std::shared_ptr<SyncState> fence;
  // Runs instead of the closure when the task is dropped unrun (the queue was
  // closed under it): gives back what the closure would have given back, such
  // as the frame and staging slots of an end-frame task.
  std::function<void()> on_drop;
};

void start();
void stop();
// On the worker, or while no worker runs, the task runs at once on the caller.
// A task the queue refuses (it closed while the caller waited for room) runs
// on the caller too, after the worker has gone, so no fence is left unsignalled.
void submit(Task task);
void enqueue_begin_frame(std::function<void()> closure);
void enqueue_encode(std::function<void()> closure);
// `on_drop` runs in place of the closure if the task is discarded unrun.
void enqueue_end_frame(std::function<void()> closure, std::function<void()> on_drop);
void enqueue_closure(std::function<void()> closure);
// Blocks until every task submitted before the call has finished; returns at
// once on the worker and when no worker runs.
void wait_idle();
bool is_idle();
bool on_worker_thread();
// Tasks waiting in the queue (not the one running).
size_t queued();

}  // namespace vantor::gfx::render_worker
