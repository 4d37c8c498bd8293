// The widescreen option's hooks in the game's options menu: the toggle's
// notify hook and the installer of the menu book's reload, which the feature
// installer runs once the toggle is placed. Game thread.
#pragma once

struct Machine;

// Counts the options menu's passes in which its state word equals 3, for
// the front end's frame tick (game_frame_words.options_event_counter).
void widescreen_toggle_notify(Machine* m);

// Installs the widescreen reload of the menu's book after checking the
// game's words: the loader's notify and the two menu routines' hooks, or
// one line that the menu keeps its shape.
void widescreen_book_install(Machine* m);
// Notify on the book loader: the option the book is loaded for.
void widescreen_book_noted(Machine* m);
// Replace on the menu's two routines: when the option changed since the
// book was loaded, the book (and with the menu open its second copy) is
// loaded again before the routine runs; else the routine runs.
void widescreen_menu_hook(Machine* m);
