// The page over the running game as the rest of the program sees it: whether
// one is open (it then holds the keys), whether the menus are shown over the
// game rather than in the launcher, and the per-frame step. Until the menus
// are built no page opens, and the step draws only the overlays.
#pragma once

#include "frontend/overlay/overlays.h"

inline bool live_page_open() { return false; }

// Set by the launcher run once the game starts; the screens over the menus
// pick their look by it. Main thread.
inline bool menus_over_game = false;

// Once per game frame, from the frame tick: the notices and the frame
// counter, and the skip prompt.
inline bool run_live_page() {
  draw_fps_overlay();
  draw_skip_prompt();
  return true;
}
