// The front end's filling of the renderer core's hook table (gfx/
// renderer_hooks.h). program_main calls it once at start-up, before the
// window opens; main thread.
#pragma once

void frontend_renderer_hooks_install();
