// Whether the GX threads (game, decode, plan) run: the threaded mode. The
// dispatcher and the write-gather pipe ask it on the game thread.
#pragma once

bool gx_threads_running();
