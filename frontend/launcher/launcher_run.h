// The launcher run: the disc list rebuilt and chosen, a page opened directly
// when KV_MENU_OPEN names one, the launcher music, the first-run step, the
// modal menu loop, and the disc to boot (with a save slot to load) or a
// quit. program_main calls run_launcher once, on the main thread, before the
// game runs.
#pragma once

#include <cstddef>

#include "frontend/menu/menu_model.h"

// What the run does beside the menu loop; the program's are the menu
// document's load and the first-run step, tests put their own.
struct LauncherSteps {
  bool (*load_document)();  // false: no menus
  bool (*prepare)();        // false: the window was closed
};
// Null puts the program's back.
void launcher_steps_install(const LauncherSteps* steps);

// Opens the page a KV_MENU_OPEN value names ("controls2,3", "slot12",
// "effects", "pick-load", ...) on `menu`: the page, its sub-page or slot,
// the player whose controls the pages edit and the selected row.
void open_named_page(MenuState& menu, const char* name);

// Runs the launcher until the user starts a game (true, the disc's path in
// `out`, cut to out_size - 1 bytes) or quits (false). Without menus it
// answers the given disc at once.
bool run_launcher(const char* given, char* out, size_t out_size);

// The launcher music: <resource folder>/music/launcher.wav queued on a
// stream of the default playback device at music_volume, kept looping by
// the menu input step; silent when the file or the device is missing.
void start_launcher_music();
void stop_launcher_music();
