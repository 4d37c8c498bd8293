// The render worker: tasks run in order on the worker, fences, and closures
// run inline on the worker itself and while no worker runs.
#include "gfx/frame/render_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vantor::gfx::render_worker {
namespace {

TEST(RenderWorker, RunsInlineWhenNotStarted) {
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id ran_on{};
  enqueue_closure([&] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, caller);
  wait_idle();  // returns at once
  EXPECT_TRUE(is_idle());
  EXPECT_FALSE(on_worker_thread());
}

TEST(RenderWorker, TasksRunInOrderOnTheWorkerAndFenceWaits) {
  start();
  std::vector<int> order;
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
