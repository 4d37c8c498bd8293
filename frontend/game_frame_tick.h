// The per-game-frame host tick of the front end (frame rate in the title,
// the widescreen option, the live page). The dispatcher calls it at VIFlush
// while the GX threads are not running; otherwise the main loop does.
#pragma once

// Nothing to tick until the front end exists.
inline void game_frame_tick() {}
