// Photo mode driven through its per-frame step against a recording stand-in
// of the render side, the clock and the input: entering and leaving with the
// settings put back, the render height at entry, the held-frame wait, the
// scripted test run and the portrait.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "frontend/settings.h"
#include "frontend/settings_pages/options.h"
#include "gx_runtime/runtime_signals.h"
#include "post/photo/photo_camera.h"
#include "post/photo/photo_capture.h"
#include "post/photo/photo_mode.h"
#include "tests/frontend/overlay/imgui_fixture.h"
#include "tests/post/photo/photo_fake.h"

namespace {

using namespace vantor::photo;
using photo_test::calls_starting;
using photo_test::fake;

// Indexes into fake().keys. In the tests below 1 switches HDR, 2 steps the glow and P leaves photo
// mode.
constexpr int kKey2 = 31, kKey1 = 30, kKeyP = 19;

// The services table, the exit code and the settings are shared by the whole process. The fixture
// restores the first two; each test sets the settings it depends on.
class PhotoMode : public frontend_test::ImGuiTest {
 protected:
  // The ImGui fixture comes up first and goes down last, so the fake services are installed only
  // while it is up.
  void SetUp() override {
    ImGuiTest::SetUp();
    photo_test::install_fake();
  }
  void TearDown() override {
    photo_services_install(nullptr);
    // The failing portrait cases leave 1 here, which would otherwise carry into later tests.
    gx_exit_code.store(0);
    ImGuiTest::TearDown();
  }
  // Game frames until photo mode is off again, each 16 ms apart.
  static void run_game_frames(int limit = 5000) {
    // The limit keeps a mode that never ends from hanging the test, so callers must check
    // photo_mode_active afterwards. Passing false means that these frames never ask to enter.
    for (int i = 0; i < limit && photo_mode_active(); ++i) {
      photo_mode_update(false);
      fake().now_ms += 16;
    }
  }
  // Keys held down on the given presents.
  static void press_on(std::vector<std::pair<int, int>> presses) {
    // The presses are captured by copy because the script runs long after press_on has returned.
    // All listed keys are released before any is pressed; in a single pass, the later entry of {1
    // at 2, 1 at 4} would clear the press made on present 2. Each key is down for one present, so
    // these two count as separate taps.
    fake().turn = [presses](int present) {
      for (auto& [key, _] : presses) fake().keys[key] = false;
      for (auto& [key, at] : presses)
        if (present == at) fake().keys[key] = true;
    };
  }
};

TEST_F(PhotoMode, RenderHeightAtEntryIsTheNearestOfTheFour) {
  struct Case {
    int32_t render_scale;
    uint32_t window_height;
    int32_t index;
  };
  // With render_scale 0 the window height decides, and heights beyond either end take the end
  // entry: 600 gives 0 and 3000 gives 3. Any other setting in these cases gives its own value less
  // one whatever the window is, so 3 with a window of 100 gives 2.
  for (const Case c : {Case{0, 900, 1}, Case{0, 1260, 1}, Case{0, 1800, 2}, Case{0, 3000, 3}, Case{0, 600, 0},
                       Case{1, 3000, 0}, Case{3, 100, 2}, Case{4, 100, 3}}) {
    SCOPED_TRACE(testing::Message() << c.render_scale << " " << c.window_height);
    photo_test::install_fake();
    settings.render_scale = c.render_scale;
    fake().window_height = c.window_height;
    photo_mode_update(true);
    EXPECT_EQ(photo_state().render_index, c.index);
  }
}

TEST_F(PhotoMode, EnteringHoldsTheGameAndASecondTriggerDoesNothing) {
  // With no frame ever held, the wait can only run out, and the state has to stay at Holding.
  fake().held = false;
  photo_mode_update(true);
  EXPECT_TRUE(photo_mode_active());
  EXPECT_EQ(photo_state().state.load(), PhotoState::Holding);
  // The whole list is compared, so the order counts too: the sound goes silent before photo mode
  // is switched on.
  EXPECT_EQ(fake().calls, (std::vector<std::string>{"silent", "on"}));
  // No held frame within about 100 ms: the game runs one more frame.
  const uint64_t before = fake().now_ms;
  photo_mode_update(true);
  // 100 is not a multiple of the 16 ms a present takes, so presents alone cannot account for this
  // wait; it has to go through delay_ms.
  EXPECT_EQ(fake().now_ms - before, 100u);
  EXPECT_EQ(photo_state().state.load(), PhotoState::Holding);
  photo_mode_enter();
  EXPECT_EQ(calls_starting("on").size(), 1u);
}

TEST_F(PhotoMode, LeavingPutsTheSettingsBackWithOneApplyOnlyWhenTheyChanged) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> presses;
    int applies;
  };
  // The second case shows that values are compared, not key presses: HDR is switched twice, ends
  // as it began, and needs no apply.
  for (const Case& c : {Case{"glow switched", {{kKey2, 2}, {kKeyP, 6}}, 1},
                        Case{"HDR on and off again", {{kKey1, 2}, {kKey1, 4}, {kKeyP, 6}}, 0},
                        Case{"nothing switched", {{kKeyP, 6}}, 0}}) {
    SCOPED_TRACE(c.name);
    photo_test::install_fake();
    // An earlier case or test may have left other values in the global settings, so each case
    // starts from the defaults.
    settings = Settings{};
    settings.glow = 0;
    settings.render_scale = 2;
    press_on(c.presses);
    photo_mode_update(true);
    run_game_frames();
    EXPECT_FALSE(photo_mode_active());
    EXPECT_EQ(settings.glow, 0);
    EXPECT_EQ(settings.hdr, Settings{}.hdr);
    EXPECT_EQ(fake().applies, c.applies);
    const std::vector<std::string>& calls = fake().calls;
    const auto off = std::find(calls.begin(), calls.end(), "off");
    ASSERT_NE(off, calls.end());
    // The two calls straight after "off" clear the photo's aspect and put back the render height,
    // which is 1080 for render_scale 2. They are expected in every case, even when nothing was
    // switched.
    EXPECT_EQ(std::vector<std::string>(off + 1, off + 3),
              (std::vector<std::string>{"aspect 0.0000", "scale 1080"}));
    EXPECT_EQ(calls.back(), "sound");
    // Every watchdog pause needs its resume, or the watchdog would stay paused once the game runs
    // again.
    EXPECT_EQ(calls_starting("pause").size(), calls_starting("resume").size());
  }
}

TEST_F(PhotoMode, TheTestRunEntersAfterItsSecondsAndPlaysTheScriptInOrder) {
  fake().env["KV_PHOTO_TEST"] = "3";
  // Each save succeeds at once, so the script never has to wait for a picture.
  fake().on_save = [](const std::string&) { ++fake().saved; };
  settings.glow = 0;
  const uint64_t start = fake().now_ms;
  for (int i = 0; i < 1000 && !photo_mode_active(); ++i) {
    photo_mode_update(false);
    // The clock stops at the frame that enters, which keeps the time measured below to the wait
    // alone. In steps of 16 ms the first frame at or past 3000 is 188 * 16 = 3008, within the
    // bounds.
    if (!photo_mode_active()) fake().now_ms += 16;
  }
  ASSERT_TRUE(photo_mode_active());
  EXPECT_GE(fake().now_ms - start, 3000u);
  EXPECT_LT(fake().now_ms - start, 3020u);
  run_game_frames();
  ASSERT_FALSE(photo_mode_active());
  std::vector<std::string> order;
  // Keeps only the calls that show the script's order. Save paths are shortened to "save" because
  // they differ and are checked on their own below.
  for (const std::string& call : fake().calls)
    if (call.rfind("toggle", 0) == 0 || call.rfind("save", 0) == 0 || call.rfind("aspect", 0) == 0 ||
        call.rfind("hold", 0) == 0 || call == "off")
      order.push_back(call.rfind("save", 0) == 0 ? "save" : call);
  // Options 4 and 3 are each toggled twice and so end where they began. Glow is stepped once and
  // left on, which is why leaving has something to put back and applies once.
  EXPECT_EQ(order, (std::vector<std::string>{"toggle 0", "save", "aspect 2.3333", "hold 1", "toggle 4",
                                             "toggle 3", "hold 1", "toggle 4", "toggle 3", "hold 1", "save",
                                             "off", "aspect 0.0000"}));
  ASSERT_EQ(fake().saves.size(), 2u);
  // The fake's date text never changes, so the second picture must get a different name by some
  // other means or it would overwrite the first.
  EXPECT_NE(fake().saves[0], fake().saves[1]);
  EXPECT_EQ(fake().saves[0], "Kaelvane Photos/Kaelvane 2026-12-17 05.30.09.png");
  EXPECT_EQ(settings.glow, 0);
  EXPECT_EQ(fake().applies, 1);
  EXPECT_EQ(photo_state().test_step, 9);
}

TEST_F(PhotoMode, ATestValueThatIsNotAPositiveNumberDoesNothing) {
  for (const char* value : {"0", "-2", "soon"}) {
    photo_test::install_fake();
    fake().env["KV_PHOTO_TEST"] = value;
    // 400 frames of 100 ms make 40 seconds, far beyond the delay that any of these values could be
    // taken for.
    for (int i = 0; i < 400; ++i) {
      photo_mode_update(false);
      fake().now_ms += 100;
    }
    EXPECT_FALSE(photo_mode_active()) << value;
  }
}

TEST_F(PhotoMode, APortraitFramesPlayerOneWritesOnePictureAndQuits) {
  struct Case {
    const char* name;
    bool written;
    bool failed;
    const char* line;
    int exit_code;
  };
  // The last two cases must end alike, with the same line and exit code 1. They differ in how the
  // wait ends: a raised failure count, or no count moving until the time limit.
  for (const Case& c :
       {Case{"written", true, false, "[photo] portrait p1.png\n", 0},
        Case{"refused by the render side", false, true, "portrait p1.png could not be written", 1},
        Case{"never written", false, false, "portrait p1.png could not be written", 1}}) {
    SCOPED_TRACE(c.name);
    photo_test::install_fake();
    gx_exit_code.store(0);
    // The fields are the frame to wait for, the height of the aim point above the mark, the
    // camera's distance from it, and the file to write.
    fake().env["KV_PHOTO_PORTRAIT"] = "1200,60,300,p1.png";
    fake().has_mark = true;
    fake().mark = {100.0f, 200.0f, 0.0f};
    // One frame short of 1200, so the first update must not enter.
    fake().mark_frame = 1199;
    fake().eye = {0.0f, 0.0f, 50.0f};
    fake().target = {0.0f, 100.0f, 50.0f};
    fake().on_save = [c](const std::string&) {
      if (c.written) ++fake().saved;
      if (c.failed) ++fake().failed;
    };
    photo_mode_update(false);
    EXPECT_FALSE(photo_mode_active());
    fake().mark_frame = 1200;
    // Capture starts before the update that enters and is read back after the last frame, so the
    // line is found whichever frame writes it.
    testing::internal::CaptureStderr();
    photo_mode_update(false);
    EXPECT_TRUE(photo_mode_active());
    const uint64_t entered = fake().now_ms;
    run_game_frames();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(photo_mode_active());
    EXPECT_FALSE(photo_state().panel_visible);
    // One request in every case: a refused or missing picture is not asked for again.
    ASSERT_EQ(fake().saves, (std::vector<std::string>{"p1.png"}));
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_EQ(fake().calls.back(), "quit");
    EXPECT_EQ(gx_exit_code.load(), c.exit_code);
    if (!c.written && !c.failed) EXPECT_GE(fake().now_ms - entered, kPortraitLimitMs);
    // The camera looks at the point 60 above player 1 from 300 away.
    const std::array<float, 3>& o = photo_state().offset;
    // The aim point in the game camera's view space (eye at height 50
    // looking along +Y, the world's +Z up).
    const float aim_x = 100.0f, aim_y = 10.0f, aim_z = -200.0f;
    // The mark plus 60 is (100, 200, 60) in the world, or (100, 200, 10) from the eye. Looking
    // along +Y, right stays x, up is the world's z and forward is negative z, which gives (100,
    // 10, -200). Only the distance is checked, not the side the camera stands on.
    const float left = std::sqrt((aim_x - o[0]) * (aim_x - o[0]) + (aim_y - o[1]) * (aim_y - o[1]) +
                                 (aim_z - o[2]) * (aim_z - o[2]));
    EXPECT_NEAR(left, 300.0f, 1e-2f);
  }
}

TEST_F(PhotoMode, TheLabelsAreTheGraphicsPageRows) {
  std::vector<Row> rows;
  std::initializer_list<GraphicsOption> all = {GraphicsOption::Glow,
                                               GraphicsOption::AmbientOcclusion,
                                               GraphicsOption::Hdr,
                                               GraphicsOption::BakedShadows,
                                               GraphicsOption::HdTextures,
                                               GraphicsOption::OcclusionQuality,
                                               GraphicsOption::PerPixelLighting,
                                               GraphicsOption::Smaa,
                                               GraphicsOption::Sharpening,
                                               GraphicsOption::LightShafts,
                                               GraphicsOption::CharacterShadows,
                                               GraphicsOption::ShadowEdges,
                                               GraphicsOption::ContactShadows,
                                               GraphicsOption::Haze,
                                               GraphicsOption::SkinScattering,
                                               GraphicsOption::SpellGlow,
                                               GraphicsOption::RemasteredSpells};
  // Rows come out in the order of the list, and the loop pairs row i with option i, so the list
  // must follow the enum's numbering and name every option.
  add_graphics_option_rows(rows, "", all);
  // An assert, because the loop indexes rows up to this count.
  ASSERT_EQ(rows.size(), size_t(kGraphicsOptionCount));
  for (int32_t i = 0; i < kGraphicsOptionCount; ++i)
    EXPECT_EQ(graphics_option_label(static_cast<GraphicsOption>(i)), rows[size_t(i)].label);
  EXPECT_EQ(graphics_option_label(GraphicsOption::Haze), "Haze");
  // The list has 17 options, 0 to 16, so 17 is the first number past the end and has no label.
  EXPECT_EQ(graphics_option_label(static_cast<GraphicsOption>(17)), "");
}

}  // namespace
