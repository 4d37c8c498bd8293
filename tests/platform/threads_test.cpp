// The background workers' lower priority: it is the calling thread's own, not
// the process's, so the threads that run the game and draw keep theirs.
#include "platform/threads.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

namespace {

int own_nice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }

TEST(ThreadPriority, LoweringTouchesOnlyTheCallingThread) {
  const int before = own_nice();
  int worker = before;
  std::thread([&] {
    platform::thread_lower_current_priority();
    worker = own_nice();
  }).join();
  EXPECT_EQ(worker, 19);
  EXPECT_EQ(own_nice(), before);
}

}  // namespace
