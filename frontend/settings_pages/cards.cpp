// Player cards, pick cards and roster tiles, written byte for byte as the
// menu document's style sheet expects them.
#include "frontend/settings_pages/cards.h"

#include <algorithm>
#include <string_view>

#include "frontend/menu/menu_input.h"
#include "frontend/menu/menu_markup.h"
#include "frontend/settings.h"
#include "frontend/settings_pages/roster.h"

namespace {

// Ends the class attribute that the caller has been filling and starts the id, so every class name
// has to be appended before it. The row's index follows, and the quote that opens kHead closes the
// id: index 3 gives id "row3".
constexpr std::string_view kIdStart = "\" id=\"row";
constexpr std::string_view kHead =
    "\"><div class=\"pcard-head\"><div class=\"pcard-rule\"></div><div class=\"pcard-who\">";
constexpr std::string_view kHeadEnd = "</div><div class=\"pcard-rule\"></div></div>";
constexpr std::string_view kNameStart = "<div class=\"pcard-name\">";
// kFormStart and kPressStart each close the div before them, so the pieces fit in one order only:
// name, form, then press. The last text is followed by kTwoEnds, which closes its own div and the
// card.
constexpr std::string_view kFormStart = "</div><div class=\"pcard-form\">";
constexpr std::string_view kPressStart = "</div><div class=\"pcard-press\">";
constexpr std::string_view kFootStart = "<div class=\"pcard-foot\">";
constexpr std::string_view kDivEnd = "</div>";
constexpr std::string_view kTwoEnds = "</div></div>";
constexpr std::string_view kNbsp = "&nbsp;";
constexpr std::string_view kRandomText =
    "<div class=\"pcard-default\">Someone chosen at random, kept until you choose again. Who it is stays a "
    "surprise.</div>";
constexpr std::string_view kDefaultText =
    "<div class=\"pcard-default\">Each chapter with its own character, as the game intended.</div>";

// Leaves out CHARACTER_DEFAULT (0) and CHARACTER_RANDOM (13), which have neither forms nor a
// biography to look up.
bool is_character(int32_t c) { return c >= 1 && c <= 12; }

// The tag of a form, when the entry is one of a character's other forms and
// its tag is not empty.
std::string form_tag(const RosterEntry& e) {
  if (!is_character(e.character) || e.form == 0) return "";
  const CharacterFormText* form = form_text(e.character, e.form);
  return form != nullptr ? form->tag : "";
}

// The cell is never left empty: without a tag it holds a non-breaking space. Only the tag is
// escaped, because escaping the space's entity would show it as text.
std::string form_cell(const RosterEntry& e) {
  const std::string tag = form_tag(e);
  return tag.empty() ? std::string(kNbsp) : html_escape(tag);
}

// Writes one card from top to bottom: head, portrait, name and form, then the meters or a
// sentence, then the foot. The character comes from `settings`, while the row only says whose card
// it is.
void append_player_card(const MenuState& m, int32_t index, std::string& out) {
  const Row& row = m.rows[static_cast<size_t>(index)];
  // character_row stores the player's index plus one in `card`, so 2 is player 2 and any other
  // value reads as player 1.
  const int32_t p = row.card == 2 ? 1 : 0;
  const int32_t c = settings.character[p];
  const RosterEntry e{c, player_character_form(p, c)};
  const bool selected = index == m.row;
  // Only player 2's card can be off, and only inside a running solo game. In the launcher and in
  // the options opened from the title, the card stays lit and its foot says how to get co-op.
  const bool off = p == 1 && !settings.mod_coop && m.in_game && !m.from_title_options;

  out += "<div class=\"pcard p";
  out += p == 1 ? "2" : "1";
  if (selected) out += " selected";
  if (off) out += " off";
  out.append(kIdStart).append(std::to_string(index)).append(kHead);
  out.append(p == 1 ? "Player II" : "Player I").append(kHeadEnd);

  out += "<div class=\"pcard-frame";
  if (c == CHARACTER_DEFAULT) out += " default";
  if (c == CHARACTER_RANDOM) out += " random";
  out += "\"><div class=\"pcard-portrait\">";
  out += portrait_html(e);
  out += "</div></div><div class=\"pcard-name\">";
  out += html_escape(character_display_name(e));
  out.append(kFormStart).append(form_cell(e)).append(kDivEnd);

  if (c == CHARACTER_DEFAULT) {
    out += kDefaultText;
  } else if (c == CHARACTER_RANDOM) {
    out += kRandomText;
  } else {
    out += "<div class=\"meters pcard-meters\">";
    // A character without a biography gets three meters at 0 instead of a null read.
    const CharacterBio* bio = character_bio(c);
    const struct {
      const char* name;
      const char* key;
      int32_t value;
    } meters[3] = {{"Health", "health", bio != nullptr ? bio->health : 0},
                   {"Magick", "magick", bio != nullptr ? bio->magick : 0},
                   {"Sanity", "sanity", bio != nullptr ? bio->sanity : 0}};
    for (const auto& meter : meters) {
      // The width is a percentage held to 0..100, while the number beside the bar is the value as
      // it stands. Multiplying before the division keeps the fraction: half of kFullMeter gives
      // 50, where dividing first would give 0. A value of -5 gives width 0, and one above
      // kFullMeter gives 100.
      const int32_t fill = std::min(std::max(meter.value, 0) * 100 / kFullMeter, 100);
      out.append("<div class=\"meter\"><span class=\"meter-name\">").append(meter.name);
      out.append("</span><div class=\"meter-bar\"><div class=\"meter-fill ").append(meter.key);
      out.append("\" style=\"width: ").append(std::to_string(fill));
      out.append("%;\"></div></div><span class=\"meter-value\">").append(std::to_string(meter.value));
      out += "</span></div>";
    }
    out += kDivEnd;
  }

  std::string foot;
  // This test has to come first: a card that is off also meets the conditions of the last branch
  // and would get that text instead.
  if (off) {
    foot = "Solo game: pick Co-op at Start Game";
  } else if (p == 0 || settings.mod_coop) {
    if (c == CHARACTER_DEFAULT) {
      foot = "The chapter's own stats";
    } else {
      foot = settings.player_stats[p] == 1 ? "Their own stats" : "The chapter's stats";
    }
  } else {
    foot = "For co-op: pick it at Start Game";
  }
  out.append(kFootStart).append(foot).append(kPressStart);
  out.append(selected ? "A &#8212; choose character" : kNbsp).append(kTwoEnds);
}

// Player 2's name after player 1's on the Co-op card.
std::string second_player_name() {
  // The form's other name wins when the form has one; otherwise the character's plain name is
  // used, also for form 0 and for a form with no text. Random is answered before the form is
  // looked up, so the name does not give away the roll.
  const int32_t c = settings.character[1];
  if (c == CHARACTER_RANDOM) return "Random";
  const int32_t f = player_character_form(1, c);
  if (f != 0) {
    const CharacterFormText* form = form_text(c, f);
    if (form != nullptr && form->other_name != nullptr) return form->other_name;
  }
  return character_name(c);
}

// Serves two questions with the same two cards. With pick_for_controls set, the cards are player 1
// and player 2; otherwise they are Solo and Co-op, and `k` is 1 for the second card in both cases.
void append_pick_card(const MenuState& m, int32_t index, std::string& out) {
  const Row& row = m.rows[static_cast<size_t>(index)];
  const int32_t k = row.card == 2 ? 1 : 0;
  const bool whose = m.pick_for_controls;
  // Solo and Co-op both lead with player 1's character, so the second card shows player 2 alone
  // only when the page asks whose controls to edit.
  const int32_t shown = whose ? k : 0;
  const bool selected = index == m.row;
  const bool pair = !whose && k == 1;

  out += "<div class=\"pcard pickcard ";
  out += whose && k == 1 ? "p2" : "p1";
  if (selected) out += " selected";
  out.append(kIdStart).append(std::to_string(index)).append(kHead);
  if (whose) {
    out += k == 1 ? "Player II" : "Player I";
  } else {
    out += k == 1 ? "Co-op" : "Solo";
  }
  out += kHeadEnd;

  if (pair) {
    out += "<div class=\"pcard-pair\">";
    out += pcard_frame_html(1, " behind");
    out += pcard_frame_html(0, " front");
    out += kDivEnd;
  } else {
    out += pcard_frame_html(shown, "");
  }

  const RosterEntry e = player_card_choice(shown);
  std::string name = html_escape(character_display_name(e));
  // While player 2 is on Default, the co-op card names player 1's choice alone. Both names are
  // escaped before they are joined.
  if (pair && settings.character[1] != CHARACTER_DEFAULT) name += " and " + html_escape(second_player_name());
  out.append(kNameStart).append(name).append(kFormStart);
  // One form line cannot describe two characters, so the pair leaves it blank.
  out.append(pair ? std::string(kNbsp) : form_cell(e)).append(kPressStart);

  std::string press(kNbsp);
  if (whose) {
    if (selected) press = "A &#8212; their controls";
  } else if (pick_restart().card == k) {
    if (pick_restart().failed) {
      press = "The game could not start again";
    } else {
      press = k == 1 ? "Starting the game again in co-op" : "Starting the game again in solo";
    }
  } else if (selected) {
    press = k == 1 ? "A &#8212; play together" : "A &#8212; play alone";
  }
  out.append(press).append(kTwoEnds);
}

}  // namespace

void append_card(const MenuState& m, int32_t index, std::string& out) {
  // An index outside the rows appends nothing, which also keeps the unchecked row lookups in both
  // card functions within bounds.
  if (index < 0 || index >= static_cast<int32_t>(m.rows.size())) return;
  if (m.screen == Screen::Pick) {
    append_pick_card(m, index, out);
  } else {
    append_player_card(m, index, out);
  }
}

void append_roster_tile(MenuState& m, int32_t index, bool& roster_open, std::string& out) {
  const std::vector<RosterEntry>& entries = roster();
  const auto size = static_cast<int32_t>(entries.size());
  if (index < 0 || index >= static_cast<int32_t>(m.rows.size())) return;
  const bool tome = m.skin == PageSkin::Tome;
  // The Tome lists one entry per line and shows 12 lines; the other skins show a grid of four
  // columns and 3 lines. `roster_top` counts lines, not entries.
  const int32_t per = tome ? 1 : 4;
  const int32_t visible = tome ? 12 : 3;
  // Runs once per pass, before the window test below, so the grid opens even when the first tile
  // itself is scrolled out. Every later tile of the pass then uses the same `roster_top`. The
  // three divs opened here stay open when the function returns.
  if (!roster_open) {
    int32_t first = m.roster_top;
    if (m.row >= 0 && m.row < size) {
      const int32_t line = m.row / per;
      if (line < first) first = line;
      if (line >= first + visible) first = line - visible + 1;
    }
    // Rounds up so that a part-filled last line counts: 14 entries in the grid make (14 + 3) / 4 =
    // 4 lines, and the top is at most 1. Taking the maximum with 0 last covers a roster shorter
    // than the window.
    const int32_t lines = (size + per - 1) / per;
    m.roster_top = std::max(std::min(first, lines - visible), 0);
    out += "<div class=\"roster-wrap\"><div class=\"roster-scroll\"><div class=\"roster\">";
    roster_open = true;
  }
  const int32_t line = index / per;
  if (line < m.roster_top || line >= m.roster_top + visible) return;

  const Row& row = m.rows[static_cast<size_t>(index)];
  // Rows may outnumber the roster's entries; those get an empty entry instead of a read past the
  // end.
  const RosterEntry e = index < size ? entries[static_cast<size_t>(index)] : RosterEntry{};
  const std::string tag = form_tag(e);
  out += "<div class=\"tile";
  if (!tome && e.character == CHARACTER_DEFAULT) out += " default";
  if (index == m.row) out += " selected";
  if (row.chosen) out += " chosen";
  out.append(kIdStart).append(std::to_string(index));
  if (tome) {
    out.append("\"><span class=\"name\">").append(html_escape(row.label)).append("</span>");
    if (!tag.empty()) out.append("<span class=\"tile-form\">").append(html_escape(tag)).append("</span>");
    out += kDivEnd;
    return;
  }
  // `value_rml` is already markup and goes in unescaped, while the label and the tag are plain
  // text and must be escaped.
  out.append("\"><div class=\"portrait\">").append(row.value_rml);
  out.append("</div><div class=\"name\">").append(html_escape(row.label));
  out.append("</div><div class=\"tile-form\">").append(html_escape(tag)).append(kTwoEnds);
}
