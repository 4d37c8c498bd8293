// The renderer core behind the GX runtime's table: which environments count
// as having a display, and a run without one leaves the table empty so that
// the runtime starts with the renderer down.
#include "gfx/frame/runtime_bridge.h"

#include <gtest/gtest.h>

#include <string>

#include "gx_runtime/gx_runtime.h"
#include "gx_runtime/threads/renderer_core_hooks.h"
#include "platform/env.h"

namespace {

// An empty string counts the same as an unset variable, so the row of three empty strings expects
// false. One non-empty name is enough: the last row has an empty X display and a null Wayland one,
// yet "offscreen" alone makes it true.
TEST(RuntimeBridge, ADisplayIsAnyNamedDisplayOrVideoDriver) {
  struct Case {
    const char* x;
    const char* wayland;
    const char* driver;
    bool available;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false}, {"", "", "", false},
      {":0", nullptr, nullptr, true},     {nullptr, "wayland-0", "", true},
      {"", nullptr, "offscreen", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vantor::gfx::runtime_display_available(c.x, c.wayland, c.driver), c.available)
        << (c.x ? c.x : "null") << " / " << (c.wayland ? c.wayland : "null") << " / "
        << (c.driver ? c.driver : "null");
  }
}

// Clears the three display variables for its lifetime and puts the saved values back on
// destruction, also when an ASSERT leaves the test early. Declare it before setting a variable in
// a test, since its constructor would wipe the value.
class SavedDisplay {
 public:
  SavedDisplay() {
    for (int i = 0; i < 3; ++i) {
      const char* value = env_get(kNames[i]);
      // Held as a string so the value outlives the env_put below. An unset variable is kept as
      // empty, which the display check treats alike.
      saved_[i] = value != nullptr ? value : "";
      env_put(kNames[i], nullptr);
    }
  }
  ~SavedDisplay() {
    for (int i = 0; i < 3; ++i) env_put(kNames[i], saved_[i].c_str());
  }

 private:
  static constexpr const char* kNames[3] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEO_DRIVER"};
  std::string saved_[3];
};

TEST(RuntimeBridge, WithoutADisplayTheRuntimeStartsWithTheRendererDown) {
  const SavedDisplay saved;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(vantor::gfx::install_runtime_renderer());
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("no display"), std::string::npos) << said;
  EXPECT_NE(said.find("renderer down"), std::string::npos) << said;
  EXPECT_EQ(renderer_core().init_renderer, nullptr);
  EXPECT_EQ(renderer_core().begin_frame, nullptr);

  // With the table empty, the runtime must still start, and a key query must answer false.
  EXPECT_TRUE(gx_runtime_init(0, nullptr, nullptr));
  EXPECT_FALSE(keyboard_key_down(4));
  gx_runtime_shutdown();
}

TEST(RuntimeBridge, WithADisplayEverySlotTheRendererServesIsFilled) {
  const SavedDisplay saved;
  env_put("DISPLAY", ":99");
  ASSERT_TRUE(vantor::gfx::install_runtime_renderer());
  const RendererCoreHooks& core = renderer_core();
  EXPECT_NE(core.init_renderer, nullptr);
  EXPECT_NE(core.shutdown_renderer, nullptr);
  EXPECT_NE(core.begin_frame, nullptr);
  EXPECT_NE(core.end_frame, nullptr);
  EXPECT_NE(core.poll_events, nullptr);
  EXPECT_NE(core.open_audio, nullptr);
  EXPECT_NE(core.vi_flush, nullptr);
  EXPECT_NE(core.window_size, nullptr);
  // Until the gxcore renderer takes them, draws and copies are turned away
  // and counted.
  ASSERT_NE(core.submit_draw, nullptr);
  // Compared as a difference, so draws counted earlier in the process do not matter.
  const uint64_t before = vantor::gfx::runtime_skipped_draws();
  EXPECT_FALSE(core.submit_draw(nullptr, nullptr));
  EXPECT_EQ(vantor::gfx::runtime_skipped_draws(), before + 1);
  // The table is shared by the whole process; emptying it keeps the test above, which expects null
  // slots, independent of run order.
  vantor::gfx::uninstall_runtime_renderer();
  EXPECT_EQ(renderer_core().init_renderer, nullptr);
}

}  // namespace
