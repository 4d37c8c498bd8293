// The keys and hashes of the gxcore texture cache: the GX block geometry of
// each format, the content hash that tells a texture's bytes apart, the block
// hash that packs, hooks and the glow list know textures by, and the plain
// key structs the cache tables are keyed by. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

namespace vantor::gfx::gxcore {

// Bytes of whole GX blocks covering width x height texels of a format: 8 x 8
// texels for 0, 7, 8 and 11-14, 8 x 4 for 1, 2 and 9, 4 x 4 for the rest; 32
// bytes a block, 64 for RGBA8.
uint64_t texture_block_bytes(uint32_t format, uint32_t width, uint32_t height);
// The formats whose block data a block hash is taken of.
bool texture_format_hashed(uint32_t format);

// XXH3-64 of the bytes, then of the palette seeded with that (no palette: the
// first hash alone).
uint64_t texture_content_hash(const uint8_t* data, size_t size, const uint8_t* palette, size_t palette_size);
// XXH64 (seed 0) of the block bytes; 0 for a format that is not hashed or a
// block size of 0 or above `available`.
uint64_t texture_block_hash(uint32_t format, uint32_t width, uint32_t height, const uint8_t* data,
                            size_t available);

// key XOR (value * mul + add), wrapping.
constexpr uint64_t mix_into_key(uint64_t key, uint64_t value, uint64_t mul, uint64_t add) {
  return key ^ (value * mul + add);
}
inline constexpr uint64_t kGenerationMul = 0x9E3779B97F4A7C15ull;
inline constexpr uint64_t kPackStateMul = 0xC2B2AE3D27D4EB4Full;
inline constexpr uint64_t kPackStateAdd = 0x52E2C3AC16D26F29ull;

// Keys are hashed and compared as their bytes; none has padding.
template <typename Key>
struct BytesHash {
  size_t operator()(const Key& key) const;
};
template <typename Key>
struct BytesEqual {
  bool operator()(const Key& a, const Key& b) const { return std::memcmp(&a, &b, sizeof(Key)) == 0; }
};

struct TextureKey {
  uint32_t address;
  uint32_t byte_size;
  uint32_t format;
  uint32_t width;
  uint32_t height;
  uint32_t tlut_address;  // the palette fields only for paletted formats, else 0
  uint32_t tlut_format;
  uint32_t tlut_entries;
  uint64_t hash;  // content hash with the hook generation and pack state mixed in
};
static_assert(sizeof(TextureKey) == 40);
static_assert(offsetof(TextureKey, tlut_entries) == 28);
static_assert(offsetof(TextureKey, hash) == 32);

struct PackKey {
  uint32_t format;
  uint32_t width;
  uint32_t height;
  uint32_t zero;
  uint64_t block_hash;
};
static_assert(sizeof(PackKey) == 24);
static_assert(offsetof(PackKey, block_hash) == 16);

// The hash memo's key: one content hash per distinct bytes span between copies.
struct HashMemoKey {
  uint32_t address;
  uint32_t size;
  uint32_t format;
  uint32_t tlut_address;
  uint32_t tlut_size;
};
static_assert(sizeof(HashMemoKey) == 20);
static_assert(offsetof(HashMemoKey, tlut_size) == 16);

uint64_t hash_key_bytes(const void* bytes, size_t size);
template <typename Key>
size_t BytesHash<Key>::operator()(const Key& key) const {
  return static_cast<size_t>(hash_key_bytes(&key, sizeof(Key)));
}

}  // namespace vantor::gfx::gxcore
