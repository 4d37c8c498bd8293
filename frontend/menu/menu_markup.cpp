// The markup pass of a page (render_screen) and the element store over the
// menu document.
#include "frontend/menu/menu_markup.h"

#include <algorithm>
#include <string_view>

#include "frontend/document/rml.h"
#include "frontend/menu/menu_hooks.h"
#include "frontend/menu/menu_layout.h"
#include "frontend/settings.h"
#include "platform/log_line.h"
#include "sdk/pad/controls/controls.h"

namespace {

// Turns the menu state into markup strings and writes them through MenuElements, so the same pass
// serves a real document or another store. render_screen_into settles the list page and scroll
// position first, then walks the rows once: cards and tiles go to the installed callbacks, the
// remaining rows to write_ordinary_row. Note, hint and root classes follow, and layout_page comes
// last because it needs the title list decision made here. The pass also writes to the state it
// draws: list_page, list_top and hd_backdrop are updated on the way, and later input handling
// reads list_page back.
MenuMarkupParts markup_parts{};  // main thread, filled at start-up
int last_backdrop_state = -1;    // the title look's backdrop last logged

constexpr std::string_view kSectionStart = "<div class=\"section\">";
constexpr std::string_view kGap = "<div class=\"gap\"></div>";
// Ends inside an open class attribute, so further class names can be appended, each with a leading
// space. kIdStart closes that attribute; kValueStart and kSwitchStart work in the same way.
constexpr std::string_view kRowStart = "<div class=\"row";
constexpr std::string_view kIdStart = "\" id=\"row";
constexpr std::string_view kTagEnd = "\">";
constexpr std::string_view kLabelStart = "<span class=\"label\">";
constexpr std::string_view kSpanEnd = "</span>";
constexpr std::string_view kDivEnd = "</div>";
constexpr std::string_view kExperimentalTag = "<span class=\"tag\">(Experimental, expect glitches)</span>";
constexpr std::string_view kValueStart = "<span class=\"leader\"></span><span class=\"value";
constexpr std::string_view kSwitchStart = "<span class=\"switch";
constexpr std::string_view kSwitchEnd = "\"><span class=\"knob\"></span></span>";
constexpr std::string_view kArrowBack = "<span class=\"chev prev\">\u2039</span>";
constexpr std::string_view kArrowOn = "<span class=\"chev next\">\u203A</span>";
constexpr std::string_view kOpenerArrow = "<span class=\"chev\">\u203A</span>";
constexpr std::string_view kPickStart = "<span class=\"pick\">";
constexpr std::string_view kPlainStart = "<span>";
constexpr std::string_view kSliderStart =
    "<span class=\"slider\"><span class=\"slider-fill\" style=\"width: ";
constexpr std::string_view kSliderMiddle = "%;\"></span></span><span class=\"slider-value\">";
constexpr std::string_view kMarkUp = "<img class=\"row-mark\" src=\"../video/mark-up.png\"/>";
constexpr std::string_view kMarkDown = "<img class=\"row-mark\" src=\"../video/mark-down.png\"/>";
constexpr std::string_view kMoreUp = "<div class=\"list-more up\"><img src=\"tome/mark.png\"/></div>";
constexpr std::string_view kMoreDown = "<div class=\"list-more down\"><img src=\"tome/mark.png\"/></div>";
constexpr std::string_view kCardsStart = "<div class=\"pcards\">";
constexpr std::string_view kCardsMiddle =
    "<div class=\"pcards-mid\"><div class=\"pcards-line\"></div><img class=\"pcards-mark\" "
    "src=\"tome/mark.png\"/><div class=\"pcards-line\"></div></div>";

// The numbers are the enum values of Screen. Renumbering that enum changes the meaning of the
// lists in this file without a compile error.
bool screen_in(Screen screen, std::initializer_list<int> values) {
  return std::find(values.begin(), values.end(), static_cast<int>(screen)) != values.end();
}

bool characters_sub_page(const MenuState& m) { return m.screen == Screen::ModsPage && m.mods_subpage == 3; }

bool any_second_column(const MenuState& m) {
  return std::any_of(m.rows.begin(), m.rows.end(), [](const Row& row) { return row.column == 1; });
}

// The texts already contain entities and go into the document as they are; passing them through
// html_escape would show the entity codes to the player.
std::string hint_text(const MenuState& m) {
  switch (m.screen) {
    case Screen::InGame:
      return "Up/Down choose &#183; Left/Right change &#183; A select &#183; B resume";
    case Screen::Problem:
      return "Up/Down choose &#183; A select";
    case Screen::Characters:
      return "Arrows choose &#183; Right stick scrolls &#183; A select &#183; B back";
    case Screen::QuitAsk:
      return "Up/Down choose &#183; A select &#183; B back";
    default:
      break;
  }
  if (characters_sub_page(m))
    return "Left/Right choose the player &#183; A choose their character &#183; B back";
  if (m.screen == Screen::Pick) {
    return m.pick_for_controls ? "Left/Right choose the player &#183; A their controls &#183; B back"
                               : "Left/Right choose &#183; A start &#183; B back";
  }
  if (m.screen == Screen::LoadGame || m.screen == Screen::SaveStates)
    return "Up/Down choose &#183; LB/RB page &#183; A select &#183; B back";
  return "Up/Down choose &#183; Left/Right change &#183; A select &#183; B back";
}

// The scroll window of a list page: which rows show and how the page says
// that more lie above or below.
struct ListWindow {
  bool on = false;
  int32_t top = 0;
  int32_t lines = 0;
  // True puts the scroll marks inside the first and last visible rows; false puts separate mark
  // blocks above and below the list.
  bool inline_marks = false;
};

// Moves the window just far enough to keep the selected row visible, and stores the result in
// list_top so that the next pass scrolls from there. When windowing is off, list_top is left as it
// was and the window's defaults apply.
ListWindow list_window(MenuState& m) {
  ListWindow window;
  const auto n = static_cast<int32_t>(m.rows.size());
  const int32_t lines = m.list_lines;
  window.on =
      lines >= 1 && !screen_in(m.screen, {1, 2, 15, 17}) && !characters_sub_page(m) && !any_second_column(m);
  if (!window.on) return window;
  int32_t top = m.list_top;
  if (m.row < top) top = m.row;
  // With 8 lines, top 0 and row 10 selected, top becomes 3 and rows 3 to 10 show.
  if (m.row >= top + lines) top = m.row + 1 - lines;
  // Pulls the window back when the list has become shorter: 20 rows and 8 lines allow a top of at
  // most 12. The inner maximum keeps the upper bound from falling below 0 for lists shorter than
  // the window, which std::clamp does not permit.
  top = std::clamp(top, 0, std::max(n - lines, 0));
  m.list_top = top;
  window.top = top;
  window.lines = lines;
  window.inline_marks = m.skin == PageSkin::Title && m.screen != Screen::Mapping;
  return window;
}

// Index must be a valid row. The heading or gap is written here together with its row, so a row
// that is skipped by paging or scrolling takes its heading with it.
void write_ordinary_row(const MenuState& m, int32_t index, const ListWindow& window, std::string& out) {
  const Row& row = m.rows[static_cast<size_t>(index)];
  if (!row.section.empty()) {
    out += kSectionStart;
    out += html_escape(row.section);
    out += kDivEnd;
  } else if (row.gap_before) {
    out += kGap;
  }
  // The Back row is recognised by its label alone, so changing that text also changes its class
  // and gives it a chance at the opener arrow.
  const bool is_back = row.label == "Back";
  const bool may_open = screen_in(m.screen, {6, 7, 8, 9, 10, 13, 14, 17}) && !is_back && row.enabled &&
                        row.on_accept && !row.on_change;
  // A switch needs the exact text On or Off. With another value the row falls through to the
  // slider, choice or plain form.
  const bool is_switch = row.switch_look && (row.value == "On" || row.value == "Off");
  const bool choice =
      !screen_in(m.screen, {1, 2}) && row.on_change && (row.enabled || row.changeable_when_disabled);

  std::string cell;
  // The first matching form wins. value_rml is inserted without escaping, so whoever fills it must
  // supply well-formed markup; value is escaped in the forms that print it.
  if (!row.value_rml.empty()) {
    cell = row.value_rml;
  } else if (is_switch) {
    cell.append(kSwitchStart).append(row.value == "On" ? " on" : "").append(kSwitchEnd);
  } else if (row.slider >= 0) {
    // The slider number goes straight into the fill's width as a percentage, so 40 fills two
    // fifths of the bar. A negative number means the row has no slider.
    cell.append(kArrowBack).append(kSliderStart).append(std::to_string(row.slider)).append(kSliderMiddle);
    cell.append(html_escape(row.value)).append(kSpanEnd).append(kArrowOn);
  } else if (choice) {
    cell.append(kArrowBack)
        .append(kPickStart)
        .append(html_escape(row.value))
        .append(kSpanEnd)
        .append(kArrowOn);
  } else {
    if (!row.value.empty()) cell.append(kPlainStart).append(html_escape(row.value)).append(kSpanEnd);
    if (may_open) cell.append(kOpenerArrow);
  }
  // The class is chosen apart from the cell. A row with value_rml can still be styled as a toggle,
  // level or choice, but it never counts as an opener.
  std::string_view kind = " plain";
  if (is_switch) {
    kind = " toggle";
  } else if (row.slider >= 0) {
    kind = " level";
  } else if (choice) {
    kind = " choice";
  } else if (may_open && row.value.empty() && row.value_rml.empty()) {
    kind = " opens";
  }

  out += kRowStart;
  if (index == m.row) out += " selected";
  if (!row.enabled) out += " disabled";
  if (row.chosen) out += " chosen";
  if (row.big) out += " big";
  if (is_back) out += " back";
  if (row.experimental) out += " tagged";
  if (kind == " opens") out += " opener";
  // A selected opener at index 2 ends up with the classes "row selected opener" and the id "row2".
  // The index is the position in the full list, not among the visible rows, so it stays right
  // while the list is scrolled.
  out.append(kIdStart).append(std::to_string(index)).append(kTagEnd);
  if (window.on && window.inline_marks) {
    const auto n = static_cast<int32_t>(m.rows.size());
    // With top 3, 8 lines and 20 rows, row 3 carries the upper mark and row 10 the lower one, as
    // 11 is less than 20.
    if (index == window.top && window.top > 0) out += kMarkUp;
    if (index == std::min(window.top + window.lines, n) - 1 && window.top + window.lines < n)
      out += kMarkDown;
  }
  out.append(kLabelStart).append(html_escape(row.label)).append(kSpanEnd);
  if (row.experimental) out += kExperimentalTag;
  // A row without a cell gets no value part at all, so the leader is left out too.
  if (!cell.empty()) out.append(kValueStart).append(kind).append(kTagEnd).append(cell).append(kSpanEnd);
  out += kDivEnd;
}

}  // namespace

void menu_markup_parts_install(const MenuMarkupParts& parts) { markup_parts = parts; }

// Works in one pass over the original text, so the ampersands it adds are not escaped again. Text
// that is already escaped must not be passed in. As quotes stay unchanged, the result fits element
// content, not attribute values.
std::string html_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '>':
        out += "&gt;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '&':
        out += "&amp;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string screen_title(const MenuState& m) {
  static constexpr const char* kOptionPages[] = {"Display", "Sound",   "Image",    "Game",   "Game",
                                                 "Game",    "Shadows", "Lighting", "Effects"};
  // The edited player counts from 0, so 1 is player 2. go_back sets it to 0 again on leaving the
  // controls pages.
  const bool player_2_controls = controls_edited_player() == 1;
  switch (m.screen) {
    case Screen::Launcher:
      return "";
    case Screen::LoadGame:
      return "Load Game";
    case Screen::SaveStates:
      return "Save States";
    case Screen::Slot:
      return "Slot " + std::to_string(m.slot_number);
    case Screen::SlotDelete:
      return "Delete Save?";
    case Screen::SlotOverwrite:
      return "Do you want to overwrite this save?";
    case Screen::Options:
      if (m.game_requested) return m.from_title_options ? "More Options" : "Settings";
      return "Options";
    case Screen::OptionsPage:
      // Subpages count from 1 and the table from 0: subpage 7 reads entry 6, "Shadows". Numbers
      // outside 1 to 9 are titled "Game" and never reach the table.
      return m.options_subpage >= 1 && m.options_subpage <= 9 ? kOptionPages[m.options_subpage - 1] : "Game";
    case Screen::Graphics:
      return "Graphics";
    case Screen::Controls:
      return player_2_controls ? "Player 2 Controls" : "Controls";
    case Screen::Mapping:
      return player_2_controls ? "Player 2 Mapping" : "Button Mapping";
    case Screen::InGame:
      return "Paused";
    case Screen::Problem:
      return m.problem_title;
    case Screen::Mods:
      return "Mods";
    case Screen::ModsPage:
      switch (m.mods_subpage) {
        case 2:
          return "Challenge";
        case 3:
          return "Choose Character";
        case 4:
          return "Cheats";
        default:
          return "Sanity Effects";
      }
    case Screen::Characters:
      return m.character_page_player == 1 ? "Player 2 Character" : "Player 1 Character";
    case Screen::QuitAsk:
      return m.from_title_options ? "Quit the game?" : "Exit the game?";
    case Screen::Pick:
      if (m.pick_for_controls) return "Controls";
      return m.pick_for_load ? "Load Game" : "Start Game";
  }
  // Reached only by a screen value that has no case above; the heading is then empty.
  return "";
}

void render_screen_into(MenuState& m, MenuElements& elements) {
  elements.set_inner_rml("heading", screen_title(m));
  const auto n = static_cast<int32_t>(m.rows.size());

  const bool paged = m.screen == Screen::LoadGame || m.screen == Screen::SaveStates;
  if (paged) {
    // The last row belongs to no page. While it is selected the page stays where it was, so moving
    // down to it does not turn the page.
    if (m.row < n - 1) m.list_page = m.row / 10;
    // With 23 rows, rows 0 to 21 fill pages 0 to 2 and row 22 stands apart. Raising n to at least
    // 2 gives page 0 for an empty list or a single row.
    m.list_page = std::clamp(m.list_page, 0, (std::max(n, 2) - 2) / 10);
  }
  const ListWindow window = list_window(m);

  std::string column[2];
  bool spread = false;
  bool roster_open = false;
  if (window.on && !window.inline_marks && window.top >= 1) column[0] += kMoreUp;
  for (int32_t index = 0; index < n; ++index) {
    const Row& row = m.rows[static_cast<size_t>(index)];
    // The last row is exempt, so it shows under every page.
    if (paged && index < n - 1 && index / 10 != m.list_page) continue;
    // Cards and tiles are not cut by the scroll window; their rows always reach the branches
    // below.
    if (window.on && row.card == 0 && !row.tile && (index < window.top || index >= window.top + window.lines))
      continue;
    // Card 1 opens the block and card 2 closes it, so a page must supply both, in that order, for
    // the markup to balance. The surrounding block is written even when no card callback is
    // installed.
    if (row.card == 1 || row.card == 2) {
      if (row.card == 1) column[0] += kCardsStart;
      if (markup_parts.card != nullptr) markup_parts.card(m, index, column[0]);
      column[0] += row.card == 1 ? kCardsMiddle : kDivEnd;
    } else if (row.tile) {
      // The callback raises roster_open itself. The flag then tells this loop that the closing
      // details are still owed.
      if (markup_parts.roster_tile != nullptr) markup_parts.roster_tile(m, index, roster_open, column[0]);
    } else {
      // The first ordinary row after the tiles ends the roster, so the details must be written
      // before that row. The check after the loop covers a list that ends in tiles.
      if (roster_open) {
        if (markup_parts.roster_details != nullptr) markup_parts.roster_details(m, column[0]);
        roster_open = false;
      }
      const int side = row.column == 1 ? 1 : 0;
      spread = spread || side == 1;
      write_ordinary_row(m, index, window, column[side]);
    }
  }
  if (roster_open && markup_parts.roster_details != nullptr) markup_parts.roster_details(m, column[0]);
  if (window.on && !window.inline_marks && window.top + window.lines < n) column[0] += kMoreDown;
  elements.set_inner_rml("menu0", column[0]);
  // Written even when empty, which removes the second column of the page shown before.
  elements.set_inner_rml("menu1", column[1]);

  std::string note;
  // An empty list has no selected row, and the note is then cleared.
  if (m.row >= 0 && m.row < n) {
    const Row& selected = m.rows[static_cast<size_t>(m.row)];
    note = selected.note;
    if (m.skin != PageSkin::Plain && selected.experimental) note = "Experimental, expect glitches. " + note;
  }
  elements.set_inner_rml("note", html_escape(note));
  elements.set_inner_rml("hint", hint_text(m));

  const bool title = m.skin == PageSkin::Title;
  // The HD picture counts only when it is both switched on and ready; until then the pass reports
  // the ordinary picture, if there is one.
  const bool title_hd = title && settings.hd_textures && menu_title_look_picture_ready();
  const bool tome = m.skin == PageSkin::Tome;
  const bool from_pause = m.options_return_page == Screen::InGame;
  // Ordinary rows in a second column rule out the list on the title's picture. Cards and tiles are
  // ignored, as their column is not used for placing them.
  const bool title_list = title && !screen_in(m.screen, {10, 15, 17}) && !characters_sub_page(m) &&
                          std::none_of(m.rows.begin(), m.rows.end(),
                                       [](const Row& r) { return r.card == 0 && !r.tile && r.column == 1; });
  // Each class is set on or off on every pass, so none is carried over from the previous page. A
  // new class needs the same treatment, not just a call that turns it on.
  elements.set_root_class("spread", spread);
  elements.set_root_class("launcher", m.screen == Screen::Launcher);
  elements.set_root_class("pause", m.screen == Screen::InGame);
  elements.set_root_class("centered", screen_in(m.screen, {3, 4, 5, 12, 16}));
  elements.set_root_class("slots", paged);
  elements.set_root_class("dense", screen_in(m.screen, {9, 10}));
  elements.set_root_class("settings", screen_in(m.screen, {6, 7, 8, 9, 13}) ||
                                          (m.screen == Screen::ModsPage && !characters_sub_page(m)));
  elements.set_root_class("roster", m.screen == Screen::Characters);
  elements.set_root_class("cards", m.screen == Screen::Pick || characters_sub_page(m));
  elements.set_root_class("pickpage", m.screen == Screen::Pick);
  // Some pages are always an overlay. The slot pages are one only when reached from the save
  // states, and the option pages only when the options lead back to the in-game page.
  elements.set_root_class("overlay",
                          screen_in(m.screen, {2, 11, 12, 16}) ||
                              (screen_in(m.screen, {3, 4, 5}) && m.slot_from_states) ||
                              (screen_in(m.screen, {6, 7, 8, 9, 10, 13, 14, 15, 17}) && from_pause));
  elements.set_root_class("skin-title", title);
  elements.set_root_class("skin-tome", tome);
  elements.set_root_class("tome-under", tome);
  elements.set_root_class("title-art", title && m.title_backdrop_present);
  elements.set_root_class("title-art-hd", title_hd);
  elements.set_root_class("title-list", title_list);

  m.hd_backdrop = title_hd;
  if (title) {
    const int state = title_hd ? 2 : m.title_backdrop_present ? 1 : 0;
    // Logs changes only, since a pass runs at each menu change. The starting value of -1 matches
    // no state, so the first title page is always logged.
    if (state != last_backdrop_state) {
      static constexpr const char* kStates[] = {"none yet (black)",
                                                "the disc's (res/video/options-clean.png)",
                                                "HD (res/video/options-clean-hd.png)"};
      log_topic("frontend", "the title look's backdrop: %s", kStates[state]);
      last_backdrop_state = state;
    }
  }
  layout_page(m, elements, title_list);
}

void render_screen() {
  MenuState& m = menu_state();
  if (m.document == nullptr) return;
  // Holds just the document pointer and owns nothing, so it is made anew for each pass and cannot
  // outlive a reloaded document.
  DocumentElements elements(m.document);
  render_screen_into(m, elements);
}

bool DocumentElements::has(const char* id) { return document_->GetElementById(id) != nullptr; }

void DocumentElements::set_inner_rml(const char* id, const std::string& rml) {
  // A document without one of the page's elements is a broken installation:
  // that element is left out, the rest still shows.
  if (Rml::Element* element = document_->GetElementById(id)) element->SetInnerRML(rml);
}

// Addresses the document element itself, so there is no id to look up and nothing to miss.
void DocumentElements::set_root_class(const char* name, bool on) { document_->SetClass(name, on); }

void DocumentElements::set_property(const char* id, const char* name, const std::string& value) {
  if (Rml::Element* element = document_->GetElementById(id)) element->SetProperty(name, value);
}

// Taking the inline value away lets the style sheet decide again, which setting it to zero would
// not do.
void DocumentElements::remove_property(const char* id, const char* name) {
  if (Rml::Element* element = document_->GetElementById(id)) element->RemoveProperty(name);
}
