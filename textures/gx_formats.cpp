// The table of texture format numbers: tiles, sizes, palette use and the row
// decoders of each format, the text forms that log messages print, and the
// guest-memory size rule. Everything that asks "what is format N" reads here.
#include "textures/gx_texture.h"
#include "textures/texel_codec.h"
#include "textures/texture_log.h"

#include <algorithm>
#include <array>

using namespace textures_detail;

namespace {

// --- Row decoders: `count` texels of one tile row, count <= tile width ---

void i4_row(const uint8_t* row, uint32_t count, uint8_t* out) {
  // Two texels share a byte, the even one in the high four bits: texel 5 is the low half of byte
  // 2. The single value goes to all four channels, alpha included.
  for (uint32_t x = 0; x < count; ++x) {
    const uint8_t v = expand4((x & 1) ? (row[x >> 1] & 0xF) : (row[x >> 1] >> 4));
    put(out + x * 4, v, v, v, v);
  }
}

void i8_row(const uint8_t* row, uint32_t count, uint8_t* out) {
  for (uint32_t x = 0; x < count; ++x) put(out + x * 4, row[x], row[x], row[x], row[x]);
}

// One byte holds both values, intensity in the low four bits and alpha in the high four: 0xA3
// gives intensity 3 and alpha 0xA, each then widened by expand4.
void ia4_row(const uint8_t* row, uint32_t count, uint8_t* out) {
  for (uint32_t x = 0; x < count; ++x) {
    const uint8_t i = expand4(row[x] & 0xF);
    put(out + x * 4, i, i, i, expand4(row[x] >> 4));
  }
}

// Texels are two bytes wide and big-endian, so texel x starts at byte 2 * x and a row needs 2 *
// count readable bytes. The two decoders below step the same way and differ only in how they split
// the 16 bits.
void ia8_row(const uint8_t* row, uint32_t count, uint8_t* out) {
  for (uint32_t x = 0; x < count; ++x) ia8_to_rgba(load_be16(row + 2 * x), out + x * 4);
}

void rgb565_row(const uint8_t* row, uint32_t count, uint8_t* out) {
  for (uint32_t x = 0; x < count; ++x) rgb565_to_rgba(load_be16(row + 2 * x), out + x * 4);
}

void rgb5a3_row(const uint8_t* row, uint32_t count, uint8_t* out) {
  for (uint32_t x = 0; x < count; ++x) rgb5a3_to_rgba(load_be16(row + 2 * x), out + x * 4);
}

// Same nibble order as i4_row, but the output is a palette index rather than a colour, so the
// value stays 0 to 15 and is not widened by expand4.
void c4_row(const uint8_t* row, uint32_t count, uint16_t* out) {
  for (uint32_t x = 0; x < count; ++x) out[x] = (x & 1) ? (row[x >> 1] & 0xF) : (row[x >> 1] >> 4);
}

void c8_row(const uint8_t* row, uint32_t count, uint16_t* out) {
  for (uint32_t x = 0; x < count; ++x) out[x] = row[x];
}

void c14x2_row(const uint8_t* row, uint32_t count, uint16_t* out) {
  // The mask drops the top two bits, which are not part of the index: 0xC005 gives index 5, and no
  // result exceeds 16383.
  for (uint32_t x = 0; x < count; ++x) out[x] = load_be16(row + 2 * x) & 0x3FFF;
}

using K = GxFormatKind;
using L = GxTileLayout;

// Copy formats are written by EFB copies and never read by the tile walker;
// their tiles matter for sizes only. YUVA8 has no texel layout of its own
// (1 x 1 tiles of 32 bytes), so it carries no bit count.
constexpr std::array kFormats = {
    GxFormatInfo{GX_TF_I4, "GX_TF_I4", K::texture, 8, 8, 32, 4, false, L::rows, i4_row, nullptr},
    GxFormatInfo{GX_TF_I8, "GX_TF_I8", K::texture, 8, 4, 32, 8, false, L::rows, i8_row, nullptr},
    GxFormatInfo{GX_TF_IA4, "GX_TF_IA4", K::texture, 8, 4, 32, 8, false, L::rows, ia4_row, nullptr},
    GxFormatInfo{GX_TF_IA8, "GX_TF_IA8", K::texture, 4, 4, 32, 16, false, L::rows, ia8_row, nullptr},
    GxFormatInfo{GX_TF_RGB565, "GX_TF_RGB565", K::texture, 4, 4, 32, 16, false, L::rows, rgb565_row, nullptr},
    GxFormatInfo{GX_TF_RGB5A3, "GX_TF_RGB5A3", K::texture, 4, 4, 32, 16, false, L::rows, rgb5a3_row, nullptr},
    GxFormatInfo{GX_TF_RGBA8, "GX_TF_RGBA8", K::texture, 4, 4, 64, 32, false, L::rgba8_halves, nullptr,
                 nullptr},
    GxFormatInfo{GX_TF_C4, nullptr, K::palette_indices, 8, 8, 32, 4, true, L::rows, nullptr, c4_row},
    GxFormatInfo{GX_TF_C8, nullptr, K::palette_indices, 8, 4, 32, 8, true, L::rows, nullptr, c8_row},
    GxFormatInfo{GX_TF_C14X2, nullptr, K::palette_indices, 4, 4, 32, 16, true, L::rows, nullptr, c14x2_row},
    GxFormatInfo{GX_TF_CMPR, "GX_TF_CMPR", K::texture, 8, 8, 32, 4, false, L::cmpr_blocks, nullptr, nullptr},
    GxFormatInfo{GX_TF_Z8, "GX_TF_Z8", K::copy_depth, 8, 4, 32, 8, false, L::none, nullptr, nullptr},
    GxFormatInfo{GX_TF_Z16, "GX_TF_Z16", K::copy_depth, 4, 4, 32, 16, false, L::none, nullptr, nullptr},
    GxFormatInfo{GX_TF_Z24X8, "GX_TF_Z24X8", K::copy_depth, 4, 4, 64, 32, false, L::none, nullptr, nullptr},
    GxFormatInfo{GX_CTF_R4, "GX_CTF_R4", K::copy, 8, 8, 32, 4, false, L::none, nullptr, nullptr},
    GxFormatInfo{GX_CTF_RA4, "GX_CTF_RA4", K::copy, 8, 4, 32, 8, false, L::none, nullptr, nullptr},
    GxFormatInfo{GX_CTF_RA8, "GX_CTF_RA8", K::copy, 4, 4, 32, 16, false, L::none, nullptr, nullptr},
    GxFormatInfo{GX_CTF_YUVA8, "GX_CTF_YUVA8", K::copy, 1, 1, 32, 0, false, L::none, nullptr, nullptr},
    GxFormatInfo{GX_CTF_A8, "GX_CTF_A8", K::copy, 8, 4, 32, 8, false, L::none, nullptr, nullptr},
    GxFormatInfo{GX_CTF_R8, "GX_CTF_R8", K::copy, 8, 4, 32, 8, false, L::none, nullptr, nullptr},
    GxFormatInfo{GX_CTF_G8, "GX_CTF_G8", K::copy, 8, 4, 32, 8, false, L::none, nullptr, nullptr},
    GxFormatInfo{GX_CTF_B8, "GX_CTF_B8", K::copy, 8, 4, 32, 8, false, L::none, nullptr, nullptr},
    GxFormatInfo{GX_CTF_RG8, "GX_CTF_RG8", K::copy, 4, 4, 32, 16, false, L::none, nullptr, nullptr},
    GxFormatInfo{GX_CTF_GB8, "GX_CTF_GB8", K::copy, 4, 4, 32, 16, false, L::none, nullptr, nullptr},
    GxFormatInfo{GX_CTF_Z4, "GX_CTF_Z4", K::copy_depth, 8, 8, 32, 4, false, L::none, nullptr, nullptr},
    GxFormatInfo{GX_CTF_Z8M, "GX_CTF_Z8M", K::copy_depth, 8, 4, 32, 8, false, L::none, nullptr, nullptr},
    GxFormatInfo{GX_CTF_Z8L, "GX_CTF_Z8L", K::copy_depth, 8, 4, 32, 8, false, L::none, nullptr, nullptr},
    GxFormatInfo{GX_CTF_Z16L, "GX_CTF_Z16L", K::copy_depth, 4, 4, 32, 16, false, L::none, nullptr, nullptr},
    // Host formats are linear; the guest-memory size rule still counts them
    // in 1 x 1 tiles of 32 bytes, like any number it has no tile for.
    GxFormatInfo{GX_TF_R8_PC, "GX_TF_R8_PC", K::host, 1, 1, 32, 8, false, L::none, nullptr, nullptr},
    GxFormatInfo{GX_TF_RG8_PC, "GX_TF_RG8_PC", K::host, 1, 1, 32, 16, false, L::none, nullptr, nullptr},
    GxFormatInfo{GX_TF_RGBA8_PC, "GX_TF_RGBA8_PC", K::host, 1, 1, 32, 32, false, L::none, nullptr, nullptr},
    GxFormatInfo{GX_TF_BC1_PC, "GX_TF_BC1_PC", K::host, 1, 1, 32, 4, false, L::none, nullptr, nullptr},
};

// Indexed directly by the palette format number, so the order has to follow GXTlutFmt.
constexpr std::array<const char*, 3> kTlutNames = {"GX_TL_IA8", "GX_TL_RGB565", "GX_TL_RGB5A3"};

// Rounds up: 9 texels in tiles of 8 give 16 / 8 = 2, and 0 gives 0. `b` must not be zero, and a +
// b - 1 must fit 64 bits, which holds for the 32-bit sides and small tile sizes passed here.
uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Sizes of levels with sides near 2^32 do not fit 64 bits; they saturate so
// that every "does the source hold it" check still fails for them.
uint64_t mul_sat(uint64_t a, uint64_t b) {
  // The product of two 64-bit values fits 128 bits, so the comparison below sees the true product
  // and not a wrapped one.
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return p > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(p);
}

}  // namespace

// A linear search that compares numbers, since format numbers have gaps and cannot serve as
// indices. The pointer refers to the static table, so it stays valid for the whole run and nobody
// frees it.
const GxFormatInfo* gx_format_info(uint32_t format) {
  for (const GxFormatInfo& info : kFormats) {
    if (info.format == format) return &info;
  }
  return nullptr;
}

const char* gx_format_name(uint32_t format) {
  const GxFormatInfo* info = gx_format_info(format);
  // Null has two causes here, an unknown number or a palette format whose row has no name. Callers
  // that must tell them apart need gx_format_info.
  return info ? info->name : nullptr;
}

const char* gx_tlut_format_name(uint32_t format) {
  return format < kTlutNames.size() ? kTlutNames[format] : nullptr;
}

bool gx_is_paletted_format(uint32_t format) {
  const GxFormatInfo* info = gx_format_info(format);
  return info && info->uses_palette;
}

GXTexFmt tlut_texture_format(GXTlutFmt format) {
  // The enum has a fixed 32-bit type, so a cast can bring in any number. The check comes before
  // the addition because 3 would otherwise turn into format 6, which is GX_TF_RGBA8.
  if (format > GX_TL_RGB5A3) {
    vantor::log_fatal(textures_detail::kGfxModule, "tlut_texture_format: unsupported tlut format {}", format);
  }
  // Works because IA8, RGB565 and RGB5A3 come in the same order in both enums, three apart:
  // GX_TL_RGB565 is 1, and 1 + 3 = 4 is GX_TF_RGB565.
  return static_cast<GXTexFmt>(uint32_t(format) + uint32_t(GX_TF_IA8));
}

uint32_t gx_texture_buffer_size(uint32_t width, uint32_t height, uint32_t format, bool mipmapped,
                                uint32_t level_count) {
  // The casts cut the values on purpose: a width of 65537 counts as 1, and a level count of 256
  // counts as 0, which makes a mipmapped size 0.
  uint32_t w = static_cast<uint16_t>(width);
  uint32_t h = static_cast<uint16_t>(height);
  const uint32_t levels = static_cast<uint8_t>(level_count);

  uint32_t tw = 1, th = 1;
  const GxFormatInfo* info = gx_format_info(format);
  // Unknown numbers and host formats both keep the 1 x 1 tile set above, so every texel counts as
  // a tile of its own.
  if (info && info->kind != GxFormatKind::host) {
    tw = info->tile_width;
    th = info->tile_height;
  }
  // Taken from the number and not from the table row, so that unknown formats get 32 as well. A
  // new format with 64-byte tiles has to be added here as well as in the table.
  const uint32_t tile_bytes = (format == GX_TF_RGBA8 || format == GX_TF_Z24X8) ? 64 : 32;
  auto level_size = [&](uint32_t lw, uint32_t lh) -> uint32_t {
    return ((lw + tw - 1) / tw) * ((lh + th - 1) / th) * tile_bytes;
  };

  // The level count plays no part without mipmaps; even a count of 0 gives the size of level 0.
  if (!mipmapped) return level_size(w, h);
  uint32_t sum = 0;
  for (uint32_t i = 0; i < levels; ++i) {
    sum += level_size(w, h);
    // The chain ends at 1 x 1 however many levels are asked for. An I4 texture of 4 x 4 with a
    // count of 10 adds up 4 x 4, 2 x 2 and 1 x 1, one 32-byte tile each, 96 bytes in all.
    if (w == 1 && h == 1) break;
    w = std::max(w / 2, 1u);
    h = std::max(h / 2, 1u);
  }
  return sum;
}

uint64_t gx_host_level_size(uint32_t format, uint32_t width, uint32_t height) {
  const uint64_t w = width, h = height;
  switch (format) {
    case GX_TF_R8_PC:
      return w * h;
    case GX_TF_RG8_PC:
      return mul_sat(2, w * h);
    case GX_TF_RGBA8_PC:
      return mul_sat(4, w * h);
    case GX_TF_BC1_PC:
      // BC1 stores 8 bytes per block of 4 x 4 texels, and partial blocks count whole: 5 x 5 takes
      // 8 * 2 * 2 = 32. No saturation is needed, as the largest sides give 8 * 2^30 * 2^30 = 2^63.
      return 8 * ceil_div(w, 4) * ceil_div(h, 4);
    default:
      return 0;
  }
}

uint64_t gx_level_bytes_stored(uint32_t format, uint32_t width, uint32_t height) {
  const GxFormatInfo* info = gx_format_info(format);
  // Copy formats do get a size here, although gx_level_bytes_read returns 0 for them. A zero side
  // also ends up as 0, through ceil_div.
  if (!info || info->kind == GxFormatKind::host) return 0;
  return mul_sat(ceil_div(width, info->tile_width) * ceil_div(height, info->tile_height), info->tile_bytes);
}

uint64_t gx_level_bytes_read(uint32_t format, uint32_t width, uint32_t height) {
  const GxFormatInfo* info = gx_format_info(format);
  // Zero sides have to leave here: with no tiles, tiles_y - 1 and whole - tile_bytes below would
  // wrap round to huge values.
  if (!info || info->layout == GxTileLayout::none || width == 0 || height == 0) return 0;
  const uint64_t tiles_x = ceil_div(width, info->tile_width);
  const uint64_t tiles_y = ceil_div(height, info->tile_height);
  const uint64_t whole = mul_sat(tiles_x * tiles_y, info->tile_bytes);
  // Only the rows layout can stop partway down a tile; the other two spread a tile's texels over
  // groups, so they count whole tiles. A saturated size is returned as it is, because subtracting
  // from it would give a figure that no longer means "too large".
  if (info->layout != GxTileLayout::rows || whole == UINT64_MAX) return whole;
  // The last tile of the last tile row is read only down to the texture's
  // bottom row; every earlier tile is stepped over whole.
  const uint64_t row_bytes = info->tile_width * info->bits_per_texel / 8;
  // For I4 at 10 x 10 there are 2 x 2 tiles, 128 bytes whole, with 4 bytes per tile row. The last
  // tile row holds 10 - 8 = 2 texel rows, so the result is 128 - 32 + 2 * 4 = 104.
  const uint64_t rows_in_last = height - (tiles_y - 1) * info->tile_height;
  return whole - info->tile_bytes + rows_in_last * row_bytes;
}
