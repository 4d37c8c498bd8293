// The pages over the running game as the rest of the program sees them: the
// game's menus ask for a page by a request code and learn that it is over
// when the close count changes; whether a live page (one the game runs
// under) is open, which then holds the keys; whether the menus are shown
// over the game rather than in the launcher; and the per-frame step, which
// the frame tick calls on the main thread once per game frame.
#pragma once

#include <cstdint>

// Asks for a page: a request code, the player asking (1 player 2), the look
// (1 the title's, 2 the Tome's) and for a Tome-look page the half of the
// split screen (0 or 1, else -1). Each field is stored by an atomic exchange,
// the code last, so the step takes the request whole; a later request in the
// same frame replaces an earlier one. Returns the half asked for before.
// Any thread.
int32_t request_page(int32_t page, int32_t player, int32_t skin, int32_t half);
// Pages closed so far (every close, a refused request and a code with no
// page included); never reset. Any thread.
uint32_t page_close_count();
// A live page runs. Any thread.
bool live_page_open();

// Set once a page has opened over the game (the launcher run sets it too);
// the screens over the menus pick their look by it. Main thread.
inline bool menus_over_game = false;

// Once per game frame, from the frame tick: the overlays, the title-state
// cover, photo mode, the title look's preparation, and the page the game or
// the player asked for, opened modal (the game waits inside this call) or
// live (stepped once a frame until it closes). True always.
bool run_live_page();
