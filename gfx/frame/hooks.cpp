// The upper layers' table; filled at their start-up, read by the frame pipeline.
#include "gfx/frame/hooks.h"

namespace vantor::gfx {

FrameHooks& frame_hooks() {
  static FrameHooks hooks;
  return hooks;
}

ViewHooks& view_hooks() {
  static ViewHooks hooks;
  return hooks;
}

}  // namespace vantor::gfx
