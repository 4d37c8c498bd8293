// The roster, the picks of the Characters page, and the card and roster
// markup, over a real settings.ini in the test's folder.
#include "frontend/settings_pages/roster.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "frontend/settings_pages/cards.h"
#include "tests/frontend/menu/menu_fixture.h"

namespace {

using menu_test::MenuTest;

// Checks the character roster, the picks stored in the settings, and the markup written for cards,
// tiles and details. Tests set the character and costume settings and the menu state, call a
// builder or markup function, and compare the text it gives. The markup functions append to the
// caller's string, and the roster tiles and the details share one scroll position in the menu
// state. Together the tiles and the details make one piece of markup, so the tiles have to come
// first.
class RosterTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    // The restart state is shared and outlives a test. The co-op card test leaves it marked as
    // failed, which would otherwise show up in later cards.
    pick_restart() = PickRestart{};
  }
  void TearDown() override { MenuTest::TearDown(); }

  // Gives the markup of one card alone: the page gets a single row holding it, and row 0 is drawn.
  static std::string card_of(int32_t card, bool selected) {
    MenuState& m = menu_state();
    m.screen = Screen::ModsPage;
    m.rows = {Row{.card = card}};
    // Row 1 lies past the only row, so the card at row 0 is drawn as not selected.
    m.row = selected ? 0 : 1;
    std::string out;
    append_card(m, 0, out);
    return out;
  }
};

TEST_F(RosterTest, TheRosterListsEveryChoiceInItsOrder) {
  const std::vector<RosterEntry>& r = roster();
  ASSERT_EQ(r.size(), 36u);
  EXPECT_EQ(r[0], (RosterEntry{0, 0}));
  EXPECT_EQ(r[1], (RosterEntry{13, 0}));
  EXPECT_EQ(r[2], (RosterEntry{1, 0}));
  // The last five entries, index 31 to 35. Further forms come at the end of the roster, after the
  // characters themselves.
  const std::vector<RosterEntry> last(r.begin() + 31, r.end());
  EXPECT_EQ(last, (std::vector<RosterEntry>{{2, 3}, {2, 4}, {7, 5}, {10, 2}, {10, 3}}));
  // These characters have no other forms but still have an entry of their own, so their index must
  // differ from 0.
  for (int32_t c : {6, 9, 11, 12}) {
    EXPECT_EQ(form_count(c), 0) << c;
    EXPECT_NE(roster_index_of(c, 0), 0) << c;
  }
  // The third of the last five entries: 31 + 2 = 33.
  EXPECT_EQ(roster_index_of(7, 5), 33);
  // Index 0 is both the Default entry and the answer for a pair that is not in the roster, so a
  // caller cannot tell the two apart by the index.
  EXPECT_EQ(roster_index_of(6, 1), 0);  // no such entry
}

TEST_F(RosterTest, AStoredFormAboveTheCountIsTheOwnLook) {
  settings.character[0] = 4;
  // The costume value holds four bits for each character, starting at bit 4 * (character - 1),
  // which is bit 12 for character 4. A stored 7 is above the count of four and reads as form 0.
  settings.costume[0] = CostumeMask{7} << 12;  // character 4 has four forms
  EXPECT_EQ(player_character_form(0, 4), 0);
  settings.costume[0] = CostumeMask{3} << 12;
  EXPECT_EQ(player_character_form(0, 4), 3);
  EXPECT_EQ(player_character_form(0, 13), 0);

  // Puts the bad form back to show that the card applies the same rule: it keeps the name and
  // leaves the form line blank.
  settings.costume[0] = CostumeMask{7} << 12;
  const std::string card = card_of(1, false);
  EXPECT_NE(card.find("<div class=\"pcard-name\">Dalia</div><div class=\"pcard-form\">&nbsp;</div>"),
            std::string::npos)
      << card;
}

TEST_F(RosterTest, PicksChangeOnlyTheirCharactersBitsAndWriteTheFile) {
  settings.costume[0] = 0x1234'5678'9ABCll;  // forms of other characters
  settings.player_stats[0] = 0;
  // Only the fourth hex digit from the right belongs to character 4, so 9ABC becomes 2ABC and the
  // other digits stay. The pick also switches the player to the character's own stats and writes
  // the file.
  pick_roster_entry(0, {4, 2});
  EXPECT_EQ(settings.character[0], 4);
  EXPECT_EQ(settings.costume[0], 0x1234'5678'2ABCll);
  EXPECT_EQ(settings.player_stats[0], 1);
  EXPECT_NE(read_text(ini()).find("mod_p1_character = 4"), std::string::npos);

  // The pick above left this at 1. Setting it to 0 first shows that picking Default does not turn
  // it on again.
  settings.player_stats[0] = 0;
  pick_roster_entry(0, {0, 0});  // Default keeps costume and stats
  EXPECT_EQ(settings.character[0], 0);
  EXPECT_EQ(settings.costume[0], 0x1234'5678'2ABCll);
  EXPECT_EQ(settings.player_stats[0], 0);

  // The roll is random, so a single pass could miss a repeated number by luck; many passes make
  // one likely to show.
  for (int i = 0; i < 20; ++i) {
    const int32_t before = settings.random_roll[1];
    pick_roster_entry(1, {13, 0});
    // The setting keeps 13 for Random. The character rolled is stored apart from it, in the range
    // 1 to 12, and must differ from the roll before.
    EXPECT_EQ(settings.character[1], 13);
    EXPECT_GE(settings.random_roll[1], 1);
    EXPECT_LE(settings.random_roll[1], 12);
    EXPECT_NE(settings.random_roll[1], before);
  }
}

TEST_F(RosterTest, TheCharactersPageMarksTheChoiceAndTogglesStats) {
  MenuState& m = menu_state();
  m.screen = Screen::Characters;
  m.character_page_player = 1;
  settings.character[1] = 2;
  // Form 3 of character 2, whose four bits start at bit 4.
  settings.costume[1] = CostumeMask{3} << 4;
  build_characters(m);
  // The 36 roster tiles come first, so a tile's row number is its roster index. Stats and the row
  // that leaves the page follow as 36 and 37.
  ASSERT_EQ(m.rows.size(), 38u);
  // Collects the chosen rows instead of testing one, so a second marked tile would fail the test
  // too.
  std::set<int32_t> chosen;
  for (size_t i = 0; i < m.rows.size(); ++i)
    if (m.rows[i].chosen) chosen.insert(static_cast<int32_t>(i));
  EXPECT_EQ(chosen, (std::set<int32_t>{roster_index_of(2, 3)}));
  EXPECT_TRUE(m.rows[0].tile);
  EXPECT_EQ(m.rows[36].label, "Stats");
  EXPECT_EQ(m.rows[36].value, "Chosen character's");
  m.rows[36].on_change(-1);
  EXPECT_EQ(settings.player_stats[1], 0);
  // Leaving the page restores the row that was selected on the Mods page; the test sets that row
  // by hand because it did not come from there.
  m.character_page_return_row = 4;
  m.rows[37].on_accept();
  EXPECT_EQ(m.screen, Screen::ModsPage);
  EXPECT_EQ(m.row, 4);
}

TEST_F(RosterTest, CharacterFoursCardHasItsMetersByteForByte) {
  settings.character[0] = 4;
  settings.player_stats[0] = 1;
  // The bars are scaled to 150: health of 150 fills the bar, and 100 gives 66.7 percent, cut to
  // 66. The whole string is compared, so a change in spacing or attribute order fails as well.
  EXPECT_EQ(
      card_of(1, true),
      "<div class=\"pcard p1 selected\" id=\"row0\"><div class=\"pcard-head\"><div "
      "class=\"pcard-rule\"></div><div class=\"pcard-who\">Player I</div><div "
      "class=\"pcard-rule\"></div></div><div class=\"pcard-frame\"><div class=\"pcard-portrait\"></div></div>"
      "<div class=\"pcard-name\">Dalia</div><div class=\"pcard-form\">&nbsp;</div><div class=\"meters "
      "pcard-meters\"><div class=\"meter\"><span class=\"meter-name\">Health</span><div "
      "class=\"meter-bar\"><div class=\"meter-fill health\" style=\"width: 100%;\"></div></div><span "
      "class=\"meter-value\">150</span></div><div class=\"meter\"><span class=\"meter-name\">Magick</span>"
      "<div class=\"meter-bar\"><div class=\"meter-fill magick\" style=\"width: 66%;\"></div></div><span "
      "class=\"meter-value\">100</span></div><div class=\"meter\"><span class=\"meter-name\">Sanity</span>"
      "<div class=\"meter-bar\"><div class=\"meter-fill sanity\" style=\"width: 66%;\"></div></div><span "
      "class=\"meter-value\">100</span></div></div><div class=\"pcard-foot\">Their own stats</div><div "
      "class=\"pcard-press\">A &#8212; choose character</div></div>");
}

TEST_F(RosterTest, PlayerTwosCardIsOffOnlyInASoloGame) {
  struct Case {
    bool in_game, from_title;
    const char* head;
    const char* foot;
  };
  // The card is off only when a game is running and the page was not opened from the title screen.
  // The class text is matched up to its closing quote, so a stray "off" would be noticed in the
  // other two cases.
  const Case cases[] = {
      {true, false, "<div class=\"pcard p2 off\" id=\"row0\">", "Solo game: pick Co-op at Start Game"},
      {false, false, "<div class=\"pcard p2\" id=\"row0\">", "For co-op: pick it at Start Game"},
      {true, true, "<div class=\"pcard p2\" id=\"row0\">", "For co-op: pick it at Start Game"},
  };
  for (const Case& c : cases) {
    menu_state().in_game = c.in_game;
    menu_state().from_title_options = c.from_title;
    const std::string card = card_of(2, false);
    EXPECT_TRUE(card.starts_with(c.head)) << card;
    EXPECT_NE(card.find(std::string("<div class=\"pcard-foot\">") + c.foot + "</div>"), std::string::npos)
        << card;
    EXPECT_NE(card.find("<div class=\"pcard-default\">Each chapter"), std::string::npos);
  }
}

TEST_F(RosterTest, TheCoopPickCardShowsBothPlayers) {
  MenuState& m = menu_state();
  m.screen = Screen::Pick;
  // On the pick page the second card stands for co-op and shows both players, player 2 behind
  // player 1. Row 0 is selected, so the card drawn here ends with a blank line where the button
  // hint would be.
  m.rows = {Row{.card = 1}, Row{.card = 2}};
  m.row = 0;
  settings.character[0] = 1;
  settings.character[1] = 13;
  std::string out;
  append_card(m, 1, out);
  EXPECT_NE(out.find("<div class=\"pcard-pair\"><div class=\"pcard-frame behind p2-frame random\">"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("<div class=\"pcard-frame front\">"), std::string::npos);
  EXPECT_NE(out.find("<div class=\"pcard-name\">Aldric and Random</div>"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("<div class=\"pcard-press\">&nbsp;</div></div>"));
  pick_restart().card = 1;
  // The card is appended, so without clearing the string the checks would also search the text of
  // the earlier draw.
  out.clear();
  append_card(m, 1, out);
  EXPECT_NE(out.find("Starting the game again in co-op"), std::string::npos);
  pick_restart().failed = true;
  out.clear();
  append_card(m, 1, out);
  EXPECT_NE(out.find("The game could not start again"), std::string::npos);
}

TEST_F(RosterTest, TheRosterWindowFollowsTheSelection) {
  MenuState& m = menu_state();
  m.screen = Screen::Characters;
  build_characters(m);
  struct Case {
    PageSkin skin;
    int32_t row;
    int32_t top;
    int32_t first, last;  // the tiles written
  };
  const Case cases[] = {
      {PageSkin::Plain, 35, 6, 24, 35},
      {PageSkin::Plain, 0, 0, 0, 11},
      {PageSkin::Tome, 20, 9, 9, 20},
  };
  for (const Case& c : cases) {
    m.skin = c.skin;
    m.row = c.row;
    std::string out;
    // Carried through the calls of one pass, so that the wrapper around the grid is opened once,
    // before the first tile written.
    bool open = false;
    std::set<int32_t> written;
    for (int32_t i = 0; i < 36; ++i) {
      const size_t before = out.size();
      append_roster_tile(m, i, open, out);
      // Growth alone is not enough, since the wrapper adds text too, so the tile's own id is
      // looked for in what this call added. The closing quote keeps row1 from matching row10.
      if (out.size() != before &&
          out.find("id=\"row" + std::to_string(i) + "\"", before) != std::string::npos)
        written.insert(i);
    }
    EXPECT_TRUE(
        out.starts_with("<div class=\"roster-wrap\"><div class=\"roster-scroll\"><div class=\"roster\">"));
    EXPECT_EQ(m.roster_top, c.top);
    EXPECT_EQ(*written.begin(), c.first);
    EXPECT_EQ(*written.rbegin(), c.last);
    // With the first and last tile known, the count proves there is no gap between them: 35 - 24 +
    // 1 = 12.
    EXPECT_EQ(static_cast<int32_t>(written.size()), c.last - c.first + 1);
  }
}

TEST_F(RosterTest, TheDetailsCloseTheGridWithItsScrollBar) {
  MenuState& m = menu_state();
  m.screen = Screen::Characters;
  m.row = 36;  // Stats: the player's own choice
  m.roster_top = 2;
  settings.character[0] = 13;
  const std::string details = roster_details_html(m);
  // Starts by closing the grid that the tiles left open, so this text is only well formed when it
  // follows them.
  EXPECT_TRUE(details.starts_with("</div><div class=\"roster-bar\">"));
  EXPECT_NE(details.find("style=\"top: 22%; height: 33%;\""), std::string::npos) << details;
  EXPECT_NE(details.find("<div class=\"bio-name\">Random</div>"), std::string::npos);
  EXPECT_TRUE(details.ends_with("</div></div>"));

  // With a tile selected, the details follow that tile and not the player's stored character,
  // which is still 13.
  m.row = roster_index_of(2, 3);  // an empty tag, another person, another age
  const std::string form = roster_details_html(m);
  EXPECT_NE(form.find("<div class=\"bio-name\">Stranger 2-3</div><div class=\"bio-body\"><div "
                      "class=\"bio-form\"><div class=\"bio-form-rule\"></div></div><div "
                      "class=\"bio-year\">Another age</div>"),
            std::string::npos)
      << form;
}

// The portraits made from the disc lie in the made folder, named by their
// whole path; a form's picture comes with the program, beside the menus.
TEST_F(RosterTest, PortraitsFallBackToWhatIsThere) {
  const std::filesystem::path ui = dir() / "res" / "ui" / "portraits";
  const std::filesystem::path made = dir() / "cache" / "portraits";
  std::filesystem::create_directories(ui);
  std::filesystem::create_directories(made);
  ::setenv("KV_RES_DIR", (dir() / "res").c_str(), 1);
  ::setenv("VANTOR_CACHE_DIR", (dir() / "cache").c_str(), 1);
  // Default and Random get their fixed picture names even though both folders are still empty. The
  // files are added from here on in rising order of preference.
  EXPECT_EQ(portrait_html({0, 0}), "<img class=\"emblem\" src=\"emblem.png\"/>");
  EXPECT_EQ(portrait_html({13, 0}), "<img src=\"random.png\"/>");
  EXPECT_EQ(portrait_html({2, 1}), "");
  // The content is no real picture; that the file exists is enough. The character's own portrait
  // stands in for form 1 until the form has a picture.
  write_text(made / "Brenna.png", "x");
  EXPECT_EQ(portrait_html({2, 1}),
            "<img src=\"" + (made / "Brenna.png").string() + "\"/>");  // no form picture
  write_text(ui / "Brenna-1.png", "x");
  // The form's picture now wins over the made portrait, and it is named by a path relative to the
  // menus.
  EXPECT_EQ(portrait_html({2, 1}), "<img src=\"portraits/Brenna-1.png\"/>");
  ::unsetenv("VANTOR_CACHE_DIR");
}

TEST_F(RosterTest, TheTomeLookShowsOneColumnAndASmallerPanel) {
  MenuState& m = menu_state();
  m.screen = Screen::Characters;
  m.skin = PageSkin::Tome;
  build_characters(m);
  m.row = roster_index_of(4, 3);
  std::string tile;
  bool open = false;
  // Drawing the tiles also scrolls the shared position to the selected row. The details read that
  // position for the scroll bar, so they must be made afterwards.
  for (int32_t i = 0; i <= m.row; ++i) append_roster_tile(m, i, open, tile);
  EXPECT_NE(
      tile.find("<div class=\"tile selected\" id=\"row" + std::to_string(m.row) +
                "\"><span class=\"name\">Stranger 4-3</span><span class=\"tile-form\">Form 3</span></div>"),
      std::string::npos)
      << tile;
  const std::string look = roster_details_html(m);
  EXPECT_NE(
      look.find("<div class=\"look\"><div class=\"look-portrait\"></div><div class=\"look-name\">Stranger "
                "4-3</div><div class=\"look-line\"><span class=\"strip-form\">Form 3</span><span "
                "class=\"strip-year\">Their own age</span></div><div class=\"look-about\">Someone else "
                "again.</div><div class=\"look-meters\"><div class=\"smeter\"><span "
                "class=\"smeter-name\">Health</span>"),
      std::string::npos)
      << look;
  EXPECT_NE(look.find("style=\"top: 8%; height: 33%;\""), std::string::npos)
      << look;  // 12 of 36 lines from line 3
  m.row = 0;
  EXPECT_NE(roster_details_html(m).find("<div class=\"look\"><div class=\"look-portrait default\">"),
            std::string::npos);
}

TEST_F(RosterTest, ThePickCardsForControlsShowEachPlayer) {
  MenuState& m = menu_state();
  m.screen = Screen::Pick;
  // Turns the second card from the co-op pair into player 2's own card, with that player's
  // character and form.
  m.pick_for_controls = true;
  m.rows = {Row{.card = 1}, Row{.card = 2}};
  m.row = 1;
  settings.character[1] = 2;
  settings.costume[1] = CostumeMask{1} << 4;
  std::string out;
  append_card(m, 1, out);
  EXPECT_TRUE(out.starts_with("<div class=\"pcard pickcard p2 selected\" id=\"row1\">")) << out;
  EXPECT_NE(out.find("<div class=\"pcard-who\">Player II</div>"), std::string::npos);
  EXPECT_NE(out.find("<div class=\"pcard-name\">Brenna</div><div class=\"pcard-form\">Form 1</div><div "
                     "class=\"pcard-press\">A &#8212; their controls</div></div>"),
            std::string::npos)
      << out;
  // Needed because starts_with looks at the beginning of the string, where the other card would
  // still be. This card is not selected, so its hint line is blank.
  out.clear();
  append_card(m, 0, out);
  EXPECT_TRUE(out.starts_with("<div class=\"pcard pickcard p1\" id=\"row0\">")) << out;
  EXPECT_TRUE(out.ends_with("<div class=\"pcard-press\">&nbsp;</div></div>")) << out;
}

}  // namespace
