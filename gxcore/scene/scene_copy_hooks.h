// Connects the scene bookkeeping to the copy pass: the XFB copy reads the
// scene flags, asks whether a scene effect is on and has the lighting
// blocks built through the copy hooks filled here. Called at start-up after
// the copy pass's own defaults are in place.
#pragma once

namespace vantor::gfx::gxcore {

void gxcore_scene_install_copy_hooks();

}  // namespace vantor::gfx::gxcore
