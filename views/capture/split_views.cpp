// The split views of a frame. Main thread.
#include "views/capture/split_views.h"

namespace vantor::gfx {

std::vector<FrameOutput> split_views(const FramePacket&) { return {}; }

std::vector<FrameOutput> split_between_views(const FramePacket&, const float*, uint32_t, bool) { return {}; }

}  // namespace vantor::gfx
