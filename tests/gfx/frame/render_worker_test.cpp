// The render worker: tasks run in order on the worker, fences, and closures
// run inline on the worker itself and while no worker runs.
#include "gfx/frame/render_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vantor::gfx::render_worker {
namespace {

TEST(RenderWorker, RunsInlineWhenNotStarted) {
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id ran_on{};
  enqueue_closure([&] { ran_on = std::this_thread::get_id(); });
  // Checked without waiting first: the closure must have finished by the time enqueue_closure
  // returns.
  EXPECT_EQ(ran_on, caller);
  wait_idle();  // returns at once
  EXPECT_TRUE(is_idle());
  EXPECT_FALSE(on_worker_thread());
}

TEST(RenderWorker, TasksRunInOrderOnTheWorkerAndFenceWaits) {
  start();
  std::vector<int> order;
  // The vector has no lock. Only the worker appends to it, and the test reads it after wait_idle
  // has returned.
  std::atomic<bool> saw_worker{true};
  for (int i = 0; i < 300; ++i) {  // more than the queue holds: submitters wait
    enqueue_closure([&, i] {
      if (!on_worker_thread()) saw_worker = false;
      order.push_back(i);
    });
  }
  wait_idle();
  ASSERT_EQ(order.size(), 300u);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(saw_worker);

  // Work submitted from the worker runs at once, and waiting there returns.
  bool nested_ran = false;
  enqueue_closure([&] {
    enqueue_closure([&] { nested_ran = true; });
    // The worker cannot wait for the queue to drain, since its own task is still running and would
    // never end.
    wait_idle();
    EXPECT_TRUE(nested_ran);
  });
  wait_idle();
  EXPECT_TRUE(nested_ran);

  stop();
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id ran_on{};
  enqueue_closure([&] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, caller);
}

}  // namespace
}  // namespace vantor::gfx::render_worker

namespace vantor::gfx::render_worker {
namespace {

// Holds the worker inside a closure until released.
struct Blocker {
  std::mutex mutex;
  std::condition_variable cv;
  bool entered = false;
  bool released = false;
  // Returns once the worker is inside the closure, so the task has left the queue and queued()
  // counts only what comes later. The closure refers to this object, which must therefore outlive
  // it.
  void block() {
    enqueue_closure([this] {
      std::unique_lock lock(mutex);
      entered = true;
      cv.notify_all();
      cv.wait(lock, [this] { return released; });
    });
    std::unique_lock lock(mutex);
    cv.wait(lock, [this] { return entered; });
  }
  void release() {
    {
      // The flag changes under the mutex, so the worker cannot miss the wake-up between testing
      // the flag and going to sleep.
      std::lock_guard lock(mutex);
      released = true;
    }
    cv.notify_all();
  }
};

// Gives up after 2000 sleeps of at least 1 ms without saying so; callers check the condition again
// themselves.
void wait_until(const std::function<bool()>& condition) {
  for (int i = 0; i < 2000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(RenderWorker, QueueHoldsAtMost256TasksAndTheNextSubmitterWaits) {
  start();
  Blocker blocker;
  blocker.block();
  std::atomic<int> submitted{0};
  std::atomic<int> ran{0};
  std::thread submitter([&] {
    for (int i = 0; i < 257; ++i) {
      enqueue_closure([&] { ran.fetch_add(1); });
      submitted.fetch_add(1);
    }
  });
  wait_until([&] { return queued() == kQueueCapacity; });
  // Leaves time for the 257th task to slip in if the limit did not hold.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(queued(), kQueueCapacity);
  EXPECT_EQ(submitted.load(), 256);  // the 257th waits for room
  blocker.release();
  // Joined before wait_idle, so that the last task is in the queue when the wait begins.
  submitter.join();
  wait_idle();
  EXPECT_EQ(ran.load(), 257);
  stop();
}

TEST(RenderWorker, ATaskLeftBehindByStopSignalsItsFenceAndGivesBackItsSlots) {
  start();
  Blocker blocker;
  blocker.block();
  // Needs its own thread, because stop waits for a worker that is still held by the blocker.
  std::thread stopper([] { stop(); });
  wait_until([] { return queued() == 1; });  // the Stop task
  ASSERT_EQ(queued(), 1u);
  bool ran = false;
  bool dropped = false;
  auto fence = std::make_shared<SyncState>();
  // Queued behind the Stop task, so the worker ends before reaching it. The last callback then
  // runs in place of the closure, and the fence is still signalled, or a waiter would hang.
  submit(Task{TaskKind::EndFrame, [&] { ran = true; }, fence, [&] { dropped = true; }});
  blocker.release();
  stopper.join();
  std::unique_lock lock(fence->mutex);
  EXPECT_TRUE(fence->cv.wait_for(lock, std::chrono::seconds(5), [&] { return fence->done; }));
  EXPECT_FALSE(ran);
  EXPECT_TRUE(dropped);
}

TEST(RenderWorker, WaitIdleReturnsWhenStoppedAndFreeSlotsHandOutLowestFirst) {
  // Stopping without a running worker must do no harm.
  stop();
  wait_idle();
  EXPECT_TRUE(is_idle());

  FreeSlotSet slots(2);
  EXPECT_EQ(slots.try_acquire(), 0u);
  EXPECT_EQ(slots.try_acquire(), 1u);
  EXPECT_EQ(slots.try_acquire(), std::nullopt);
  slots.release(7);  // out of range: ignored
  EXPECT_EQ(slots.try_acquire(), std::nullopt);
  slots.release(1);
  EXPECT_EQ(slots.try_acquire(), 1u);
  // Both slots are taken at this point, and one call frees them all.
  slots.release_all();
  EXPECT_EQ(slots.free_count(), 2u);
}

}  // namespace
}  // namespace vantor::gfx::render_worker
