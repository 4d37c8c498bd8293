// The GX layer's texture caches as the renderer core flushes them when the
// render targets change size: the EFB copy textures and the palette
// textures made from them are of the old size (main thread, render worker
// idle).
#pragma once

// Empties the latest-copy map, the copy texture cache and the palette
// textures made from copies.
void gx_clear_texture_caches();
