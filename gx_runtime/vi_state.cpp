// VI render-mode sizes. No render mode reaches the renderer yet, so the EFB
// keeps the console's default 640 x 480.
#include "gx_runtime/vi_state.h"

namespace vantor::gfx {

EfbSize efb_size() { return {640, 480}; }

}  // namespace vantor::gfx
