// GX layer texture caches. The GX layer keeps no textures yet, so there is
// nothing to flush.
#include "gx/gx_textures.h"

void gx_clear_texture_caches() {}
