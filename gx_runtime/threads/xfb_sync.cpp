// XFB read-back for game reads. Without a running renderer there is no copy
// to hand over.
#include "gx_runtime/threads/xfb_sync.h"

bool dol_vantor_xfb_ram_sync(uint32_t) { return false; }
void dol_vantor_xfb_texture(uint32_t, uint32_t) {}
