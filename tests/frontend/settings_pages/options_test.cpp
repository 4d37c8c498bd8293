// The Options, option sub-page and Graphics pages over a real settings.ini,
// with the display and the texture pack as the test sets them.
#include "frontend/settings_pages/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/launcher/discs.h"
#include "frontend/settings_pages/settings_pages.h"
#include "post/graphics_option_text.h"
#include "tests/frontend/menu/menu_fixture.h"

namespace {

using menu_test::MenuTest;

// Checks the settings pages by driving the shared menu state and the global settings, with no
// drawing. A test sets a setting or a display value, builds a page, then finds rows by label and
// compares their value, note and enabled flag, or calls a row's on_change and looks at the
// setting. A built page is a snapshot, so it must be built again before a change can be read from
// its rows. The display values live in one global, which the installed queries read at the time of
// the call.
struct Display {
  bool hdr = true;
  std::vector<int32_t> rates{60, 120, 144};
  int32_t hz = 144;
  uint64_t pack = 10;
};
Display display;

class OptionsTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    // The global outlives a test, and some tests change its rates, hz, pack or hdr. Without this
    // reset the result of one test would depend on those run before it.
    display = Display{};
    // Static, because its address is handed to the menu and has to stay valid after SetUp returns.
    // The lambdas capture nothing and reach the display through the global.
    static const DisplayQueries queries{
        [] { return display.hdr; },
        [](int32_t* out, uint32_t capacity) {
          // Keeps the copy inside the caller's buffer: with the three default rates and a capacity
          // of 2, it writes 60 and 120 and returns 2.
          const auto n = std::min<uint32_t>(static_cast<uint32_t>(display.rates.size()), capacity);
          std::copy_n(display.rates.begin(), n, out);
          return n;
        },
        [] { return display.hz; },
        [] { return display.pack; },
    };
    display_queries_install(&queries);
    MenuUpperHooks texts{};
    texts.graphics_option_text = graphics_option_text;
    menu_upper_hooks_add(&texts);
    install_settings_pages();
    keep_start_time_settings();
  }
  void TearDown() override {
    // Takes the queries out before the base fixture is torn down, the reverse of the order in
    // SetUp.
    display_queries_install(nullptr);
    menu_markup_parts_install({});
    MenuTest::TearDown();
  }

  // Returns the first row with this label, as a reference into the live row list, so fetch it
  // again after a page is built. A missing label throws, which fails the test there instead of
  // dereferencing the end iterator.
  static Row& row(const std::string& label) {
    std::vector<Row>& rows = menu_state().rows;
    auto found = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.label == label; });
    if (found == rows.end()) throw std::runtime_error("no row " + label);
    return *found;
  }
  // For checks that a row is absent, where row() would throw.
  static bool has_row(const std::string& label) {
    const std::vector<Row>& rows = menu_state().rows;
    return std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return r.label == label; });
  }
  static std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const Row& r : menu_state().rows) out.push_back(r.label);
    return out;
  }
  // Jumps straight to a sub-page by its number, without the key presses a player would need. It
  // leaves m.row as it was, so a test that activates a row has to set that itself.
  static void open_subpage(int32_t page) {
    MenuState& m = menu_state();
    m.screen = Screen::OptionsPage;
    m.options_subpage = page;
    build_screen();
  }
  // Tells only that the file exists, not when it was written. A test that wants proof of a fresh
  // save has to remove the file first.
  bool saved() const { return std::filesystem::exists(ini()); }
};

TEST_F(OptionsTest, EveryGraphicsOptionStepsRoundItsValuesWithoutSaving) {
  // Stepping n times forward (or back) comes round to the start, through n
  // different texts: each option's whole table, in both directions.
  for (int32_t o = 0; o < kGraphicsOptionCount; ++o) {
    // Haze is a number that moves by 5 and stops at its ends, so it does not come round to its
    // start; the cases further down cover it.
    if (o == static_cast<int32_t>(GraphicsOption::Haze)) continue;
    const auto option = static_cast<GraphicsOption>(o);
    for (int step : {+1, -1}) {
      const std::string start = graphics_option_value(option);
      std::vector<std::string> seen{start};
      // Five steps are enough for an option with up to five values. One with six would still be
      // away from its start when the loop ends, and the check below would fail.
      for (int i = 0; i < 5; ++i) {
        toggle_graphics_option(option, step);
        const std::string now = graphics_option_value(option);
        if (now == start) break;
        seen.push_back(now);
      }
      EXPECT_EQ(graphics_option_value(option), start) << o;
      // An option whose step does nothing is back at its start at once and leaves one text in the
      // list; this check catches it.
      EXPECT_GE(seen.size(), 2u) << o;
      // Sorting puts equal texts side by side, which std::unique needs in order to find them. It
      // returns the end iterator only when no text was repeated.
      std::sort(seen.begin(), seen.end());
      EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << o;
    }
  }
  struct Case {
    GraphicsOption option;
    int step;
    // A pointer to member, so that one loop can set and read a different setting for each case.
    int32_t Settings::* key;
    int32_t from, to;
  };
  // The table options wrap at both ends: Glow goes back from 0 to 2, Sharpening on from 3 to 0.
  // Haze is clamped instead: 100 stays 100, and 3 less 5 stops at 0.
  const Case cases[] = {
      {GraphicsOption::Glow, -1, &Settings::glow, 0, 2},
      {GraphicsOption::Sharpening, +1, &Settings::sharpen, 3, 0},
      {GraphicsOption::CharacterShadows, +1, &Settings::char_shadows, 1, 2},
      {GraphicsOption::Haze, +1, &Settings::haze, 100, 100},
      {GraphicsOption::Haze, -1, &Settings::haze, 50, 45},
      {GraphicsOption::Haze, -1, &Settings::haze, 3, 0},
  };
  for (const Case& c : cases) {
    settings.*(c.key) = c.from;
    toggle_graphics_option(c.option, c.step);
    EXPECT_EQ(settings.*(c.key), c.to) << static_cast<int>(c.option);
  }
  // Relies on the last case above having left haze at 0, so a case added after it must do the
  // same.
  EXPECT_EQ(graphics_option_value(GraphicsOption::Haze), "Off");
  toggle_graphics_option(static_cast<GraphicsOption>(17), 1);  // nothing
  // Stepping an option changes the settings in memory only. Writing the file is left to the
  // caller, as the Anti-aliasing row does in its on_change.
  EXPECT_FALSE(saved());
}

TEST_F(OptionsTest, RowsAreEnabledByWhatTheyNeed) {
  settings.char_shadows = 0;
  settings.per_pixel_lighting = false;
  display.pack = 0;
  open_subpage(7);
  EXPECT_FALSE(row("Shadow edges").enabled);
  open_subpage(8);
  EXPECT_FALSE(row("Skin scattering").enabled);
  open_subpage(3);
  EXPECT_FALSE(row("HD textures").enabled);
  EXPECT_EQ(row("HD textures").value, "No pack");
  EXPECT_EQ(row("HD textures").note, "No pack in the textures folder.");
  // Turns on the two settings that the rows depend on. The pages are built again because the
  // enabled flags were worked out at the earlier build.
  settings.char_shadows = 2;
  settings.per_pixel_lighting = true;
  open_subpage(7);
  EXPECT_TRUE(row("Shadow edges").enabled);
  open_subpage(8);
  EXPECT_TRUE(row("Skin scattering").enabled);

  // A display without HDR drops the calibration row altogether. With an HDR display and the
  // setting off, the row stays but is disabled, and its note says why.
  display.hdr = false;
  open_subpage(1);
  EXPECT_FALSE(has_row("Calibrate HDR"));
  EXPECT_EQ(row("HDR").value, "Not on this display");
  EXPECT_FALSE(row("HDR").enabled);
  display.hdr = true;
  settings.hdr = false;
  open_subpage(1);
  EXPECT_FALSE(row("Calibrate HDR").enabled);
  EXPECT_EQ(row("Calibrate HDR").note, "Turn HDR on to calibrate it.");
  EXPECT_EQ(row("Calibrate HDR").value, "1000 nits peak");
}

TEST_F(OptionsTest, TheFrameRateRowOffersTheDisplaysRates) {
  struct Case {
    std::vector<int32_t> rates;
    int32_t hz, frame_rate;
    bool coop, in_game;
    const char* value;
    bool enabled;
    const char* note;
  };
  // A wanted rate of 100 is not in the list: at 90 Hz the row shows 90, at 60 Hz it shows 144, the
  // highest listed. A wanted 120 is listed and shown as it is. Co-op forces 60 and locks the row
  // only in a game; outside one the choice stays open with the same note.
  const Case cases[] = {
      {{60},
       60,
       60,
       false,
       false,
       "60",
       false,
       "Your screen is running at 60 Hz: smoother motion needs a faster one."},
      {{60, 120, 144}, 90, 100, false, false, "90", true, ""},
      {{60, 120, 144}, 60, 100, false, false, "144", true, ""},
      {{60, 120, 144}, 90, 120, false, false, "120", true, ""},
      {{60, 120, 144}, 144, 144, true, true, "60", false, "Co-op plays at 60 frames a second."},
      {{60, 120, 144}, 144, 144, true, false, "144", true, "Co-op plays at 60 frames a second."},
  };
  for (const Case& c : cases) {
    display.rates = c.rates;
    display.hz = c.hz;
    settings.frame_rate = c.frame_rate;
    settings.mod_coop = c.coop;
    menu_state().in_game = c.in_game;
    open_subpage(1);
    const Row r = row("Frame rate");
    EXPECT_EQ(r.value, c.value) << c.frame_rate;
    EXPECT_EQ(r.enabled, c.enabled) << c.frame_rate;
    EXPECT_EQ(r.note, c.note) << c.frame_rate;
  }
  // From a rate that is not offered, one step moves to a neighbour of the
  // one shown.
  display.rates = {60, 120, 144};
  display.hz = 60;
  // The last case leaves co-op on, so it is switched off before the plain stepping is tried.
  settings.mod_coop = false;
  settings.frame_rate = 100;
  open_subpage(1);
  // At 60 Hz a stored 100 is shown as 144, so one step back gives 120. The later steps go on to
  // 144 and then wrap to 60.
  row("Frame rate").on_change(-1);
  EXPECT_EQ(settings.frame_rate, 120);
  open_subpage(1);
  row("Frame rate").on_change(+1);
  EXPECT_EQ(settings.frame_rate, 144);
  open_subpage(1);
  row("Frame rate").on_change(+1);
  EXPECT_EQ(settings.frame_rate, 60);
}

TEST_F(OptionsTest, RenderSizesFollowTheAspectAndTheWindow) {
  struct Case {
    int32_t aspect, index;
    uint32_t width, height;
    const char* text;
  };
  // Index 0 fits the shape into the window, the others have a fixed height. A 1000 by 1000 window
  // at 16:9 is limited by its width: 1000 * 9 / 16 = 562.5, rounded to 563. At 3000 by 1000 the
  // height limits it: 1777.8 becomes 1778. A height of 0 is ignored, so 800 wide at 4:3 gives 600.
  const Case cases[] = {
      {4, 2, 0, 0, "2520\u00D71080"},       {1, 1, 0, 0, "960\u00D7720"},
      {2, 4, 0, 0, "3840\u00D72160"},       {2, 0, 1000, 1000, "1000\u00D7563"},
      {2, 0, 3000, 1000, "1778\u00D71000"}, {1, 0, 800, 0, "800\u00D7600"},
  };
  for (const Case& c : cases) {
    settings.aspect = c.aspect;
    menu_test::script.width = c.width;
    menu_test::script.height = c.height;
    EXPECT_EQ(render_size_text(c.index), c.text) << c.aspect << " " << c.index;
  }
  settings.render_scale = 2;
  settings.aspect = 4;
  open_subpage(1);
  EXPECT_EQ(row("Resolution").value, "1080p (2520\u00D71080)");
}

TEST_F(OptionsTest, AntiAliasingStepsThroughFourStatesSavingEachTime) {
  settings.anti_aliasing = 0;
  settings.smaa = false;
  open_subpage(3);
  // One row steps two settings, like a two-digit binary number with smaa as the low digit, and
  // wraps to Off after both are on.
  const char* expected[] = {"SMAA", "4x MSAA", "4x MSAA + SMAA", "Off"};
  for (const char* text : expected) {
    // Removes the file from the step before, so that saved() proves this step wrote it. Removing a
    // file that is not there is no error.
    std::filesystem::remove(ini());
    row("Anti-aliasing").on_change(+1);
    EXPECT_TRUE(saved()) << text;
    open_subpage(3);
    EXPECT_EQ(row("Anti-aliasing").value, text);
  }
  settings.anti_aliasing = 1;
  open_subpage(3);
  EXPECT_EQ(row("Anti-aliasing").note, "MSAA changes from the next start.");
  row("Texture filtering").on_change(+1);
  open_subpage(3);
  EXPECT_EQ(row("Texture filtering").value, "1x");
  EXPECT_EQ(row("Texture filtering").note, "From the next start.");
}

TEST_F(OptionsTest, SubPagesHoldTheirSectionsAndReturnWhereTheyCameFrom) {
  open_subpage(1);
  EXPECT_EQ(labels(),
            (std::vector<std::string>{"Fullscreen", "Resolution", "Frame rate", "Aspect ratio", "HDR",
                                      "Calibrate HDR", "Camera", "Co-op screen split", "Player 2 camera",
                                      "Game text", "FPS counter", "Launcher menu in game", "Back"}));
  EXPECT_TRUE(std::all_of(menu_state().rows.begin(), menu_state().rows.end(),
                          [](const Row& r) { return r.section.empty(); }));
  open_subpage(2);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Music", "Effects & voices", "Back"}));
  row("Music").on_change(-1);
  EXPECT_EQ(settings.music_volume, 90);
  open_subpage(9);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Glow", "Spell glow", "Remastered spells", "Haze",
                                                "Light shafts", "Back"}));
  // A sub-page with no rows of its own still gets Back, so there is a way out of it.
  open_subpage(5);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Back"}));

  // Graphics, its Effects row, then Back from the Effects sub-page.
  MenuState& m = menu_state();
  m.screen = Screen::Graphics;
  build_screen();
  // Selects the Effects row by position, so a row added above it on the Graphics page means
  // changing this number and the one checked after Back.
  m.row = 3;
  activate_selected_row();
  // Activating a row only switches the screen. The rows must be built for the new page before its
  // last one can be picked as Back, here index 5 of six.
  build_screen();
  EXPECT_EQ(m.screen, Screen::OptionsPage);
  EXPECT_EQ(m.options_subpage, 9);
  m.row = static_cast<int32_t>(m.rows.size()) - 1;
  activate_selected_row();
  EXPECT_EQ(m.screen, Screen::Graphics);
  EXPECT_EQ(m.row, 3);
  EXPECT_TRUE(saved());
}

TEST_F(OptionsTest, TheOptionsPageRowsDependOnWhoAskedForIt) {
  MenuState& m = menu_state();
  m.screen = Screen::Options;
  build_screen();
  EXPECT_EQ(labels(), (std::vector<std::string>{"Display", "Sound", "Graphics", "Controls", "Back"}));
  // The flags add up from here on: the title-screen case below keeps game_requested and in_game
  // set and adds its own flag, which swaps the return row for Mods and Quit game.
  m.game_requested = true;
  m.in_game = true;
  m.root_screen = Screen::Options;
  build_screen();
  EXPECT_EQ(labels(), (std::vector<std::string>{"Display", "Sound", "Graphics", "Controls",
                                                "Return to title screen", "Back"}));
  EXPECT_FALSE(row("Return to title screen").enabled);  // no boot state
  m.from_title_options = true;
  build_screen();
  EXPECT_EQ(labels(), (std::vector<std::string>{"Display", "Sound", "Graphics", "Controls", "Mods",
                                                "Quit game", "Back"}));

  // From the launcher, the Disc row when the launcher's page has none.
  m.game_requested = m.in_game = m.from_title_options = false;
  m.options_return_page = Screen::Launcher;
  disc_row_shown() = false;
  build_screen();
  EXPECT_EQ(labels(), (std::vector<std::string>{"Display", "Sound", "Graphics", "Controls", "Disc", "Back"}));
  EXPECT_EQ(row("Disc").value, "None found");
  disc_row_shown() = true;
  build_screen();
  EXPECT_FALSE(has_row("Disc"));

  // Controls opens the pick page for the controls.
  m.game_requested = false;
  m.row = 3;
  activate_selected_row();
  EXPECT_EQ(m.screen, Screen::Pick);
  EXPECT_TRUE(m.pick_for_controls);
  EXPECT_EQ(m.pick_return_row, 3);
}

TEST_F(OptionsTest, TheAspectRowOnTheTomesPageKeepsToWidescreen) {
  MenuState& m = menu_state();
  m.skin = PageSkin::Tome;
  settings.aspect = 1;
  open_subpage(1);
  EXPECT_FALSE(row("Aspect ratio").enabled);
  // Calls the handler although the row is disabled, to show that the handler itself also refuses
  // to move the setting.
  row("Aspect ratio").on_change(+1);
  EXPECT_EQ(settings.aspect, 1);
  settings.aspect = 2;
  open_subpage(1);
  // One step back from 2 would be 1, which is 4:3. The Tome skin skips it and wraps to 4, while
  // the Plain skin below does step from 4 to 1.
  row("Aspect ratio").on_change(-1);
  EXPECT_EQ(settings.aspect, 4);
  m.skin = PageSkin::Plain;
  open_subpage(1);
  row("Aspect ratio").on_change(+1);
  EXPECT_EQ(settings.aspect, 1);
  settings.camera = 1;
  open_subpage(1);
  row("Camera").on_change(+1);
  EXPECT_EQ(settings.camera, 2);
  // A number counts only when the middle dot follows it, so a bare "I" gives 0, just like a
  // heading without a numeral.
  EXPECT_TRUE(section_number("VIII \u00B7 Lighting") == 8 && section_number("I") == 0 &&
              section_number("V \u00B7 x") == 5 && section_number("Sound") == 0);
}

}  // namespace
