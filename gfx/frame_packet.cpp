// Frame recording. Neither the offscreen target cache nor the bind-group
// cache holds anything yet, so the size-dependent flush has nothing to drop.
#include "gfx/frame_packet.h"

namespace vantor::gfx {

void clear_size_dependent_caches() {}

}  // namespace vantor::gfx
