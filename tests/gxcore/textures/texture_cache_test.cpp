// The texture cache's lookup order against fake decoders, hooks, pack and
// copy registry: keys and the hash memo across copies, the EFB-copy
// precedence, moved XFB copies, pending hooks and packs, the pack budget,
// kept pack textures, placeholders and the full reset.
#include "gxcore/textures/texture_cache.h"

#include "gxcore/copies/copy_hooks.h"
#include "gxcore/copies/copy_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace vantor::gfx;
using namespace vantor::gfx::gxcore;

// Everything the fake callbacks answer from and count into. It is a fixture member, so each test
// starts with zero counts and no copies.
struct World {
  uint32_t frame = 0;
  int decodes = 0;
  std::map<const TextureRef*, std::string> labels;
  std::map<uint32_t, SharedTexture> efb_copies;
  std::map<uint32_t, MovedXfbCopy> moved;
  // Hooks.
  bool replaceable = false;
  std::vector<int> make_answers;  // consumed front first; empty: 0
  int makes = 0;
  // Pack.
  uint64_t pack_state = 0;
  int pack_answer = 0;
  size_t pack_short_by = 0;
  int fetches = 0;
};
// The callbacks are plain functions and captureless lambdas, so they reach the running test's
// world through this pointer. SetUp sets it before the cache can call any of them.
World* w = nullptr;

SharedTexture make_rgba8(const char* label, uint32_t width, uint32_t height, uint32_t levels,
                         const uint8_t* bytes, size_t) {
  auto t = std::make_shared<TextureRef>();
  t->width = width;
  t->height = height;
  t->mip_count = levels;
  // The first byte becomes the format field, letting a test see which contents a texture was made
  // from.
  t->source_format = bytes[0];
  w->labels[t.get()] = label;
  return t;
}
// Here the format field keeps the real format, so a raw texture is told apart by its label and not
// by its fill.
SharedTexture make_raw(uint32_t format, uint32_t width, uint32_t height, const uint8_t*, size_t) {
  auto t = std::make_shared<TextureRef>();
  t->width = width;
  t->height = height;
  t->source_format = int32_t(format);
  w->labels[t.get()] = "raw";
  return t;
}
bool decode(uint32_t format, uint32_t width, uint32_t height, const uint8_t* data, size_t,
            std::vector<uint8_t>& out) {
  // Counted before the refusal, so a refused attempt adds to `decodes` too. Plain and paletted
  // decodes share the counter.
  ++w->decodes;
  if (format == 7) return false;  // a format the decoder refuses
  out.assign(size_t(width) * height * 4, data[0]);
  return true;
}
bool decode_paletted(uint32_t, uint32_t width, uint32_t height, const uint8_t* data, size_t, uint32_t,
                     uint32_t, const uint8_t*, size_t, std::vector<uint8_t>& out) {
  ++w->decodes;
  out.assign(size_t(width) * height * 4, data[0]);
  return true;
}

uint8_t* malloc_pixels(size_t size, uint8_t value) {
  auto* p = static_cast<uint8_t*>(std::malloc(size));
  std::memset(p, value, size);
  return p;
}

// Each call uses up one scripted answer: 0 declines, 1 delivers a picture, 2 means not ready yet.
// The picture doubles both sides, so 8 x 8 becomes 16 x 16 and needs 8 * 8 * 16 = 1024 bytes.
int hook_make(const uint8_t*, uint32_t width, uint32_t height, uint64_t, uint8_t** out, uint32_t* ow,
              uint32_t* oh, void*) {
  ++w->makes;
  int answer = 0;
  if (!w->make_answers.empty()) {
    answer = w->make_answers.front();
    w->make_answers.erase(w->make_answers.begin());
  }
  if (answer == 1) {
    *out = malloc_pixels(size_t(width) * height * 16, 0xEE);
    *ow = width * 2;
    *oh = height * 2;
  }
  return answer;
}

// `pack_short_by` lowers only the reported size, never the allocation: for 8 x 8 the block holds
// 256 bytes, and a value of 1 reports 255.
int pack_fetch(uint32_t, uint32_t width, uint32_t height, uint64_t, uint8_t** out, uint32_t* ow, uint32_t* oh,
               uint32_t*, uint32_t*, size_t* bytes, void*) {
  ++w->fetches;
  if (w->pack_answer == 1) {
    const size_t size = size_t(width) * height * 4;
    *out = malloc_pixels(size, 0xAA);
    *ow = width;
    *oh = height;
    *bytes = size - w->pack_short_by;
  }
  return w->pack_answer;
}

// Each test has its own cache object, so textures, memo and pending lists start empty without a
// reset.
class TextureCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w = &world;
    TextureMakers makers;
    makers.is_paletted = [](uint32_t f) { return f == 8 || f == 9 || f == 10; };
    makers.decode_rgba8 = decode;
    makers.decode_paletted = decode_paletted;
    makers.make_rgba8 = make_rgba8;
    makers.make_raw = make_raw;
    makers.current_frame = [] { return w->frame; };
    cache.set_makers(makers);
    CopyTextureSource copies;
    copies.efb_copy = [](uint32_t a) {
      auto it = w->efb_copies.find(a);
      return it == w->efb_copies.end() ? SharedTexture{} : it->second;
    };
    // Hands out a pointer into the map, so what the cache records in the entry shows up in
    // `world.moved`. The pointer is dead once `remove_moved_xfb` erases the entry.
    copies.moved_xfb = [](uint32_t a) -> MovedXfbCopy* {
      auto it = w->moved.find(a);
      return it == w->moved.end() ? nullptr : &it->second;
    };
    copies.remove_moved_xfb = [](uint32_t a) { w->moved.erase(a); };
    cache.set_copies(copies);
    cache.set_dump("", false);
  }

  void install_hooks() {
    TextureHooks hooks;
    // The answer is read from the world on each call, so a test can switch it after installing the
    // hooks. The pack's state works the same way.
    hooks.replaceable = [](uint32_t, uint32_t, uint32_t, void*) { return w->replaceable; };
    hooks.make = hook_make;
    cache.set_hooks(hooks);
  }
  void install_pack() {
    TexturePackSource pack;
    pack.fetch = pack_fetch;
    pack.state = [](void*) { return w->pack_state; };
    cache.set_pack(pack);
  }

  // An 8 x 8 texture of `format` at `address` whose bytes all hold `fill`.
  DrawTexture texture(uint32_t address, uint8_t fill, uint32_t format = 4) {
    // Calling this again for an address refills the same storage, and a DrawTexture made earlier
    // sees the new bytes. Tests use that to play the guest rewriting memory.
    auto& bytes = storage[address];
    bytes.assign(256, fill);
    DrawTexture t{};
    t.valid = 1;
    t.address = address;
    t.format = format;
    t.width = 8;
    t.height = 8;
    t.byte_size = uint32_t(texture_block_bytes(format, 8, 8));
    t.data = bytes.data();
    t.readable = uint32_t(bytes.size());
    return t;
  }
  std::string label(const SharedTexture& t) { return t ? world.labels[t.get()] : "none"; }

  World world;
  TextureCache cache;
  std::map<uint32_t, std::vector<uint8_t>> storage;
};

TEST_F(TextureCacheTest, ContentHashIsMemoisedUntilTheNextCopy) {
  DrawTexture t = texture(0x1000, 1);
  const SharedTexture first = cache.lookup(t, false);
  EXPECT_EQ(cache.lookup(t, false), first);
  EXPECT_EQ(world.decodes, 1);
  // The guest rewrites the bytes: until a copy empties the memo, the old hash stands.
  storage[0x1000].assign(256, 2);
  EXPECT_EQ(cache.lookup(t, false), first);
  // Drops only the remembered hashes, not the textures. The next lookup hashes the new bytes,
  // finds no match and decodes a second time.
  cache.forget_hashes();
  const SharedTexture second = cache.lookup(t, false);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->source_format, 2);
  EXPECT_EQ(world.decodes, 2);
  // The address now shows other contents: the old entry is gone.
  EXPECT_EQ(cache.size(), 1u);
}

TEST_F(TextureCacheTest, EfbCopyWinsWhateverTheFormatAndSize) {
  auto copy = std::make_shared<TextureRef>();
  world.efb_copies[0x2000] = copy;
  // The copy is found by address alone, before format or contents matter, so the decode count
  // stays 0.
  for (uint32_t format : {0u, 4u, 6u, 9u, 14u})
    EXPECT_EQ(cache.lookup(texture(0x2000, 5, format), false), copy);
  DrawTexture unresolved = texture(0x2000, 5);
  // No bytes are needed while a copy covers the address. At 0x2020 there is neither a copy nor
  // data, and the lookup gives null.
  unresolved.data = nullptr;
  EXPECT_EQ(cache.lookup(unresolved, false), copy);
  EXPECT_EQ(world.decodes, 0);
  unresolved.address = 0x2020;
  EXPECT_EQ(cache.lookup(unresolved, false), nullptr);
}

TEST_F(TextureCacheTest, MovedXfbCopyShowsOnlyAsRgb565OfItsSizeAndContents) {
  auto moved = std::make_shared<TextureRef>();
  // The entry starts without a known hash. The first matching lookup records the hash of the
  // bytes, and later lookups compare against it.
  world.moved[0x3000] = {moved, 8, 8, 0, false};
  DrawTexture t = texture(0x3000, 7);
  EXPECT_EQ(cache.lookup(t, false), moved);
  EXPECT_TRUE(world.moved[0x3000].hash_known);
  EXPECT_EQ(cache.lookup(t, false), moved);
  // Other bytes (after a copy forgot the memo) end it for good.
  storage[0x3000].assign(256, 8);
  // Without this the memo would still give the old hash and the rewrite would go unseen.
  cache.forget_hashes();
  EXPECT_NE(cache.lookup(t, false), moved);
  EXPECT_FALSE(world.moved.contains(0x3000));

  struct Case {
    uint32_t format, width;
  };
  // One case has the wrong format at the right width, the other the right format at 16 wide;
  // either alone ends the copy. A mismatch erases the entry, so each round adds it again.
  for (const Case c : {Case{5, 8}, Case{4, 16}}) {
    world.moved[0x3100] = {moved, 8, 8, 0, false};
    DrawTexture other = texture(0x3100, 7, c.format);
    other.width = c.width;
    EXPECT_NE(cache.lookup(other, false), moved) << c.format;
    EXPECT_FALSE(world.moved.contains(0x3100)) << c.format;
  }
}

TEST_F(TextureCacheTest, CopyRegistryTexturesAndCopies) {
  // Swaps the fakes for the real copy registry. That registry is shared by the process, so it is
  // reset before use and again at the end.
  cache.set_copies(gxcore_registry_copy_source());
  gxcore_copy_registry_reset();
  auto efb = std::make_shared<TextureRef>();
  gxcore_efb_copy_slot(0xB000).texture = efb;
  EXPECT_EQ(cache.lookup(texture(0xB000, 1, 6), false), efb);
  // A display copy moved to where the game samples its XFB.
  auto display = std::make_shared<TextureRef>();
  gxcore_display_copy_slot(0xC000) = display;
  const auto saved = copy_hooks().logical_target_size;
  // The moved copy has to measure 8 x 8 to match `texture()`. The hook is restored right after the
  // move and the lookup still matches, so the size is taken when the copy moves.
  copy_hooks().logical_target_size = [] { return std::pair<uint32_t, uint32_t>{8, 8}; };
  gxcore_move_xfb_copy(0xC000, 0xD000);
  copy_hooks().logical_target_size = saved;
  EXPECT_EQ(cache.lookup(texture(0xD000, 3), false), display);
  EXPECT_NE(cache.lookup(texture(0xD000, 3, 5), false), display);  // another format ends it
  // The right format no longer helps: the mismatch above removed the moved copy.
  EXPECT_NE(cache.lookup(texture(0xD000, 3), false), display);
  // Every copy of the copy pass forgets the hashes and counts itself.
  gxcore_texture_cache_install();
  const uint32_t copies = gxcore_copy_count();
  copy_hooks().note_copy();
  EXPECT_EQ(gxcore_copy_count(), copies + 1);
  gxcore_copy_registry_reset();
}

TEST_F(TextureCacheTest, PendingHookIsAskedOncePerFrameAndReplacedLater) {
  install_hooks();
  world.replaceable = true;
  // Not ready in frames 0 and 1, delivered in frame 2. Until then the draw keeps getting the
  // decoded texture.
  world.make_answers = {2, 2, 1};
  DrawTexture t = texture(0x4000, 3);
  const SharedTexture decoded = cache.lookup(t, false);
  EXPECT_EQ(label(decoded), "GXCore Texture");
  EXPECT_EQ(cache.pending_hooks(), 1u);
  EXPECT_EQ(cache.lookup(t, false), decoded);
  EXPECT_EQ(world.makes, 1);  // not asked twice in one frame
  world.frame = 1;
  EXPECT_EQ(cache.lookup(t, false), decoded);
  EXPECT_EQ(world.makes, 2);
  world.frame = 2;
  const SharedTexture replaced = cache.lookup(t, false);
  EXPECT_EQ(label(replaced), "GXCore Texture (replaced)");
  EXPECT_EQ(replaced->width, 16u);
  world.frame = 3;
  EXPECT_EQ(cache.lookup(t, false), replaced);
  // Frame 3 adds no call: a delivered picture ends the asking. The single decode shows that the
  // waiting entry kept its texture instead of decoding again each frame.
  EXPECT_EQ(world.makes, 3);
  EXPECT_EQ(world.decodes, 1);
}

TEST_F(TextureCacheTest, PackBudgetMakesThreePerFrameAndTheRestFollowLater) {
  install_pack();
  world.pack_state = 1;
  world.pack_answer = 1;
  std::vector<DrawTexture> textures;
  // Separate addresses and fills make five distinct textures, so none can share a picture.
  for (uint32_t i = 0; i < 5; ++i) textures.push_back(texture(0x5000 + 0x100 * i, uint8_t(10 + i)));
  int packed = 0;
  for (const DrawTexture& t : textures) packed += label(cache.lookup(t, false)) == "GXCore Texture (pack)";
  EXPECT_EQ(packed, 3);
  // The two textures over the budget are not fetched at all. They are drawn decoded and wait in
  // the pending list.
  EXPECT_EQ(world.fetches, 3);
  EXPECT_EQ(cache.pending_packs(), 2u);
  // A new frame renews the budget. The first three come from the cache and the other two are
  // fetched, making five fetches in total.
  world.frame = 1;
  for (const DrawTexture& t : textures) EXPECT_EQ(label(cache.lookup(t, false)), "GXCore Texture (pack)");
  EXPECT_EQ(world.fetches, 5);
  EXPECT_EQ(cache.pending_packs(), 0u);
  // A paletted texture never goes to the pack.
  DrawTexture paletted = texture(0x6000, 4, 9);
  // 16 palette entries of 2 bytes need the 32 readable bytes given here.
  paletted.tlut_valid = 1;
  paletted.tlut_data = storage[0x6000].data();
  paletted.tlut_entries = 16;
  paletted.tlut_readable = 32;
  EXPECT_EQ(label(cache.lookup(paletted, false)), "GXCore Texture");
  EXPECT_EQ(world.fetches, 5);
}

TEST_F(TextureCacheTest, ReplacedPackPictureComesBackWithoutAFetch) {
  install_pack();
  world.pack_state = 1;
  world.pack_answer = 1;
  DrawTexture t = texture(0x7000, 1);
  const SharedTexture a = cache.lookup(t, false);
  ASSERT_EQ(label(a), "GXCore Texture (pack)");
  const TextureRef* a_ptr = a.get();
  storage[0x7000].assign(256, 2);
  cache.forget_hashes();
  const SharedTexture b = cache.lookup(t, false);
  // `a` still holds the first texture, so its address cannot be reused and comparing pointers is
  // sound.
  EXPECT_NE(b.get(), a_ptr);
  EXPECT_EQ(cache.kept_pack_textures(), 1u);
  storage[0x7000].assign(256, 1);
  cache.forget_hashes();
  // The old contents bring the first picture back from the kept ones, and the second takes its
  // place there. Only the two original fetches were made.
  EXPECT_EQ(cache.lookup(t, false).get(), a_ptr);
  EXPECT_EQ(world.fetches, 2);
  // After 601 frames the kept picture is let go and must be fetched again.
  world.frame = 700;
  storage[0x7000].assign(256, 3);
  cache.forget_hashes();
  cache.lookup(t, false);
  // Fill 3 replaces the first picture, which is kept from now on. The second, kept since frame 0,
  // has expired, which leaves one and not two.
  EXPECT_EQ(cache.kept_pack_textures(), 1u);  // only the one just replaced
}

TEST_F(TextureCacheTest, ShortBuffersGetThePlaceholder) {
  install_pack();
  world.pack_state = 1;
  world.pack_answer = 1;
  // The pack reports 255 bytes where an 8 x 8 picture needs 256, so a 1 x 1 placeholder is made
  // instead of reading past the end.
  world.pack_short_by = 1;
  const SharedTexture short_pack = cache.lookup(texture(0x8000, 1), false);
  EXPECT_EQ(label(short_pack), "GXCore Texture (placeholder)");
  EXPECT_EQ(short_pack->width, 1u);
  // Bytes the decoder refuses and too short for the GX layer to convert.
  world.pack_state = 0;
  // Format 7 is refused by the fake decoder. With enough readable bytes the blocks go on
  // unconverted as a raw texture.
  DrawTexture refused = texture(0x8100, 1, 7);
  EXPECT_EQ(label(cache.lookup(refused, false)), "raw");
  // A fresh address avoids the entry cached for 0x8100, and 16 readable bytes are too few for the
  // raw path. The counter ends at 2: this one and the short pack picture.
  refused.address = 0x8200;
  refused.readable = 16;
  EXPECT_EQ(label(cache.lookup(refused, false)), "GXCore Texture (placeholder)");
  EXPECT_EQ(cache.placeholders(), 2u);
}

TEST_F(TextureCacheTest, ResetEmptiesEverything) {
  install_hooks();
  install_pack();
  world.replaceable = true;
  // One texture is left waiting on the hook. `replaceable` is then switched off so that the second
  // goes to the pack and waits there, filling both pending lists.
  world.make_answers = {2};
  DrawTexture hooked = texture(0x9000, 1);
  cache.lookup(hooked, false);
  world.replaceable = false;
  world.pack_state = 1;
  world.pack_answer = 2;
  cache.lookup(texture(0x9100, 2), false);
  EXPECT_EQ(cache.pending_hooks(), 1u);
  EXPECT_EQ(cache.pending_packs(), 1u);
  const int decodes = world.decodes;
  cache.reset();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.pending_hooks(), 0u);
  EXPECT_EQ(cache.pending_packs(), 0u);
  cache.lookup(texture(0x9100, 2), false);
  // The frame and the bytes are unchanged, so a new decode and a second fetch can only come from
  // the reset having dropped the entry.
  EXPECT_EQ(world.decodes, decodes + 1);
  EXPECT_EQ(world.fetches, 2);  // the pack is asked again
}

TEST_F(TextureCacheTest, DumpsTheDecodedPixelsAndTheRawBlocks) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "gxcore_dump_test";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // Raw blocks without a dump folder: nothing.
  cache.set_dump("", true);
  cache.lookup(texture(0xA000, 1), false);
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  // The block hash is known here because a hook asks for it.
  install_hooks();
  // No answers are scripted, so the hook declines and the decoded pixels are what gets dumped.
  world.replaceable = true;
  cache.set_dump(folder.string(), true);
  cache.lookup(texture(0xA100, 2), false);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  // The raw name goes first: "f04_..._d<hash>.raw" against "f04_..._<key>_d<hash>.rgba".
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].rfind("f04_8x8_0000A100_d", 0), 0u) << names[0];
  EXPECT_TRUE(names[0].ends_with(".raw")) << names[0];
  EXPECT_EQ(names[1].rfind("f04_8x8_0000A100_", 0), 0u) << names[1];
  EXPECT_TRUE(names[1].ends_with(".rgba")) << names[1];
  // 8 x 8 texels at 2 bytes each: the dump holds the texture's own blocks, not all 256 readable
  // bytes. The decoded file has 4 bytes per texel.
  EXPECT_EQ(std::filesystem::file_size(folder / names[0]), 128u);
  EXPECT_EQ(std::filesystem::file_size(folder / names[1]), 8u * 8 * 4);
  std::filesystem::remove_all(folder);
}

}  // namespace
