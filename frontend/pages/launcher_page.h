// The launcher page: the disc that will run, Continue from the newest save
// slot, the title screen, the save slots, the characters, Options, Mods and
// Quit; and start_game, the one way a page starts a game. Before the game
// runs a start is only recorded for run_launcher; over the running game it
// loads a quick state, or starts the program again when the disc or the
// memory layout must change. Main thread, with the menus.
#pragma once

#include <cstdint>

#include "frontend/menu/menu_model.h"

// The selected disc is there and of the game this build runs: the start rows
// are enabled.
bool selected_disc_matches();
// The launcher's "Main menu" row as the page builds now: 0 while the Disc
// row shows a missing or foreign disc, else after the Disc and Continue rows
// that show.
int32_t launcher_main_menu_row();

// The Disc row: the selected disc, cycled left and right when there are
// several.
Row disc_row();
// The row that opens Options (the display measured again first), coming
// back to `return_page`.
Row options_row(Screen return_page);
// The row that opens Mods, coming back to `return_page`.
Row mods_row(Screen return_page);
// Starts the game from the title (0) or from save slot 1..100.
void start_game(int32_t slot);

void build_launcher(MenuState& menu);
