// Private to textures/: the walk over the tiles of one level of a console
// format, shared by the one-level decoders and convert_texture. Callers check
// first that the source holds gx_level_bytes_read bytes; the walk then reads
// only inside them.
#pragma once

#include "textures/gx_texture.h"

#include <cstdint>

namespace textures_detail {

// Colour formats (layouts rows, rgba8_halves, cmpr_blocks) into width x height
// RGBA8 texels.
void walk_level_rgba(const GxFormatInfo& info, uint32_t width, uint32_t height, const uint8_t* source,
                     uint8_t* rgba);

// Palette formats into width x height indices.
void walk_level_index(const GxFormatInfo& info, uint32_t width, uint32_t height, const uint8_t* source,
                      uint16_t* index);

// Resolves indices through a decoded palette (entry_count x 4 bytes): an index
// past the palette is transparent black.
void apply_palette(const uint16_t* index, size_t count, const uint8_t* palette, uint32_t entry_count,
                   uint8_t* rgba);

// Decodes entry_count big-endian entries laid out like texels of the texture
// format 3, 4 or 5.
void decode_palette_entries(uint32_t entry_format, uint32_t entry_count, const uint8_t* source,
                            uint8_t* rgba);

}  // namespace textures_detail
