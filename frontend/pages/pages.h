// The launcher and the pages over the game registered with the menus, once,
// at start-up: the launcher, the save-slot pages, Paused, the question page,
// Quit? and the pick. Main thread.
#pragma once

void install_pages();
