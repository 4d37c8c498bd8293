// Split screen drawn from one frame: each half's copy of the frame's uniform
// bytes re-aimed at that half's camera, for the live frame (outputs of type
// 4) and for its in-between pictures (type 5). Main thread, inside the
// frame's view planning, each holding the split settings' lock for its whole
// run.
#pragma once

#include "gfx/frame/frame.h"
#include "gfx/frame/packet.h"

#include <cstdint>
#include <vector>

namespace vantor::gfx {

// Today no half is re-aimed yet: both give no outputs, so a split frame is
// shown whole.
std::vector<FrameOutput> split_views(const FramePacket& packet);
std::vector<FrameOutput> split_between_views(const FramePacket& packet, const float* factors, uint32_t count,
                                             bool held);

}  // namespace vantor::gfx
