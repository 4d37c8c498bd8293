// One frame's menu input as the screens of the front end read it: the four
// directions and the accept and back buttons among the menus' twelve slots.
// The menus read the pads and the keyboard; until they are built no press
// arrives. Main thread.
#pragma once

struct MenuButtons {
  bool up = false;
  bool down = false;
  bool left = false;
  bool right = false;
  bool accept = false;  // A
  bool back = false;    // B
};

// This frame's presses. Callers read once to drop presses made before their
// own loop starts, then once a frame.
inline void read_menu_buttons(MenuButtons* out) { *out = MenuButtons{}; }
