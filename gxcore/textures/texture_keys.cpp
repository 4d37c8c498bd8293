// The texture cache's block geometry and hashes (see texture_keys.h).
#include "gxcore/textures/texture_keys.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace vantor::gfx::gxcore {

namespace {

// Works out how many bytes a texture's GX blocks occupy and derives the hashes from them, with
// block_of supplying the geometry that both the size and the block hash depend on.
struct Block {
  uint32_t width, height, bytes;
};

Block block_of(uint32_t format) {
  switch (format) {
    case 0:
    case 7:
    case 8:
    case 11:
    case 12:
    case 13:
    case 14:
      return {8, 8, 32};
    case 1:
    case 2:
    case 9:
      return {8, 4, 32};
    case 6:
      return {4, 4, 64};
    default:
      return {4, 4, 32};
  }
}

}  // namespace

uint64_t texture_block_bytes(uint32_t format, uint32_t width, uint32_t height) {
  const Block b = block_of(format);
  // Rounds each side up to whole blocks: 10x5 in format 1 is 2 x 2 blocks of 32 bytes, 128 in all.
  // The 64-bit casts keep the rounding from wrapping.
  return ((uint64_t(width) + b.width - 1) / b.width) * ((uint64_t(height) + b.height - 1) / b.height) *
         b.bytes;
}

bool texture_format_hashed(uint32_t format) {
  return format <= 6 || format == 8 || format == 9 || format == 10 || format == 14;
}

uint64_t texture_content_hash(const uint8_t* data, size_t size, const uint8_t* palette, size_t palette_size) {
  const uint64_t hash = XXH3_64bits(data, size);
  if (!palette) return hash;
  // Seeding with the first hash makes the result depend on both texels and palette.
  return XXH3_64bits_withSeed(palette, palette_size, hash);
}

uint64_t texture_block_hash(uint32_t format, uint32_t width, uint32_t height, const uint8_t* data,
                            size_t available) {
  if (!texture_format_hashed(format) || !data) return 0;
  const uint64_t bytes = texture_block_bytes(format, width, height);
  // Refuses short data rather than hashing part of it.
  if (bytes == 0 || bytes > available) return 0;
  return XXH64(data, size_t(bytes), 0);
}

uint64_t hash_key_bytes(const void* bytes, size_t size) { return XXH3_64bits(bytes, size); }

}  // namespace vantor::gfx::gxcore
