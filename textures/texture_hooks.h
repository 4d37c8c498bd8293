// Start-up of the texture hooks: the game-font loader thread and the texture
// hook table registered with the renderer. Once, by program_main, on the main
// thread. Nothing to register until the hooks are built.
#pragma once

inline void texture_hooks_init() {}
