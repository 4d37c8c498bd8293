// The character tables, the roster, the Characters page and the markup of a
// choice. The game's own texts (tags, other names, about texts, eras) are
// placeholders here; the tables' shape, order, flags and stats are the
// game's.
#include "frontend/settings_pages/roster.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "frontend/launcher/hd_portraits.h"
#include "frontend/launcher/portraits.h"
#include "frontend/menu/menu_markup.h"
#include "frontend/resource_dir.h"

namespace {

// Turns the stored character choice, costume mask and stats choice into menu rows and markup, and
// writes an accepted tile back to them. roster() flattens the form tables into one fixed list, and
// build_characters makes its tiles in that order, so roster_details_html can read a tile's row
// number as a roster index. Texts come from form_text and character_bio, which give null for what
// the tables don't hold; pictures come from portrait_html. Player number 1 means the second player
// throughout, and other numbers mean the first.
constexpr int32_t kFormCount[13] = {0, 1, 4, 3, 4, 1, 0, 5, 1, 0, 3, 0, 0};

// One row per form, in each character's form order.
constexpr CharacterFormText kForms[] = {
    {1, "Form 1", nullptr, "Another look of the first character.", nullptr, false},
    {2, "Form 1", nullptr, "Another look of the second character.", nullptr, false},
    {2, "Form 2", nullptr, "A second look of the second character.", nullptr, false},
    {2, "", "Stranger 2-3", "Someone else in the second character's place.", "Another age", true},
    {2, "Form 4", "Stranger 2-4", "Someone else again.", "A later age", true},
    {3, "Form 1", nullptr, "Another look of the third character.", nullptr, false},
    {3, "Form 2", nullptr, "A second look of the third character.", nullptr, false},
    {3, "Form 3", nullptr, "A third look of the third character.", nullptr, false},
    {4, "Form 1", nullptr, "Another look of the fourth character.", nullptr, false},
    {4, "", "Stranger 4-2", "Someone else in the fourth character's place.", nullptr, false},
    {4, "Form 3", "Stranger 4-3", "Someone else again.", nullptr, false},
    {4, "Form 4", "Stranger 4-4", "Someone else once more.", nullptr, false},
    {5, "Form 1", nullptr, "Another look of the fifth character.", nullptr, false},
    {7, "Form 1", nullptr, "Another look of the seventh character.", nullptr, false},
    {7, "", "Stranger 7-2", "Someone else in the seventh character's place.", "Another age", false},
    {7, "", "Stranger 7-3", "Someone else again.", nullptr, false},
    {7, "", "Stranger 7-4", "Someone else once more.", nullptr, false},
    {7, "", "Stranger 7-5", "The last of the others.", "A later age", true},
    {8, "Form 1", nullptr, "Another look of the eighth character.", nullptr, false},
    {10, "Form 1", nullptr, "Another look of the tenth character.", nullptr, false},
    {10, "", "Stranger 10-2", "Someone else in the tenth character's place.", "Another age", true},
    {10, "", "Stranger 10-3", "Someone else again.", "A later age", true},
};
// The counts in kFormCount add up to the same 22. This checks the total alone, so a new form needs
// both its row and its character's count raised: roster() dereferences form_text for each form up
// to the count, and a count above the rows would give it null.
static_assert(std::size(kForms) == 22);

// Indexed by the character's number, so the order of the rows matters. Row 0 stands for no
// character.
constexpr CharacterBio kBios[13] = {
    {"", "", -1, -1, -1},
    {"Their own age", "The first of the twelve.", 125, 100, 125},
    {"Their own age", "The second of the twelve.", 75, 100, 75},
    {"Their own age", "The third of the twelve.", 125, 100, 125},
    {"Their own age", "The fourth of the twelve.", 150, 100, 100},
    {"Their own age", "The fifth of the twelve.", 125, 100, 125},
    {"Their own age", "The sixth of the twelve.", 125, 100, 125},
    {"Their own age", "The seventh of the twelve.", 75, 125, 100},
    {"Their own age", "The eighth of the twelve.", 125, 75, 100},
    {"Their own age", "The ninth of the twelve.", 100, 125, 75},
    {"Their own age", "The tenth of the twelve.", 75, 125, 125},
    {"Their own age", "The eleventh of the twelve.", 125, 75, 75},
    {"Their own age", "The twelfth of the twelve.", 100, 125, 125},
};

// The error_code overload keeps a failing look-up from throwing; a path that can't be examined
// counts as not there.
bool file_exists_at(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// Whether `path` (relative to the menu document's folder) is there.
bool ui_file_exists(const std::string& path) { return file_exists_at(locate_resource_dir() + "/ui/" + path); }

std::string image(const std::string& path) { return "<img src=\"" + path + "\"/>"; }

// A form's own era wins; a form without one, or no form, falls back to the character's. Form 3 of
// character 2 gives "Another age", form 1 "Their own age".
const char* era_of(const RosterEntry& e, const CharacterFormText* form) {
  if (form != nullptr && form->era != nullptr) return form->era;
  const CharacterBio* bio = character_bio(e.character);
  return bio != nullptr ? bio->era : "";
}

// Unlike the era, a form's about text has no fallback, so each row of kForms must carry one.
const char* about_of(const RosterEntry& e, const CharacterFormText* form) {
  if (form != nullptr) return form->about;
  const CharacterBio* bio = character_bio(e.character);
  return bio != nullptr ? bio->about : "";
}

// One stat meter; `kind` is "meter" or "smeter".
void append_meter(std::string& out, const char* kind, const char* name, const char* key, int32_t value) {
  // A percentage of kFullMeter, rounded down and held to 100: 125 gives 12500 / 150 = 83. An
  // unknown (negative) stat leaves the bar empty and shows "?".
  const int32_t fill = value < 0 ? 0 : std::min(value * 100 / kFullMeter, 100);
  out.append("<div class=\"").append(kind).append("\"><span class=\"").append(kind).append("-name\">");
  out.append(name).append("</span><div class=\"meter-bar\"><div class=\"meter-fill ").append(key);
  out.append("\" style=\"width: ").append(std::to_string(fill));
  out.append("%;\"></div></div><span class=\"").append(kind).append("-value\">");
  out.append(value < 0 ? "?" : std::to_string(value)).append("</span></div>");
}

// Stats belong to the character, so its forms show the same meters as its own look.
void append_meters(std::string& out, const char* kind, int32_t character) {
  const CharacterBio* bio = character_bio(character);
  if (bio == nullptr) return;
  append_meter(out, kind, "Health", "health", bio->health);
  append_meter(out, kind, "Magick", "magick", bio->magick);
  append_meter(out, kind, "Sanity", "sanity", bio->sanity);
}

// Keeps the class nesting that full_details writes, without a form name, year or meters.
constexpr const char* kDefaultBio =
    "<div class=\"bio\"><div class=\"bio-name\">Default</div><div class=\"bio-body\"><div "
    "class=\"bio-form\"><div class=\"bio-form-rule\"></div></div><div class=\"bio-about\">Play as the game "
    "intended: every chapter with its own character.</div></div></div>";
constexpr const char* kRandomBio =
    "<div class=\"bio\"><div class=\"bio-name\">Random</div><div class=\"bio-body\"><div "
    "class=\"bio-form\"><div class=\"bio-form-rule\"></div></div><div class=\"bio-about\">Someone of the "
    "twelve, chosen at random when you choose this, and kept from chapter to chapter until you choose "
    "again. Choosing Random again chooses someone new. Who it is stays a surprise.</div></div></div>";

// Default and Random return fixed markup first, as they have no form, era or stats to look up. An
// empty tag, as form 3 of character 2 has, leaves out the form's name and the second rule.
std::string full_details(const RosterEntry& e) {
  if (e.character == CHARACTER_DEFAULT) return kDefaultBio;
  if (e.character == CHARACTER_RANDOM) return kRandomBio;
  const CharacterFormText* form = e.form != 0 ? form_text(e.character, e.form) : nullptr;
  const std::string tag = form != nullptr ? form->tag : "";
  std::string out = "<div class=\"bio\"><div class=\"bio-name\">";
  out += html_escape(character_display_name(e));
  out += "</div><div class=\"bio-body\"><div class=\"bio-form\"><div class=\"bio-form-rule\"></div>";
  if (!tag.empty())
    out.append("<div class=\"bio-form-name\">")
        .append(html_escape(tag))
        .append("</div><div class=\"bio-form-rule\"></div>");
  // Closes bio-form; the three closing tags at the end then match meters, bio-body and bio.
  out.append("</div><div class=\"bio-year\">").append(html_escape(era_of(e, form)));
  out.append("</div><div class=\"bio-about\">").append(html_escape(about_of(e, form)));
  out += "</div><div class=\"meters\">";
  append_meters(out, "meter", e.character);
  out += "</div></div></div>";
  return out;
}

// Here Default and Random go through the same markup as the characters: they bring their own about
// text, their year stays empty and so writes no span, and the meters are left out.
std::string tome_details(const RosterEntry& e) {
  const bool character = e.character >= 1 && e.character <= 12;
  const CharacterFormText* form = character && e.form != 0 ? form_text(e.character, e.form) : nullptr;
  std::string about;
  std::string year;
  if (e.character == CHARACTER_RANDOM) {
    about = "Chosen at random and kept until you choose again: a surprise.";
  } else if (e.character == CHARACTER_DEFAULT) {
    about = "Every chapter with its own character, as the game intended.";
  } else {
    about = about_of(e, form);
    year = era_of(e, form);
  }
  const std::string tag = form != nullptr ? form->tag : "";
  std::string out = "<div class=\"look\"><div class=\"look-portrait";
  if (e.character == CHARACTER_DEFAULT) out += " default";
  out.append("\">").append(portrait_html(e));
  out.append("</div><div class=\"look-name\">").append(html_escape(character_display_name(e)));
  out += "</div><div class=\"look-line\">";
  if (!tag.empty()) out.append("<span class=\"strip-form\">").append(html_escape(tag)).append("</span>");
  if (!year.empty()) out.append("<span class=\"strip-year\">").append(html_escape(year)).append("</span>");
  out.append("</div><div class=\"look-about\">").append(html_escape(about)).append("</div>");
  if (character) {
    out += "<div class=\"look-meters\">";
    append_meters(out, "smeter", e.character);
    out += "</div>";
  }
  out += "</div>";
  return out;
}

// Returns a reference, so callers read and set the stored choice through it: 0 is Vanilla, 1 the
// chosen character's stats.
int32_t& stats_setting(int32_t player) { return settings.player_stats[player == 1 ? 1 : 0]; }

}  // namespace

int32_t form_count(int32_t character) {
  return character >= 1 && character <= 12 ? kFormCount[character] : 0;
}

// Form f is the f-th row of that character in kForms, so reordering a character's rows changes
// which form the stored costume bits name. For {7, 2} the loop passes 13 rows, counts the first of
// character 7 and returns the next, "Stranger 7-2".
const CharacterFormText* form_text(int32_t character, int32_t form) {
  if (form < 1 || form > form_count(character)) return nullptr;
  int32_t seen = 0;
  for (const CharacterFormText& row : kForms) {
    if (row.character == character && ++seen == form) return &row;
  }
  return nullptr;
}

const CharacterBio* character_bio(int32_t character) {
  return character >= 0 && character <= 12 ? &kBios[character] : nullptr;
}

const std::vector<RosterEntry>& roster() {
  static std::vector<RosterEntry> entries;
  // Filled on the first call and kept. Nothing is added later, so the returned reference and the
  // indices into it stay good.
  if (!entries.empty()) return entries;
  entries.push_back({CHARACTER_DEFAULT, 0});
  entries.push_back({CHARACTER_RANDOM, 0});
  // Each own look comes before its forms: character 1 takes indices 2 and 3, character 2 takes 4
  // to 6, as its forms 3 and 4 wait for the second pass.
  for (int32_t c = 1; c <= 12; ++c) {
    entries.push_back({c, 0});
    for (int32_t f = 1; f <= form_count(c); ++f)
      if (!form_text(c, f)->shown_last) entries.push_back({c, f});
  }
  // The held-back forms follow in character order: 2-3, 2-4, 7-5, 10-2 and 10-3 land at indices 31
  // to 35.
  for (int32_t c = 1; c <= 12; ++c) {
    for (int32_t f = 1; f <= form_count(c); ++f)
      if (form_text(c, f)->shown_last) entries.push_back({c, f});
  }
  return entries;
}

int32_t player_character_form(int32_t player, int32_t character) {
  if (character < 1 || character > 12) return 0;
  const CostumeMask mask = settings.costume[player == 1 ? 1 : 0];
  // Character 1 has the lowest four bits. For character 3 the shift is 8, so a mask of 0x200 gives
  // form 2. The mask is widened first because the shift reaches 44 for character 12.
  const auto form = static_cast<int32_t>((static_cast<uint64_t>(mask) >> (4 * (character - 1))) & 0xF);
  // Four bits can hold up to 15, more than any character has forms; a number past the count reads
  // as the own look.
  return form <= form_count(character) ? form : 0;
}

// {3, 0} gives 7. The 0 for a missing pair is also Default's index, so a caller can't tell the two
// apart.
int32_t roster_index_of(int32_t character, int32_t form) {
  const std::vector<RosterEntry>& entries = roster();
  const auto found = std::find(entries.begin(), entries.end(), RosterEntry{character, form});
  return found != entries.end() ? static_cast<int32_t>(found - entries.begin()) : 0;
}

// A form that is merely another look has no other name and keeps the character's.
std::string character_display_name(const RosterEntry& e) {
  if (e.character == CHARACTER_DEFAULT) return "Default";
  if (e.character == CHARACTER_RANDOM) return "Random";
  if (e.form != 0) {
    const CharacterFormText* form = form_text(e.character, e.form);
    if (form != nullptr && form->other_name != nullptr) return form->other_name;
  }
  return character_name(e.character);
}

RosterEntry player_card_choice(int32_t player) {
  if (player == 1) {
    const int32_t own = settings.character[1];
    if (own != CHARACTER_DEFAULT) return {own, player_character_form(1, own)};
    // Player 1's costume is not carried over. When player 1 is on Default too, the card shows
    // Default.
    return {settings.character[0], 0};
  }
  const int32_t choice = settings.character[0];
  return {choice, player_character_form(0, choice)};
}

std::string portrait_html(const RosterEntry& e) {
  if (e.character == CHARACTER_RANDOM) return image("random.png");
  if (e.character == CHARACTER_DEFAULT) {
    // Tried in order: the HD picture, a made one already there, one made now from the disc, then
    // the emblem. The file is looked for again after the making, as it may still be missing.
    if (make_default_hd_portrait()) return image(portraits_folder() + "DefaultHD.png");
    if (default_portrait_exists()) return image(portraits_folder() + "Default.png");
    make_disc_portraits();
    if (default_portrait_exists()) return image(portraits_folder() + "Default.png");
    return "<img class=\"emblem\" src=\"emblem.png\"/>";
  }
  if (e.character < 1 || e.character > 12) return "";
  // A form without a picture of its own falls through to the character's portrait.
  if (e.form != 0) {
    const std::string path =
        std::string("portraits/") + character_name(e.character) + "-" + std::to_string(e.form) + ".png";
    if (ui_file_exists(path)) return image(path);
  }
  // The portraits are made from the user's disc and pack into the made
  // folder; the forms' pictures above come with the program.
  if (make_hd_portraits()) return image(made_folder() + hd_portrait_path(e.character));
  // A portrait already made is used before another is asked for; after the making, the file itself
  // is checked again.
  const std::string path = made_folder() + portrait_path(e.character);
  if (file_exists_at(path)) return image(path);
  if (make_disc_portraits() && file_exists_at(path)) return image(path);
  return "";
}

// `extra` is joined straight onto the class name, so it must be empty or begin with a space. The
// default and random classes follow the entry shown, which for player 2 on Default is player 1's.
std::string pcard_frame_html(int32_t player, const std::string& extra) {
  const RosterEntry e = player_card_choice(player);
  std::string out = "<div class=\"pcard-frame";
  out += extra;
  if (player == 1) out += " p2-frame";
  if (e.character == CHARACTER_DEFAULT) out += " default";
  if (e.character == CHARACTER_RANDOM) out += " random";
  out += "\"><div class=\"pcard-portrait\">";
  out += portrait_html(e);
  out += "</div></div>";
  return out;
}

std::string roster_details_html(const MenuState& m) {
  const std::vector<RosterEntry>& entries = roster();
  const auto size = static_cast<int32_t>(entries.size());
  const int32_t player = m.character_page_player == 1 ? 1 : 0;
  RosterEntry focus;
  // The Stats and Back rows lie past the tiles and have no entry, so the details then show the
  // player's stored choice.
  if (m.row >= 0 && m.row < size) {
    focus = entries[static_cast<size_t>(m.row)];
  } else {
    const int32_t choice = settings.character[player];
    focus = {choice, player_character_form(player, choice)};
  }
  const bool tome = m.skin == PageSkin::Tome;
  // The bar is measured in lines: one entry a line for the Tome skin, four otherwise. The 36
  // entries make 36 or 9 lines, and 12 or 3 in view give a height of 33 percent either way; a
  // roster_top of 3 among 9 lines puts the thumb at 33.
  const int32_t lines = tome ? size : (size + 3) / 4;
  const int32_t visible = tome ? 12 : 3;
  const int32_t height = lines > 0 ? std::min(lines, visible) * 100 / lines : 100;
  const int32_t top = lines > 0 ? m.roster_top * 100 / lines : 0;
  // This closes the grid, which was opened before this markup; two more outer elements are closed
  // further down, so the result must come straight after the tiles.
  std::string out = "</div>";
  out +=
      "<div class=\"roster-bar\"><img class=\"roster-cap\" src=\"tome/mark.png\"/><div "
      "class=\"roster-rail\"><div class=\"roster-track\"></div><div class=\"roster-thumb\" style=\"top: ";
  out.append(std::to_string(top)).append("%; height: ").append(std::to_string(height));
  out += "%;\"></div></div><img class=\"roster-cap bottom\" src=\"tome/mark.png\"/></div>";
  out += "</div><div class=\"roster-details\">";
  out += tome ? tome_details(focus) : full_details(focus);
  out += "</div></div>";
  return out;
}

void pick_roster_entry(int32_t player, const RosterEntry& e) {
  const int index = player == 1 ? 1 : 0;
  settings.character[index] = e.character;
  // Accepting Random again rolls again, as nothing compares it with the earlier choice. Default
  // leaves the costume and stats settings as they were.
  if (e.character == CHARACTER_RANDOM) {
    roll_random_character(index);
    stats_setting(index) = 1;
  } else if (e.character >= 1 && e.character <= 12) {
    const int shift = 4 * (e.character - 1);
    // Clears this character's four bits before setting them, so the other characters keep their
    // forms. Form 2 of character 3 clears bits 8 to 11 and sets 0x200.
    const auto bits = static_cast<uint64_t>(settings.costume[index]) & ~(uint64_t{0xF} << shift);
    settings.costume[index] = static_cast<CostumeMask>(bits | (static_cast<uint64_t>(e.form & 0xF) << shift));
    stats_setting(index) = 1;
  }
  save_settings();
}

void build_characters(MenuState& m) {
  const int32_t player = m.character_page_player == 1 ? 1 : 0;
  // Comes before the loop, since portrait_html looks for the made pictures as each tile is built.
  make_disc_portraits();
  const std::vector<RosterEntry>& entries = roster();
  const int32_t choice = settings.character[player];
  // The tiles must stay the first rows, in roster order, for row numbers to match roster indices.
  for (const RosterEntry& e : entries) {
    // Default and Random match on the choice alone; a character's tile must match the worn form
    // too, so its other forms stay unmarked.
    const bool chosen =
        choice == e.character && (e.character == CHARACTER_DEFAULT || e.character == CHARACTER_RANDOM ||
                                  player_character_form(player, e.character) == e.form);
    m.rows.push_back(Row{.label = character_display_name(e),
                         .value_rml = portrait_html(e),
                         .on_accept = [player, e] { pick_roster_entry(player, e); },
                         .tile = true,
                         .chosen = chosen});
  }
  // The step's direction is ignored: 1 - value swaps 0 and 1 either way, which needs the setting
  // to hold one of the two.
  m.rows.push_back(Row{.label = "Stats",
                       .value = stats_setting(player) == 0 ? "Vanilla" : "Chosen character's",
                       .note = "Vanilla: the chapter character's health, sanity and magick. Chosen "
                               "character's: their own, bars too.",
                       .on_change = [player](int) { stats_setting(player) = 1 - stats_setting(player); },
                       .gap_before = true});
  m.rows.push_back(Row{.label = "Back", .on_accept = go_back});
}
