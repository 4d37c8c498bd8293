// The characters a player may choose: the twelve characters' forms, their
// bios and stats, the roster of every choosable {character, form} pair in
// its fixed order, the character choice page (`Characters`) that writes a
// player's choice into the settings, and the markup pieces that show a
// choice (a portrait, a player card's frame, the details beside the grid).
//
// Main thread, with the menus. The roster is built on first use and never
// changes afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frontend/menu/menu_model.h"
#include "frontend/settings.h"

struct RosterEntry {
  int32_t character = 0;  // CharacterChoice
  int32_t form = 0;       // 0 the character's own look, 1.. its other forms
  bool operator==(const RosterEntry&) const = default;
};

// One of a character's other forms.
struct CharacterFormText {
  int32_t character;
  const char* tag;         // a short word shown after the name; may be empty
  const char* other_name;  // the person the form is, when another; null none
  const char* about;
  const char* era;  // the form's own time when it differs; null none
  bool shown_last;  // listed after every character's own forms
};

struct CharacterBio {
  const char* era;
  const char* about;
  int32_t health;  // -1 unknown
  int32_t magick;
  int32_t sanity;
};

inline constexpr int32_t kFullMeter = 150;  // a stat that fills a meter

// How many other forms character c (1..12) has; 0 for any other choice.
int32_t form_count(int32_t character);
// The row of form f (1..form_count) of character c; none for any other pair.
const CharacterFormText* form_text(int32_t character, int32_t form);
// The bio of choice 0..12 (row 0 empty with unknown stats); null beyond.
const CharacterBio* character_bio(int32_t character);
// The 36 choosable entries: Default, Random, each character with its forms,
// then the forms shown last.
const std::vector<RosterEntry>& roster();
// The form player 0 or 1 wears as character c: its four bits of the costume
// mask, 0 when they name no form of c (or c is not 1..12).
int32_t player_character_form(int32_t player, int32_t character);
// The index of the first roster entry equal to {c, f}; 0 when none.
int32_t roster_index_of(int32_t character, int32_t form);
// "Default", "Random", the form's other name, else the character's name.
std::string character_display_name(const RosterEntry& entry);
// The entry a player's card shows: player 2 on Default shows player 1's
// character in its own look.
RosterEntry player_card_choice(int32_t player);

// The picture of an entry as markup relative to the menu document's folder,
// made from the disc or the texture pack when it is missing; empty when
// there is none.
std::string portrait_html(const RosterEntry& entry);
// A player card's frame and portrait; `extra` adds classes (" front").
std::string pcard_frame_html(int32_t player, const std::string& extra);
// Closes the roster grid and writes its scroll bar and the details of the
// selected (or the player's current) entry.
std::string roster_details_html(const MenuState& menu);

// The Characters page: one tile per roster entry, then Stats and Back.
void build_characters(MenuState& menu);
// What accepting a tile does: the choice stored for the page's player and
// settings.ini written.
void pick_roster_entry(int32_t player, const RosterEntry& entry);
