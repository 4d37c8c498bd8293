// The automatic presses on port 0 frame by frame: scripted A, the one-shot A,
// the input script's merge and the memory-card screen's B or A.
#include "sdk/pad/read/pad_auto_input.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/hle/hooks.h"
#include "sdk/dvd/dvd.h"
#include "sdk/pad/pad.h"
#include "sdk/pad/read/pad_read_hook.h"
#include "tests/support/sdk_fixture.h"

namespace {

using test_support::SdkTestMachine;

// Runs the automatic presses with made-up frame numbers and checks the pad state and the stderr
// lines they leave. A test arms a switch in the global hle_switches or parses a script, then calls
// pad_auto_input or pad_card_pass_over with a state that stands for what the back end read. The
// press logic keeps its own counters between calls, so the constructor resets them and several
// tests reset them again between cases. The destructor puts the global switches and the script
// back, or they would leak into the next test.
class AutoInput : public ::testing::Test {
 protected:
  AutoInput() {
    pad_read_road_reset();
    hle_switches.auto_input = false;
    hle_switches.auto_input_once = 0;
    hle_switches.auto_skip_card_prompt = false;
    hle_switches.mash_to_gameplay = false;
    input_script_parse(nullptr);
    // Register 13 is the small data area's base in the PowerPC ABI, so it gets a fixed address in
    // place of whatever the machine starts with.
    m_.cpu().gpr[13] = 0x80600000;
  }
  ~AutoInput() override {
    hle_switches = HleSwitches{};
    // Captured and thrown away, so that clearing the script prints nothing into the test's output.
    testing::internal::CaptureStderr();
    input_script_parse(nullptr);
    testing::internal::GetCapturedStderr();
  }
  SdkTestMachine m_;
};

// The presses start at 135 and again at 225, 90 frames apart, and last 12 frames each. Both are at
// 45 within their period: 135 mod 90 = 225 mod 90 = 45.
TEST_F(AutoInput, ScriptedAPressesTwelveFramesInNinetyAndSaysEachFrameOnce) {
  hle_switches.auto_input = true;
  std::string pressed;
  testing::internal::CaptureStderr();
  for (uint64_t frame = 130; frame < 240; ++frame) {
    // Two reads fall on each frame, since a frame may read the pad more than once. Both get the
    // press, but only one line may be printed.
    for (int read = 0; read < 2; ++read) {
      PadState p{};
      p.error = -1;
      pad_auto_input(m_.get(), frame, &p);
      // The port is connected on every read while the switch is on, also on frames without a
      // press.
      EXPECT_EQ(p.error, 0);
      if (read == 0 && (p.buttons & PAD_BUTTON_A) != 0) pressed += std::to_string(frame) + " ";
    }
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(
      pressed,
      "135 136 137 138 139 140 141 142 143 144 145 146 225 226 227 228 229 230 231 232 233 234 235 236 ");
  // Each line is 32 characters long with its newline, so 64 cover exactly the first two.
  EXPECT_EQ(log.substr(0, 64), "[input] scripted A at frame 135\n[input] scripted A at frame 136\n");
  size_t lines = 0;
  for (char c : log) lines += c == '\n';
  // Two runs of 12 frames make 24 lines, although 48 reads saw a press.
  EXPECT_EQ(lines, 24u);
}

// Armed for frame 500, the press still happens if the first read comes up to 7 frames late. At 507
// it is made; at 508 the chance is gone.
TEST_F(AutoInput, OneShotAPressesOnceWithinEightFrames) {
  struct Case {
    uint64_t first_read;
    bool pressed;
  };
  for (const Case c : {Case{500, true}, Case{507, true}, Case{508, false}}) {
    // The global state remembers the shot, so it is cleared or the second case would inherit the
    // first one's.
    pad_read_run_state.one_shot_frame = 0;
    hle_switches.auto_input_once = 500;
    int presses = 0;
    testing::internal::CaptureStderr();
    for (uint64_t frame = c.first_read; frame < 520; ++frame) {
      PadState p{};
      pad_auto_input(m_.get(), frame, &p);
      // Counted over all remaining frames, so a press held for two frames would fail as well.
      presses += (p.buttons & PAD_BUTTON_A) != 0;
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(presses, c.pressed ? 1 : 0) << c.first_read;
  }
}

TEST_F(AutoInput, InputScriptMergesButtonsAndTakesTheLaterStick) {
  testing::internal::CaptureStderr();
  // An entry is first frame, last frame, buttons and an optional stick x. The last frame belongs
  // to the entry: 100,100 presses on frame 100 and no longer on 101.
  input_script_parse("10,20,0x40,5;15,16,0x1,-9;100,100,0x100");
  testing::internal::GetCapturedStderr();
  PadState p{};
  p.error = -1;
  testing::internal::CaptureStderr();
  pad_auto_input(m_.get(), 15, &p);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[input] script frame=15 buttons=0x0041 stick=-9,0 analog_a=0\n");
  // A scripted L bit also pulls the analog trigger fully, as the A bit below sets full pressure
  // for A.
  EXPECT_EQ(p.trigger_l, 255);
  EXPECT_EQ(p.error, 0);
  PadState a{};
  testing::internal::CaptureStderr();
  pad_auto_input(m_.get(), 100, &a);
  PadState after{};
  pad_auto_input(m_.get(), 101, &after);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(a.buttons, PAD_BUTTON_A);
  EXPECT_EQ(a.analog_a, 255);
  EXPECT_EQ(after.buttons, 0);
}

// Whether the screen gets B or A depends on how many reads have passed since the game state word
// was last 1. Up to 119 reads it is B, from 120 on it is A.
TEST_F(AutoInput, CardScreenPressesBSoonAfterTheTitleElseA) {
  struct Case {
    uint32_t reads_since_state1;
    uint16_t button;
    const char* said;
  };
  for (const Case c :
       {Case{119, PAD_BUTTON_B, "back to the title menu"}, Case{120, PAD_BUTTON_A, "Slot A"}}) {
    pad_auto_input_reset();
    m_.memory().u32(GAME_STATE_WORD, 1).u32(CARD_SCREEN_WORD, 0);
    PadState p{};
    pad_card_pass_over(m_.get(), 1, 0, p);
    m_.memory().u32(GAME_STATE_WORD, 0);
    // Starts at 1 because the first read of the card screen is itself counted. For 119 there are
    // 118 reads here, and the screen's first read is the 119th.
    for (uint32_t i = 1; i < c.reads_since_state1; ++i) pad_card_pass_over(m_.get(), 1, 0, p);
    // The screen is recognised by its state word and its handler address together, both put into
    // guest memory here.
    m_.memory().u32(CARD_SCREEN_WORD, 6).u32(CARD_SCREEN_HANDLER, 0x80170118);
    std::string pattern;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 7; ++i) {
      PadState q{};
      pad_card_pass_over(m_.get(), 2, 0, q);
      // A question mark stands for any other button, so a wrong press cannot pass as a pause.
      pattern += q.buttons == c.button ? 'x' : (q.buttons == 0 ? '.' : '?');
    }
    // The line appears once for all seven reads, not once per press.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("[load] the memory card screen passed over (") + c.said + ")\n");
    EXPECT_EQ(pattern, "xx...xx");  // counts 1..7: mod 6 in 0..2 presses
  }
}

// A skip armed again long after an earlier one began runs its own 90 s.
TEST_F(AutoInput, SkipIntroArmedAgainCountsItsTimeAfresh) {
  hle_switches.skip_intro = true;
  skip_intro_state = {};
  m_.cpu().tb = 100 * TB_TICKS_PER_FRAME;
  PadState first[4] = {};
  pad_auto_input(m_.get(), 100, first);
  skip_intro_state = {};
  // Clearing the state alone does not restart the time count; this call goes with it.
  pad_skip_intro_restart();
  PadState again[4] = {};
  PadState later[4] = {};
  testing::internal::CaptureStderr();
  pad_auto_input(m_.get(), 9000, again);
  pad_auto_input(m_.get(), 9040, later);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(pad_skip_intro_running());
  // 9040 mod 4 is 0, so bit 1 is clear and a press is due on this frame.
  EXPECT_NE(later[0].buttons & PAD_BUTTON_A, 0);
}

// The skip is first read at frame 28 and the player's grace time runs from there: frame 40 is 12
// frames in and is ignored, frame 49 is 21 in and ends it.
TEST_F(AutoInput, SkipIntroPressesTwoFramesInFourFromThirtyUntilThePlayerTakesOver) {
  hle_switches.skip_intro = true;
  skip_intro_state = {};
  m_.cpu().tb = 100 * TB_TICKS_PER_FRAME;
  std::string pattern;
  for (uint64_t frame = 28; frame < 36; ++frame) {
    PadState p[4] = {};
    pad_auto_input(m_.get(), frame, p);
    pattern += (p[0].buttons & PAD_BUTTON_A) != 0 ? 'A' : '.';
  }
  // 30 and 31 have bit 1 set, so the first presses come at 32 and 33.
  EXPECT_EQ(pattern, "....AA..");  // frames 28..35: from 30 on, bit 1 clear presses
  PadState early[4] = {};
  early[0].buttons = 0x0001;  // the player's press inside 20 frames does not end it
  pad_auto_input(m_.get(), 40, early);
  EXPECT_EQ(skip_intro_state.opening_over, 0);
  PadState late[4] = {};
  // A stick moved far enough counts as the player taking over, not only a button.
  late[0].stick_x = 60;
  testing::internal::CaptureStderr();
  pad_auto_input(m_.get(), 49, late);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[input] skip-intro off at frame 49 (the player took over)\n");
  EXPECT_EQ(skip_intro_state.opening_over, 1);
  // 49 has bit 1 clear, so A would have been pressed. The takeover cancels the press on the very
  // read that notices it.
  EXPECT_EQ(late[0].buttons, 0);
  // The state is global and the destructor does not clear it.
  skip_intro_state = {};
}

// Every automatic press leaves port 0 connected, and an A or a B at full
// analog pressure, whatever the back end read there.
TEST_F(AutoInput, EveryPressSetsFullAnalogPressureAndConnects) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas capture nothing and only set a global
    // switch.
    void (*arm)();
    uint64_t frame;
    uint16_t button;
  };
  const Case cases[] = {
      {"scripted A", [] { hle_switches.auto_input = true; }, 135, PAD_BUTTON_A},
      {"one-shot A", [] { hle_switches.auto_input_once = 40; }, 40, PAD_BUTTON_A},
      {"card prompt Down", [] { hle_switches.auto_skip_card_prompt = true; }, 360, 0x0004},
      {"card prompt A", [] { hle_switches.auto_skip_card_prompt = true; }, 420, PAD_BUTTON_A},
      {"mashing", [] { hle_switches.mash_to_gameplay = true; }, 0, PAD_BUTTON_A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Back to the defaults before arming, so that one switch at a time can be behind the press.
    hle_switches = HleSwitches{};
    pad_read_run_state.one_shot_frame = 0;
    c.arm();
    PadState p[4] = {};
    // Starts disconnected, so error 0 afterwards must come from the press.
    p[0].error = -1;
    testing::internal::CaptureStderr();
    pad_auto_input(m_.get(), c.frame, p);
    testing::internal::GetCapturedStderr();
    EXPECT_NE(p[0].buttons & c.button, 0);
    // The Down press has no analog value, so analog_a has to stay 0 there.
    EXPECT_EQ(p[0].analog_a, c.button == PAD_BUTTON_A ? 255 : 0);
    EXPECT_EQ(p[0].error, 0);
  }
  // The card screen's B, the game's way back to the title menu.
  pad_auto_input_reset();
  // State 1 and the card screen are set together, the shortest distance from the title menu, which
  // calls for B on the first read.
  m_.memory().u32(GAME_STATE_WORD, 1).u32(CARD_SCREEN_WORD, 6).u32(CARD_SCREEN_HANDLER, 0x80170118);
  PadState q{};
  q.error = -1;
  testing::internal::CaptureStderr();
  pad_card_pass_over(m_.get(), 1, 0, q);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(q.buttons, PAD_BUTTON_B);
  EXPECT_EQ(q.analog_b, 255);
  EXPECT_EQ(q.error, 0);
}

}  // namespace
