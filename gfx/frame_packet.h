// The frame pipeline's seam for the other layers: the frame packet and its
// recorder, the staging pushes and the frame lifecycle.
#pragma once

#include "gfx/frame/packet.h"
