// The Mods page and its sub-page: the challenge settings, each player's
// character, the two cheat switches, the sanity-effect tester, and the
// launcher's switches for the opening movies and the title video. Which
// rows show depends on where the page is: the launcher, over a game, or on
// one of the game's title pages. Main thread.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/menu/menu_model.h"

void build_mods(MenuState& menu);
// Every section's rows, each section's first row carrying its heading.
void build_mods_rows(MenuState& menu, std::vector<Row>& rows);
void build_mods_page(MenuState& menu);

Row mods_subpage_row(const std::string& label, int32_t page);
// "Player 1 character" (player 0) or "Player 2 character" (player 1).
Row character_row(int32_t player);
// Cheat switch 1 (All magick) or 2 (Full stats).
Row cheat_row(const std::string& label, const std::string& note, int which);

// The tester's own choices, kept for the life of the process.
struct SanityTesterChoice {
  int32_t row = 0;  // the test list's selected row
  bool ignore_rules = false;
};
SanityTesterChoice& sanity_tester_choice();

// Whether the resource folder holds the title video as a regular file.
bool title_video_exists();
