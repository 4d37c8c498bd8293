// GX layer texture caches that the renderer core flushes when the render
// targets change size (main thread, render worker idle).
#pragma once

// Empties the GX layer's texture, TLUT and palette-texture caches.
void gx_clear_texture_caches();
