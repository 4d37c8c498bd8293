// Private to textures/: the fast decoders of whole tiles, one straight loop
// per console format. The tile walker hands them every run of tiles that lies
// wholly inside the texture and keeps the per-row decoders for the tiles cut
// by the right or bottom edge. The 16-bit formats, CMPR and C14X2 decode a
// whole 4 x 4 block at a time in SIMD lanes, on AVX2 where the processor has
// it and on the build's baseline otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace textures_detail {

// Decodes `count` consecutive whole tiles of a colour format, laid side by
// side, into RGBA8 rows `stride_texels` apart. False for a format without a
// fast path (the caller then walks the tiles row by row).
bool decode_whole_tiles_rgba(uint32_t format, const uint8_t* tiles, uint32_t count, uint8_t* rgba,
                             size_t stride_texels);

// The same for a palette format through a palette of colours already laid
// out as host RGBA8 words and padded with transparent black up to the largest
// index the format can hold (16, 256 or 16384 entries).
bool decode_whole_tiles_paletted(uint32_t format, const uint8_t* tiles, uint32_t count,
                                 const uint32_t* palette, uint8_t* rgba, size_t stride_texels);

// Whether the whole-tile decoders may take the AVX2 path (on by default);
// true when the processor has it. For tests, which check that both paths
// decode alike.
bool use_wide_kernels(bool on);

// Number of palette words decode_whole_tiles_paletted indexes for a palette
// format (0 for any other format).
uint32_t padded_palette_size(uint32_t format);

}  // namespace textures_detail
