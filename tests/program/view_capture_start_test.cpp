// Program entry connects the views' split settings and draw capture: the
// split records of the GX stream land where the renderer's entry points put
// them, and on the GX layer's draw path the capture stays off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "gfx/frame/entry_points.h"
#include "gfx/frame/hooks.h"
#include "gx_runtime/entry/renderer_entry.h"
#include "gx_runtime/gx_runtime.h"
#include "gx_runtime/threads/renderer_core_hooks.h"
#include "program/start.h"
#include "views/capture/draw_capture.h"
#include "views/capture/split_settings.h"

namespace {

using namespace vantor::gfx;

SplitViewSettings settings_now() {
  const auto lock = split_settings_lock();
  return split_settings();
}

TEST(ViewCaptureStart, TheStreamsSplitRecordsAreStoredAsTheEntryPointsStoreThem) {
  const float basis[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
  uint8_t block[36];
  std::memcpy(block, basis, sizeof block);
  const float position[3] = {7, 8, 9};

  split_settings_reset();
  vantor::set_split_view_state(2);
  vantor::set_split_view_params(1, basis, 1.0f, 2.0f, 3.0f, 1.5f, 0);
  vantor::set_split_player2_view(1, position, 4.0f, 5.0f, 2.0f, 33);
  const SplitViewSettings direct = settings_now();

  // Off the threaded game thread the records apply at once, through the
  // views' table.
  split_settings_reset();
  dol_vantor_set_split_view_state(2);
  dol_vantor_set_split_view_params(1, block, 1.0f, 2.0f, 3.0f, 1.5f, 0);
  const float (*where)[3] = &position;
  dol_vantor_set_split_player2_view(1, where, 4.0f, 5.0f, 2.0f, 33);
  const SplitViewSettings streamed = settings_now();

  EXPECT_EQ(streamed.view_state, 2);
  EXPECT_EQ(std::memcmp(&streamed.view_params, &direct.view_params, sizeof direct.view_params), 0);
  EXPECT_EQ(streamed.view_params[1].zoom, 1.5f);
  EXPECT_EQ(streamed.view_params[1].position[2], 3.0f);
  EXPECT_EQ(std::memcmp(&streamed.player2, &direct.player2, sizeof direct.player2), 0);
  EXPECT_EQ(streamed.player2.enabled, 1);
  EXPECT_EQ(streamed.player2.frame, 33u);
  split_settings_reset();
}

bool renderer_starts(int, char**, const GxRuntimeConfig*) { return true; }

TEST(ViewCaptureStart, OnTheGxLayersPathTheCaptureStaysOff) {
  for (const char* core : {"1", "0"}) {
    setenv("DOL_GX_CORE", core, 1);
    RendererCoreHooks hooks{};
    hooks.init_renderer = renderer_starts;
    renderer_core_install(&hooks);
    ASSERT_TRUE(gx_runtime_init(0, nullptr, nullptr));
    draw_capture_reset();
    start_gx_layer();
    set_interp_capture(1);
    draw_capture_begin_frame();
    EXPECT_EQ(draw_capture_active(), core[0] == '1') << "DOL_GX_CORE=" << core;
    gx_runtime_shutdown();
    renderer_core_install(nullptr);
    frame_hooks().efb_clear_values = nullptr;
    unsetenv("DOL_GX_CORE");
    draw_capture_reset();
  }
}

}  // namespace
