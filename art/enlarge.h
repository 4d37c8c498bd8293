// Four times a picture's size, bilinear with pixel centres at half-integers
// and the edges held, for the pictures the art redraws from a game texture
// (the plaques, glyph art without a pack picture). Pure; any thread.
#pragma once

#include <cstdint>
#include <vector>

// `rgba` is width x height RGBA8; the result (4 width) x (4 height) RGBA8,
// rows in the same order. Each channel rounds once, at the end.
std::vector<uint8_t> enlarge_four_times(const uint8_t* rgba, int32_t width, int32_t height);
