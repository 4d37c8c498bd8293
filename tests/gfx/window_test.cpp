// The window: framebuffer-size arithmetic, the creation size clamp, and on
// SDL's offscreen video driver the window properties, the setters' resize
// events and the event pump.
#include "gfx/window.h"
#include "gfx/gpu.h"
#include "gfx/renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantor::window {
namespace {

// Tests the window in two halves. The WindowSize tests call pure size and position functions with
// tables of rows and need no SDL start-up. The OffscreenWindow tests share one real window, made
// once for the suite, and watch it through SDL's event queue, the entries from poll_events and the
// captured log messages. Because window and settings persist between those tests, their order
// matters: the hidden window must be examined before the pump test shows it.
TEST(WindowSize, FramebufferArithmetic) {
  // Settings are scale, fixed height, lock, forced ratio. Scale 2 on a 1920x1080 window with a
  // 640x528 EFB gives height 528 * 2 = 1056 and width 1056 * 1920 / 1080 = 1877. The 1000x1000
  // window is narrower than its EFB, so width leads: 640 * 2 = 1280, and height follows the
  // window. Fixed 720 takes its width from the window, 1280, or under lock from the EFB, 960,
  // unless a forced ratio of 2 makes it 1440.
  const struct {
    const char* what;
    SizeSettings settings;
    uint32_t pixel_w, pixel_h, efb_w, efb_h;
    uint32_t fb_w, fb_h;
  } rows[] = {
      {"no scale, no lock: the window's pixels", {}, 1920, 1080, 640, 480, 1920, 1080},
      {"scale 2, wide window: height from the EFB", {2.0f, 0, false, 0.0f}, 1920, 1080, 640, 528, 1877, 1056},
      {"scale 2, tall window: width from the EFB", {2.0f, 0, false, 0.0f}, 1000, 1000, 640, 480, 1280, 1280},
      {"scale with a window of no height: the EFB size", {2.0f, 0, false, 0.0f}, 1000, 0, 640, 480, 640, 480},
      {"fixed 720 with lock on the EFB ratio", {0.0f, 720, true, 0.0f}, 3000, 1000, 640, 480, 960, 720},
      {"fixed 720 without lock follows the window",
       {0.0f, 720, false, 0.0f},
       1920,
       1080,
       640,
       480,
       1280,
       720},
      {"fixed 720 with a forced ratio", {0.0f, 720, true, 2.0f}, 1000, 1000, 640, 480, 1440, 720},
      {"lock trims a wide window to 4:3", {0.0f, 0, true, 0.0f}, 1920, 1080, 640, 480, 1440, 1080},
      {"lock trims a tall window to 4:3", {0.0f, 0, true, 0.0f}, 800, 1000, 640, 480, 800, 600},
      {"lock on a minimised window keeps at least 1 x 1", {0.0f, 0, true, 0.0f}, 0, 0, 640, 480, 1, 1},
  };
  for (const auto& row : rows) {
    const auto [w, h] =
        compute_framebuffer_size(row.settings, row.pixel_w, row.pixel_h, row.efb_w, row.efb_h);
    EXPECT_EQ(w, row.fb_w) << row.what;
    EXPECT_EQ(h, row.fb_h) << row.what;
  }
}

TEST(WindowSize, CreationPosition) {
  const int32_t anywhere = int32_t(SDL_WINDOWPOS_UNDEFINED);
  // One negative coordinate gives up both, leaving the place to SDL; zero is a real position.
  const struct {
    int32_t x, y, out_x, out_y;
  } rows[] = {{-1, 100, anywhere, anywhere}, {100, -1, anywhere, anywhere}, {0, 0, 0, 0}, {50, 60, 50, 60}};
  for (const auto& row : rows) {
    EXPECT_EQ(creation_position(row.x, row.y), std::make_pair(row.out_x, row.out_y)) << row.x << "," << row.y;
  }
}

TEST(WindowSize, CreationSizeClamp) {
  // A zero side replaces both sides with 1280x960. Otherwise each side is raised to its own
  // minimum, 640 or 480, without keeping the shape: 1920x300 becomes 1920x480.
  const struct {
    int32_t w, h, out_w, out_h;
  } rows[] = {{0, 700, 1280, 960},
              {700, 0, 1280, 960},
              {600, 400, 640, 480},
              {1920, 300, 1920, 480},
              {800, 600, 800, 600}};
  for (const auto& row : rows) {
    EXPECT_EQ(creation_size(row.w, row.h), std::make_pair(row.out_w, row.out_h)) << row.w << "x" << row.h;
  }
}

// The window lies wholly inside the display's usable area, in its own shape.
TEST(WindowSize, FitsTheUsableArea) {
  const int32_t sdl = int32_t(SDL_WINDOWPOS_UNDEFINED);
  const WindowRect full_hd{0, 0, 1920, 1080};
  // Size is settled before position. 1280x960 on a 720-high area shrinks by 0.75 to 960x720, then
  // is centred at (1280 - 960) / 2 = 160. A window that fits is only moved: 320 + 1707 passes
  // 1920, so x becomes 1920 - 1707 = 213. On the second display the area starts at 1920 and ends
  // at 3200, so x becomes 3200 - 1280 = 1920. An empty area leaves the rectangle alone.
  const struct {
    const char* what;
    WindowRect wanted, usable, fitted;
  } rows[] = {
      {"fits: unchanged", {100, 50, 1280, 960}, full_hd, {100, 50, 1280, 960}},
      {"widened past the right edge: moved in", {320, 60, 1707, 960}, full_hd, {213, 60, 1707, 960}},
      {"taller than the screen: smaller, 4:3 kept",
       {sdl, sdl, 1280, 960},
       {0, 0, 1280, 720},
       {160, 0, 960, 720}},
      {"wider than the screen: smaller, 16:9 kept", {0, 0, 1707, 960}, {0, 0, 1280, 720}, {0, 0, 1280, 720}},
      {"left to SDL: centred", {sdl, sdl, 1280, 960}, full_hd, {320, 60, 1280, 960}},
      {"above and left of the area (a panel there)",
       {-50, 0, 800, 600},
       {0, 32, 1920, 1048},
       {0, 32, 800, 600}},
      {"on a second display", {2000, 100, 1280, 960}, {1920, 0, 1280, 1024}, {1920, 64, 1280, 960}},
      {"nothing known of the display", {5000, 5000, 1280, 960}, {0, 0, 0, 0}, {5000, 5000, 1280, 960}},
  };
  for (const auto& row : rows) {
    const WindowRect got = fit_window_rect(row.wanted, row.usable);
    EXPECT_EQ(got, row.fitted) << row.what << ": " << got.x << "," << got.y << " " << got.width << "x"
                               << got.height;
  }
}

std::vector<std::string> g_messages;
void record(LogLevel, const char*, const char* message, uint32_t) { g_messages.emplace_back(message); }

// One window on the offscreen driver for the whole suite, as the program has
// one window per process.
class OffscreenWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The driver is picked when SDL's video starts, so the hint has to come before initialize.
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    InitConfig& config = renderer_state().config;
    // The configuration is global to the process; start from defaults rather than from what
    // another test left.
    config = {};
    config.application_name = "window test";
    config.window_x = -1;
    config.window_y = 100;
    // One zero side is enough to get the default 1280x960, which the first window test checks.
    config.window_width = 0;
    config.window_height = 700;
    config.pause_while_unfocused = true;
    ASSERT_TRUE(initialize());
    // Reserves two neighbouring event numbers and returns the first, or 0 on failure.
    renderer_state().first_user_event = SDL_RegisterEvents(2);
    ASSERT_NE(renderer_state().first_user_event, 0u);
    ASSERT_TRUE(add_event_watch());
    ASSERT_TRUE(create_window(gpu::kBackendNull)) << SDL_GetError();
  }
  static void TearDownTestSuite() {
    shutdown();
    set_log_settings(nullptr, LogLevel::Debug);
  }
  void SetUp() override {
    // Drops events left by window creation or an earlier test, so that counts start from zero.
    SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    g_messages.clear();
    set_log_settings(record, LogLevel::Debug);
  }
  static int pending_user_events() {
    SDL_PumpEvents();
    const uint32_t first = renderer_state().first_user_event;
    // With no buffer and PEEKEVENT this counts queued events in the two-number range and removes
    // none, so repeated counts accumulate.
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, first, first + 1);
  }
  static std::vector<WindowEventKind> pump() {
    std::vector<WindowEventKind> kinds;
    // poll_events is called once; the loop walks its list up to the closing None entry.
    for (const WindowEvent* e = poll_events(); e->kind != WindowEventKind::None; ++e)
      kinds.push_back(e->kind);
    return kinds;
  }
};

TEST_F(OffscreenWindow, CreatedHiddenResizableAtTheDefaultSize) {
  SDL_Window* window = get_sdl_window();
  ASSERT_NE(window, nullptr);
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 960);
  const SDL_WindowFlags flags = SDL_GetWindowFlags(window);
  EXPECT_NE(flags & SDL_WINDOW_HIDDEN, 0u);
  EXPECT_NE(flags & SDL_WINDOW_RESIZABLE, 0u);
  EXPECT_TRUE(window_presentable());
  // Hidden windows count as paused.
  EXPECT_TRUE(is_paused());
}

TEST_F(OffscreenWindow, SettersPushResizeOnlyOnChange) {
  set_fixed_height(0);
  // A negative scale counts as no change from the initial 0, so no event is pushed.
  set_resolution_scale(-3.0f);
  set_aspect_lock(false);
  EXPECT_EQ(pending_user_events(), 0);
  set_resolution_scale(2.0f);
  EXPECT_EQ(pending_user_events(), 1);
  set_resolution_scale(2.0f);
  EXPECT_EQ(pending_user_events(), 1);
  set_aspect_ratio(1.5f);
  // The ratio setter also turns the lock on, yet the two changes together push a single event.
  EXPECT_EQ(pending_user_events(), 2);
  set_aspect_ratio(1.5f);
  EXPECT_EQ(pending_user_events(), 2);
  EXPECT_TRUE(size_settings().aspect_lock);
  // Puts the shared settings back for later tests. The lock is cleared again last because the
  // ratio setter can change it.
  set_resolution_scale(0.0f);
  set_aspect_lock(false);
  set_aspect_ratio(0.0f);
  set_aspect_lock(false);
}

TEST_F(OffscreenWindow, PumpListsCausedEntriesBeforeTheSdlEvent) {
  show_window();
  SDL_Event quit{};
  quit.type = SDL_EVENT_QUIT;
  SDL_PushEvent(&quit);
  push_resize_event();
  std::vector<WindowEventKind> kinds = pump();
  // Quit, its copy, the resize with its copy; a pause change may sit in
  // between as the window is shown.
  std::erase_if(kinds, [](WindowEventKind k) {
    return k != WindowEventKind::Quit && k != WindowEventKind::SdlEvent &&
           k != WindowEventKind::WindowResized;
  });
  // Showing the window may queue SDL events of its own, so only the last four entries are
  // compared: each of the two pushed events yields its own kind, then the SdlEvent copy.
  const std::vector<WindowEventKind> tail(kinds.end() - 4, kinds.end());
  EXPECT_EQ(tail, (std::vector<WindowEventKind>{WindowEventKind::Quit, WindowEventKind::SdlEvent,
                                                WindowEventKind::WindowResized, WindowEventKind::SdlEvent}));
  EXPECT_NE(std::ranges::find(g_messages, std::string("Rendering at 1280x960")), g_messages.end());
  // The first size has no earlier scale to compare with.
  for (const std::string& message : g_messages)
    EXPECT_EQ(message.rfind("Display scale changed", 0), std::string::npos);
  // Shown, and never seen with focus: not paused, even with pause-while-unfocused on.
  EXPECT_FALSE(is_paused());

  // A resize to the same size logs nothing more.
  g_messages.clear();
  push_resize_event();
  pump();
  EXPECT_TRUE(g_messages.empty());
}

TEST_F(OffscreenWindow, SizeOverrideIsNone) {
  // Non-zero start values prove that zeros are really written.
  uint32_t w = 7, h = 7;
  get_size_override(&w, &h);
  EXPECT_EQ(w, 0u);
  EXPECT_EQ(h, 0u);
  // Both outputs are optional.
  get_size_override(nullptr, nullptr);
}

}  // namespace
}  // namespace vantor::window
