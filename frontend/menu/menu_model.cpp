// The page state, the build cycle and back navigation.
#include "frontend/menu/menu_model.h"

#include <algorithm>
#include <array>

#include "frontend/menu/menu_markup.h"
#include "frontend/settings.h"
#include "machine/state/quick_state.h"
#include "platform/files.h"
#include "sdk/pad/controls/controls.h"

namespace {

// Keeps the one menu state and moves it between pages. Navigation functions only change the state;
// build_screen then refills the rows through the page's registered builder, corrects the selection
// and draws. Input code therefore has to call build_screen after go_back for the new page to
// appear. The difference between screen and built_screen tells a newly entered page from a rebuild
// of the same one.
MenuState the_menu;                                   // main thread
std::array<PageBuilder, kScreenCount> builders_by{};  // filled at start-up

// Guards the indexing of builders_by, so a screen value out of range is ignored instead of
// reaching past the array.
bool valid_screen(Screen screen) {
  const int32_t value = static_cast<int32_t>(screen);
  return value >= 0 && value < kScreenCount;
}

// The pages that a page the game asked for may lead back to and still count
// as left: Back from the page it opened on reaches one of these (or the
// launcher or the in-game page), and the game's page then ends.
bool above_root(Screen root, Screen screen) {
  using enum Screen;
  auto any = [screen](std::initializer_list<Screen> pages) {
    return std::find(pages.begin(), pages.end(), screen) != pages.end();
  };
  switch (root) {
    case OptionsPage:
      return any({Options, Graphics});
    case Graphics:
      return any({Options});
    case Controls:
      return any({Options, Mods, ModsPage});
    case Mapping:
      return any({Options, Controls, ModsPage});
    case Mods:
      return any({Options});
    case ModsPage:
      return any({Options, Mods});
    case Characters:
      return any({Options, Mods, ModsPage});
    case Pick:
      return any({Options});
    default:
      return false;
  }
}

void show(Screen screen, int32_t row) {
  the_menu.screen = screen;
  the_menu.row = row;
}

}  // namespace

MenuState& menu_state() { return the_menu; }

void set_page_builder(Screen screen, PageBuilder builder) {
  if (valid_screen(screen)) builders_by[static_cast<size_t>(screen)] = builder;
}

void build_screen() {
  MenuState& m = the_menu;
  // A page the game asked for ends when Back leads above it. With Controls as the root, arriving
  // at Options saves the settings, sets page_done and returns to Controls, so the rows built below
  // are still those of the requested page.
  if (m.game_requested &&
      (m.screen == Screen::Launcher || m.screen == Screen::InGame || above_root(m.root_screen, m.screen))) {
    save_settings();
    m.screen = m.root_screen;
    m.page_done = true;
  }
  // Destroys the old rows together with their callbacks; references to a row do not survive this
  // call.
  m.rows.clear();
  if (valid_screen(m.screen)) {
    if (PageBuilder builder = builders_by[static_cast<size_t>(m.screen)]) builder(m);
  }
  if (m.skin == PageSkin::Tome) {
    // The tome look has a single column. Doing this before drawing also lets list_window scroll
    // such a page, as it refuses lists with a second column.
    for (Row& row : m.rows) row.column = 0;
  }
  const auto count = static_cast<int32_t>(m.rows.size());
  // Restores the remembered launcher row on arrival only; a rebuild while on the launcher keeps
  // the current selection. This and the list_top reset must run before built_screen is updated.
  if (m.screen == Screen::Launcher && m.built_screen != Screen::Launcher && m.launcher_row >= 0 &&
      m.launcher_row < count)
    m.row = m.launcher_row;
  if (m.screen != m.built_screen) m.list_top = 0;
  m.built_screen = m.screen;
  // With no rows this leaves 0, which is still out of range, so users of row check it against the
  // list.
  if (m.row < 0 || m.row >= count) m.row = 0;
  render_screen();
}

void leave_option_page() {
  MenuState& m = the_menu;
  save_settings();
  // These subpages are left towards Graphics, the others towards Options, each with its own
  // remembered row.
  if (m.options_subpage == 3 || m.options_subpage >= 7) {
    show(Screen::Graphics, m.graphics_saved_row);
  } else {
    show(Screen::Options, m.options_saved_row);
  }
}

void go_back() {
  MenuState& m = the_menu;
  using enum Screen;
  switch (m.screen) {
    case Launcher:
    case Problem:
      return;
    case LoadGame:
      return show(Launcher, 0);
    case SaveStates:
      return show(InGame, 1);
    case Slot:
      if (m.slot_from_states) return show(SaveStates, m.slot_number - 1);
      // Slot 5 with slots 1, 3 and 4 on disk gives row 3, whereas the save states page above takes
      // the slot number directly.
      return show(LoadGame, existing_slots_below(m.slot_number));
    case SlotDelete:
      return show(Slot, m.slot_from_states ? 3 : 2);
    case SlotOverwrite:
      return show(Slot, 0);
    case Options:
      save_settings();
      return show(m.options_return_page, 0);
    case OptionsPage:
      return leave_option_page();
    case Graphics:
      save_settings();
      return show(Options, m.options_saved_row);
    case Controls:
      controls_set_edited_player(0);
      return show(m.controls_from_pick ? Pick : Options, m.controls_return_row);
    case Mapping:
      return show(Controls, 0);
    case InGame:
      // There is no page behind this one, so Back finishes the menu page and leaves the screen
      // unchanged.
      m.page_done = true;
      return;
    case Mods:
      save_settings();
      return show(m.mods_return_page, m.mods_return_page == Options ? m.options_saved_row : 0);
    case ModsPage:
      save_settings();
      return show(m.subpage_return_page,
                  m.subpage_return_page == Mods ? m.mods_saved_row : m.subpage_return_row);
    case Characters:
      save_settings();
      return show(ModsPage, m.character_page_return_row);
    case QuitAsk:
      return show(InGame, 0);
    case Pick:
      controls_set_edited_player(0);
      return show(m.pick_return_page, m.pick_return_row);
  }
}

int32_t existing_slots_below(int32_t slot) {
  int32_t count = 0;
  for (int32_t n = 1; n < slot; ++n) count += file_stat(slot_path(n).c_str()).exists ? 1 : 0;
  return count;
}

void page_list_by_ten(int delta) {
  MenuState& m = the_menu;
  const auto n = static_cast<int32_t>(m.rows.size());
  if (n < 2) return;
  // With 23 rows there are 3 pages. From row 14, one step forward keeps place 4 on page 2, and row
  // 24 is cut to 21, the last row before the closing one.
  const int32_t pages = (n - 2) / 10 + 1;
  int32_t place = 0;
  int32_t page = m.list_page;
  if (m.row < n - 1) {
    place = m.row % 10;
    page = m.row / 10;
  }
  // Adding pages after the first remainder makes a step back from page 0 land on the last page,
  // since the remainder of a negative number is negative.
  page = ((page + delta) % pages + pages) % pages;
  m.row = std::min(place + 10 * page, n - 2);
}

void activate_selected_row() {
  MenuState& m = the_menu;
  if (m.row < 0 || m.row >= static_cast<int32_t>(m.rows.size())) return;
  // A copy: the action may rebuild the rows it came from.
  Row row = m.rows[static_cast<size_t>(m.row)];
  if (!row.enabled) return;
  // Stored before the action runs, because the action may already change the page and the row.
  if (m.screen == Screen::Launcher) m.launcher_row = m.row;
  // Accepting takes precedence; a row that can only be changed steps forward by one instead.
  if (row.on_accept) {
    row.on_accept();
  } else if (row.on_change) {
    row.on_change(+1);
  }
}
