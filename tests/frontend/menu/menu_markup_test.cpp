// The markup of a page: the rows written byte for byte (classes, value
// cells and their kinds, sections, gaps, the experimental tag, escaping),
// the page of ten on the slot lists, the list window with its markers or
// marks, the note, the hint, the title and the classes on the root.
#include <gtest/gtest.h>

#include <string>

#include "frontend/menu/menu_markup.h"
#include "tests/frontend/menu/menu_fixture.h"

namespace {

using menu_test::KeptElements;
using menu_test::MenuTest;

// Each test fills the shared menu state by hand, runs one markup pass over it into an element
// store, and compares the kept strings and classes. No page builder takes part, since the
// fixture's SetUp clears them, so the rows are the ones a test assigned. The pass also writes back
// into the state: the list page and the window's top are read from the state after a render, and
// they carry over to the next render in the same test.
class MenuMarkupTest : public MenuTest {
 protected:
  // The store is new on every call, so text or classes from an earlier pass cannot satisfy a later
  // check.
  KeptElements render() {
    KeptElements kept;
    render_screen_into(menu_state(), kept);
    return kept;
  }
  // The closing quote is part of the search, so asking for row 1 does not match row 10. Only the
  // first column is searched, and at() throws if the pass never wrote it.
  static bool writes_row(const KeptElements& kept, int index) {
    return kept.inner.at("menu0").find("id=\"row" + std::to_string(index) + "\"") != std::string::npos;
  }
};

TEST_F(MenuMarkupTest, ASettingsPageIsWrittenByteForByte) {
  auto change = [](int) {};
  auto accept = [] {};
  MenuState& m = menu_state();
  m.screen = Screen::Options;
  m.row = 1;
  // Neighbouring rows differ by one detail that picks the markup. "On" with switch_look becomes a
  // toggle, while "on" becomes a choice with arrows. "Back" gets the back class, while "back" with
  // the same on_accept is an ordinary opener. A slider of 0 still draws its bar, at 0%. The
  // disabled row loses its arrows even though it has an on_change, and a row with neither value
  // nor action gets no leader.
  m.rows = {
      Row{.label = "Display", .on_accept = accept},
      Row{.label = "Vsync",
          .value = "On",
          .note = "Sync & tear",
          .on_change = change,
          .section = "Picture",
          .switch_look = true},
      Row{.label = "Volume", .value = "0%", .on_change = change, .slider = 0},
      Row{.label = "Fish & <Chips>",
          .value = "a \"b\"",
          .enabled = false,
          .on_change = change,
          .experimental = true},
      Row{.label = "Empty"},
      Row{.label = "Back", .on_accept = accept, .gap_before = true},
      Row{.label = "back", .on_accept = accept},
      Row{.label = "Mode", .value = "on", .on_change = change, .switch_look = true},
      Row{.label = "Right", .value = "x", .value_rml = "<img src=\"p.png\"/>", .column = 1},
  };
  KeptElements kept = render();
  EXPECT_EQ(kept.inner.at("heading"), "Options");
  EXPECT_EQ(
      kept.inner.at("menu0"),
      "<div class=\"row opener\" id=\"row0\"><span class=\"label\">Display</span><span class=\"leader\">"
      "</span><span class=\"value opens\"><span class=\"chev\">\u203A</span></span></div>"
      "<div class=\"section\">Picture</div><div class=\"row selected\" id=\"row1\"><span "
      "class=\"label\">Vsync</span><span class=\"leader\"></span><span class=\"value toggle\"><span "
      "class=\"switch on\"><span class=\"knob\"></span></span></span></div>"
      "<div class=\"row\" id=\"row2\"><span class=\"label\">Volume</span><span class=\"leader\"></span><span "
      "class=\"value level\"><span class=\"chev prev\">\u2039</span><span class=\"slider\"><span "
      "class=\"slider-fill\" style=\"width: 0%;\"></span></span><span class=\"slider-value\">0%</span><span "
      "class=\"chev next\">\u203A</span></span></div>"
      "<div class=\"row disabled tagged\" id=\"row3\"><span class=\"label\">Fish &amp; &lt;Chips&gt;</span>"
      "<span class=\"tag\">(Experimental, expect glitches)</span><span class=\"leader\"></span><span "
      "class=\"value plain\"><span>a \"b\"</span></span></div>"
      "<div class=\"row\" id=\"row4\"><span class=\"label\">Empty</span></div>"
      "<div class=\"gap\"></div><div class=\"row back\" id=\"row5\"><span class=\"label\">Back</span></div>"
      "<div class=\"row opener\" id=\"row6\"><span class=\"label\">back</span><span class=\"leader\"></span>"
      "<span class=\"value opens\"><span class=\"chev\">\u203A</span></span></div>"
      "<div class=\"row\" id=\"row7\"><span class=\"label\">Mode</span><span class=\"leader\"></span><span "
      "class=\"value choice\"><span class=\"chev prev\">\u2039</span><span class=\"pick\">on</span><span "
      "class=\"chev next\">\u203A</span></span></div>");
  // Row ids count through both columns, so the only row here is row8 and not row0. Its value_rml
  // is written unescaped in place of the value "x".
  EXPECT_EQ(
      kept.inner.at("menu1"),
      "<div class=\"row\" id=\"row8\"><span class=\"label\">Right</span><span class=\"leader\"></span><span "
      "class=\"value plain\"><img src=\"p.png\"/></span></div>");
  EXPECT_EQ(kept.inner.at("note"), "Sync &amp; tear");
  EXPECT_EQ(kept.inner.at("hint"), "Up/Down choose &#183; Left/Right change &#183; A select &#183; B back");
  // The sets are compared whole, so an extra class fails as well as a missing one. "spread" comes
  // from the row in column 1.
  EXPECT_EQ(kept.classes, (std::set<std::string>{"spread", "settings"}));
  // The plain look leaves the book to the style sheet.
  EXPECT_TRUE(kept.properties["book"].empty());
}

TEST_F(MenuMarkupTest, EscapingTouchesOnlyTheThreeMarkupCharacters) {
  EXPECT_EQ(html_escape("Fish & <Chips>"), "Fish &amp; &lt;Chips&gt;");
  // An entity in the input is escaped again and would show as literal text. Markup such as the
  // hint's &#183; therefore must not go through this function.
  EXPECT_EQ(html_escape("\"quoted\" 'single' &#183;"), "\"quoted\" 'single' &amp;#183;");
  EXPECT_EQ(html_escape(""), "");
}

TEST_F(MenuMarkupTest, SlotListsShowOnePageOfTenAndBack) {
  MenuState& m = menu_state();
  m.screen = Screen::LoadGame;
  // Gives 26 rows: slots 0 to 24 and Back at index 25. Row 12 lies on page 12 / 10 = 1, which
  // holds rows 10 to 19, and Back is written below whichever page is shown.
  m.rows = numbered(25);
  m.row = 12;
  KeptElements kept = render();
  EXPECT_EQ(m.list_page, 1);
  for (int i = 0; i <= 25; ++i) EXPECT_EQ(writes_row(kept, i), (i >= 10 && i <= 19) || i == 25) << i;
  EXPECT_EQ(kept.inner.at("hint"), "Up/Down choose &#183; LB/RB page &#183; A select &#183; B back");
  // Back selected keeps the page; a page beyond the list is pulled back.
  m.row = 25;
  // The 25 slots fill pages 0 to 2, the last one holding rows 20 to 24, so 7 comes back as 2.
  m.list_page = 7;
  kept = render();
  EXPECT_EQ(m.list_page, 2);
  EXPECT_TRUE(writes_row(kept, 20));
  // One slot is left, and Back moves to index 1. The page is still 2 from the render before, and
  // the next pass has to bring it down to 0.
  m.rows = numbered(1);
  m.row = 1;
  render();
  EXPECT_EQ(m.list_page, 0);
}

TEST_F(MenuMarkupTest, TheListWindowFollowsTheSelectionWithMarkersOrMarks) {
  const std::string more_up = "<div class=\"list-more up\"><img src=\"tome/mark.png\"/></div>";
  const std::string more_down = "<div class=\"list-more down\"><img src=\"tome/mark.png\"/></div>";
  MenuState& m = menu_state();
  m.screen = Screen::Options;
  m.rows = numbered(11);  // 12 rows
  // With 9 lines and row 10 selected, the window's top is 10 - 9 + 1 = 2 and it shows rows 2 to
  // 10. Back, at index 11, is not pinned as on the slot lists; it is simply the row still hidden
  // below, which is why the lower marker appears.
  m.list_lines = 9;
  m.row = 10;
  KeptElements kept = render();
  EXPECT_EQ(m.list_top, 2);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(writes_row(kept, i), i >= 2 && i <= 10) << i;
  // This refers to a string inside the store, so it must not be read once the store is assigned
  // again by the next render.
  const std::string& rows = kept.inner.at("menu0");
  EXPECT_TRUE(rows.starts_with(more_up));
  EXPECT_TRUE(rows.ends_with(more_down));
  // The title look marks the window's end rows instead.
  m.skin = PageSkin::Title;
  // The window has not moved, so the marks land on rows 2 and 10. They sit inside the row's own
  // element, ahead of its label, and take no line of their own.
  kept = render();
  const std::string& marked = kept.inner.at("menu0");
  EXPECT_EQ(marked.find("list-more"), std::string::npos);
  EXPECT_NE(marked.find("id=\"row2\"><img class=\"row-mark\" src=\"../video/mark-up.png\"/>"),
            std::string::npos);
  EXPECT_NE(marked.find("id=\"row10\"><img class=\"row-mark\" src=\"../video/mark-down.png\"/>"),
            std::string::npos);
  // Back at the top: no up marker.
  m.skin = PageSkin::Plain;
  // Row 0 is above the window, so the top moves up to 0 and rows 0 to 8 show. Rows 9 to 11 remain
  // below, which keeps the lower marker.
  m.row = 0;
  kept = render();
  EXPECT_EQ(m.list_top, 0);
  EXPECT_FALSE(kept.inner.at("menu0").starts_with(more_up));
  EXPECT_TRUE(kept.inner.at("menu0").ends_with(more_down));
  // A second column turns the window off.
  m.rows[4].column = 1;
  // With the window on, this selection would hide rows 0 and 1, so finding row 0 shows that all
  // lines are written.
  m.row = 10;
  kept = render();
  EXPECT_TRUE(writes_row(kept, 0));
  EXPECT_EQ(kept.inner.at("menu0").find("list-more"), std::string::npos);
  EXPECT_TRUE(kept.classes.count("spread"));
}

TEST_F(MenuMarkupTest, TitlesFollowThePageState) {
  struct Case {
    void (*set)(MenuState&);
    const char* title;
  };
  // On the Options screen, game_requested alone gives "Settings", and from_title_options on top of
  // it gives "More Options". The character page's player counts from 0, so 1 reads as "Player 2".
  // A problem page without a title of its own has an empty heading.
  const Case cases[] = {
      {[](MenuState& m) { m.screen = Screen::Launcher; }, ""},
      {[](MenuState& m) { m.screen = Screen::Slot, m.slot_number = 42; }, "Slot 42"},
      {[](MenuState& m) { m.screen = Screen::Options, m.game_requested = true; }, "Settings"},
      {[](MenuState& m) { m.screen = Screen::Options, m.game_requested = m.from_title_options = true; },
       "More Options"},
      {[](MenuState& m) { m.screen = Screen::OptionsPage, m.options_subpage = 7; }, "Shadows"},
      {[](MenuState& m) { m.screen = Screen::OptionsPage, m.options_subpage = 12; }, "Game"},
      {[](MenuState& m) { m.screen = Screen::ModsPage, m.mods_subpage = 5; }, "Sanity Effects"},
      {[](MenuState& m) { m.screen = Screen::Characters, m.character_page_player = 1; },
       "Player 2 Character"},
      {[](MenuState& m) { m.screen = Screen::Problem; }, ""},
      {[](MenuState& m) { m.screen = Screen::Problem, m.problem_title = "Not responding"; },
       "Not responding"},
      {[](MenuState& m) { m.screen = Screen::Pick, m.pick_for_load = true; }, "Load Game"},
      {[](MenuState& m) { m.screen = Screen::QuitAsk; }, "Exit the game?"},
  };
  for (const Case& c : cases) {
    // Each case sets only the fields it needs, so a flag left from the case before, such as
    // from_title_options, could change the next title.
    menu_state() = MenuState{};
    c.set(menu_state());
    EXPECT_EQ(screen_title(menu_state()), c.title);
  }
}

TEST_F(MenuMarkupTest, RootClassesNameThePageAndItsLook) {
  struct Case {
    void (*set)(MenuState&);
    std::set<std::string> classes;
  };
  // "overlay" appears for the in-game page, for a slot reached from the states, and for a page
  // whose options return to the game. "title-art" needs the backdrop to be present, and the title
  // look on the roster page gets no "title-list". None of the cases has rows, so "spread" stays
  // out.
  const Case cases[] = {
      {[](MenuState& m) { m.screen = Screen::Launcher; }, {"launcher"}},
      {[](MenuState& m) { m.screen = Screen::InGame; }, {"pause", "overlay"}},
      {[](MenuState& m) { m.screen = Screen::Slot, m.slot_from_states = true; }, {"centered", "overlay"}},
      {[](MenuState& m) { m.screen = Screen::Mapping, m.options_return_page = Screen::InGame; },
       {"dense", "overlay"}},
      {[](MenuState& m) { m.screen = Screen::ModsPage, m.mods_subpage = 3; }, {"cards"}},
      {[](MenuState& m) { m.screen = Screen::Pick; }, {"cards", "pickpage"}},
      {[](MenuState& m) { m.screen = Screen::Graphics, m.skin = PageSkin::Tome; },
       {"settings", "skin-tome", "tome-under"}},
      {[](MenuState& m) {
         m.screen = Screen::Graphics, m.skin = PageSkin::Title, m.title_backdrop_present = true;
       },
       {"settings", "skin-title", "title-art", "title-list"}},
      {[](MenuState& m) { m.screen = Screen::Characters, m.skin = PageSkin::Title; },
       {"roster", "skin-title"}},
  };
  for (const Case& c : cases) {
    menu_state() = MenuState{};
    c.set(menu_state());
    // The cases have no names, so a failure prints the screen's number. Both Graphics cases print
    // the same one.
    EXPECT_EQ(render().classes, c.classes) << static_cast<int>(menu_state().screen);
  }
}

TEST_F(MenuMarkupTest, TheNoteOfTheSelectedRowCarriesTheExperimentalPrefixOverTheGame) {
  MenuState& m = menu_state();
  m.screen = Screen::Graphics;
  m.rows = {Row{.label = "Bloom", .note = "Glow <soft>", .experimental = true}};
  EXPECT_EQ(render().inner.at("note"), "Glow &lt;soft&gt;");
  m.skin = PageSkin::Tome;
  EXPECT_EQ(render().inner.at("note"), "Experimental, expect glitches. Glow &lt;soft&gt;");
  // The index is past the single row, so the pass must check it before reading a row. The note is
  // still written, as empty text, which clears what an earlier row left in the document.
  m.row = 3;  // outside the rows: no note and no selected row
  KeptElements kept = render();
  EXPECT_EQ(kept.inner.at("note"), "");
  EXPECT_EQ(kept.inner.at("menu0").find("selected"), std::string::npos);
}

TEST_F(MenuMarkupTest, CardsAndRosterTilesComeFromTheirPages) {
  // The stubs write short marks in place of real cards and tiles, so the checks below see only the
  // order of the calls and the index each one gets.
  menu_markup_parts_install({
      .card = [](const MenuState&, int32_t index,
                 std::string& out) { out += "[card" + std::to_string(index) + "]"; },
      .roster_tile =
          [](MenuState&, int32_t index, bool& open, std::string& out) {
            // The caller keeps the flag from one tile to the next. The first tile finds it false
            // and opens the grid; without setting it, every tile would write "[roster]" again.
            if (!open) out += "[roster]";
            open = true;
            out += "[tile" + std::to_string(index) + "]";
          },
      .roster_details = [](const MenuState&, std::string& out) { out += "[details]"; },
  });
  MenuState& m = menu_state();
  m.screen = Screen::Characters;
  m.rows = {Row{.label = "a", .tile = true}, Row{.label = "b", .tile = true}, Row{.label = "Back"}};
  std::string rows = render().inner.at("menu0");
  EXPECT_TRUE(rows.starts_with("[roster][tile0][tile1][details]<div class=\"row back\" id=\"row2\">"));
  m.screen = Screen::Pick;
  // The card numbers are 1 and 2, but the stub is handed the row indexes, hence [card0] and
  // [card1]. The dividing middle part is written once, between the two.
  m.rows = {Row{.label = "p1", .card = 1}, Row{.label = "p2", .card = 2}};
  rows = render().inner.at("menu0");
  EXPECT_EQ(
      rows,
      "<div class=\"pcards\">[card0]<div class=\"pcards-mid\"><div class=\"pcards-line\"></div><img "
      "class=\"pcards-mark\" src=\"tome/mark.png\"/><div class=\"pcards-line\"></div></div>[card1]</div>");
  // The installed parts outlive the test and the fixture's TearDown does not reset them, so they
  // are emptied here. A failed EXPECT still reaches this line; an ASSERT added above could return
  // before it.
  menu_markup_parts_install({});
}

}  // namespace
