// The glow list and its per-address records (see glow_list.h).
#include "gxcore/textures/glow_list.h"

#include "gxcore/textures/texture_keys.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace vantor::gfx::gxcore {

namespace {

// The frames a palette change keeps the any-content entries matching.
constexpr uint32_t kPaletteChangeFrames = 9;

// The -1 defaults equal no real frame, so a new record is hashed on first use and has no palette
// change yet.
struct AddressRecord {
  int64_t frame = -1;
  int64_t change_frame = -1;
  uint64_t block_hash = 0;
  uint64_t palette_hash = 0;
};

// Main thread only.
std::vector<GlowTextureEntry> g_entries;
std::unordered_map<uint32_t, AddressRecord> g_records;

}  // namespace

void gxcore_add_glow_texture(uint32_t format, uint32_t width, uint32_t height, uint64_t hash) {
  const GlowTextureEntry entry{format, width, height, 0, hash};
  const bool present = std::any_of(g_entries.begin(), g_entries.end(), [&](const GlowTextureEntry& e) {
    return e.format == format && e.width == width && e.height == height && e.hash == hash;
  });
  if (!present) g_entries.push_back(entry);
}

// The span views the list's own storage, so adding or clearing entries can invalidate it.
std::span<const GlowTextureEntry> gxcore_glow_textures() { return g_entries; }

void gxcore_clear_glow_textures() {
  g_entries.clear();
  g_records.clear();
}

bool gxcore_texture_glows(uint32_t address, uint32_t format, uint32_t width, uint32_t height,
                          const uint8_t* data, uint32_t readable, const uint8_t* palette,
                          uint32_t palette_entries, uint32_t palette_readable, uint32_t frame) {
  if (g_entries.empty() || !data) return false;
  // Format and size are tested first, so textures that no entry could match are neither hashed nor
  // given a record.
  const bool sized = std::any_of(g_entries.begin(), g_entries.end(), [&](const GlowTextureEntry& e) {
    return e.format == format && e.width == width && e.height == height;
  });
  if (!sized) return false;
  // The mask keeps the low 25 bits: 0x80001000 and 0xC0001000 both use record 0x1000.
  AddressRecord& record = g_records[address & 0x1FFFFFF];
  // Content is hashed at most once per address and frame; later draws in that frame reuse the
  // stored hashes.
  if (record.frame != int64_t(frame)) {
    record.frame = frame;
    record.block_hash = texture_block_hash(format, width, height, data, readable);
    // A palette entry takes two bytes, capped by what is readable: 256 entries with 300 readable
    // bytes hash 300, not 512.
    const uint64_t palette_hash =
        palette ? XXH3_64bits(palette, std::min<size_t>(2ull * palette_entries, palette_readable)) : 0;
    // The stored hash starts at 0, so the first palette seen at an address normally counts as a
    // change too.
    if (palette_hash != record.palette_hash) {
      record.palette_hash = palette_hash;
      record.change_frame = frame;
    }
  }
  // After a change at frame 100 this holds through frame 108; at 109 the difference is 9 and it
  // ends.
  const bool palette_fresh =
      record.change_frame >= 0 && int64_t(frame) - record.change_frame < kPaletteChangeFrames;
  return std::any_of(g_entries.begin(), g_entries.end(), [&](const GlowTextureEntry& e) {
    if (e.format != format || e.width != width || e.height != height) return false;
    if (palette_fresh) return e.hash == 0 || e.hash == record.block_hash;
    return e.hash != 0 && e.hash == record.block_hash;
  });
}

}  // namespace vantor::gfx::gxcore
