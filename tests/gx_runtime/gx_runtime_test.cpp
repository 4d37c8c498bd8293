// The GX runtime's start-up as the guest machine sees it: a quit request
// raised anywhere reaches the run loop through the host hook table.
#include "gx_runtime/gx_runtime.h"

#include "gx_runtime/audio_settings.h"
#include "gx_runtime/fifo/fifo_buffer.h"

#include "gx_runtime/runtime_signals.h"
#include "machine/hle/host_hooks.h"

#include <gtest/gtest.h>

#include <vector>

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

namespace {

TEST(GxRuntimeAudioSettings, PrebufferAndQueueAreClamped) {
  struct Row {
    const char* prebuffer_text;
    const char* queue_text;
    int32_t prebuffer;
    int32_t queue;
  };
  const Row rows[] = {
      {nullptr, nullptr, 40, 250}, {"5", nullptr, 20, 250},  {"900", nullptr, 500, 600},
      {"abc", nullptr, 40, 250},   {"", "", 40, 250},        {nullptr, "10", 40, 140},
      {nullptr, "5000", 40, 1000}, {"300", "200", 300, 400}, {"120", "700", 120, 700},
  };
  for (const Row& row : rows) {
    const int32_t prebuffer = gx_audio_prebuffer_ms_for(row.prebuffer_text);
    EXPECT_EQ(prebuffer, row.prebuffer) << (row.prebuffer_text ? row.prebuffer_text : "unset");
    EXPECT_EQ(gx_audio_max_queue_ms_for(row.queue_text, prebuffer), row.queue)
        << (row.queue_text ? row.queue_text : "unset");
  }
}

}  // namespace

namespace {

TEST(GxRuntimeHooks, GameThreadStoresBecomeRecordsOfTheStream) {
  ASSERT_TRUE(gx_runtime_init(0, nullptr, nullptr));
  fifo_stream_reset();
  gx_on_game_thread = 1;
  host_fifo_write(0xAABBCC, 3);  // no store has three bytes: dropped
  host_fifo_write(0x11223344, 4);
  host_vi_flush();
  gx_on_game_thread = 0;
  const std::vector<uint8_t> expected = {FIFO_RAW,      0, 0, 0, 4, 0, 0, 0, 0x11, 0x22, 0x33, 0x44,
                                         FIFO_VI_FLUSH, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(fifo_current_buffer(), expected);
  fifo_stream_reset();
  host_fifo_write(0x11223344, 4);  // the renderer is down: nothing acts
  EXPECT_TRUE(fifo_current_buffer().empty());
  gx_runtime_shutdown();
}

}  // namespace
