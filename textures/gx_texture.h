// The console's texture formats and their conversion for the GPU: format
// numbers and byte sizes, the decoders to RGBA8 used by the gxcore texture
// cache and the picture art, and `convert_texture` and its palette helpers
// used by the GX layer's texture constructors. Every function here is
// stateless and may run on any thread.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Texture format numbers as the guest writes them, plus the host formats
// (bit 0x40) that host code uses for textures of its own.
enum GXTexFmt : uint32_t {
  GX_TF_I4 = 0,
  GX_TF_I8 = 1,
  GX_TF_IA4 = 2,
  GX_TF_IA8 = 3,
  GX_TF_RGB565 = 4,
  GX_TF_RGB5A3 = 5,
  GX_TF_RGBA8 = 6,
  GX_TF_C4 = 8,  // the palette formats print without a name (see gx_format_name)
  GX_TF_C8 = 9,
  GX_TF_C14X2 = 10,
  GX_TF_CMPR = 14,
  GX_TF_Z8 = 17,
  GX_TF_Z16 = 19,
  GX_TF_Z24X8 = 22,
  GX_CTF_R4 = 32,
  GX_CTF_RA4 = 34,
  GX_CTF_RA8 = 35,
  GX_CTF_YUVA8 = 38,
  GX_CTF_A8 = 39,
  GX_CTF_R8 = 40,
  GX_CTF_G8 = 41,
  GX_CTF_B8 = 42,
  GX_CTF_RG8 = 43,
  GX_CTF_GB8 = 44,
  GX_CTF_Z4 = 48,
  GX_CTF_Z8M = 57,
  GX_CTF_Z8L = 58,
  GX_CTF_Z16L = 60,
  GX_TF_R8_PC = 65,
  GX_TF_RG8_PC = 67,
  GX_TF_RGBA8_PC = 70,
  GX_TF_BC1_PC = 78,
};

// Palette entry formats; each entry is laid out like a texel of format 3, 4 or 5.
enum GXTlutFmt : uint32_t {
  GX_TL_IA8 = 0,
  GX_TL_RGB565 = 1,
  GX_TL_RGB5A3 = 2,
};

enum class GxFormatKind : uint8_t { texture, palette_indices, copy, copy_depth, host };

// How the bytes of one tile are grouped for reading.
enum class GxTileLayout : uint8_t {
  rows,          // texel rows one after another, each read on its own
  rgba8_halves,  // 16 (alpha, red) pairs, then 16 (green, blue) pairs
  cmpr_blocks,   // four 8-byte sub-blocks of 4 x 4 texels
  none,          // copy targets and host formats: not read by the tile walker
};

// Decodes `count` consecutive texels of one tile row.
using GxRowToRgba = void (*)(const uint8_t* row, uint32_t count, uint8_t* rgba);
using GxRowToIndex = void (*)(const uint8_t* row, uint32_t count, uint16_t* index);

// One row per format number: everything the sizes, the tile walker and the
// text forms need to know about it.
struct GxFormatInfo {
  uint32_t format;
  const char* name;  // null for the palette formats, which print as numbers
  GxFormatKind kind;
  uint8_t tile_width;  // texels; 1 x 1 for host formats
  uint8_t tile_height;
  uint8_t tile_bytes;
  uint8_t bits_per_texel;
  bool uses_palette;
  GxTileLayout layout;
  GxRowToRgba row_to_rgba;    // layout rows, colour formats
  GxRowToIndex row_to_index;  // layout rows, palette formats
};

// The row of a format number, or null for a number the system does not know.
const GxFormatInfo* gx_format_info(uint32_t format);

// The name of a format, or null when it prints through "GXTexFmt({})".
const char* gx_format_name(uint32_t format);
const char* gx_tlut_format_name(uint32_t format);

bool gx_is_paletted_format(uint32_t format);

// The texture format whose texels the entries of a palette format look like.
// A palette format of 3 or more is fatal.
GXTexFmt tlut_texture_format(GXTlutFmt format);

// Bytes a texture occupies in guest memory. Width and height are taken as 16
// bits and the level count as 8 bits, the way the guest's registers hold them.
uint32_t gx_texture_buffer_size(uint32_t width, uint32_t height, uint32_t format, bool mipmapped,
                                uint32_t level_count);

// Bytes of one level of a host format; 0 for other numbers.
uint64_t gx_host_level_size(uint32_t format, uint32_t width, uint32_t height);

// Bytes the tile walker reads from the start of one level of a console format:
// whole tiles, except that the rows of the last tile row that lie below the
// texture are never read. 0 for formats it does not read.
uint64_t gx_level_bytes_read(uint32_t format, uint32_t width, uint32_t height);

// Bytes of one whole level, edge tiles included: the distance to the next level.
uint64_t gx_level_bytes_stored(uint32_t format, uint32_t width, uint32_t height);

// --- Decoding one level to RGBA8 ---------------------------------------------
// Results are width x height x 4 bytes (R, G, B, A), rows from the top. An
// empty vector means no pixels: zero size, null data, a format that is not
// decoded here, or data shorter than the level needs. Nothing is read past
// `length`.

std::vector<uint8_t> gx_decode_texture_rgba8(uint32_t format, uint32_t width, uint32_t height,
                                             const uint8_t* data, size_t length);

std::vector<uint8_t> gx_decode_paletted_texture(uint32_t format, uint32_t width, uint32_t height,
                                                const uint8_t* data, size_t length, uint32_t tlut_format,
                                                uint32_t entry_count, const uint8_t* palette,
                                                size_t palette_length);

// The same into `out`, or false with `out` untouched. Its array is reused:
// a caller that keeps one from decode to decode pays no allocation, page
// faults or fill for a picture of the last one's size, since the decode
// itself writes every byte.
bool gx_decode_texture_rgba8_into(uint32_t format, uint32_t width, uint32_t height, const uint8_t* data,
                                  size_t length, std::vector<uint8_t>& out);
bool gx_decode_paletted_texture_into(uint32_t format, uint32_t width, uint32_t height, const uint8_t* data,
                                     size_t length, uint32_t tlut_format, uint32_t entry_count,
                                     const uint8_t* palette, size_t palette_length,
                                     std::vector<uint8_t>& out);

// entry_count x 4 bytes; empty for no entries, null data, fewer than
// 2 x entry_count bytes, or a palette format of 3 or more.
std::vector<uint8_t> gx_decode_tlut_rgba8(uint32_t tlut_format, uint32_t entry_count, const uint8_t* data,
                                          size_t length);

// --- Conversion for upload ----------------------------------------------------

// The device capabilities that decide whether host formats are uploaded as
// they are or expanded to RGBA8.
struct TextureDeviceCaps {
  bool bc_compression = false;                      // the adapter offers TextureCompressionBC
  bool component_swizzle = false;                   // the adapter offers TextureComponentSwizzle
  uint32_t max_texture_side = 8192;                 // the device's maxTextureDimension2D
  uint64_t max_buffer_bytes = uint64_t{256} << 20;  // the device's maxBufferSize
};

// A texture ready for upload: every level concatenated, level 0 first, rows
// packed. Null data with `format` set means "upload the source bytes as they
// are" (a host format the device takes natively). `format` 0
// (WGPUTextureFormat_Undefined) means there is nothing to upload: the source
// bytes ran short (logged), or a palette gave no colours.
struct ConvertedTexture {
  uint32_t format = 0;  // webgpu.h texture format number
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t mip_count = 0;
  uint8_t* data = nullptr;  // from calloc; freed with free when owns_data
  uint64_t size = 0;
  uint64_t capacity = 0;
  uint8_t owns_data = 1;
  uint8_t custom_mips = 0;

  ConvertedTexture() = default;
  ConvertedTexture(const ConvertedTexture&) = delete;
  ConvertedTexture& operator=(const ConvertedTexture&) = delete;
  ConvertedTexture(ConvertedTexture&& other) noexcept;
  ConvertedTexture& operator=(ConvertedTexture&& other) noexcept;
  ~ConvertedTexture();

  bool has_texture() const { return format != 0; }
  std::span<const uint8_t> bytes() const { return {data, static_cast<size_t>(size)}; }
};

// All `mip_count` levels of a texture for a device with the given
// capabilities (the GX layer asks the renderer's). The source must hold every
// byte the levels are read from (console formats: each level starts at the
// previous level's end in whole tiles; host formats: their level sizes); a
// shorter source is refused with an error in the log. A format outside the
// table is fatal.
ConvertedTexture convert_texture(uint32_t format, uint32_t width, uint32_t height, uint32_t mip_count,
                                 std::span<const uint8_t> source, TextureDeviceCaps caps);
// The same for a device that takes no host format as it is (console formats
// convert the same on every device).
ConvertedTexture convert_texture(uint32_t format, uint32_t width, uint32_t height, uint32_t mip_count,
                                 std::span<const uint8_t> source);

// A palette as a one-row RGBA8 texture. `entry_format` is a texture format
// number, 3 to 5 (map a palette format with tlut_texture_format); any other is
// fatal. No entries, or a source shorter than 2 x entry_count bytes (logged),
// give no texture.
ConvertedTexture convert_tlut(uint32_t entry_format, uint32_t entry_count, std::span<const uint8_t> source);

// A paletted texture resolved on the CPU into RGBA8 of all levels. No texture
// when the indices or the palette give none. A palette format of 3 or more is
// fatal.
ConvertedTexture convert_texture_with_tlut(uint32_t format, uint32_t width, uint32_t height,
                                           uint32_t mip_count, std::span<const uint8_t> source,
                                           uint32_t tlut_format, uint32_t entry_count,
                                           std::span<const uint8_t> palette);

// Whether the stored levels of an RGBA8 chain (the layout convert_texture
// produces) differ clearly from a box-filtered chain of level 0: hand-drawn
// mips are sampled without anisotropy so that their levels show as made.
// False when `data` is shorter than the levels.
bool detect_custom_mips(uint32_t width, uint32_t height, uint32_t mip_count, std::span<const uint8_t> data);

// --- Text forms for log messages ----------------------------------------------

template <>
struct fmt::formatter<GXTexFmt> : fmt::formatter<fmt::string_view> {
  auto format(GXTexFmt value, fmt::format_context& ctx) const {
    if (const char* name = gx_format_name(value)) {
      return fmt::formatter<fmt::string_view>::format(name, ctx);
    }
    return fmt::format_to(ctx.out(), "GXTexFmt({})", static_cast<uint32_t>(value));
  }
};

template <>
struct fmt::formatter<GXTlutFmt> : fmt::formatter<fmt::string_view> {
  auto format(GXTlutFmt value, fmt::format_context& ctx) const {
    if (const char* name = gx_tlut_format_name(value)) {
      return fmt::formatter<fmt::string_view>::format(name, ctx);
    }
    return fmt::format_to(ctx.out(), "GXTlutFmt({})", static_cast<uint32_t>(value));
  }
};
