// The save-slot pages and the slot helpers other pages call: Load Game (the
// slots that exist), Save States (all of them), one slot's page, and the
// questions before a slot is deleted or saved over. Every build reads the
// slot files afresh, so a slot changed on disk shows its new state. Main
// thread, with the menus.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/menu/menu_model.h"

// When slot n's file was written, in local time: "Today 14:05" on the same
// day, else "03 Feb 09:30"; empty when there is no file.
std::string slot_time_label(int32_t slot);
// The note of the row at `index` of a list of `total` rows in pages of ten:
// "Page 4 of 10: 31 to 40 of 100. LB and RB change page."
std::string slot_page_hint(int32_t index, int32_t total);
// The lowest slot without a file; 0 when all are used.
int32_t free_slot();
// Queues a save of the running game into the slot and closes the page; when
// the queue is full the page stays and says so.
void save_to_slot(int32_t slot);

// Forgets what the last slot action that went wrong left on its row (a page
// over the game closed).
void clear_slot_message();

void build_play(MenuState& menu);
void build_states(MenuState& menu);
void build_slot(MenuState& menu);
void build_slot_delete(MenuState& menu);
void build_slot_overwrite(MenuState& menu);
