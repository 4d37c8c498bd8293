// The front end's start-up services that program_main calls: its own
// start-up, the launcher run that picks the disc, the restart hand-off, the
// overlay font loader and short notices over the game. Main thread, except
// post_notice, which any thread may call.
#pragma once

#include "frontend/handoff.h"
#include "frontend/launcher/discs.h"
#include "frontend/launcher/launcher_run.h"
#include "frontend/overlay/frontend_start.h"
#include "frontend/overlay/overlays.h"
#include "frontend/resource_dir.h"
