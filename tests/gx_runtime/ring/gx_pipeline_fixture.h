// The game thread's FIFO stream, the decode thread and the frame ring with
// the render sink attached, over a guest RAM buffer of their own; the test
// plays the main thread.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "gx_runtime/decode/decode_thread.h"
#include "gx_runtime/fifo/fifo_buffer.h"
#include "gx_runtime/frontend/retail_frontend.h"
#include "gx_runtime/ring/frame_ring.h"
#include "gx_runtime/runtime_signals.h"
#include "gx_runtime/sink/gxcore_sink.h"
#include "tests/support/gx_stream_builder.h"

class GxPipelineTest : public ::testing::Test {
 protected:
  // `decode` plays the decode thread.
  void start(uint64_t slots, void (*decode)() = gx_decode_thread) {
    gx_quit_requested.store(false);
    fifo_stream_reset();
    ram_.assign(1 << 20, 0);
    resolver_ = GuestResolver{};
    resolver_.ram_override = ram_.data();
    resolver_.ram_override_size = static_cast<uint32_t>(ram_.size());
    frontend_reset();
    frontend_attach_resolver(&resolver_);
    frontend_set_streaming(1);
    gxcore_sink().reset();
    gxcore_sink().embedded.join_limit = 2048;
    decoder_reset();
    decoder_configure({true, true});
    ring_setup(slots);
    ring_attach_sink(true);
    decoder_thread_ = std::thread(decode);
  }
  void TearDown() override {
    if (decoder_thread_.joinable()) {
      gx_quit_requested.store(true);
      fifo_note_game_done();
      // Drain whatever is left so that the decoder can reach its stop slot.
      while (true) {
        RingSlot* slot = ring_pop();
        const bool stop = slot->type == SLOT_STOP;
        ring_release();
        if (stop) break;
      }
      decoder_thread_.join();
    }
    ring_attach_sink(false);
    ring_teardown();
    gx_quit_requested.store(false);
  }

  // GX bytes as the game's gather-pipe stores would append them.
  static void append_gx(const GxStreamBuilder& stream) {
    for (uint8_t b : stream.data()) fifo_append_raw(b, 1);
  }

  std::vector<uint8_t> ram_;
  GuestResolver resolver_{};
  std::thread decoder_thread_;
};

// Position direct, XYZ of unsigned bytes.
inline GxStreamBuilder byte_triangle_format() {
  GxStreamBuilder s;
  s.cp(0x50, 0x200).cp(0x70, 0x1);
  return s;
}
