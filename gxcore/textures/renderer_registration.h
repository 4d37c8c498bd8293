// The texture entry points' way into the gxcore texture cache: the runtime's
// hook and pack tables become the cache's own, which differ in names only.
// Program entry installs these targets once the texture cache exists.
#pragma once

#include "gx_runtime/entry/texture_entry.h"

const TextureEntryTargets& gxcore_texture_entry_targets();
