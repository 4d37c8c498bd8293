// What every menu page shares: the page on view (`Screen`), the rows a
// page's builder appends, the one process-wide page state, the build cycle
// (`build_screen`) and where Back leads (`go_back`). The pages' builders plug
// into the dispatch by `Screen`; a page without one shows no rows.
//
// Main thread: the launcher, the question page and the pages over the game
// (whose frame tick runs on the main thread) use it one at a time, with the
// document's listeners on the same thread. Row actions run there too.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Rml {
class ElementDocument;
}

enum class Screen : int32_t {
  Launcher = 0,
  LoadGame = 1,
  SaveStates = 2,
  Slot = 3,
  SlotDelete = 4,
  SlotOverwrite = 5,
  Options = 6,
  OptionsPage = 7,
  Graphics = 8,
  Controls = 9,
  Mapping = 10,
  InGame = 11,
  Problem = 12,
  Mods = 13,
  ModsPage = 14,
  Characters = 15,
  QuitAsk = 16,
  Pick = 17,
};
inline constexpr int32_t kScreenCount = 18;

// 0 plain (the launcher and the ordinary in-game menu), 1 the title screen's
// look over the running title, 2 the Tome's book (one column, and inside one
// player's half of the split screen when a half is given).
enum class PageSkin : int32_t { Plain = 0, Title = 1, Tome = 2 };

// The roster of the Characters page: its first rows are this many tiles.
inline constexpr int32_t kRosterLength = 36;

struct Row {
  std::string label{};
  std::string value{};      // "On" / "Off" decide a switch's state
  std::string value_rml{};  // markup put in place of the value, not escaped
  bool enabled = true;
  bool changeable_when_disabled = false;
  std::string note{};
  std::function<void(int)> on_change{};  // -1 left, +1 right
  std::function<void()> on_accept{};
  std::string section{};
  bool gap_before = false;
  bool tile = false;  // a tile of the Characters page's roster grid
  int32_t card = 0;   // 1 player 1's card, 2 player 2's
  bool big = false;
  bool chosen = false;
  int32_t column = 0;
  bool switch_look = false;
  int32_t slider = -1;  // 0..100 a bar, -1 none
  bool experimental = false;

  // Accept works only on an enabled row; left and right also on a row with
  // an on_change.
  bool selectable() const { return enabled || static_cast<bool>(on_change); }
};

struct MenuState {
  Screen screen = Screen::Launcher;
  int32_t row = 0;
  std::vector<Row> rows;
  bool page_done = false;
  Rml::ElementDocument* document = nullptr;
  Screen built_screen = Screen::Launcher;
  int32_t launcher_row = -1;
  int32_t list_lines = 0;  // 0: every row shows
  int32_t list_top = 0;
  int32_t list_page = 0;
  int32_t roster_top = 0;
  Screen options_return_page = Screen::Launcher;
  Screen mods_return_page = Screen::Launcher;
  Screen subpage_return_page = Screen::Mods;
  Screen pick_return_page = Screen::Options;
  int32_t options_saved_row = 0;
  int32_t graphics_saved_row = 0;
  int32_t mods_saved_row = 0;
  int32_t subpage_return_row = 0;
  int32_t character_page_return_row = 0;
  int32_t character_page_player = 0;
  bool controls_from_pick = false;
  int32_t controls_return_row = 0;
  int32_t pick_return_row = 0;
  int32_t options_subpage = 1;  // 1 Display .. 9 Effects
  int32_t mods_subpage = 2;     // 2 Challenge, 3 Characters, 4 Cheats, else Sanity Effects
  bool slot_from_states = false;
  int32_t slot_number = 0;
  bool in_game = false;  // never cleared
  bool game_requested = false;
  bool from_title_options = false;
  Screen root_screen = Screen::InGame;
  int32_t page_player = 0;
  PageSkin skin = PageSkin::Plain;
  int32_t half = -1;
  int32_t split_at_open = 0;  // 1 halves above and below, else side by side
  // Written by the question page and the pick page, read by the markup.
  std::string problem_title;
  bool pick_for_controls = false;
  bool pick_for_load = false;
  // The title look: its backdrop picture prepared, and whether the last
  // markup pass used the HD one.
  bool title_backdrop_present = false;
  bool hd_backdrop = false;
};

// The one page state of the process.
MenuState& menu_state();

// A page's builder appends its rows to menu_state().rows.
using PageBuilder = void (*)(MenuState& menu);
void set_page_builder(Screen screen, PageBuilder builder);

// Empties the rows, lets the page's builder append them, fixes up the
// selection and renders the page; a page the game asked for closes here when
// Back led to its root.
void build_screen();
// The back action of the page on view.
void go_back();
// Back from an option sub-page: settings saved, then Graphics or Options.
void leave_option_page();
// How many of slots 1..n-1 have a file: slot n's row on Load Game.
int32_t existing_slots_below(int32_t slot);
// Turns a list of pages of ten rows (and a last Back row) by one page.
void page_list_by_ten(int delta);
// The selected row accepted: its on_accept, else its on_change with +1.
void activate_selected_row();
