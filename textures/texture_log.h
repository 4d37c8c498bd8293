// Private to textures/: the log modules of the texture units. They report
// through the renderer's log sink like every unit of the rendering layer.
#pragma once

#include "gfx/log.h"

namespace textures_detail {

// Format tables, conversions and uploads report as the renderer's own
// recording code does; the picture reader has a module of its own.
inline constexpr vantor::LogModule kGfxModule{"vantor::gfx"};
inline constexpr vantor::LogModule kPngModule{"vantor::gfx::png"};

}  // namespace textures_detail
