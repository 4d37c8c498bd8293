// The per-game-frame host tick of the front end: the hang watchdog fed, the
// movie cap, the frame rate in the window title, the settings' aspect and
// the game's own widescreen option kept in agreement, and the page over the
// running game. The GX runtime's main loop calls it on the main thread once
// per game frame; while the GX threads are not running the dispatcher calls
// it at VIFlush instead.
#pragma once

void game_frame_tick();
