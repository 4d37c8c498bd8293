// CMPR texture data for tests: one colour everywhere, or an RGBA8 picture
// encoded block by block (each 4x4 sub-block's two end colours the corners
// of its colours' box, every texel the nearest of the four entries; a block
// with a texel of alpha below 128 uses the three-colour mode, those texels
// transparent). Tiles of 8x8 texels in row order, four sub-blocks each,
// big-endian colours, as the console stores them.
#pragma once

#include <cstdint>
#include <vector>

namespace test_support {

// CMPR data of one colour (RGB565), every block's texels colour 0.
std::vector<uint8_t> solid_cmpr(uint32_t width, uint32_t height, uint16_t colour);
// `rgba`: width x height RGBA8, rows in the texture's own order.
std::vector<uint8_t> encode_cmpr(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height);
// RGB565 of an RGB8 colour (each channel rounded).
uint16_t rgb565(uint8_t r, uint8_t g, uint8_t b);

}  // namespace test_support
