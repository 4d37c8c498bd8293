// The copy pass's scene entries, answered by the scene bookkeeping.
#include "gxcore/scene/scene_copy_hooks.h"

#include "gfx/frame/frame.h"
#include "gxcore/copies/copy_hooks.h"
#include "gxcore/scene/scene_bookkeeping.h"

namespace vantor::gfx::gxcore {

// The hooks capture nothing and look up the state at each call, so they stay valid after the
// bookkeeping is reset.
void gxcore_scene_install_copy_hooks() {
  CopyHooks& hooks = copy_hooks();
  hooks.scene_drawn = [] { return gxcore_scene_state().scene_drawn; };
  hooks.frame_ends_in_3d = [] { return gxcore_scene_state().ends_in_3d; };
  hooks.scene_draw_count = [] { return gxcore_scene_state().scene_draw_count; };
  hooks.clear_scene_flags = [] { gxcore_clear_scene_flags(); };
  hooks.scene_effect_on = [] { return gxcore_scene_effect_on(); };
  // The frame number must match the one stamped on the draws' shadow records; otherwise the
  // lighting is built without shadows.
  hooks.build_scene_lighting = [] { return gxcore_build_scene_lighting(vantor::gfx::current_frame()); };
}

}  // namespace vantor::gfx::gxcore
