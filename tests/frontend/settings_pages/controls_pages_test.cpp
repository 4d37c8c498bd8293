// The Controls and Button Mapping pages over a real settings.ini, with SDL
// virtual gamepads standing for connected controllers and the controls'
// copy of the settings attached as the program attaches it.
#include "frontend/settings_pages/controls_pages.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "frontend/settings_pages/controls_link.h"
#include "frontend/settings_pages/settings_pages.h"
#include "tests/frontend/menu/menu_fixture.h"
#include "tests/sdk/pad/virtual_pad.h"

namespace {

using menu_test::MenuTest;

class ControlsPagesTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
    install_settings_pages();
    start_controls();
  }
  void TearDown() override {
    // The virtual pads belong to SDL, so they go before SDL_Quit. The controls are then reset and
    // let go of the settings before the base fixture is torn down.
    pads_.clear();
    controls_rebind_reset();
    controls_reset();
    controls_attach_settings(nullptr, nullptr);
    SDL_Quit();
    menu_markup_parts_install({});
    MenuTest::TearDown();
  }
  // As program entry does once the settings are loaded.
  static void start_controls() {
    // Resetting first lets a test call this again after load_settings, without pads' or bindings'
    // state left from the first start.
    controls_reset();
    controls_rebind_reset();
    controls_link_attach();
    controls_init();
  }
  // The pads stay connected until TearDown empties the list, so a test can add controllers but not
  // unplug one halfway.
  void plug_pads(int count) {
    for (int i = 0; i < count; ++i) pads_.push_back(std::make_unique<pad_test::VirtualPad>(0x045E, 0x02EA));
  }
  // The player counts from 0 and is set before the build, because the rows that are built depend
  // on whose device is being edited.
  static void open(Screen screen, int player) {
    controls_set_edited_player(player);
    menu_state().screen = screen;
    build_screen();
  }
  static std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const Row& r : menu_state().rows) out.push_back(r.label);
    return out;
  }
  // The label must be on the page, as the result is not checked against the end. The reference
  // points into the menu's rows, so it is looked up again after every build.
  static Row& row(const std::string& label) {
    std::vector<Row>& rows = menu_state().rows;
    return *std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.label == label; });
  }

  std::vector<std::unique_ptr<pad_test::VirtualPad>> pads_;
};

TEST_F(ControlsPagesTest, EachPlayerSeesTheRowsOfTheirDevice) {
  settings.controls_device = 2;  // player 1 on the keyboard alone
  controls_link_refresh();
  open(Screen::Controls, 0);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Plays with", "Keys", "Sprint", "Creep", "Target",
                                                "Stick deadzone", "Vibration", "Button mapping", "Back"}));
  EXPECT_EQ(row("Plays with").value, "Keyboard");

  plug_pads(1);
  settings.mod_p2_input = 0;
  controls_link_refresh();
  open(Screen::Controls, 1);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Plays with", "Controller", "Controller type", "Layout",
                                                "Button mapping", "Back"}));
  // Leaving player 2's page sets the edited player back to 0, so that the next visit starts with
  // player 1.
  row("Back").on_accept();
  EXPECT_EQ(controls_edited_player(), 0);
  EXPECT_EQ(menu_state().screen, Screen::Options);
}

TEST_F(ControlsPagesTest, TheControllerSlotCyclesOverTheConnectedPads) {
  open(Screen::Controls, 0);
  EXPECT_EQ(row("Controller").value, "Automatic (none connected)");
  EXPECT_EQ(row("Controller").note, "No controller is connected.");
  // Slot 0 is the automatic choice and the numbered slots follow. Stepping goes 0, 1, 2 and back
  // to 0 even with nothing connected. The page is rebuilt after each step so that the row starts
  // from the new value.
  for (int32_t expected : {1, 2, 0}) {
    row("Controller").on_change(+1);
    EXPECT_EQ(settings.pad_slot[0], expected);
    open(Screen::Controls, 0);
  }

  plug_pads(1);
  // One pad is connected and the stored slot is 3. The page shows the stale slot instead of
  // replacing it, and stepping leaves it either way: forward wraps to automatic, back lands on
  // slot 1, the connected pad.
  settings.pad_slot[0] = 3;
  open(Screen::Controls, 0);
  EXPECT_EQ(row("Controller").value, "3: not connected");
  EXPECT_EQ(row("Controller").note, "");
  row("Controller").on_change(+1);
  EXPECT_EQ(settings.pad_slot[0], 0);
  EXPECT_EQ(controls_settings().pad_slot[0], 0);  // the pad read sees it at once
  settings.pad_slot[0] = 3;
  open(Screen::Controls, 0);
  row("Controller").on_change(-1);
  EXPECT_EQ(settings.pad_slot[0], 1);
  open(Screen::Controls, 0);
  EXPECT_EQ(row("Controller").value, "1: Test Pad");
}

TEST_F(ControlsPagesTest, TheDeadZoneStopsAtItsEndsAndReachesThePadRead) {
  const int32_t layout = controls_layout();
  settings.stick_deadzone[layout] = 20;
  open(Screen::Controls, 0);
  // The value moves in steps of 5 and does not wrap: 20 goes to 25 and the next step stays there.
  // Downwards, 10 goes to 5 and stays.
  for (int32_t expected : {25, 25}) {
    row("Stick deadzone").on_change(+1);
    EXPECT_EQ(settings.stick_deadzone[layout], expected);
    open(Screen::Controls, 0);
  }
  EXPECT_EQ(controls_settings().stick_deadzone[layout], 25);
  settings.stick_deadzone[layout] = 10;
  open(Screen::Controls, 0);
  row("Stick deadzone").on_change(-1);
  open(Screen::Controls, 0);
  row("Stick deadzone").on_change(-1);
  EXPECT_EQ(settings.stick_deadzone[layout], 5);
  // The step alone has written the file; the page was neither left nor saved.
  EXPECT_NE(read_text(ini()).find("stick_deadzone_modern = 5"), std::string::npos);
  row("Sprint").on_change(-1);
  // The controls' copy holds the switch as a number, so the setting is turned into 0 or 1 before
  // they are compared.
  EXPECT_EQ(controls_settings().sprint_toggle[layout], settings.sprint_toggle[layout] ? 1 : 0);
}

TEST_F(ControlsPagesTest, TheFileReachesTheControlsAndARebindingReachesTheFile) {
  write_text(ini(), "controls_layout = 1\nstick_deadzone_modern = 15\n");
  load_settings();
  // Loading fills the settings, and the restart then carries them into the controls' copy, which
  // the next two checks read.
  start_controls();
  EXPECT_EQ(controls_player(0).layout, 1);
  EXPECT_EQ(controls_settings().stick_deadzone[1], 15);

  open(Screen::Mapping, 0);
  std::vector<Row>& rows = menu_state().rows;
  // Rows 0 to 11 belong to the controller, 12 to 19 to the keyboard in the second column, and row
  // 20 is Back. The indexes below depend on this layout.
  ASSERT_EQ(rows.size(), 12u + 8u + 1u);  // the controller and the keyboard
  EXPECT_EQ(rows[0].section, "Actions");
  EXPECT_NE(rows[0].value_rml.find("<span class=\"sep\"></span>"), std::string::npos);
  EXPECT_EQ(rows[12].section, "Movement and camera");
  EXPECT_EQ(rows[12].column, 1);
  EXPECT_EQ(rows.back().column, 1);

  rows[14].on_accept();  // the third direction waits for a key
  open(Screen::Mapping, 0);
  // Counting over all rows shows that the wait belongs to one binding and that no other row shows
  // the prompt.
  int waiting = 0;
  for (const Row& r : menu_state().rows) waiting += r.value == "Press a key..." ? 1 : 0;
  EXPECT_EQ(waiting, 1);
  EXPECT_EQ(menu_state().rows[14].value, "Press a key...");
  controls_rebind_key(SCANCODE_ESCAPE);

  menu_state().rows[0].on_change(+1);  // player 1 has a controller: the pad button steps
  menu_state().rows[12].on_change(+1);
  // Back is the last row. It is chosen through the menu's own activation instead of by calling its
  // handler.
  menu_state().row = static_cast<int32_t>(menu_state().rows.size()) - 1;
  activate_selected_row();
  EXPECT_EQ(menu_state().screen, Screen::Controls);
  const std::string file = read_text(ini());
  // The file began with layout 1. Stepping a binding moves the player to layout 2 and stores the
  // bindings next to it.
  EXPECT_NE(file.find("controls_layout = 2"), std::string::npos) << file;
  EXPECT_NE(file.find("controls_custom = "), std::string::npos);
  EXPECT_EQ(std::string(settings.controls_custom), controls_settings().custom[0]);
  // Two empty texts would have passed the comparison above, so the text must also hold something.
  EXPECT_FALSE(controls_settings().custom[0].empty());
}

}  // namespace
