// Stepping bindings and the rebinding state machine, with the fake keyboard
// and clock and a virtual gamepad.
#include "sdk/pad/controls/rebind.h"

#include <gtest/gtest.h>

#include "tests/sdk/pad/virtual_pad.h"

namespace {

using pad_test::FakeInput;
using pad_test::PadTest;
using pad_test::VirtualPad;

using Rebind = PadTest;

// Returns a reference to the live record, so each call sees what the last step or poll changed.
const ActionBinding& action(int i) { return controls_player(0).actions[i]; }

// NONE sits between the last button and the first. The steps run D-pad Right, NONE, D-pad Right,
// NONE, South: four steps and four saves.
TEST_F(Rebind, SteppingAButtonWrapsThroughNone) {
  controls_player(0).actions[0].button0 = BUTTON_DRIGHT;
  controls_player(0).actions[0].button1 = BUTTON_SOUTH;
  // A step also clears the second button, which was South.
  controls_cycle_pad_button(0, +1);
  EXPECT_EQ(action(0).button0, BUTTON_NONE);
  EXPECT_EQ(action(0).button1, BUTTON_NONE);
  controls_cycle_pad_button(0, -1);
  EXPECT_EQ(action(0).button0, BUTTON_DRIGHT);
  controls_cycle_pad_button(0, +1);
  controls_cycle_pad_button(0, +1);
  EXPECT_EQ(action(0).button0, BUTTON_SOUTH);
  EXPECT_EQ(controls_layout(), LAYOUT_CUSTOM);
  EXPECT_EQ(saves_, 4);
  // Slots from 12 on are directions, which have no gamepad button, so nothing is changed or saved.
  controls_cycle_pad_button(12, +1);
  EXPECT_EQ(saves_, 4);
}

TEST_F(Rebind, SteppingAKeyFollowsTheKeyList) {
  struct Case {
    int32_t from;
    int delta;
    int32_t to;
  };
  // Scan codes 4 (A) and 230 (Right Alt) are the two ends of the list. A key outside it, such as
  // F1 (58) or the unbound 0, enters at the first entry when stepping forward; F1 enters at the
  // last when stepping back.
  const Case cases[] = {
      {39, +1, 82},                 // 0 -> Up
      {230, +1, 4},                 // Right Alt -> A
      {4, -1, 230}, {58, -1, 230},  // F1 is not in the list
      {58, +1, 4},  {0, +1, 4},
  };
  for (const Case& c : cases) {
    controls_player(0).directions[3] = c.from;
    // Slot 15 is directions[3]: the direction slots start at 12.
    controls_cycle_key(15, c.delta);
    EXPECT_EQ(controls_player(0).directions[3], c.to) << c.from << " " << c.delta;
  }
  // Space (44) is followed by Return (40), so the list does not run in scan code order.
  controls_player(0).actions[2].key = 44;
  controls_cycle_key(2, +1);
  EXPECT_EQ(action(2).key, 40);
}

TEST_F(Rebind, AHeldButtonBindsOnlyAfterEverythingWasReleased) {
  VirtualPad pad(0x045E, 0x028E);
  pad.button(SDL_GAMEPAD_BUTTON_EAST, true);
  // East is already down when the rebind starts, as when the same press opened it. Until a poll
  // has seen it released it must not bind, so both polls return false and South stays.
  controls_begin_rebind(0);
  EXPECT_TRUE(controls_rebinding());
  EXPECT_FALSE(controls_poll_rebind());
  EXPECT_FALSE(controls_poll_rebind());
  EXPECT_EQ(action(0).button0, BUTTON_SOUTH);
  pad.button(SDL_GAMEPAD_BUTTON_EAST, false);
  EXPECT_FALSE(controls_poll_rebind());  // arms
  pad.button(SDL_GAMEPAD_BUTTON_EAST, true);
  // Both buttons go down between two polls, so one poll has to choose between them.
  pad.button(SDL_GAMEPAD_BUTTON_WEST, true);
  EXPECT_TRUE(controls_poll_rebind());
  EXPECT_EQ(action(0).button0, BUTTON_EAST);  // the lower index of two
  EXPECT_EQ(action(0).button1, BUTTON_NONE);
  EXPECT_FALSE(controls_rebinding());
  EXPECT_EQ(saves_, 1);
}

// A trigger counts as pressed from 25700 on: 25699 leaves the rebind waiting.
TEST_F(Rebind, ShoulderBeatsTriggerAndTheTriggerNeedsItsLevel) {
  VirtualPad pad(0x045E, 0x028E);
  SDL_Gamepad* gamepad = controls_player_gamepad(0);
  controls_begin_rebind(5);
  // Nothing is held, so this poll arms the rebind. Without it the presses below would count as
  // held from before.
  controls_poll_rebind();
  pad.gamepad_axis(gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 25699);
  EXPECT_FALSE(controls_poll_rebind());
  pad.gamepad_axis(gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 25700);
  // Trigger and shoulder are down in the same poll, and the shoulder is taken.
  pad.button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, true);
  EXPECT_TRUE(controls_poll_rebind());
  EXPECT_EQ(action(5).button0, BUTTON_LB);
  pad.button(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, false);
  controls_begin_rebind(5);
  controls_poll_rebind();  // the trigger is still held: not armed
  pad.gamepad_axis(gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 0);
  controls_poll_rebind();
  pad.gamepad_axis(gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 25700);
  EXPECT_TRUE(controls_poll_rebind());
  EXPECT_EQ(action(5).button0, BUTTON_LT);
}

// With a button and a key down in the same poll the key is bound, and the action keeps its gamepad
// button, East.
TEST_F(Rebind, AKeyWinsOverAButtonAndDirectionsIgnoreTheGamepad) {
  VirtualPad pad(0x045E, 0x028E);
  controls_begin_rebind(1);
  controls_poll_rebind();
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
  FakeInput::keys[SDL_SCANCODE_V] = true;
  EXPECT_TRUE(controls_poll_rebind());
  EXPECT_EQ(action(1).key, SDL_SCANCODE_V);
  EXPECT_EQ(action(1).button0, BUTTON_EAST);
  // V is let go so that South alone is still held when the next rebind begins.
  FakeInput::keys[SDL_SCANCODE_V] = false;

  // Slot 12 is directions[0]. The held South neither stops the rebind from arming nor gets bound
  // by the second poll.
  controls_begin_rebind(12);
  EXPECT_FALSE(controls_poll_rebind());  // the held gamepad button does not count
  EXPECT_FALSE(controls_poll_rebind());
  FakeInput::keys[SDL_SCANCODE_Z] = true;
  EXPECT_TRUE(controls_poll_rebind());
  EXPECT_EQ(controls_player(0).directions[0], SDL_SCANCODE_Z);
}

TEST_F(Rebind, EscapeCancelsWithoutSaving) {
  controls_begin_rebind(3);
  controls_poll_rebind();
  // A poll returns true when the rebind has ended, also when it was cancelled. The key stays 12.
  FakeInput::keys[SCANCODE_ESCAPE] = true;
  EXPECT_TRUE(controls_poll_rebind());
  EXPECT_EQ(action(3).key, 12);
  EXPECT_EQ(saves_, 0);
  EXPECT_EQ(controls_layout(), LAYOUT_CUSTOM);  // in memory only

  // Escape arriving as a key event cancels too, even before a poll has armed the rebind.
  controls_begin_rebind(3);
  controls_rebind_key(SCANCODE_ESCAPE);
  EXPECT_FALSE(controls_rebinding());
  EXPECT_EQ(saves_, 0);
}

TEST_F(Rebind, TimeOutEndsTheRebindAndSavesCustom) {
  controls_begin_rebind(0);
  // The limit is exclusive: at 6000 the rebind still waits, at 6001 it ends. The fake clock is
  // moved by hand, so the test does not wait.
  FakeInput::now += 6000;
  EXPECT_FALSE(controls_poll_rebind());
  FakeInput::now += 1;
  EXPECT_TRUE(controls_poll_rebind());
  EXPECT_EQ(action(0).key, 13);
  // Unlike Escape, a time-out saves, so the Custom layout also reaches the settings although the
  // key is unchanged.
  EXPECT_EQ(saves_, 1);
  EXPECT_EQ(settings_.layout[0], LAYOUT_CUSTOM);
  EXPECT_TRUE(controls_poll_rebind());  // none waits
}

// With p1_device 1 polling does not look at the keyboard, so a held B leaves slot 2 waiting. The
// same key passed to controls_rebind_key binds and saves once.
TEST_F(Rebind, GamepadOnlyPlayerBindsKeysOnlyThroughKeyEvents) {
  settings_.p1_device = 1;
  controls_begin_rebind(2);
  controls_poll_rebind();
  FakeInput::keys[SDL_SCANCODE_B] = true;
  EXPECT_FALSE(controls_poll_rebind());
  EXPECT_EQ(controls_rebind_slot(), 2);
  // Key 0 means no key, so it is ignored and the rebind goes on.
  controls_rebind_key(0);
  EXPECT_TRUE(controls_rebinding());
  controls_rebind_key(SDL_SCANCODE_B);
  EXPECT_EQ(action(2).key, SDL_SCANCODE_B);
  EXPECT_FALSE(controls_rebinding());
  EXPECT_EQ(saves_, 1);
}

}  // namespace
