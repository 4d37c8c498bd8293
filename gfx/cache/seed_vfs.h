// A read-only SQLite file system over SDL's file I/O, through which the seed
// databases shipped in the res folder are opened. Every write is refused.
#pragma once

#include <sqlite3.h>

namespace vantor::gfx::cache {

inline constexpr const char* kSeedVfsName = "vantor_pipeline_cache_sdl_vfs";

// Registers the file system once per process (not as the default); false
// when registration failed, now or on an earlier call.
bool register_seed_vfs();

}  // namespace vantor::gfx::cache
