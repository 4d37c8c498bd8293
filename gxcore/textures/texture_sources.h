// What the gxcore texture cache asks of the layers around it: the texture
// hooks and the texture pack (filled by the texture layer above, through the
// GX runtime's registration entries), the decoders and texture makers of the
// layers above (filled at start-up), and the copy registry's EFB copies and
// moved XFB copies. Every table is a plain record of function pointers so
// that tests hand in fakes; a null slot means "not there".
#pragma once

#include "gfx/frame/texture_ref.h"
#include "gxcore/copies/copy_registry.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantor::gfx::gxcore {

// Answers of the make slots and of the pack fetch.
enum TextureAnswer : int { kTextureNotFound = 0, kTextureGiven = 1, kTexturePending = 2 };

// The texture substitution table. Pixel buffers handed out are malloc blocks
// that the cache releases with free, whatever the answer.
struct TextureHooks {
  bool (*replaceable)(uint32_t format, uint32_t width, uint32_t height, void* user) = nullptr;
  int (*make_unhashed)(const uint8_t* pixels, uint32_t width, uint32_t height, uint8_t** out_pixels,
                       uint32_t* out_width, uint32_t* out_height, void* user) = nullptr;
  uint64_t (*generation)(uint32_t format, uint32_t width, uint32_t height, void* user) = nullptr;
  bool (*light_map)(uint32_t format, uint32_t width, uint32_t height, void* user) = nullptr;
  bool (*hash_qualifies)(uint32_t format, uint32_t width, uint32_t height, uint64_t block_hash,
                         void* user) = nullptr;
  int (*make)(const uint8_t* pixels, uint32_t width, uint32_t height, uint64_t block_hash,
              uint8_t** out_pixels, uint32_t* out_width, uint32_t* out_height, void* user) = nullptr;
  void* user = nullptr;
};

// The texture pack. fetch gives every mip level in one buffer, RGBA8 (block
// format 0) or block-compressed (1 BC1, 2 BC2, 3 BC3, other BC7), and the
// buffer's byte count, which the cache checks against the levels it reads.
struct TexturePackSource {
  int (*fetch)(uint32_t format, uint32_t width, uint32_t height, uint64_t block_hash, uint8_t** out_pixels,
               uint32_t* out_width, uint32_t* out_height, uint32_t* out_mip_count, uint32_t* out_block_format,
               size_t* out_bytes, void* user) = nullptr;
  // 0 when no pack applies, else a number that changes with the pack's mode.
  uint64_t (*state)(void* user) = nullptr;
  void* user = nullptr;
};

// A moved XFB copy is the copy registry's own record; the cache fills its
// content hash on first use.
using MovedXfbCopy = ::MovedXfbCopy;

// The copy registry's textures by guest address.
struct CopyTextureSource {
  SharedTexture (*efb_copy)(uint32_t address) = nullptr;
  // The registry's own entry, or null; the cache may update its hash.
  MovedXfbCopy* (*moved_xfb)(uint32_t address) = nullptr;
  // Null: the entry is emptied in place and can never match again.
  void (*remove_moved_xfb)(uint32_t address) = nullptr;
};

// The copy registry's tables.
CopyTextureSource gxcore_registry_copy_source();

// Decoding and texture making, filled by the layers above at start-up.
struct TextureMakers {
  bool (*is_paletted)(uint32_t format) = nullptr;
  // Each decodes into `out`, whose array the cache keeps from decode to
  // decode (so that a decode need not allocate or clear it first), or
  // returns false.
  bool (*decode_rgba8)(uint32_t format, uint32_t width, uint32_t height, const uint8_t* data, size_t length,
                       std::vector<uint8_t>& out) = nullptr;
  bool (*decode_paletted)(uint32_t format, uint32_t width, uint32_t height, const uint8_t* data,
                          size_t length, uint32_t tlut_format, uint32_t entries, const uint8_t* palette,
                          size_t palette_length, std::vector<uint8_t>& out) = nullptr;
  // An RGBA8 texture of `levels` levels laid out one after another.
  SharedTexture (*make_rgba8)(const char* label, uint32_t width, uint32_t height, uint32_t levels,
                              const uint8_t* bytes, size_t size) = nullptr;
  // The guest's bytes as they are, in the GX format (the GX layer converts).
  SharedTexture (*make_raw)(uint32_t format, uint32_t width, uint32_t height, const uint8_t* bytes,
                            size_t size) = nullptr;
  // Block-compressed levels (block format 1 BC1, 2 BC2, 3 BC3, other BC7).
  SharedTexture (*make_block_compressed)(uint32_t block_format, uint32_t width, uint32_t height,
                                         uint32_t levels, const uint8_t* bytes, size_t size) = nullptr;
  uint32_t (*current_frame)() = nullptr;   // null: frame 0
  bool (*photo_hold_pending)() = nullptr;  // null: never
};

}  // namespace vantor::gfx::gxcore
