// PADRead frame by frame on the guest-memory fixture, with fakes for the
// co-op mode and the camera and a host pad read that answers set states:
// each of the five roads, the bytes written back, the swallow masks and the
// chapter-16 Start drop.
#include "sdk/pad/read/pad_read_hook.h"

#include <gtest/gtest.h>

#include <cstring>

#include "machine/hle/hooks.h"
#include "machine/hle/host_hooks.h"
#include "sdk/upper_hooks.h"
#include "tests/support/sdk_fixture.h"

namespace {

using test_support::ScopedEnv;
using test_support::SdkTestMachine;

constexpr uint32_t ARRAY = 0x80400000;
// Lies outside the monitor's stack range, so frame() makes a normal read unless a test passes
// another stack.
constexpr uint32_t GAME_STACK = 0x80500000;
constexpr uint32_t R13 = 0x80600000;

// What the fakes answer and what they counted. The counters tell the roads apart: a test sees from
// them whether the host was read and whether the co-op work ran.
struct Fakes {
  PadCoopView view{};
  PadState host[4]{};
  // A non-zero answer, so a test can tell the host's result in r3 from the 0 that the Tome and
  // player 2 roads return.
  uint32_t host_answer = 0x80000000;
  int host_reads = 0;
  PadState player2{};
  int updates = 0;
  int traces = 0;
  bool face_view = false;
  // -1 means that no load was started.
  int32_t started_model = -1;
  bool pending = false;
  bool model_loaded = false;
  bool leave_pass_through = false;  // a nested call in the routing leaves the flag on
};
Fakes* fakes = nullptr;

uint32_t fake_host_read(uint8_t* states) {
  ++fakes->host_reads;
  std::memcpy(states, fakes->host, sizeof fakes->host);
  return fakes->host_answer;
}

const SdkUpperHooks fake_upper = [] {
  SdkUpperHooks t{};
  t.pad_coop_get = [](Machine*, PadCoopView* v) {
    *v = fakes->view;
    return true;
  };
  t.pad_coop_put = [](const PadCoopView* v) { fakes->view = *v; };
  t.coop_frame_update = [](Machine*, bool) { ++fakes->updates; };
  t.coop_frame_trace = [](Machine*, bool, bool, PadState*) {
    ++fakes->traces;
    // Stands in for a nested call that returns with the flag still set, which PADRead has to clear
    // before it ends.
    if (fakes->leave_pass_through) hook_flags.run_guest = 1;
  };
  t.camera_face_view_action = [](Machine*, uint16_t) { return fakes->face_view; };
  t.coop_model_loaded = [](Machine*, int32_t) { return fakes->model_loaded; };
  t.coop_player_list_node = [](Machine*) { return 0x80700000u; };
  // Model 7 is the one playable character in these tests; 42 and 43 are not.
  t.is_player_character_model = [](int32_t model) { return model == 7; };
  // The load stays pending until the test clears the flag, which is how a test decides how long
  // the loader runs.
  t.char_file_load_start = [](Machine*, int32_t model) {
    fakes->started_model = model;
    fakes->pending = true;
  };
  t.char_file_load_pending = [] { return fakes->pending; };
  return t;
}();

// Builds a state whose other fields are zero. An error of 0 marks the port as connected.
PadState pad(uint16_t buttons, int8_t x = 0, int8_t y = 0, uint8_t analog_a = 0, uint8_t analog_b = 0) {
  PadState s{};
  s.buttons = buttons;
  s.stick_x = x;
  s.stick_y = y;
  s.analog_a = analog_a;
  s.analog_b = analog_b;
  return s;
}

class PadReadRoads : public ::testing::Test {
 protected:
  // The view starts with no Tome owner, since a zero-filled one would name an owner. Resetting the
  // road drops the pads and counts kept from an earlier test.
  PadReadRoads() {
    fakes = &f_;
    pad_read_road_reset();
    sdk_upper_hooks_install(&fake_upper);
    HostHooks hooks{};
    hooks.pad_read = fake_host_read;
    host_hooks_install(&hooks);
    pad_read_set_player2_reader([](PadState* s) { *s = fakes->player2; });
    f_.view.tome_owner = -1;
    m_.cpu().gpr[13] = R13;
  }
  // The reader and the hooks all dereference fakes, so they are removed before the pointer is
  // cleared.
  ~PadReadRoads() override {
    pad_read_set_player2_reader(nullptr);
    host_hooks_clear();
    sdk_upper_hooks_install(nullptr);
    fakes = nullptr;
  }

  // One frame's read from the game's stack (or the one given).
  test_support::GuestCallOutcome frame(uint32_t stack = GAME_STACK) {
    // Moving the time base by one frame's ticks makes each call the read of a new frame.
    m_.cpu().tb += TB_TICKS_PER_FRAME;
    m_.cpu().gpr[1] = stack;
    return m_.call("PADRead", {ARRAY});
  }
  // A port takes 12 bytes, so port 1 starts at ARRAY + 12. The buttons are its first two bytes,
  // high byte first.
  uint16_t buttons(int port) { return m_.memory().get16(ARRAY + 12 * port); }
  // The error is byte 10 and signed, so a stored 0xFF reads as -1.
  int8_t error(int port) { return static_cast<int8_t>(m_.memory().get8(ARRAY + 12 * port + 10)); }

  Fakes f_;
  SdkTestMachine m_;
};

TEST_F(PadReadRoads, NormalReadWritesTheFourPortsBackBigEndianWithByteElevenZero) {
  for (int i = 0; i < 4; ++i) {
    // The ports get 0x1121, 0x2221, 0x3321 and 0x4421, so a port written to the wrong place is
    // noticed.
    f_.host[i] = pad(static_cast<uint16_t>(0x1100 * (i + 1) + 0x21), -3, 4, 5, 6);
    f_.host[i].substick_x = 7;
    f_.host[i].substick_y = -8;
    f_.host[i].trigger_l = 9;
    f_.host[i].trigger_r = 10;
    f_.host[i].error = static_cast<int8_t>(i == 0 ? 0 : -1);
    // The host's last byte is set to show that it does not reach the guest, where byte 11 must be
    // 0.
    f_.host[i].pad = 0x77;
  }
  // The 0xEE fill makes a byte that PADRead failed to write stand out.
  m_.memory().fill(ARRAY, 48, 0xEE);
  auto out = frame();
  ASSERT_TRUE(out.consumed);
  EXPECT_EQ(out.pc, test_support::SDK_TEST_RETURN);
  EXPECT_EQ(out.r3, 0x80000000u);
  for (int i = 0; i < 4; ++i) {
    const uint8_t* b = m_.memory().host(ARRAY + 12 * i, 12);
    uint16_t expected = static_cast<uint16_t>(0x1100 * (i + 1) + 0x21);
    // The twelve bytes in guest order. Signed values appear as two's complement, so -3 is 0xFD and
    // -8 is 0xF8; both analog buttons follow the triggers.
    const uint8_t want[12] = {static_cast<uint8_t>(expected >> 8),
                              static_cast<uint8_t>(expected),
                              0xFD,
                              4,
                              7,
                              0xF8,
                              9,
                              10,
                              5,
                              6,
                              static_cast<uint8_t>(i == 0 ? 0 : 0xFF),
                              0};
    EXPECT_EQ(std::memcmp(b, want, 12), 0) << "port " << i;
  }
  EXPECT_EQ(f_.updates, 1);
  EXPECT_EQ(f_.traces, 1);
}

// The monitor's stack range includes its begin and excludes its end: END - 4 is still the monitor,
// END is not. The buttons are delivered either way; only the co-op update and trace are left out.
TEST_F(PadReadRoads, MonitorReadLeavesCoopWorkToTheGamesOwnRead) {
  f_.host[0] = pad(PAD_BUTTON_A);
  testing::internal::CaptureStderr();
  frame(MONITOR_STACK_BEGIN + 0x100);
  frame(MONITOR_STACK_END - 4);
  std::string log = testing::internal::GetCapturedStderr();
  // Two monitor reads give one line, so the message is not repeated for the second.
  EXPECT_EQ(
      log,
      "[pad] the disc and reset monitor read the pad (lr 0x80003100, r1 0x80325598): co-op's work left for "
      "the game's own read\n");
  EXPECT_EQ(buttons(0), PAD_BUTTON_A);
  EXPECT_EQ(f_.updates, 0);
  EXPECT_EQ(f_.traces, 0);
  frame(MONITOR_STACK_END);  // just past the monitor's stack: a normal read
  EXPECT_EQ(f_.updates, 1);
  EXPECT_EQ(f_.traces, 1);
}

// On a copy's turn the pad comes from memory, not from the host, which is why the count of host
// reads must stand still.
TEST_F(PadReadRoads, TomeCopyTurnGetsPlayerOnesLastPadWithTheHeldMaskAndItsSwallow) {
  f_.host[0] = pad(PAD_BUTTON_A | 0x0001, 0, 0, 200);
  frame();  // player 1's last pad
  f_.view.tome_copy_turn = true;
  f_.view.tome_copy_up = true;
  f_.view.tome_copy_p1s = true;
  f_.view.copy_held = 0x0040;
  // Only A is held in player 1's last pad. A is hidden and stays in the mask, while B's bit is
  // dropped because B is already up.
  f_.view.swallow_copy = PAD_BUTTON_A | PAD_BUTTON_B;
  int reads = f_.host_reads;
  auto out = frame();
  EXPECT_EQ(f_.host_reads, reads);
  EXPECT_EQ(out.r3, 0u);
  // 0x0101 without the swallowed A is 0x0001, and the held 0x0040 is added to it. The held buttons
  // are used up by this one read.
  EXPECT_EQ(buttons(0), 0x0041);
  EXPECT_EQ(m_.memory().get8(ARRAY + 8), 0);  // analog A goes with the swallowed A
  EXPECT_EQ(f_.view.swallow_copy, PAD_BUTTON_A);
  EXPECT_EQ(f_.view.copy_held, 0);
  EXPECT_EQ(error(0), 0);
  // The other ports report -1, so the game sees a single controller.
  for (int i = 1; i < 4; ++i) EXPECT_EQ(error(i), -1);
  // Player 2's copy: player 2's controls in port 0.
  f_.view.tome_copy_p1s = false;
  f_.player2 = pad(0x0800);
  frame();
  EXPECT_EQ(buttons(0), 0x0800);
}

// The road does not return to the caller. It points the guest at the loader with the model in r3
// and a resume address in lr, and leaves the array and the host alone for that read.
TEST_F(PadReadRoads, CharacterFileLoadDivertsTheGuestOnceAndReadsResumeAfter) {
  ScopedEnv env;
  // The second variable is unset so that a value from the surrounding environment has no part in
  // the test.
  env.set("KV_COOP_P2_KIND", "42").unset("KV_EXTRA_CHAR");
  f_.view.coop_on = true;
  f_.view.installer_found = true;
  m_.memory().fill(ARRAY, 48, 0xEE);
  testing::internal::CaptureStderr();
  auto out = frame();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[coop] loading character file 42 for player 2\n");
  EXPECT_EQ(f_.started_model, 42);
  EXPECT_EQ(out.pc, CHAR_FILE_LOADER);
  EXPECT_EQ(m_.cpu().lr, CHAR_FILE_RESUME);
  EXPECT_EQ(out.r3, 42u);
  EXPECT_EQ(m_.cpu().gpr[4], 0u);
  EXPECT_EQ(m_.memory().get32(ARRAY), 0xEEEEEEEEu);  // the array untouched
  EXPECT_EQ(f_.host_reads, 0);
  // While the loader runs, and after it came back, reads take the normal road.
  frame();
  EXPECT_EQ(f_.host_reads, 1);
  // The loader has finished, but the model asked for is the one already loaded, so the read stays
  // on the normal road.
  f_.pending = false;
  frame();
  EXPECT_EQ(f_.host_reads, 2);  // the same model is not loaded twice
  // A playable character's model goes to the player loader; not when it is one.
  env.set("KV_COOP_P2_KIND", "7");
  frame();
  EXPECT_EQ(f_.host_reads, 3);
  env.set("KV_COOP_P2_KIND", "43");
  f_.view.p2_object = 0x80710000;
  frame();
  EXPECT_EQ(f_.host_reads, 4);  // player 2 is there already
}

TEST_F(PadReadRoads, CharacterFileLoadWaitsForMenusCutscenesAndTheList) {
  ScopedEnv env;
  env.set("KV_COOP_P2_KIND", "42").unset("KV_EXTRA_CHAR");
  f_.view.coop_on = true;
  f_.view.installer_found = true;
  f_.view.cutscene_offsets_known = true;
  f_.view.cutscene_offset = 0x10;
  f_.view.cutscene_timer = 0x80610000;
  // The flag word at r13 + 0x10 is set and the timer is above zero, which together mean that a
  // cutscene is running.
  m_.memory().u32(R13 + 0x10, 1).f32(0x80610000, 2.5f);
  frame();
  EXPECT_EQ(f_.started_model, -1);
  // The timer alone ends the wait; the flag word keeps its 1 to the end of the test.
  m_.memory().f32(0x80610000, 0.0f);
  m_.cpu().gpr[13] = 0x80001000;  // r13 not valid: the small-data words are not read
  frame();
  EXPECT_EQ(f_.started_model, -1);
  m_.cpu().gpr[13] = R13;
  testing::internal::CaptureStderr();
  frame();
  testing::internal::GetCapturedStderr();
  // With the timer at zero and r13 valid again the load starts at last, so the earlier reads put
  // it off and did not cancel it.
  EXPECT_EQ(f_.started_model, 42);
}

// Player 2's step is answered from player 2's reader, with no host read. The game gets the buttons
// less the swallowed ones and Start.
TEST_F(PadReadRoads, PlayerTwosReadSwallowsHidesStartAndKeepsTheVisibleButtons) {
  f_.view.p2_pad_step = true;
  f_.view.swallow_p2 = PAD_BUTTON_A | PAD_BUTTON_B;
  f_.player2 = pad(PAD_BUTTON_A | PAD_BUTTON_START | 0x0008, 10, -10, 99, 88);
  auto out = frame();
  EXPECT_EQ(out.r3, 0u);
  EXPECT_EQ(f_.host_reads, 0);
  EXPECT_EQ(buttons(0), 0x0008);
  // Start is hidden from the game but kept here, so co-op code that uses the view can still see
  // it.
  EXPECT_EQ(f_.view.p2_visible, PAD_BUTTON_START | 0x0008);
  EXPECT_EQ(f_.view.swallow_p2, PAD_BUTTON_A);
  EXPECT_EQ(m_.memory().get8(ARRAY + 8), 0);   // analog A swallowed
  EXPECT_EQ(m_.memory().get8(ARRAY + 9), 88);  // B was not held: its mask bit went
  for (int i = 1; i < 4; ++i) EXPECT_EQ(error(i), -1);
  // Player 2 owns the Tome outside player 2's screen: the presses are kept.
  f_.view.tome_owner = 1;
  f_.view.tome_copy_up = true;
  f_.player2 = pad(0x0004, 50);
  frame();
  // The press is stored for the copy's turn, where it is added to the buttons, and port 0 gets
  // neither the button nor the stick.
  EXPECT_EQ(f_.view.copy_held, 0x0004);
  EXPECT_EQ(buttons(0), 0);
  EXPECT_EQ(m_.memory().get8(ARRAY + 2), 0);
  // Player 2's own screen: port 0 all zero.
  f_.view.tome_owner = -1;
  f_.view.tome_copy_up = false;
  f_.view.p2_screen = true;
  f_.player2 = pad(0x0004, 50);
  f_.player2.error = 0;
  frame();
  EXPECT_EQ(buttons(0), 0);
  EXPECT_EQ(m_.memory().get8(ARRAY + 2), 0);
}

// A swallowed button stays hidden while it is held. Its bit leaves the mask on the first read that
// finds it up, so the next press is a new one.
TEST_F(PadReadRoads, PlayerOnesSwallowMaskHidesUntilReleased) {
  f_.view.swallow_p1 = PAD_BUTTON_A | PAD_BUTTON_B;
  f_.host[0] = pad(PAD_BUTTON_A | 0x0001, 0, 0, 120, 0);
  frame();
  EXPECT_EQ(buttons(0), 0x0001);
  EXPECT_EQ(m_.memory().get8(ARRAY + 8), 0);
  EXPECT_EQ(f_.view.swallow_p1, PAD_BUTTON_A);
  // The last pad is kept as the host gave it, before the mask is applied.
  EXPECT_EQ(pad_read_player1_last().buttons, PAD_BUTTON_A | 0x0001);
  f_.host[0] = pad(0);
  frame();
  EXPECT_EQ(f_.view.swallow_p1, 0);
  f_.host[0] = pad(PAD_BUTTON_A, 0, 0, 120);
  frame();
  EXPECT_EQ(buttons(0), PAD_BUTTON_A);  // a new press goes through
  EXPECT_EQ(m_.memory().get8(ARRAY + 8), 120);
}

TEST_F(PadReadRoads, ChapterSixteenDropsStartInFreePlayWithCoopOn) {
  struct Case {
    bool coop;
    bool shared_menu;
    uint32_t chapter;
    uint16_t want;
  };
  // The first case is the one that drops Start, 0x1001 becoming 0x0001. The others change one
  // condition: the chapter, co-op or the open menu.
  const Case cases[] = {
      {true, false, 16, 0x0001},
      {true, false, 15, 0x1001},
      {false, false, 16, 0x1001},
      {true, true, 16, 0x1001},  // the menu is open
  };
  for (const Case& c : cases) {
    f_.view.coop_on = c.coop;
    f_.view.tome_shared = c.shared_menu;  // shared Tome, no world tick: the menu counts as open
    f_.view.tome_owner = c.shared_menu ? 0 : -1;
    m_.memory().u32(GAME_CHAPTER_WORD, c.chapter);
    f_.host[0] = pad(0x1001);
    frame();
    EXPECT_EQ(buttons(0), c.want) << c.coop << c.shared_menu << c.chapter;
  }
}

// The request adds B to the pad: 0x0001 becomes 0x0201, with its analog value at 255 and the
// port's error cleared so that the press counts. The face view zeroes the stick but does not take
// the requested B away.
TEST_F(PadReadRoads, HeldBRequestAndFaceViewActOnPortZero) {
  f_.view.held_b = true;
  f_.face_view = true;
  f_.host[0] = pad(0x0001, 60, -60);
  f_.host[0].error = -1;
  frame();
  EXPECT_EQ(buttons(0), 0x0201);
  EXPECT_EQ(m_.memory().get8(ARRAY + 2), 0);
  EXPECT_EQ(m_.memory().get8(ARRAY + 3), 0);
  EXPECT_EQ(m_.memory().get8(ARRAY + 9), 255);
  EXPECT_EQ(error(0), 0);
}

// Here B comes from the controller and not from a request, so the face view takes it: 0x0201
// becomes 0x0001.
TEST_F(PadReadRoads, TheFaceViewPressIsSwallowed) {
  f_.view.held_b = false;
  f_.face_view = true;
  f_.host[0] = pad(0x0201, 60, -60);
  frame();
  EXPECT_EQ(buttons(0), 0x0001);
  EXPECT_EQ(m_.memory().get8(ARRAY + 2), 0);
  // The pad still holds B, and it goes through at once. The face view does not leave a swallow
  // mask behind.
  f_.face_view = false;
  frame();
  EXPECT_EQ(buttons(0), 0x0201);
}

// The flag is left on in all seven frames and must be off after each, while the message stops
// after the fifth.
TEST_F(PadReadRoads, NestedFlagsLeftOnAreClearedAndSaidFiveTimes) {
  int said = 0;
  f_.view.held_b = false;
  f_.leave_pass_through = true;
  f_.host[0] = pad(0x0001);
  for (int i = 0; i < 7; ++i) {
    testing::internal::CaptureStderr();
    frame();
    // The comparison adds 1 for a frame that printed the message and 0 for one that did not.
    said += testing::internal::GetCapturedStderr().find("pass-through") != std::string::npos;
    EXPECT_EQ(hook_flags.run_guest, 0);
    EXPECT_EQ(buttons(0), 0x0001);  // the read's own bytes stand
  }
  EXPECT_EQ(said, 5);
}

}  // namespace
