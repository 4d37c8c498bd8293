// Player 1's pad filter and player 2's pad on SDL's virtual gamepads and the
// fake keyboard: stick bytes, the menu mapping and its latches, the toggles,
// the trigger thresholds, the host camera's look and turn, photo mode, and a
// recording replayed into the same port-0 bytes.
#include "sdk/pad/read/pad_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "sdk/pad/pad_record.h"
#include "sdk/pad/read/pad_player2.h"
#include "sdk/pad/read/pad_read_hook.h"
#include "sdk/pad/read/pad_replay.h"
#include "sdk/pad/read/pad_script.h"
#include "sdk/upper_hooks.h"
#include "tests/sdk/pad/virtual_pad.h"
#include "tests/support/hle_fixture.h"

namespace {

using pad_test::FakeInput;
using pad_test::VirtualPad;
using test_support::ScopedEnv;

// Drives pad_filter and pad_read_player2 through virtual gamepads, the fake keyboard and a fake
// camera, and checks the bytes the game would get. Player 1's state comes from pad_filter and
// player 2's from pad_read_player2, both based on the shared settings and each player's layout.
// The filter hands look, move and Tome state to the camera through the installed hook table, whose
// functions write into the global fake for the tests to inspect. Every read also advances latches
// and toggles, so the number and order of reads is part of what is tested.
struct CameraFake {
  bool host_mode = false;
  bool photo = false;
  float yaw = 0.0f;
  bool tome_open = false;
  float look[2] = {};
  bool aiming = false;
  float move[2] = {};
};
// Global because the hooks are plain function pointers and cannot capture a fixture.
CameraFake camera;

// Built once and kept for the whole program, so the installed pointer stays valid in each test.
// The getters answer from the fake and the setters store the last value they were given.
const SdkUpperHooks camera_hooks = [] {
  SdkUpperHooks t{};
  t.photo_mode_active = [] { return camera.photo; };
  t.camera_host_mode_on = [] { return camera.host_mode; };
  t.camera_view_yaw = [] { return camera.yaw; };
  t.camera_set_tome_open = [](bool open) { camera.tome_open = open; };
  t.camera_set_look_input = [](float x, float y, bool aiming, bool) {
    camera.look[0] = x;
    camera.look[1] = y;
    camera.aiming = aiming;
  };
  t.camera_set_move_stick = [](float x, float y) {
    camera.move[0] = x;
    camera.move[1] = y;
  };
  return t;
}();

// Puts all global pad state back before and after each test. The base class goes first in SetUp
// and last in TearDown, because the resets here work on what it prepares.
class PadFilterTest : public pad_test::PadTest {
 protected:
  void SetUp() override {
    PadTest::SetUp();
    // Cleared before the hooks are installed, so no call can see the previous test's camera.
    camera = CameraFake{};
    sdk_upper_hooks_install(&camera_hooks);
    pad_filter_reset();
    pad_player2_reset();
    pad_replay_reset();
    pad_set_menu_mapping(-1);
    pad_set_frame(1);
  }
  void TearDown() override {
    pad_script_detach();
    pad_replay_reset();
    pad_filter_reset();
    pad_player2_reset();
    // Removed after the resets, which may still run with the hooks in place.
    sdk_upper_hooks_install(nullptr);
    PadTest::TearDown();
  }
  // One step of the filter for port 0. Some tests call it without using the result, just to let
  // the filter see a release or a switch of mapping.
  PadState read() {
    PadState states[4] = {};
    EXPECT_TRUE(pad_filter(states));
    return states[0];
  }
  // Sets the bindings and the layout number together. Toggles and dead zones are looked up by
  // layout, so bindings of one layout under the number of another would mix the two.
  static void layout(int player, int which) {
    bindings_set_defaults(controls_player(player), which);
    controls_player(player).layout = which;
  }
};

// x is value / 256 towards zero, held at -127. The y column fits the same step applied to -1 -
// value: 255 becomes -256 and gives -1, while -256 becomes 255 and gives 0. The dead zone's own
// value already passes: 4914 with a zone of 4914 gives 19.
TEST(PadStickBytes, DeadZoneEndsAndInvertedY) {
  struct Row {
    int32_t value;
    int32_t dz;
    int8_t x;
    int8_t y;
  };
  const Row rows[] = {
      {0, 0, 0, 0},           {-32768, 0, -127, 127}, {32767, 0, 127, -127},
      {255, 0, 0, -1},        {4000, 4914, 0, 0},     {4914, 4914, 19, -19},
      {-4915, 4914, -19, 19}, {-32767, 0, -127, 127}, {-256, 0, -1, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(pad_axis_x(r.value, r.dz), r.x) << r.value;
    EXPECT_EQ(pad_axis_y(r.value, r.dz), r.y) << r.value;
  }
  // The setting is a percentage of full travel: 15 percent of 32767 is 4915.
  EXPECT_EQ(pad_dead_zone(15), 4915);
}

// The same pull on the right trigger under both layouts. Only the layout decides whether the menu
// mapping is taken and whether the camera hears that the Tome is open.
TEST_F(PadFilterTest, OriginalLayoutNeverTakesTheMenuMapping) {
  VirtualPad pad(0x045E, 0x028E);
  SDL_Gamepad* gamepad = controls_player_gamepad(0);
  ASSERT_NE(gamepad, nullptr);
  pad.gamepad_axis(gamepad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767);
  pad_set_menu_mapping(1);
  PadState p = read();
  EXPECT_EQ(p.buttons, 0x0020);  // target, as the game's own mapping has it
  EXPECT_EQ(p.trigger_r, 255);
  EXPECT_FALSE(camera.tome_open);
  pad.gamepad_axis(gamepad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 0);
  // Lets the filter see the trigger released before the layout changes; a pull still held would be
  // latched by the switch.
  read();
  // Modern takes it: RT is the Tome's reload.
  layout(0, LAYOUT_MODERN);
  // A read with nothing pressed, so that the change of mapping happens here and the next pull is a
  // fresh one.
  read();
  pad.gamepad_axis(gamepad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767);
  p = read();
  EXPECT_EQ(p.buttons & 0x0030, 0x0010);
  EXPECT_TRUE(camera.tome_open);
}

// Without the latch, a button held through the switch would act at once under its new meaning. It
// reads as released until one read has seen it up, and the next press counts normally.
TEST_F(PadFilterTest, AButtonHeldAcrossAMappingSwitchReadsReleasedUntilLetGo) {
  VirtualPad pad(0x045E, 0x028E);
  ASSERT_NE(controls_player_gamepad(0), nullptr);
  layout(0, LAYOUT_MODERN);
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  PadState p = read();
  EXPECT_EQ(p.buttons, PAD_BUTTON_A);
  EXPECT_EQ(p.analog_a, 255);
  pad_set_menu_mapping(1);
  EXPECT_EQ(read().buttons, 0);  // still held from the game's mapping
  EXPECT_EQ(read().buttons, 0);
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, false);
  // This read is needed: it is the one that sees A up and lifts the latch.
  EXPECT_EQ(read().buttons, 0);
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  EXPECT_EQ(read().buttons, PAD_BUTTON_A);
  // Back to the game's mapping: the same again.
  pad_set_menu_mapping(0);
  EXPECT_EQ(read().buttons, 0);
}

// With the toggle on, the press flips the state and the release does nothing. Sprint ends on a
// second press or once the stick has rested for more than 300 on the fake clock.
TEST_F(PadFilterTest, SprintToggleHoldsLUntilPressedAgainOrTheStickRests) {
  VirtualPad pad(0x045E, 0x028E);
  SDL_Gamepad* gamepad = controls_player_gamepad(0);
  ASSERT_NE(gamepad, nullptr);
  settings_.sprint_toggle[LAYOUT_ORIGINAL] = 1;
  // The stick is out of its zone, so the rest timer does not run during the first half.
  pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 32767);  // walking
  pad.gamepad_axis(gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767);
  PadState p = read();
  EXPECT_EQ(p.buttons, 0x0040);
  EXPECT_EQ(p.trigger_l, 255);
  pad.gamepad_axis(gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 0);
  EXPECT_EQ(read().trigger_l, 255);
  pad.gamepad_axis(gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767);
  EXPECT_EQ(read().buttons, 0);  // the second press turns it off
  pad.gamepad_axis(gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 0);
  // Shows the filter the release; otherwise the next pull would not be a new press and could not
  // turn sprint on again.
  read();
  pad.gamepad_axis(gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767);
  read();
  pad.gamepad_axis(gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 0);
  pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 0);
  // Trigger and stick were let go together. Sprint still holds, as this read only starts the rest
  // time.
  EXPECT_EQ(read().buttons, 0x0040);  // the stick rests from now
  FakeInput::now += 300;
  EXPECT_EQ(read().buttons, 0x0040);
  // 300 is still within the limit, 301 is past it.
  FakeInput::now += 1;
  EXPECT_EQ(read().buttons, 0);
}

// The trigger byte is the reading / 128: 25700 gives 200, below the limit, and 29555 gives 230,
// the first value that also presses L.
TEST_F(PadFilterTest, TriggerActionsPressTheirButtonAbove229) {
  VirtualPad pad(0x045E, 0x028E);
  SDL_Gamepad* gamepad = controls_player_gamepad(0);
  ASSERT_NE(gamepad, nullptr);
  pad.gamepad_axis(gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 25700);
  PadState p = read();
  EXPECT_EQ(p.trigger_l, 200);
  EXPECT_EQ(p.buttons, 0);
  pad.gamepad_axis(gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 29555);
  p = read();
  EXPECT_EQ(p.trigger_l, 230);
  EXPECT_EQ(p.buttons, 0x0040);
}

// The same keys stay down throughout. Only when co-op is on and player 2 uses the keyboard do they
// stop reaching player 1; before that they give A and stick up.
TEST_F(PadFilterTest, PlayerOnesKeysGoToPlayerTwoInCoopWithPlayerTwoOnTheKeyboard) {
  FakeInput::keys[controls_player(0).actions[0].key] = true;
  FakeInput::keys[controls_player(0).directions[0]] = true;
  PadState p = read();
  EXPECT_EQ(p.buttons, PAD_BUTTON_A);
  EXPECT_EQ(p.stick_y, 127);
  settings_.coop = 1;
  settings_.p2_input = 1;
  p = read();
  EXPECT_EQ(p.buttons, 0);
  EXPECT_EQ(p.stick_y, 0);
}

// Three states with the sticks unmoved: no host camera, host camera, and the Tome open over it.
// With the host camera on, the right stick goes to the camera and the game's substick is zeroed,
// or both would turn the view.
TEST_F(PadFilterTest, TheHostCameraLooksAndTurnsTheMoveStickByItsYaw) {
  VirtualPad pad(0x045E, 0x028E);
  ASSERT_NE(controls_player_gamepad(0), nullptr);
  pad.axis(SDL_GAMEPAD_AXIS_LEFTY, -32768);  // stick up
  pad.axis(SDL_GAMEPAD_AXIS_RIGHTX, 32767);
  PadState p = read();
  EXPECT_EQ(p.stick_y, 127);
  EXPECT_EQ(p.substick_x, 127);  // no host camera: the game's own look
  EXPECT_EQ(camera.look[0], 0.0f);

  camera.host_mode = true;
  camera.yaw = static_cast<float>(M_PI / 2);
  p = read();
  // Up is (0, 127), and a yaw of a quarter turn makes it (-127, 0), so that walking follows the
  // view.
  EXPECT_EQ(p.stick_x, -127);
  EXPECT_EQ(p.stick_y, 0);
  EXPECT_EQ(p.substick_x, 0);
  EXPECT_EQ(p.substick_y, 0);
  EXPECT_FLOAT_EQ(camera.look[0], 1.0f);
  // The camera gets the stick as pushed, before the turn: y is still 1.
  EXPECT_FLOAT_EQ(camera.move[1], 1.0f);

  // In the Tome the camera stands down and the substick is the game's.
  layout(0, LAYOUT_MODERN);
  pad_set_menu_mapping(1);
  p = read();
  EXPECT_EQ(p.substick_x, 127);
  // The look input goes back to 0 and does not keep its last value, or the view would go on
  // turning behind the Tome.
  EXPECT_EQ(camera.look[0], 0.0f);
  EXPECT_EQ(camera.move[0], 0.0f);
}

// The game must see a connected pad at rest while the photo camera uses the controls. A button
// held on leaving photo mode must not act in the game until it is let go.
TEST_F(PadFilterTest, PhotoModeReadsNeutralAndConnectedAndLatchesHeldButtons) {
  VirtualPad pad(0x045E, 0x028E);
  ASSERT_NE(controls_player_gamepad(0), nullptr);
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  pad.axis(SDL_GAMEPAD_AXIS_LEFTX, 32767);
  camera.photo = true;
  PadState states[4] = {};
  // Filled with junk first, so that a byte the filter fails to write shows up as 0x5A.
  std::memset(&states[0], 0x5A, sizeof states[0]);
  EXPECT_TRUE(pad_filter(states));
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&states[0]);
  // Zero in each of the first 11 bytes also covers the error field, where 0 means connected.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(b[i], 0) << i;
  camera.photo = false;
  EXPECT_EQ(read().buttons, 0);  // A stays held from photo mode
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, false);
  read();
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  EXPECT_EQ(read().buttons, PAD_BUTTON_A);
}

// The game may report these states every frame, so a repeated value prints nothing: three pause
// calls give two lines and two cutscene calls give one.
TEST_F(PadFilterTest, PauseMenuAndCutsceneNotesAreSaidOnChange) {
  testing::internal::CaptureStderr();
  pad_filter_note_pause_menu(true);
  pad_filter_note_pause_menu(true);
  pad_filter_note_pause_menu(false);
  pad_set_frame(77);
  pad_filter_note_cutscene(true);
  pad_filter_note_cutscene(true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[controls] game's pause menu open\n[controls] game's pause menu closed\n"
            "[controls] cutscene started at frame 77\n");
}

// Records 30 frames from a pad and plays them back with the pad gone, so matching bytes can only
// come from the file.
TEST_F(PadFilterTest, ARecordingReplaysTheSamePortZeroBytes) {
  const std::string path = (folder_ / "run.pad").string();
  // On the heap, so that it can be unplugged in the middle of the test.
  VirtualPad* pad = new VirtualPad(0x045E, 0x028E);
  ASSERT_NE(controls_player_gamepad(0), nullptr);
  std::vector<PadState> recorded;
  pad_set_frame(100);
  pad_record_start(path.c_str());
  for (uint64_t frame = 100; frame < 130; ++frame) {
    pad_set_frame(frame);
    // The periods 7 and 5 give A and B alone, together and not at all within the 30 frames.
    pad->button(SDL_GAMEPAD_BUTTON_SOUTH, frame % 7 < 3);
    pad->button(SDL_GAMEPAD_BUTTON_EAST, frame % 5 == 0);
    // Spreads the stick over its full range: at frame 100, 247700 mod 65536 is 51092, less 32768
    // is 18324.
    pad->axis(SDL_GAMEPAD_AXIS_LEFTX, static_cast<int16_t>((frame * 2477) % 65536 - 32768));
    pad->axis(SDL_GAMEPAD_AXIS_RIGHTY, static_cast<int16_t>((frame * 911) % 65536 - 32768));
    recorded.push_back(read());
  }
  pad_record_stop();
  delete pad;
  // Drops the controls' hold on the deleted pad before any further read.
  controls_reset();

  ScopedEnv env;
  // Set before the replay is reset, so that the reads which follow find the path.
  env.set("KV_PAD_REPLAY", path.c_str());
  pad_replay_reset();
  // The recording began with fresh latches and toggles; the playback needs the same start.
  pad_filter_reset();
  testing::internal::CaptureStderr();
  for (uint64_t frame = 100; frame < 130; ++frame) {
    pad_set_frame(frame);
    const PadState p = read();
    // Compares the 11 bytes that carry pad data and leaves out the rest of the state.
    EXPECT_EQ(std::memcmp(&p, &recorded[frame - 100], 11), 0) << "frame " << frame;
  }
  testing::internal::GetCapturedStderr();
}

// Each script entry is first frame, end frame and a name. Three of the six are malformed and must
// be left out with a message, while the good ones around them still work. A space after a
// semicolon does no harm.
TEST_F(PadFilterTest, PlayerTwoOnTheKeyboardHasFullSticksAndTheScriptOnTop) {
  ScopedEnv env;
  env.set("KV_PAD2_SCRIPT", "10,20,lleft; 5,6,start;bad;1,2;3,4,jump;12,13,a");
  settings_.p2_input = 1;
  FakeInput::keys[controls_player(1).directions[0]] = true;
  FakeInput::keys[controls_player(1).directions[3]] = true;
  testing::internal::CaptureStderr();
  PadState s;
  pad_set_frame(5);
  pad_read_player2(&s);
  const std::string log = testing::internal::GetCapturedStderr();
  // Entries are numbered from 1 in the order they are written, so "bad" is the third.
  EXPECT_NE(log.find("[pad] KV_PAD2_SCRIPT entry 3 (\"bad\") left out"), std::string::npos) << log;
  EXPECT_NE(log.find("entry 4 (\"1,2\") left out"), std::string::npos) << log;
  EXPECT_NE(log.find("entry 5 (\"3,4,jump\") left out"), std::string::npos) << log;
  EXPECT_EQ(s.buttons, 0x1000);
  // Up and right together give 127 on both axes; a key diagonal is not shortened.
  EXPECT_EQ(s.stick_x, 127);
  EXPECT_EQ(s.stick_y, 127);
  EXPECT_EQ(s.error, 0);
  for (uint64_t frame : {10, 12, 19}) {
    pad_set_frame(frame);
    pad_read_player2(&s);
    // The script's left replaces the right key still held down; the two do not cancel.
    EXPECT_EQ(s.stick_x, -127) << frame;
    EXPECT_EQ(s.buttons, frame == 12 ? PAD_BUTTON_A : 0) << frame;
  }
  // The end frame is outside the entry: 10,20 covers 10 to 19, so at 20 the held key shows again.
  pad_set_frame(20);
  pad_read_player2(&s);
  EXPECT_EQ(s.stick_x, 127);
  float x, y, z;
  FakeInput::keys[controls_player(1).directions[6]] = true;
  controls_p2_camera_axes(&x, &y, &z);
  EXPECT_EQ(x, -1.0f);
  EXPECT_EQ(y, 0.0f);
  EXPECT_EQ(z, 1.0f);
}

// The dead zone comes from player 1's layout, the toggle from player 2's own. The two settings are
// stored under different layouts, so reading either from the wrong one would fail.
TEST_F(PadFilterTest, PlayerTwoTakesPlayerOnesDeadZoneAndItsOwnLayoutsToggles) {
  VirtualPad one(0x045E, 0x028E, "One");
  VirtualPad two(0x045E, 0x028E, "Two");
  ASSERT_NE(controls_player_gamepad(1), nullptr);
  ASSERT_NE(controls_player_gamepad(1), controls_player_gamepad(0));
  layout(1, LAYOUT_MODERN);
  settings_.stick_deadzone[LAYOUT_ORIGINAL] = 50;
  settings_.sprint_toggle[LAYOUT_MODERN] = 1;
  SDL_Gamepad* gamepad = controls_player_gamepad(1);
  // Which pad goes to which player is not fixed here, so player 2's is found by its device id.
  VirtualPad& p2 = SDL_GetGamepadID(gamepad) == two.id ? two : one;
  p2.axis(SDL_GAMEPAD_AXIS_LEFTX, 16000);
  p2.button(SDL_GAMEPAD_BUTTON_LEFT_STICK, true);  // Modern sprint
  PadState s;
  pad_read_player2(&s);
  // Half of 32767 is 16383, so 16000 falls inside the zone, while 20000 below is outside and gives
  // 20000 / 256 = 78.
  EXPECT_EQ(s.stick_x, 0);
  EXPECT_EQ(s.buttons, 0x0040);
  p2.button(SDL_GAMEPAD_BUTTON_LEFT_STICK, false);
  p2.axis(SDL_GAMEPAD_AXIS_LEFTX, 20000);
  pad_read_player2(&s);
  EXPECT_EQ(s.stick_x, 78);
  // The stick button is up again, so L can only come from the toggle.
  EXPECT_EQ(s.buttons, 0x0040);
  EXPECT_EQ(s.trigger_l, 255);
}

// Buttons 15 and 20 are SDL's numbers for share and the touchpad. Only the press marks, not the
// release, and a key held down must not mark again with each repeat.
TEST(PadEventWatch, ShareTouchpadAndAFreshMMarkTheFrame) {
  // Static because the hook is a plain function pointer and cannot capture a local.
  static int marks = 0;
  marks = 0;
  SdkUpperHooks t{};
  t.request_frame_mark = [] { ++marks; };
  sdk_upper_hooks_install(&t);
  struct Row {
    uint32_t type;
    int button;
    SDL_Scancode key;
    bool repeat;
    int marks;
  };
  const Row rows[] = {
      {SDL_EVENT_GAMEPAD_BUTTON_DOWN, 15, SDL_SCANCODE_UNKNOWN, false, 1},
      {SDL_EVENT_GAMEPAD_BUTTON_DOWN, 20, SDL_SCANCODE_UNKNOWN, false, 1},
      {SDL_EVENT_GAMEPAD_BUTTON_DOWN, 0, SDL_SCANCODE_UNKNOWN, false, 0},
      {SDL_EVENT_GAMEPAD_BUTTON_UP, 15, SDL_SCANCODE_UNKNOWN, false, 0},
      {SDL_EVENT_KEY_DOWN, 0, SDL_SCANCODE_M, false, 1},
      {SDL_EVENT_KEY_DOWN, 0, SDL_SCANCODE_M, true, 0},
      {SDL_EVENT_KEY_DOWN, 0, SDL_SCANCODE_N, false, 0},
  };
  for (const Row& r : rows) {
    marks = 0;
    SDL_Event e{};
    e.type = r.type;
    // The event is a union, so only the part that belongs to its type is filled in.
    if (r.type == SDL_EVENT_KEY_DOWN) {
      e.key.scancode = r.key;
      e.key.repeat = r.repeat;
    } else {
      e.gbutton.button = static_cast<uint8_t>(r.button);
    }
    // True for each row: the watch only looks on and never drops an event.
    EXPECT_TRUE(pad_event_watch(nullptr, &e));
    EXPECT_EQ(marks, r.marks) << r.type << " " << r.button << " " << r.key;
  }
  // The table is a local variable, so it is taken out before it goes.
  sdk_upper_hooks_install(nullptr);
}

// Runs each seed file through the entry the fuzzer uses, so that the seeds are also checked in a
// normal test run. The environment variable has to be set by whoever starts the test.
TEST(Pad2Script, FuzzSeedsRunThroughTheFuzzingEntry) {
  const char* source = std::getenv("KV_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::filesystem::path seeds =
      std::filesystem::path(source) / ".." / ".." / "fuzz" / "corpus" / "pad2_script";
  int count = 0;
  testing::internal::CaptureStderr();
  for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(pad2_script_fuzz_one(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    ++count;
  }
  testing::internal::GetCapturedStderr();
  // Guards against an empty seed folder, with which the loop would pass without testing anything.
  EXPECT_GE(count, 3);
  // No input at all, a null pointer with length 0, has to be accepted.
  EXPECT_EQ(pad2_script_fuzz_one(nullptr, 0), 0);
  // The last semicolon ends the fourth entry and does not open an empty fifth.
  EXPECT_EQ(pad2_script_parse("0,1,right;1,2,down;2,3,x;8,9,lright;").size(), 4u);
}

}  // namespace
