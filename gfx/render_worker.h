// The render worker: the one thread that encodes, submits and presents. Other
// threads hand it tasks that it runs strictly in submission order; device and
// surface changes on the main thread wait for it to be idle first.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace vantor::gfx::render_worker {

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
};

void start();
void stop();
// On the worker, or while no worker runs, the task runs at once on the caller.
void submit(Task task);
void enqueue_closure(std::function<void()> closure);
// Blocks until every task submitted before the call has finished; returns at
// once on the worker and when no worker runs.
void wait_idle();
bool is_idle();
bool on_worker_thread();

}  // namespace vantor::gfx::render_worker
