// The markup of the rows that are not a plain list: the players' cards of
// the Characters section, the pick page's cards (Solo and Co-op, or one per
// player when it asks whose controls to edit) and the roster's tiles with
// their scroll window. The menus' markup pass calls these for rows marked
// `card` or `tile` (menu_markup.h). Main thread.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/menu/menu_model.h"

// Appends the card of rows[index]: a pick card on the pick page, a player
// card elsewhere.
void append_card(const MenuState& menu, int32_t index, std::string& out);
// Appends the tile of rows[index] when it is in the roster's window; the
// first tile of a pass moves the window to the selection and opens the grid.
void append_roster_tile(MenuState& menu, int32_t index, bool& roster_open, std::string& out);
