// What the renderer core's caster loop reads of a scene pass's lighting
// block (the gxcore renderer's layout, carried by the pass as bytes): the
// tile and light counts, and each tile's light sets. Render worker.
#pragma once

#include "gfx/frame/hooks.h"

#include <cstdint>
#include <vector>

namespace vantor::post {

// False, with `out` emptied, when the bytes are no whole block.
bool shadow_block_tiles(const std::vector<uint8_t>& block, gfx::ShadowTiles* out);

}  // namespace vantor::post
