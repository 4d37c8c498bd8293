// The lighting block's tiles for the caster loop.
#include "post/shadow_tiles.h"

#include "gxcore/scene/lighting_block.h"

#include <algorithm>
#include <cstring>

namespace vantor::post {

// Turns a pass's raw lighting bytes into the tile and light counts and per-tile keys that the
// caster loop reads. The size must match exactly before the bytes are copied into a block.
bool shadow_block_tiles(const std::vector<uint8_t>& block, gfx::ShadowTiles* out) {
  namespace gxc = gfx::gxcore;
  *out = {};
  if (block.size() != sizeof(gxc::LightingBlock)) return false;
  gxc::LightingBlock b;
  std::memcpy(&b, block.data(), sizeof(b));
  static_assert(gfx::ShadowTiles::kMaxTiles == uint32_t(gxc::kMaxCasterTiles));
  // Clamped because the count bounds the loop over both fixed tile arrays.
  out->tile_count = std::clamp(b.tile_count, 0, gxc::kMaxCasterTiles);
  out->light_count = std::clamp(b.light_count, 0, gxc::kMaxBlockLights);
  for (int32_t j = 0; j < out->tile_count; ++j) {
    const gxc::CasterTile& tile = b.tiles[j];
    gfx::ShadowTiles::Tile& t = out->tiles[size_t(j)];
    std::copy(std::begin(tile.light_set_keys), std::end(tile.light_set_keys), t.keys.begin());
    // Keeps key_count within the keys array, whatever count the block carries.
    t.key_count = std::min<uint32_t>(tile.light_set_count, uint32_t(t.keys.size()));
  }
  return true;
}

}  // namespace vantor::post
