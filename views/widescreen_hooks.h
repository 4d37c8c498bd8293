// The widescreen option's hooks in the game's options menu: the toggle's
// notify hook and the installer of the menu book's reload, which the feature
// installer runs once the toggle is placed. Game thread.
#pragma once

struct Machine;

// Counts the options menu's passes in which its state word equals 3, for
// the front end's frame tick (game_frame_words.options_event_counter).
void widescreen_toggle_notify(Machine* m);

// Installs the widescreen reload of the menu's book after checking the
// game's words. Nothing to install until the views exist.
inline void widescreen_book_install(Machine*) {}
