// Start-up of the texture hooks: the game-font loader and the texture hook
// table registered for the renderer. Once, by program_main, on the main
// thread.
#pragma once

void texture_hooks_init();
