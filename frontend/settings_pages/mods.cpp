// The rows of the Mods page and its sub-page.
#include "frontend/settings_pages/mods.h"

#include <algorithm>
#include <vector>

#include "frontend/menu/menu_hooks.h"
#include "frontend/resource_dir.h"
#include "frontend/settings.h"
#include "frontend/settings_pages/options.h"
#include "frontend/settings_pages/roster.h"
#include "platform/file_kind.h"

namespace {

// Kept outside `settings`, so the chosen effect and the rule switch last while the process runs
// and are not written to the file.
SanityTesterChoice tester;  // main thread

// Where the page is shown.
bool in_launcher(const MenuState& m) { return !m.in_game; }
// With in_launcher and on_title_page this splits the cases so that exactly one of the three is
// true. `from_title_options` counts only while `in_game` is set.
bool in_a_game(const MenuState& m) { return m.in_game && !m.from_title_options; }
bool on_title_page(const MenuState& m) { return m.in_game && m.from_title_options; }

const char* on_off(bool on) { return on ? "On" : "Off"; }

// The rows stay listed when they cannot be used: they are disabled, and their note gives the
// reason. Choosing an effect and its rules works anywhere, while starting or ending one needs a
// single-player game.
void append_tester_rows(const MenuState& m, std::vector<Row>& rows) {
  const bool playable = in_a_game(m) && !settings.mod_coop;
  // Co-op is tested first, so with co-op on the hint is to choose Solo, even when no game is
  // running.
  const std::string reason = settings.mod_coop
                                 ? "Single player for now: choose Solo from Start Game or Load Game."
                                 : "In a game, from its menu.";
  const int32_t count = menu_sanity_test_count();
  // Skipped for an empty list, because clamp with an upper bound of -1 below its lower bound of 0
  // is undefined.
  if (count > 0) tester.row = std::clamp(tester.row, 0, count - 1);
  Row effect{.label = "Effect",
             .value = count > 0 ? std::to_string(menu_sanity_test_effect_id(tester.row)) + ": " +
                                      menu_sanity_test_effect_name(tester.row)
                                : "",
             .note = count > 0 ? menu_sanity_test_effect_text(tester.row) : "",
             .on_change =
                 [](int d) {
                   // The count is asked for again at the time of the press, and the test for zero
                   // prevents a division by zero. With 10 effects, a step of -1 from row 0 gives
                   // -1, then 9, the last one.
                   const int32_t n = menu_sanity_test_count();
                   if (n > 0) tester.row = ((tester.row + d) % n + n) % n;
                 },
             .section = "V \u00B7 Sanity Effects"};
  rows.push_back(std::move(effect));
  rows.push_back(
      Row{.label = "The game's limits",
          .value = tester.ignore_rules ? "Ignore" : "Keep",
          .note = "Keep: sanity counts as lowest, the game's other rules stay, so a door may not start "
                  "it. Ignore: starts it at any door. It may break: use a save you don't mind losing, "
                  "and don't save after.",
          .on_change = [](int) { tester.ignore_rules = !tester.ignore_rules; },
          .switch_look = true});
  rows.push_back(Row{.label = "Play this effect",
                     .enabled = playable && count > 0,
                     .note = playable
                                 ? "Closes the menu and starts it the game's way: most take you through a "
                                   "nearby door, and a few wait for you (a press of Start, the Tome)."
                                 : reason,
                     .on_accept = [] {
                       // Takes the effect's id, not its position in the list. The callback reads
                       // `tester` when it is pressed, so it uses the latest choice of both effect
                       // and rules.
                       menu_sanity_test_play(menu_sanity_test_effect_id(tester.row), tester.ignore_rules);
                       menu_state().page_done = true;
                     }});
  rows.push_back(Row{.label = "End the effect on now",
                     .enabled = playable && menu_sanity_effect_pending(),
                     .note = "If one is stuck or waiting.",
                     .on_accept = [] {
                       menu_sanity_test_end();
                       menu_state().page_done = true;
                     }});
  const bool doors_on = menu_sanity_door_effects_on();
  rows.push_back(
      Row{.label = "Random effects at doors",
          .value = on_off(doors_on),
          .enabled = playable,
          .note = playable ? "Each door starts one at random, in any room. Your sanity drops below 75%, "
                             "then 50%, then 25% as each level's have played, then starts over. No "
                             "story, Timeline, saving or full-screen effects."
                           : reason,
          .on_change = [](int) { menu_sanity_door_effects_set(!menu_sanity_door_effects_on()); },
          .gap_before = true,
          .switch_look = true});
  static constexpr const char* kLevels[4] = {"Full", "Below 75%", "Below 50%", "Below 25%"};
  // Needs the door effects switched on as well as a playable game. The level is clamped only to
  // index the four names.
  rows.push_back(Row{.label = "Sanity for the doors",
                     .value = kLevels[std::clamp(menu_sanity_door_level(), 0, 3)],
                     .enabled = playable && doors_on,
                     .note = "Press to go to the next level now. It holds there, so turn Full stats off.",
                     .on_accept = menu_sanity_door_next_level});
  // Permanently disabled: the row only displays text.
  rows.push_back(Row{.label = "Last result",
                     .value = menu_sanity_test_last_effect(),
                     .enabled = false,
                     .note = "Every effect is written to logs/sanity-effects.log, the game's own too."});
  // build_mods_page drops this row by its label and adds its own, so the two labels must stay the
  // same.
  rows.push_back(Row{.label = "Back", .on_accept = go_back, .gap_before = true});
}

}  // namespace

SanityTesterChoice& sanity_tester_choice() { return tester; }

bool title_video_exists() {
  return path_is_regular_file((locate_resource_dir() + "/video/title.mpg").c_str());
}

// `page` is the number of the section to show, which build_mods_page compares with section_number:
// "Challenge" passes 2 for the heading marked II. The current row is saved before it is reset to
// 0, otherwise the way back would lose its place.
Row mods_subpage_row(const std::string& label, int32_t page) {
  return Row{.label = label, .on_accept = [page] {
               MenuState& m = menu_state();
               m.mods_subpage = page;
               m.mods_saved_row = m.row;
               m.subpage_return_page = Screen::Mods;
               m.screen = Screen::ModsPage;
               m.row = 0;
             }};
}

Row character_row(int32_t player) {
  const int32_t p = player == 1 ? 1 : 0;
  const int32_t c = settings.character[p];
  // Form 0 is the default form and gets no tag. For another form the tag follows the name after a
  // dot, unless the form has no text or an empty tag.
  const int32_t f = player_character_form(p, c);
  std::string value;
  if (c == CHARACTER_DEFAULT) {
    value = "Default";
  } else if (c == CHARACTER_RANDOM) {
    value = "Random";
  } else {
    value = character_display_name({c, f});
    const CharacterFormText* form = f != 0 ? form_text(c, f) : nullptr;
    if (form != nullptr && *form->tag != '\0') value += std::string(" \u00B7 ") + form->tag;
  }
  if (settings.player_stats[p] == 1) value += " (own stats)";
  return Row{.label = p == 1 ? "Player 2 character" : "Player 1 character",
             .value = value,
             .note = in_a_game(menu_state())
                         ? "A change reloads the game where you stand once the menu closes."
                         : "Also applies to a save state you load: it reloads with them.",
             .on_accept =
                 [p, c, f] {
                   // The row is remembered before it is replaced by the roster position of the
                   // current character and form, so the roster opens on the present choice. `c`
                   // and `f` are the values from when this row was built.
                   MenuState& m = menu_state();
                   m.character_page_player = p;
                   m.character_page_return_row = m.row;
                   m.screen = Screen::Characters;
                   m.row = roster_index_of(c, f);
                 },
             .card = p + 1};
}

// The state belongs to the running game, not to `settings`, so outside a game the row reads "Off"
// and is disabled. The callback asks for the state again when pressed instead of trusting the text
// on display.
Row cheat_row(const std::string& label, const std::string& note, int which) {
  const bool game = in_a_game(menu_state());
  return Row{.label = label,
             .value = on_off(game && menu_coop_cheat_on(which)),
             .enabled = game,
             .note = game ? note : "In a game, from its menu.",
             .on_change = [which](int) { menu_coop_cheat_set(which, menu_coop_cheat_on(which) ? 0 : 1); },
             .switch_look = true};
}

// The rows depend on where the page is opened. Characters needs a running game; Cheats and Sanity
// Effects are left out on the title page; Skip intro is for the launcher only; Title video appears
// in the launcher and on the title page.
void build_mods(MenuState& m) {
  m.rows.push_back(mods_subpage_row("Challenge", 2));
  if (in_a_game(m)) {
    Row characters = mods_subpage_row("Characters", 3);
    characters.experimental = true;
    m.rows.push_back(std::move(characters));
  }
  if (!on_title_page(m)) {
    Row cheats = mods_subpage_row("Cheats", 4);
    cheats.experimental = true;
    m.rows.push_back(std::move(cheats));
    m.rows.push_back(mods_subpage_row("Sanity Effects", 5));
  }
  if (in_launcher(m)) {
    m.rows.push_back(
        Row{.label = "Skip intro",
            .value = on_off(settings.mod_skip_intro != 0),
            .note = "Main menu skips the opening movies.",
            .on_change = [](int) { settings.mod_skip_intro = settings.mod_skip_intro == 0 ? 1 : 0; },
            .gap_before = true,
            .switch_look = true});
  }
  if (in_launcher(m) || on_title_page(m)) {
    const bool video = title_video_exists();
    // Without the video file the row stays visible but disabled, with a note on how to get one. It
    // opens a gap only on the title page, since in the launcher Skip intro just above already
    // does.
    m.rows.push_back(
        Row{.label = "Title video",
            .value = video ? on_off(settings.mod_title_video != 0) : "none",
            .enabled = video,
            .note = video ? "" : "No video yet: tools/title_video makes one.",
            .on_change = [](int) { settings.mod_title_video = settings.mod_title_video == 0 ? 1 : 0; },
            .gap_before = !in_launcher(m),
            .switch_look = true});
  }
  m.rows.push_back(Row{.label = "Back", .on_accept = go_back, .gap_before = true});
}

// Order matters here: only the first row of a section carries the heading, and the rows after it
// belong to that section until the next heading. A row put in another place moves to another
// sub-page.
void build_mods_rows(MenuState& m, std::vector<Row>& rows) {
  rows.push_back(
      Row{.label = "Creatures",
          .value = settings.mod_enemies != 0 ? "Enhanced" : "Vanilla",
          .note = "In development: no effect yet.",
          .on_change = [](int d) { settings.mod_enemies = ((settings.mod_enemies + d) % 2 + 2) % 2; },
          .section = "II \u00B7 Challenge"});
  static constexpr const char* kInsanity[3] = {"Normal", "Enhanced", "Off"};
  static constexpr const char* kInsanityNotes[3] = {
      "As the game has them.",
      "Single player. With sanity at 95% or below, every door can bring an effect, more often as it falls.",
      "The game's random effects stop. What the story calls for stays."};
  // Clamped once for both arrays, so a value out of range shows a valid name with the matching
  // note.
  const int32_t insanity = std::clamp(settings.mod_insanity, 0, 2);
  rows.push_back(
      Row{.label = "Sanity effects",
          .value = kInsanity[insanity],
          .note = kInsanityNotes[insanity],
          .on_change = [](int d) { settings.mod_insanity = ((settings.mod_insanity + d) % 3 + 3) % 3; }});
  Row first = character_row(0);
  first.section = "III \u00B7 Characters";
  rows.push_back(std::move(first));
  rows.push_back(character_row(1));
  Row magick =
      cheat_row("All magick",
                "Every rune, circle of power and spell, and the Tome's magick page. Off puts back what you "
                "had.",
                1);
  magick.section = "IV \u00B7 Cheats";
  rows.push_back(std::move(magick));
  rows.push_back(
      cheat_row("Full stats", "Health, sanity and magick kept at their most, for each player.", 2));
  append_tester_rows(m, rows);
}

// Builds the full list each time and keeps the rows of one section, so every sub-page shares the
// row definitions in build_mods_rows.
void build_mods_page(MenuState& m) {
  std::vector<Row> all;
  build_mods_rows(m, all);
  int32_t current = 0;
  for (Row& row : all) {
    // Rows without a heading inherit the last number seen: "Creatures" sets 2 and "Sanity effects"
    // stays in 2, then "Player 1 character" sets 3. Rows of other sections must pass through here
    // too, since they may carry the next heading.
    if (!row.section.empty()) current = section_number(row.section);
    if (current != m.mods_subpage || row.label == "Back") continue;
    // The sub-page shows a single section, so the heading is dropped once its number has been
    // read. Clearing it earlier would leave `current` at the previous section.
    row.section.clear();
    row.column = 0;
    m.rows.push_back(std::move(row));
  }
  m.rows.push_back(Row{.label = "Back", .on_accept = go_back, .gap_before = true});
}
