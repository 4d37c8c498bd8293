// Program entry connects the GX layer behind the runtime: the frame end's
// flush hands the EmitBuffer to the layer's command processor and empties
// it, once a frame, on the default path as on the GX layer's own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gfx/frame/hooks.h"
#include "gx/gx_layer.h"
#include "gx/state/gx_state.h"
#include "gx_runtime/emit/emit_buffer.h"
#include "gx_runtime/gx_runtime.h"
#include "gx_runtime/threads/renderer_core_hooks.h"
#include "machine/hle/host_hooks.h"
#include "program/start.h"

namespace {

using vantor::gx::gx_state;

bool renderer_starts(int, char**, const GxRuntimeConfig*) { return true; }

class GxLayerStartTest : public testing::TestWithParam<const char*> {
 protected:
  GxLayerStartTest() {
    if (GetParam() != nullptr) setenv("DOL_GX_CORE", GetParam(), 1);
    core_.init_renderer = renderer_starts;
    renderer_core_install(&core_);
    EXPECT_TRUE(gx_runtime_init(0, nullptr, nullptr));
    vantor::gfx::frame_hooks().efb_clear_values = nullptr;
    start_gx_layer();
    gx_emit_reset();
    vantor::gx::gx_state_reset();
  }
  ~GxLayerStartTest() override {
    gx_runtime_shutdown();
    gx_emit_reset();
    renderer_core_install(nullptr);
    unsetenv("DOL_GX_CORE");
    vantor::gx::gx_state_reset();
    vantor::gfx::frame_hooks().efb_clear_values = nullptr;
  }
  static void frame_end() { vantor::gfx::frame_hooks().gx_emit_flush(); }
  RendererCoreHooks core_{};
};

TEST_P(GxLayerStartTest, EachFramesArraySetUpsReachTheLayerOnce) {
  ASSERT_NE(vantor::gfx::frame_hooks().gx_emit_flush, nullptr);
  const uint8_t positions[64] = {};
  const uint8_t colours[32] = {};
  host_set_array(9, 0, positions, sizeof positions, 12);
  frame_end();
  EXPECT_EQ(gx_emit_length(), 0u);
  EXPECT_EQ(gx_state.arrays[9].host, positions);
  EXPECT_EQ(gx_state.arrays[9].size, 64u);
  EXPECT_EQ(gx_state.arrays[9].stride, 12);

  // Frame 1's bytes must not run again: were they kept, the position array
  // would come back.
  gx_state.arrays[9] = {};
  host_set_array(11, 0, colours, sizeof colours, 4);
  frame_end();
  EXPECT_EQ(gx_emit_length(), 0u);
  EXPECT_EQ(gx_state.arrays[9].host, nullptr);
  EXPECT_EQ(gx_state.arrays[11].host, colours);
}

TEST_P(GxLayerStartTest, TheFrameOpensWithTheLayersClearValuesOnItsOwnPath) {
  const bool layer_path = GetParam() != nullptr;
  EXPECT_EQ(gx_runtime_layer_path(), layer_path);
  EXPECT_EQ(vantor::gfx::frame_hooks().efb_clear_values != nullptr, layer_path);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, GxLayerStartTest, testing::Values(nullptr, "0"));

}  // namespace
