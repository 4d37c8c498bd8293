// The glow list: duplicate entries, hash entries by block hash, and the
// any-content entries that match only for a few frames after a palette change.
#include "gxcore/textures/glow_list.h"

#include "gxcore/textures/texture_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace vantor::gfx::gxcore;

TEST(GxCoreGlowList, EntriesByHashAndByPaletteChange) {
  gxcore_clear_glow_textures();
  std::vector<uint8_t> texels(32, 7);  // one 8 x 8 C4 block
  std::vector<uint8_t> palette(32, 1);
  const uint64_t hash = texture_block_hash(8, 8, 8, texels.data(), 32);
  EXPECT_FALSE(gxcore_texture_glows(0x100, 8, 8, 8, texels.data(), 32, nullptr, 0, 0, 1)) << "empty list";
  gxcore_add_glow_texture(8, 8, 8, 0);
  gxcore_add_glow_texture(8, 8, 8, 0);
  EXPECT_EQ(gxcore_glow_textures().size(), 1u);
  // The palette first seen at frame 10 counts as a change: any content
  // glows for 9 frames, then no longer.
  EXPECT_TRUE(gxcore_texture_glows(0x100, 8, 8, 8, texels.data(), 32, palette.data(), 16, 32, 10));
  EXPECT_TRUE(gxcore_texture_glows(0x100, 8, 8, 8, texels.data(), 32, palette.data(), 16, 32, 18));
  EXPECT_FALSE(gxcore_texture_glows(0x100, 8, 8, 8, texels.data(), 32, palette.data(), 16, 32, 19));
  palette[3] = 9;
  EXPECT_TRUE(gxcore_texture_glows(0x100, 8, 8, 8, texels.data(), 32, palette.data(), 16, 32, 20));
  // A hash entry matches by the block hash whatever the palette does.
  gxcore_add_glow_texture(8, 8, 8, hash);
  EXPECT_TRUE(gxcore_texture_glows(0x100, 8, 8, 8, texels.data(), 32, palette.data(), 16, 32, 40));
  texels[0] = 8;
  EXPECT_FALSE(gxcore_texture_glows(0x100, 8, 8, 8, texels.data(), 32, palette.data(), 16, 32, 41));
  EXPECT_FALSE(gxcore_texture_glows(0x200, 8, 16, 8, texels.data(), 32, nullptr, 0, 0, 41)) << "other size";
  gxcore_clear_glow_textures();
}

}  // namespace
