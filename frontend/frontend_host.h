// The front end's start-up services that program_main calls: its own
// start-up, the launcher run that picks the disc, the restart hand-off, the
// overlay font loader and short notices over the game. Main thread, except
// post_notice, which any thread may call.
//
// Until the launcher is built no launcher page shows: the run goes on with
// the disc it was given.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "frontend/handoff.h"
#include "frontend/launcher/discs.h"
#include "frontend/overlay/frontend_start.h"
#include "frontend/overlay/overlays.h"
#include "frontend/resource_dir.h"

// Runs the launcher until the user starts a game (true, the chosen disc image
// path in `out`) or quits (false).
inline bool run_launcher(const char* disc_path, char* out, size_t out_size) {
  if (out_size == 0) return false;
  std::snprintf(out, out_size, "%s", disc_path != nullptr ? disc_path : "");
  return true;
}
