// Conversions between the GPU's RGBA8 pixels and the YUV 4:2:2 bytes of an
// external frame buffer (pairs of pixels as Y0, Cb, Y1, Cr). The copy
// registry converts read-back XFB copies into guest bytes with the first
// two and turns the game's own XFB bytes into a texture with the third.
// Pure functions: they write only their output buffer.
#pragma once

#include <cstdint>

// The widest row the RGBA-to-YUYV direction converts (one fixed row buffer).
inline constexpr uint32_t kXfbMaxYuyvWidth = 640;
// The largest picture the YUYV-to-RGBA direction accepts.
inline constexpr uint32_t kXfbMaxRgbaWidth = 720;
inline constexpr uint32_t kXfbMaxRgbaHeight = 576;

// Converts the rectangle (x, y, width, height) of `source` (RGBA8 rows of
// `row_length` pixels, `source_rows` of them) into YUYV rows every
// `output_stride` bytes (0: 2 x width). False, writing nothing, for an odd
// or zero width, a width above 640, a rectangle outside the source or a
// stride below 2 x width.
bool gx_rgba_to_yuyv(const uint8_t* source, uint32_t row_length, uint32_t source_rows, uint32_t x, uint32_t y,
                     uint32_t width, uint32_t height, uint8_t* output, uint32_t output_stride);
// As above into `output_lines` rows, each the nearest source row; 0 lines or
// as many lines as rows is the plain conversion.
bool gx_rgba_to_yuyv_lines(const uint8_t* source, uint32_t row_length, uint32_t source_rows, uint32_t x,
                           uint32_t y, uint32_t width, uint32_t height, uint32_t output_lines,
                           uint8_t* output, uint32_t output_stride);
// YUYV rows every `source_stride` bytes into tight RGBA8 rows (alpha 255).
// False for an odd or zero width, a width above 720, a height of 0 or above
// 576, or a stride below 2 x width.
bool gx_yuyv_to_rgba(const uint8_t* source, uint32_t width, uint32_t height, uint32_t source_stride,
                     uint8_t* output);
