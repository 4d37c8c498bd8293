// The GX layer's textures for its draws on the CPU, with the renderer
// core's GPU side faked: texture objects cached by address and version,
// slots of the registers alone resolved from guest memory every draw, the
// level count the maximum LOD gives and the bytes it reads, palette
// textures from host memory (CPU) and from EFB copies (GPU), and the
// invalidations of subcommands 0x32-0x34 and of the replacement registry;
// host objects whose levels come from their mipmap flag and whose data is
// measured before it is read.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "gx/gx_textures.h"
#include "gx/state/gx_state.h"
#include "tests/gx/draw_fixture.h"
#include "tests/gx/host_commands.h"

namespace {

using gx_test::GxDrawTest;
using gx_test::MadeTexture;
using vantor::gx::gx_state;

constexpr uint32_t kTexels = 0x8000;  // physical addresses in the guest memory
constexpr uint32_t kPalette = 0x9000;
constexpr uint32_t kGuest = 0x80000000;

// Host extension commands and the streams between them.
class Host : public gx_test::HostCommands<Host> {
 public:
  Host& stream(const GxStreamBuilder& s) { return raw(s.data()); }
  // Subcommand 0x30: a texture object for slot 0.
  Host& texture_object(const uint8_t* host, uint32_t width, uint32_t height, uint32_t format,
                       uint32_t address, uint32_t version, uint8_t mipmap = 0) {
    return ext(0x30)
        .u8(0)
        .u64(reinterpret_cast<uint64_t>(host))
        .u32(width)
        .u32(height)
        .u32(format)
        .u32(0)
        .u8(mipmap)
        .u32(address)
        .u32(version);
  }
  // Subcommand 0x31: an RGB565 palette for TLUT slot 0.
  Host& tlut_object(const uint8_t* host, uint16_t entries, uint32_t key, uint32_t version) {
    return ext(0x31)
        .u8(0)
        .u64(reinterpret_cast<uint64_t>(host))
        .u32(GX_TL_RGB565)
        .u16(entries)
        .u32(key)
        .u32(version);
  }
};

// One TEV stage showing texture map 0 through texture coordinate 0;
// positions and coordinates as unsigned bytes, two of each a vertex.
GxStreamBuilder textured_state() {
  GxStreamBuilder s;
  s.cp(0x50, 1u << 9).cp(0x60, 1).cp(0x70, 1u << 21).xf(0x1008, {1u << 4});
  s.bp(0x00, 1).xf(0x1009, {0}).xf(0x103F, {1}).xf(0x1040, {5u << 7});
  s.bp(0x28, 1u << 6).bp(0xC0, 8 | 15u << 4 | 15u << 8 | 15u << 12 | 1u << 19);
  s.bp(0xC1, 4u << 4 | 7u << 7 | 7u << 10 | 7u << 13 | 1u << 19);
  return s;
}

GxStreamBuilder& quad(GxStreamBuilder& s) { return s.draw(0x80, 4, std::vector<uint8_t>(16, 1)); }

// A slot of the registers alone: mode 0 and 1, size and format, address.
GxStreamBuilder& register_texture(GxStreamBuilder& s, uint32_t mode0, uint32_t max_lod, uint32_t width,
                                  uint32_t height, uint32_t format, uint32_t address) {
  return s.bp(0x80, mode0)
      .bp(0x84, max_lod << 8)
      .bp(0x88, (width - 1) | (height - 1) << 10 | format << 20)
      .bp(0x94, address >> 5);
}

class GxTextures : public GxDrawTest {
 protected:
  const uint8_t* texels(uint32_t physical, uint32_t bytes) { return memory_.host(kGuest | physical, bytes); }
  std::vector<MadeTexture> made(const char* label) const {
    std::vector<MadeTexture> out;
    for (const MadeTexture& t : gpu_.textures)
      if (t.label == label) out.push_back(t);
    return out;
  }
};

TEST_F(GxTextures, ATextureObjectWithAnUnchangedVersionKeepsItsBinding) {
  memory_.fill(kGuest | kTexels, 64, 0x40);  // 8 x 8 I8
  const uint8_t* host = texels(kTexels, 64);
  GxStreamBuilder state = textured_state();
  Host h;
  h.stream(state).texture_object(host, 8, 8, GX_TF_I8, kGuest | kTexels, 1);
  GxStreamBuilder first;
  quad(first);
  // A change between the draws keeps them apart.
  GxStreamBuilder second;
  second.bp(0xE0, 0x000010);
  quad(second);
  h.stream(first).stream(second).run();
  ASSERT_EQ(draws().size(), 2u);
  ASSERT_EQ(made("GX Static Texture").size(), 1u);
  const auto bound = gx_state.tex_binds[0].texture;
  EXPECT_NE(bound, nullptr);
  EXPECT_EQ(gx_state.tex_binds[0].format, uint32_t{GX_TF_I8});
  EXPECT_EQ(vantor::gx::gx_static_texture_count(), 1u);

  // The same object again: nothing is looked up or made.
  Host again;
  again.texture_object(host, 8, 8, GX_TF_I8, kGuest | kTexels, 1).stream(second);
  vantor::gx::gx_request_texture_reload();  // would empty the caches if they were looked at
  again.run();
  EXPECT_EQ(made("GX Static Texture").size(), 1u);
  EXPECT_EQ(gx_state.tex_binds[0].texture, bound);
  EXPECT_EQ(vantor::gx::gx_static_texture_count(), 1u);

  // A new version is converted again.
  Host changed;
  changed.texture_object(host, 8, 8, GX_TF_I8, kGuest | kTexels, 2).stream(second).run();
  EXPECT_EQ(made("GX Static Texture").size(), 2u);
  EXPECT_NE(gx_state.tex_binds[0].texture, bound);
  EXPECT_EQ(vantor::gx::gx_static_texture_count(), 1u) << "the old entry replaced";
}

TEST_F(GxTextures, SubcommandsDropWhatTheyName) {
  memory_.fill(kGuest | kTexels, 64, 0x40);
  Host h;
  h.stream(textured_state()).texture_object(texels(kTexels, 64), 8, 8, GX_TF_I8, kGuest | kTexels, 1);
  GxStreamBuilder q;
  quad(q);
  h.stream(q).ext(0x32).u32(kGuest | kTexels).run();
  EXPECT_NE(gx_state.tex_objs[0].flags & vantor::gx::kReloadFlag, 0) << "the slot that uses it";
  EXPECT_EQ(vantor::gx::gx_static_texture_count(), 0u);

  // A copy's maps by destination pointer.
  gx_state.latest_copies[0x1234] = {std::make_shared<vantor::gfx::TextureRef>(), 1};
  gx_state.copy_textures[{0x1234, 8, 8, 4}] = {std::make_shared<vantor::gfx::TextureRef>(), 1};
  gx_state.copy_textures[{0x5678, 8, 8, 4}] = {std::make_shared<vantor::gfx::TextureRef>(), 1};
  Host d;
  d.ext(0x34).u64(0x1234).run();
  EXPECT_TRUE(gx_state.latest_copies.empty());
  EXPECT_EQ(gx_state.copy_textures.size(), 1u);
}

// Slots of the registers alone are resolved from guest memory for each
// draw, with as many levels as the maximum LOD reaches (a mipmap filter
// with LOD 0 still one) and no byte more than those levels.
TEST_F(GxTextures, RegisterSlotsReadTheLevelsTheirMaximumLodReaches) {
  struct Case {
    uint32_t min_filter, max_lod, address;
    uint32_t levels, bytes;
  };
  const Case cases[] = {
      {6, 0, kTexels, 1, 64},                    // a mipmap filter, LOD 0: one level
      {6, 32, gx_test::kRamSize - 128, 3, 128},  // LOD 32 ending at the end of guest memory
      {1, 255, kTexels, 4, 160},                 // LOD 15.9, cut where 8 x 8 reaches 1 x 1
      {0, 32, kTexels, 1, 64},                   // no mipmap filter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.min_filter << " " << c.max_lod);
    gpu_.textures.clear();
    GxStreamBuilder s = textured_state();
    register_texture(s, c.min_filter << 5, c.max_lod, 8, 8, GX_TF_I8, c.address);
    quad(s);
    run_guest(s);
    const std::vector<MadeTexture> textures = made("GX Static Texture");
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(textures[0].levels, c.levels);
    EXPECT_EQ(textures[0].bytes, c.bytes);
    ASSERT_NE(gx_state.tex_binds[0].texture, nullptr);
    EXPECT_EQ(gx_state.tex_binds[0].texture->mip_count, c.levels);
    EXPECT_EQ(vantor::gx::gx_static_texture_count(), 0u) << "never cached";
  }
  // Resolved again, and made again, at the next draw.
  GxStreamBuilder s = textured_state();
  register_texture(s, 0, 0, 8, 8, GX_TF_I8, kTexels);
  quad(s).bp(0xE0, 0x20);
  quad(s);
  gpu_.textures.clear();
  run_guest(s);
  EXPECT_EQ(made("GX Static Texture").size(), 2u);
}

// A host object's levels come from its mipmap flag alone, whatever its
// filter says: an 8 x 8 I8 object under a mipmap filter with a maximum LOD
// of 3, its flag clear, is one level of its 64 bytes (held in a block of
// exactly that size, so that a read past them shows under the sanitizers);
// with its flag set and the 160 bytes its four levels take behind it, four.
TEST_F(GxTextures, AHostObjectsLevelsComeFromItsMipmapFlag) {
  struct Case {
    uint8_t mipmap;
    size_t bytes;
    uint32_t levels;
  };
  const Case cases[] = {{0, 64, 1}, {1, 160, 4}};
  std::vector<std::unique_ptr<uint8_t[]>> blocks;
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mipmap));
    blocks.push_back(std::make_unique<uint8_t[]>(c.bytes));
    std::memset(blocks.back().get(), 0x40, c.bytes);
    gx_test::host_block(blocks.back().get(), c.bytes);
    gpu_.textures.clear();
    GxStreamBuilder s = textured_state();
    s.bp(0x80, 6u << 5).bp(0x84, 3u * 16 << 8);  // a mipmap filter, maximum LOD 3
    GxStreamBuilder q;
    quad(q);
    Host h;
    h.stream(s).texture_object(blocks.back().get(), 8, 8, GX_TF_I8, kGuest | kTexels, 1 + c.mipmap, c.mipmap);
    h.stream(q).run();
    const std::vector<MadeTexture> textures = made("GX Static Texture");
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_EQ(textures[0].levels, c.levels);
    EXPECT_EQ(textures[0].bytes, c.bytes);
  }
  EXPECT_EQ(gx_test::logged("untextured"), 0);
}

// A host object shorter than its size and levels need is refused before a
// byte of it is read: its map draws untextured, with one warning however
// often it is drawn. So does one whose host palette is shorter than its
// entries.
TEST_F(GxTextures, AShortHostObjectDrawsUntexturedWithOneWarning) {
  const auto texels64 = std::make_unique<uint8_t[]>(64);
  gx_test::host_block(texels64.get(), 64);
  GxStreamBuilder s = textured_state();
  s.bp(0x84, 3u * 16 << 8);
  GxStreamBuilder first;
  quad(first);
  GxStreamBuilder second;
  second.bp(0xE0, 0x10);
  quad(second);
  Host h;
  h.stream(s).texture_object(texels64.get(), 8, 8, GX_TF_I8, kGuest | kTexels, 1, 1);
  h.stream(first).stream(second).run();
  EXPECT_EQ(draws().size(), 2u);
  EXPECT_TRUE(made("GX Static Texture").empty());
  EXPECT_EQ(gx_state.tex_binds[0].texture, nullptr);
  EXPECT_EQ(gx_state.tex_binds[0].format, uint32_t{GX_TF_RGBA8});
  EXPECT_EQ(gx_test::logged("host texture object (8x8, format 1, 4 levels) needs 160 bytes, 64 lie behind"),
            1);

  const auto indices = std::make_unique<uint8_t[]>(64);
  const auto palette = std::make_unique<uint8_t[]>(16);
  std::memset(indices.get(), 1, 64);
  gx_test::host_block(indices.get(), 64);
  gx_test::host_block(palette.get(), 16);
  GxStreamBuilder third;
  third.bp(0xE0, 0x20);
  quad(third);
  Host p;
  p.tlut_object(palette.get(), 16, 7, 1).texture_object(indices.get(), 8, 8, GX_TF_C8, kGuest | kPalette, 1);
  p.stream(third).run();
  EXPECT_TRUE(made("GX Static Palette Texture").empty());
  EXPECT_EQ(gx_state.tex_binds[0].texture, nullptr);
  EXPECT_EQ(gx_test::logged("its palette of 16 entries needs 32 bytes, 16 lie behind"), 1);
}

TEST_F(GxTextures, ASlotThatDoesNotResolveDrawsWithTheEmptyTexture) {
  GxStreamBuilder s = textured_state();
  register_texture(s, 0, 0, 1024, 1024, GX_TF_RGBA8, gx_test::kRamSize - 64);
  quad(s);
  run_guest(s);
  ASSERT_EQ(draws().size(), 1u);
  EXPECT_EQ(gx_state.tex_binds[0].texture, nullptr);
  EXPECT_EQ(gx_state.tex_binds[0].format, uint32_t{GX_TF_RGBA8});
  EXPECT_NE(draws()[0].bind_group, 0u) << "the empty texture bound";
}

// A C8 texture of the registers with a TLUT loaded into TMEM: converted on
// the CPU with the palette, for every draw.
TEST_F(GxTextures, PaletteTexturesFromHostMemoryAreConvertedWithTheirPalette) {
  std::vector<uint8_t> indices(64);
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i % 4);
  memory_.bytes(kGuest | kTexels, indices);
  for (uint32_t i = 0; i < 16; ++i)
    memory_.u16(kGuest | (kPalette + 2 * i), static_cast<uint16_t>(0xF800 + i));
  GxStreamBuilder s = textured_state();
  s.bp(0x64, kPalette >> 5).bp(0x65, 3 | 1u << 10);  // 16 entries to TMEM 3
  s.bp(0x98, 3 | uint32_t{GX_TL_RGB565} << 10);
  register_texture(s, 0, 0, 8, 8, GX_TF_C8, kTexels);
  quad(s);
  run_guest(s);
  const std::vector<MadeTexture> textures = made("GX Static Palette Texture");
  ASSERT_EQ(textures.size(), 1u);
  EXPECT_EQ(textures[0].format, uint32_t{GX_TF_RGBA8_PC});
  EXPECT_EQ(textures[0].bytes, 8u * 8 * 4);
  EXPECT_NE(gx_state.tex_binds[0].texture, nullptr);
  EXPECT_EQ(gx_state.tex_binds[0].format, uint32_t{GX_TF_RGBA8_PC});
}

// A C8 texture whose indices are an EFB copy: the palette becomes a
// texture row and the copy is converted on the GPU, once per copy and
// palette version.
TEST_F(GxTextures, PaletteTexturesOfACopyAreConvertedOnTheGpuOncePerCopyAndPalette) {
  for (uint32_t i = 0; i < 16; ++i) memory_.u16(kGuest | (kPalette + 2 * i), static_cast<uint16_t>(0x001F));
  GxStreamBuilder copy;
  copy.bp(0x49, 0).bp(0x4A, 7 | 7u << 10).bp(0x4B, kTexels >> 5).bp(0x52, 0x9u << 4);  // 8 x 8 R8
  GxStreamBuilder s = textured_state();
  s.bp(0x64, kPalette >> 5).bp(0x65, 3 | 1u << 10).bp(0x98, 3 | uint32_t{GX_TL_RGB565} << 10);
  register_texture(s, 0, 0, 8, 8, GX_TF_C8, kTexels);
  run_guest(copy);
  quad(s).bp(0xE0, 0x30);
  quad(s);
  run_guest(s);
  const auto conversions = [&] {
    size_t n = 0;
    for (const vantor::gfx::RenderPass& pass : packet_.passes) n += pass.palette_conversions.size();
    return n;
  };
  EXPECT_EQ(made("Loaded TLUT").size(), 1u);
  EXPECT_EQ(made("GX Dynamic Palette Texture").size(), 1u);
  EXPECT_EQ(conversions(), 1u) << "the second draw finds the conversion done";
  ASSERT_NE(gx_state.tex_binds[0].texture, nullptr);
  EXPECT_EQ(gx_state.tex_binds[0].texture->source_format, GX_TF_RGBA8);
  const vantor::gfx::PaletteConversion& conversion = packet_.passes.back().palette_conversions.back();
  EXPECT_EQ(conversion.kind, 1);
  EXPECT_EQ(conversion.textures[0], gx_state.latest_copies.begin()->second.texture);
  EXPECT_EQ(conversion.textures[1], gx_state.tex_binds[0].texture);

  // Another copy, then a new palette: converted again each time; the new
  // palette's texture row and target are made anew.
  run_guest(copy);
  GxStreamBuilder draw_again;
  draw_again.bp(0xE0, 0x40);
  quad(draw_again);
  run_guest(draw_again);
  EXPECT_EQ(conversions(), 2u);
  // (A TLUT load of the same word is skipped as every unchanged BP write.)
  GxStreamBuilder reload;
  reload.bp(0x65, 3 | 2u << 10).bp(0xE0, 0x50);
  quad(reload);
  run_guest(reload);
  EXPECT_EQ(conversions(), 3u);
  EXPECT_EQ(made("Loaded TLUT").size(), 2u);
  EXPECT_EQ(made("GX Dynamic Palette Texture").size(), 2u);

  // The surface changed size: the copies and what was made of them go.
  gx_clear_texture_caches();
  EXPECT_TRUE(gx_state.latest_copies.empty());
  EXPECT_TRUE(gx_state.copy_textures.empty());
}

TEST_F(GxTextures, AFourthPaletteFormatColoursNothing) {
  memory_.fill(kGuest | kTexels, 64, 1);
  GxStreamBuilder s = textured_state();
  s.bp(0x64, kPalette >> 5).bp(0x65, 3 | 1u << 10).bp(0x98, 3 | 3u << 10);
  register_texture(s, 0, 0, 8, 8, GX_TF_C8, kTexels);
  quad(s);
  quad(s.bp(0xE0, 0x60));
  run_guest(s);
  EXPECT_EQ(draws().size(), 2u);
  EXPECT_EQ(gx_state.tex_binds[0].texture, nullptr);
  EXPECT_EQ(gx_test::logged("palette format 3"), 1);
}

}  // namespace
