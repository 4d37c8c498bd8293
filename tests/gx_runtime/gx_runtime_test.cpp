// The GX runtime's start-up as the guest machine sees it: a quit request
// raised anywhere reaches the run loop through the host hook table.
#include "gx_runtime/gx_runtime.h"

#include "gx_runtime/runtime_signals.h"
#include "machine/hle/host_hooks.h"

#include <gtest/gtest.h>

namespace {

TEST(GxRuntimeStartUp, AQuitRequestReachesTheRunLoopUntilShutdown) {
  gx_quit_requested.store(false);
  EXPECT_FALSE(host_quit_requested());  // nothing installed yet
  ASSERT_TRUE(gx_runtime_init(0, nullptr, nullptr));
  EXPECT_FALSE(host_quit_requested());
  EXPECT_FALSE(dol_vantor_request_quit());
  EXPECT_TRUE(host_quit_requested());
  gx_runtime_shutdown();
  EXPECT_FALSE(host_quit_requested());  // the table is emptied at shutdown
  gx_quit_requested.store(false);
}

}  // namespace
