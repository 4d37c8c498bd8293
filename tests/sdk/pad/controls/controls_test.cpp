// The players' controls: start-up from the settings, layouts, storing, the
// gamepads each player gets, names and button levels.
#include "sdk/pad/controls/controls.h"

#include <gtest/gtest.h>

#include "tests/sdk/pad/virtual_pad.h"

namespace {

using pad_test::PadTest;
using pad_test::VirtualPad;

using Controls = PadTest;

TEST_F(Controls, StartUpClampsTheLayoutAndParsesTheCustomText) {
  // Layouts run from 0 to 2, so 7 is clamped to Custom and the -3 below to Original.
  settings_.layout[0] = 7;
  settings_.layout[1] = 2;
  settings_.custom[1] = "attack=north:5";
  controls_init();
  EXPECT_EQ(controls_player(0).layout, LAYOUT_CUSTOM);
  EXPECT_EQ(controls_player(0).actions[0].button0, BUTTON_SOUTH);  // empty text: Original bindings
  EXPECT_EQ(controls_player(1).actions[0].button0, BUTTON_NORTH);
  EXPECT_EQ(controls_player(1).actions[0].key, 5);

  settings_.layout[0] = -3;
  // Player 1's custom text is still stored, but under Modern it is not used: attack is RT, not
  // north.
  settings_.layout[1] = 1;
  controls_init();
  EXPECT_EQ(controls_player(0).layout, LAYOUT_ORIGINAL);
  EXPECT_EQ(controls_player(1).actions[0].button0, BUTTON_RT);
}

TEST_F(Controls, CustomFromModernKeepsTheBindingsAndCopiesTheModernSettings) {
  settings_.layout[0] = 1;
  // The toggles and the dead zone are indexed by layout, 1 for Modern and 2 for Custom, whereas
  // layout[] and custom[] are indexed by player.
  settings_.sprint_toggle[1] = 1;
  settings_.creep_toggle[1] = 1;
  settings_.target_toggle[1] = 1;
  settings_.stick_deadzone[1] = 17;
  controls_init();
  // No player is passed: the call acts on the edited player, here player 0. With no custom text
  // stored, the Modern bindings in force are carried over and written out as the new custom text.
  controls_apply_layout(LAYOUT_CUSTOM);
  EXPECT_EQ(controls_layout(), LAYOUT_CUSTOM);
  EXPECT_EQ(controls_player(0).actions[0].button0, BUTTON_RT);
  EXPECT_EQ(settings_.sprint_toggle[2], 1);
  EXPECT_EQ(settings_.creep_toggle[2], 1);
  EXPECT_EQ(settings_.target_toggle[2], 1);
  EXPECT_EQ(settings_.stick_deadzone[2], 17);
  EXPECT_EQ(settings_.layout[0], LAYOUT_CUSTOM);
  EXPECT_EQ(settings_.custom[0], controls_bindings_text(controls_player(0)));
  EXPECT_EQ(saves_, 1);

  // Already Custom: nothing changes but the settings are saved.
  controls_player(0).actions[1].key = 44;
  // A value unlike Modern's 17 would expose a second copy of the Modern settings over the player's
  // own.
  settings_.stick_deadzone[2] = 3;
  controls_apply_layout(LAYOUT_CUSTOM);
  EXPECT_EQ(controls_player(0).actions[1].key, 44);
  EXPECT_EQ(settings_.stick_deadzone[2], 3);
  EXPECT_EQ(saves_, 2);
}

TEST_F(Controls, CustomWithAStoredTextParsesItAndLeavingCustomKeepsTheText) {
  controls_set_edited_player(1);
  settings_.custom[1] = "attack=lb:9";
  // A stored text takes precedence over the bindings in force, unlike the switch from Modern with
  // no text.
  controls_apply_layout(LAYOUT_CUSTOM);
  EXPECT_EQ(controls_player(1).actions[0].button0, BUTTON_LB);
  controls_apply_layout(LAYOUT_MODERN);
  EXPECT_EQ(controls_player(1).actions[0].button0, BUTTON_RT);
  EXPECT_EQ(settings_.layout[1], LAYOUT_MODERN);
  // Looks for the one entry rather than the whole text, so the other entries may have been written
  // out beside it.
  EXPECT_NE(settings_.custom[1].find("attack=lb:9"), std::string::npos);
}

TEST_F(Controls, StoredTextIsCutAt511Characters) {
  controls_apply_layout(LAYOUT_CUSTOM);
  for (ActionBinding& action : controls_player(0).actions) {
    // Eleven characters of key and two six-letter button names make the twelve action entries 411
    // characters long with their separators. The eight directions add at least 110, so the full
    // text passes the limit of 511 whatever their keys are.
    action.key = -2000000000;
    action.button0 = BUTTON_DRIGHT;
    action.button1 = BUTTON_DRIGHT;
  }
  controls_store();
  EXPECT_EQ(settings_.custom[0].size(), CONTROLS_TEXT_LIMIT);
}

TEST_F(Controls, DevicesOfThePlayers) {
  struct Case {
    int32_t p1_device, p2_input;
    bool p1_keyboard, p1_gamepad, p2_keyboard, p2_gamepad;
  };
  // For player 1, device 0 allows both keyboard and gamepad, 1 the gamepad only and 2 the keyboard
  // only. Player 2 has just one of them: 0 is the gamepad, 1 the keyboard. The settings are read
  // at each call, so no new controls_init is needed.
  const Case cases[] = {
      {0, 0, true, true, false, true},
      {1, 1, false, true, true, false},
      {2, 0, true, false, false, true},
  };
  for (const Case& c : cases) {
    settings_.p1_device = c.p1_device;
    settings_.p2_input = c.p2_input;
    EXPECT_EQ(controls_uses_keyboard(0), c.p1_keyboard);
    EXPECT_EQ(controls_uses_gamepad(0), c.p1_gamepad);
    EXPECT_EQ(controls_uses_keyboard(1), c.p2_keyboard);
    EXPECT_EQ(controls_uses_gamepad(1), c.p2_gamepad);
  }
}

TEST_F(Controls, AutomaticSlotsGiveEachPlayerItsGamepad) {
  VirtualPad first(0x045E, 0x028E, "First");
  VirtualPad second(0x054C, 0x09CC, "Second");
  SDL_Gamepad* p1 = controls_player_gamepad(0);
  SDL_Gamepad* p2 = controls_player_gamepad(1);
  ASSERT_NE(p1, nullptr);
  ASSERT_NE(p2, nullptr);
  EXPECT_EQ(SDL_GetGamepadID(p1), first.id);
  EXPECT_EQ(SDL_GetGamepadID(p2), second.id);
  EXPECT_EQ(controls_player_gamepad(0), p1);  // cached

  // With player 1 on the keyboard only, the first gamepad is free and player 2's automatic choice
  // moves to it. The cached gamepads must therefore follow a change of settings.
  settings_.p1_device = 2;
  EXPECT_EQ(controls_player_gamepad(0), nullptr);
  EXPECT_EQ(SDL_GetGamepadID(controls_player_gamepad(1)), first.id);
  EXPECT_EQ(controls_gamepad_type_name(1), "Xbox");

  // A fixed slot with no gamepad in it gives none, with no return to the automatic choice,
  // although two are connected.
  settings_.pad_slot[1] = 3;
  EXPECT_EQ(controls_player_gamepad(1), nullptr);
  controls_set_edited_player(1);
  EXPECT_EQ(controls_device_name(), "No second controller");
  // The list covers the connected gamepads, whether or not a player is using them.
  const std::vector<std::string> names = controls_gamepad_names();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1], "Second");
}

TEST_F(Controls, DeviceNames) {
  // Player 1 may use either device here, so with no gamepad connected the name mentions the
  // keyboard as what remains.
  EXPECT_EQ(controls_device_name(), "No controller (keyboard)");
  settings_.p1_device = 2;
  EXPECT_EQ(controls_device_name(), "Keyboard");
  settings_.p1_device = 0;
  VirtualPad pad(0x054C, 0x09CC, "Pad One");
  EXPECT_EQ(controls_device_name(), "Pad One");
  EXPECT_EQ(controls_gamepad_type_name(0), "PlayStation");
  // The only gamepad went to player 1, so player 2 has no type to name.
  EXPECT_EQ(controls_gamepad_type_name(1), "");
}

TEST_F(Controls, TriggerLevelsScaleSdlsReading) {
  VirtualPad pad(0x045E, 0x028E);
  SDL_Gamepad* gamepad = controls_player_gamepad(0);
  ASSERT_NE(gamepad, nullptr);
  const struct {
    int16_t reading;
    int level;
  } cases[] = {{0, 0}, {128, 0}, {129, 1}, {25699, 199}, {25700, 200}, {32767, 255}};
  // The level is reading * 255 / 32767, rounded down: 128 gives 0.996 and so 0, 129 gives 1.004
  // and so 1. Likewise 25699 stays just under 200 and 25700 just reaches it.
  for (const auto& c : cases) {
    pad.gamepad_axis(gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, c.reading);
    EXPECT_EQ(controls_pad_button_level(gamepad, BUTTON_LT), c.level) << c.reading;
  }
  // A digital button has no levels between, only 0 or 255.
  pad.button(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, true);
  EXPECT_EQ(controls_pad_button_level(gamepad, BUTTON_RB), 255);
  EXPECT_EQ(controls_pad_button_level(gamepad, BUTTON_LB), 0);
  EXPECT_EQ(controls_pad_button_level(gamepad, 15), 0);
  // A null gamepad reads as not pressed, so the result of controls_player_gamepad can be passed on
  // without a check.
  EXPECT_EQ(controls_pad_button_level(nullptr, BUTTON_RB), 0);
}

TEST_F(Controls, NamesAndLabels) {
  EXPECT_EQ(controls_key_name(0), "-");
  EXPECT_EQ(controls_key_name(-1), "-");
  EXPECT_EQ(controls_key_name(4), "A");
  EXPECT_EQ(controls_key_name(225), "Left Shift");
  // Zero and negative keys count as unbound and show a dash, while a number too large to be a key
  // shows a question mark.
  EXPECT_EQ(controls_key_name(100000), "?");
  // Goes through the player's bindings: action 7 is pause, whose Original key is 40, Return.
  EXPECT_EQ(controls_action_key_name(7), "Return");
  EXPECT_EQ(controls_action_label(0), "Attack / Confirm");
  // Index 12 is one past the last action, as 3 is for the layouts below; both give an empty label.
  EXPECT_EQ(controls_action_label(12), "");
  EXPECT_EQ(controls_direction_label(7), "Camera right");
  EXPECT_EQ(controls_layout_label(2), "Custom");
  EXPECT_EQ(controls_layout_label(3), "");
  EXPECT_EQ(pad_type_name(3), "PlayStation");
  EXPECT_EQ(pad_type_name(5), "");
}

}  // namespace
