// A texture registered through the entry points is what the texture cache
// hands a draw: the pack's picture for a texture the pack replaces, the
// hook's for a texture a hook redraws, the decoded one once they withdraw.
#include "gxcore/textures/renderer_registration.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "gxcore/textures/texture_cache.h"
#include "gxcore/textures/texture_keys.h"

namespace {

using namespace vantor::gfx;
using namespace vantor::gfx::gxcore;

// Keyed by address without owning the texture; a later texture at a reused address overwrites the
// label.
std::map<const TextureRef*, std::string> g_labels;

// Stands in for the GPU upload. The first byte tells where the pixels came from: 0x11 or 0x22 for
// decoded ones, 0xAA for the pack, 0x33 for the hook.
SharedTexture make_rgba8(const char* label, uint32_t width, uint32_t height, uint32_t levels,
                         const uint8_t* bytes, size_t) {
  auto t = std::make_shared<TextureRef>();
  t->width = width;
  t->height = height;
  t->mip_count = levels;
  t->source_format = bytes[0];  // the first texel's red: what a draw samples
  g_labels[t.get()] = label;
  return t;
}

bool decode(uint32_t, uint32_t width, uint32_t height, const uint8_t* data, size_t,
            std::vector<uint8_t>& out) {
  out.assign(size_t(width) * height * 4, data[0]);
  return true;
}

// Allocated with malloc because the block is handed over through the callback's output pointer;
// the tests never free it themselves.
uint8_t* filled(size_t size, uint8_t value) {
  auto* p = static_cast<uint8_t*>(std::malloc(size));
  std::memset(p, value, size);
  return p;
}

// A pack that replaces 8 x 8 textures by a 16 x 16 picture of 0xAA.
int pack_fetch(uint32_t, uint32_t width, uint32_t, uint64_t, uint8_t** pixels, uint32_t* out_width,
               uint32_t* out_height, uint32_t*, uint32_t*, size_t* bytes) {
  // Answer 0 means no picture for this texture. On answer 1 the level count and kind stay
  // unwritten, so the caller's preset values stand.
  if (width != 8) return 0;
  *pixels = filled(16 * 16 * 4, 0xAA);
  *out_width = 16;
  *out_height = 16;
  *bytes = 16 * 16 * 4;
  return 1;
}
int pack_state() { return 1; }

bool replaceable(uint32_t, uint32_t, uint32_t, void*) { return true; }
int hook_make(const uint8_t*, uint32_t width, uint32_t height, uint64_t, uint8_t** pixels,
              uint32_t* out_width, uint32_t* out_height, void*) {
  *pixels = filled(size_t(width) * height * 4, 0x33);
  *out_width = width;
  *out_height = height;
  return 1;
}

// Works on the process-wide cache that the entry points feed, so state is reset on both sides of
// each test.
class RendererRegistration : public ::testing::Test {
 protected:
  void SetUp() override {
    cache().reset();
    TextureMakers makers;
    makers.is_paletted = [](uint32_t) { return false; };
    makers.decode_rgba8 = decode;
    makers.make_rgba8 = make_rgba8;
    cache().set_makers(makers);
    cache().set_copies({});
    cache().set_dump("", false);
    // Has to be in place before a test calls the registration entry points.
    texture_entry_targets_install(&gxcore_texture_entry_targets());
  }
  void TearDown() override {
    // Hooks and pack are withdrawn while the targets are still installed; the targets go after
    // them.
    dol_vantor_set_texture_hooks(nullptr);
    dol_vantor_set_texture_pack_lookup(nullptr);
    texture_entry_targets_install(nullptr);
    cache().reset();
  }
  static TextureCache& cache() { return gxcore_texture_cache(); }

  // The result points into `bytes_` and owns nothing. Map nodes do not move, so earlier textures
  // stay valid as addresses are added. An 8 x 8 texture of format 4 uses 128 of the 256 bytes.
  DrawTexture texture(uint32_t address, uint8_t fill) {
    bytes_[address].assign(256, fill);
    DrawTexture t{};
    t.valid = 1;
    t.address = address;
    t.format = 4;
    t.width = 8;
    t.height = 8;
    t.byte_size = uint32_t(texture_block_bytes(4, 8, 8));
    t.data = bytes_[address].data();
    t.readable = uint32_t(bytes_[address].size());
    return t;
  }
  std::map<uint32_t, std::vector<uint8_t>> bytes_;
};

TEST_F(RendererRegistration, TheDrawSamplesThePacksPicture) {
  // The leading :: picks the entry points' struct, whose callbacks take no user pointer, not the
  // cache's type of the same name.
  const ::TexturePackSource pack = {pack_fetch, pack_state};
  ASSERT_TRUE(dol_vantor_set_texture_pack_lookup(&pack));
  const SharedTexture t = cache().lookup(texture(0x1000, 0x11), false);
  ASSERT_TRUE(t);
  EXPECT_EQ(g_labels[t.get()], "GXCore Texture (pack)");
  EXPECT_EQ(t->width, 16u);
  EXPECT_EQ(t->mip_count, 1u);  // the preset single level
  EXPECT_EQ(t->source_format, 0xAA);

  // With the pack withdrawn a new texture is drawn as decoded.
  ASSERT_TRUE(dol_vantor_set_texture_pack_lookup(nullptr));
  // A new address, so the lookup cannot return the entry already made for 0x1000.
  const SharedTexture plain = cache().lookup(texture(0x2000, 0x22), false);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->source_format, 0x22);
}

TEST_F(RendererRegistration, TheDrawSamplesTheHooksPicture) {
  ::TextureHooks hooks;
  hooks.replaceable = replaceable;
  hooks.make = hook_make;
  ASSERT_TRUE(dol_vantor_set_texture_hooks(&hooks));
  const SharedTexture t = cache().lookup(texture(0x3000, 0x11), false);
  ASSERT_TRUE(t);
  // 0x11 here would mean the decoded texture was drawn in spite of the hook.
  EXPECT_EQ(t->source_format, 0x33);
}

}  // namespace
