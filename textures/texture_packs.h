// Start-up of the texture packs: scans the pack folder, indexes the pictures,
// starts the decode workers and registers the pack source with the renderer.
// Once, by program_main, on the main thread. No packs are read until the
// pack loader is built.
#pragma once

inline void texpack_load_all() {}
