// The scripted virtual gamepad: attached once as player 1's gamepad with the
// chosen brand, and driven frame by frame through SDL.
#include <gtest/gtest.h>

#include "sdk/pad/read/pad_script.h"
#include "tests/sdk/pad/virtual_pad.h"
#include "tests/support/hle_fixture.h"

namespace {

using test_support::ScopedEnv;

// Runs the scripted pad from its environment variables through to SDL's gamepad readings. Each
// test sets the script and brand before attaching, because the attach reads them, then finds the
// pad as player index 0. Feeding a frame and updating SDL come before each reading of buttons or
// axes.
class ScriptedGamepad : public pad_test::PadTest {
 protected:
  void TearDown() override {
    // Detached before the base teardown, which ends in SDL_Quit, so the virtual device goes while
    // SDL is still running.
    pad_script_detach();
    PadTest::TearDown();
  }
};

TEST_F(ScriptedGamepad, AttachesAsPlayerOnesDualSenseAndPressesOnItsFrames) {
  ScopedEnv env;
  // Five entries, but "bad" has no frames or name, so the log counts four.
  env.set("KV_PAD_SCRIPT", "10,20,south;10,12,lup;10,12,ldown;bad;15,16,rt").set("KV_PAD_BRAND", "ps");
  testing::internal::CaptureStderr();
  pad_script_attach();
  pad_script_attach();  // once per process
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[controls] Scripted DualSense, 4 scripted presses\n"), std::string::npos) << log;
  SDL_Gamepad* pad = controls_player_gamepad(0);
  ASSERT_NE(pad, nullptr);
  EXPECT_EQ(SDL_GetGamepadVendor(pad), 0x054C);
  EXPECT_EQ(SDL_GetGamepadProduct(pad), 0x0CE6);
  pad_script_feed_frame(10);
  // SDL applies values set on a virtual joystick only at its next update.
  SDL_UpdateJoysticks();
  EXPECT_TRUE(SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_SOUTH));
  EXPECT_EQ(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTY), -32768);  // up wins
  EXPECT_LT(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER), 1);
  pad_script_feed_frame(15);
  SDL_UpdateJoysticks();
  // Frame 15 is past the end frame 12 of both stick entries, so the stick is centred again, while
  // rt covers 15 alone.
  EXPECT_EQ(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTY), 0);
  EXPECT_EQ(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER), 32767);
  pad_script_feed_frame(20);
  SDL_UpdateJoysticks();
  EXPECT_FALSE(SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_SOUTH));
}

TEST_F(ScriptedGamepad, AnyOtherBrandIsAnXboxControllerAndNoScriptAttachesNothing) {
  ScopedEnv env;
  env.set("KV_PAD_SCRIPT", "1,2,start").set("KV_PAD_BRAND", "nintendo");
  testing::internal::CaptureStderr();
  pad_script_attach();
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "[controls] Scripted Xbox controller, 1 scripted presses\n"),
            std::string::npos);
  ASSERT_NE(controls_player_gamepad(0), nullptr);
  EXPECT_EQ(SDL_GetGamepadVendor(controls_player_gamepad(0)), 0x045E);
  pad_script_detach();
  env.unset("KV_PAD_SCRIPT");
  testing::internal::CaptureStderr();
  pad_script_attach();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
