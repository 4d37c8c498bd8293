// Decoding one level of a console texture to RGBA8 on the CPU, for the
// gxcore texture cache and the picture art. The data comes from guest memory
// or disc files, so every entry point checks the length it is given before it
// allocates or reads anything.
#include "textures/gx_texture.h"
#include "textures/texel_codec.h"
#include "textures/tile_kernels.h"
#include "textures/tile_walk.h"

#include <algorithm>
#include <cstring>

namespace textures_detail {

// Decodes a level whose tiles lie one after another, left to right and then down, each taking its
// full tile_bytes even where the texture's edge cuts it. Nothing is checked here: the caller has
// to make sure that source covers all tiles and rgba holds width * height pixels.
void walk_level_rgba(const GxFormatInfo& info, uint32_t width, uint32_t height, const uint8_t* source,
                     uint8_t* rgba) {
  const uint32_t tw = info.tile_width, th = info.tile_height;
  // Rounds up to whole tiles in 64 bits, so a width near the top of the range cannot wrap. A width
  // of 10 with 8-texel tiles gives 2.
  const uint32_t tiles_x = uint32_t((uint64_t(width) + tw - 1) / tw);
  const uint32_t tiles_y = uint32_t((uint64_t(height) + th - 1) / th);
  const size_t row_bytes = tw * info.bits_per_texel / 8;
  const size_t stride = width;  // texels
  size_t offset = 0;
  for (uint32_t ty = 0; ty < tiles_y; ++ty) {
    const uint32_t y0 = ty * th;
    const uint32_t rows = std::min(th, height - y0);
    uint32_t tx = 0;
    // The tiles wholly inside the texture go to the format's fast loop; only
    // the tiles cut by the right or bottom edge are walked row by row.
    const uint32_t whole = rows == th ? width / tw : 0;
    // A false result means the format has no fast loop; tx then stays 0 and the loop below decodes
    // the whole row.
    if (whole > 0 &&
        decode_whole_tiles_rgba(info.format, source + offset, whole, rgba + (y0 * stride) * 4, stride)) {
      tx = whole;
      offset += size_t(whole) * info.tile_bytes;
    }
    for (; tx < tiles_x; ++tx, offset += info.tile_bytes) {
      const uint32_t x0 = tx * tw;
      const uint32_t cols = std::min(tw, width - x0);
      const uint8_t* tile = source + offset;
      uint8_t* out = rgba + (y0 * stride + x0) * 4;
      switch (info.layout) {
        case GxTileLayout::rows:
          // Only cols texels of each tile row are converted, so the padding beyond the edge is
          // never written to the output.
          for (uint32_t r = 0; r < rows; ++r)
            info.row_to_rgba(tile + r * row_bytes, cols, out + r * stride * 4);
          break;
        case GxTileLayout::rgba8_halves:
          for (uint32_t r = 0; r < rows; ++r) {
            for (uint32_t c = 0; c < cols; ++c) {
              // The tile's first 32 bytes hold alpha and red pairs, the last 32 green and blue
              // pairs. Row 1, column 2 is texel 6: alpha at byte 12, red at 13, green at 44 and
              // blue at 45.
              const uint32_t k = r * 4 + c;
              put(out + (r * stride + c) * 4, tile[2 * k + 1], tile[32 + 2 * k], tile[33 + 2 * k],
                  tile[2 * k]);
            }
          }
          break;
        case GxTileLayout::cmpr_blocks:
          for (uint32_t b = 0; b < 4; ++b) {
            // The four 8-byte sub-blocks run top left, top right, bottom left, bottom right;
            // number 2 starts at x 0, y 4.
            const uint32_t sx = (b & 1) * 4, sy = (b >> 1) * 4;
            // Skips sub-blocks wholly past the edge, which also keeps the unsigned subtractions
            // below from wrapping.
            if (sx >= cols || sy >= rows) continue;
            decode_cmpr_subblock(tile + b * 8, out + (sy * stride + sx) * 4, stride, std::min(4u, cols - sx),
                                 std::min(4u, rows - sy));
          }
          break;
        case GxTileLayout::none:
          break;
      }
    }
  }
}

// The same tile order as walk_level_rgba, but it writes palette indices, one 16-bit value per
// texel in plain rows. The format must have a row_to_index function.
void walk_level_index(const GxFormatInfo& info, uint32_t width, uint32_t height, const uint8_t* source,
                      uint16_t* index) {
  const uint32_t tw = info.tile_width, th = info.tile_height;
  const uint32_t tiles_x = uint32_t((uint64_t(width) + tw - 1) / tw);
  const uint32_t tiles_y = uint32_t((uint64_t(height) + th - 1) / th);
  const size_t row_bytes = tw * info.bits_per_texel / 8;
  size_t offset = 0;
  for (uint32_t ty = 0; ty < tiles_y; ++ty) {
    const uint32_t y0 = ty * th;
    const uint32_t rows = std::min(th, height - y0);
    for (uint32_t tx = 0; tx < tiles_x; ++tx, offset += info.tile_bytes) {
      const uint32_t x0 = tx * tw;
      const uint32_t cols = std::min(tw, width - x0);
      for (uint32_t r = 0; r < rows; ++r) {
        info.row_to_index(source + offset + r * row_bytes, cols, index + size_t(y0 + r) * width + x0);
      }
    }
  }
}

void apply_palette(const uint16_t* index, size_t count, const uint8_t* palette, uint32_t entry_count,
                   uint8_t* rgba) {
  for (size_t i = 0; i < count; ++i) {
    // Indices past the palette's end become transparent black instead of reading beyond it.
    if (index[i] < entry_count)
      std::memcpy(rgba + i * 4, palette + size_t(index[i]) * 4, 4);
    else
      std::memset(rgba + i * 4, 0, 4);
  }
}

// Turns big-endian 16-bit entries into RGBA8. The source needs two bytes per entry and the output
// four; an unknown format writes nothing.
void decode_palette_entries(uint32_t entry_format, uint32_t entry_count, const uint8_t* source,
                            uint8_t* rgba) {
  // One loop per entry layout keeps the inner loop free of branches, so the
  // compiler can widen it.
  switch (entry_format) {
    case GX_TF_IA8:
      for (uint32_t i = 0; i < entry_count; ++i) ia8_to_rgba(load_be16(source + 2 * i), rgba + i * 4);
      break;
    case GX_TF_RGB565:
      for (uint32_t i = 0; i < entry_count; ++i) rgb565_to_rgba(load_be16(source + 2 * i), rgba + i * 4);
      break;
    case GX_TF_RGB5A3:
      for (uint32_t i = 0; i < entry_count; ++i) rgb5a3_to_rgba(load_be16(source + 2 * i), rgba + i * 4);
      break;
    default:
      break;
  }
}

}  // namespace textures_detail

using namespace textures_detail;

bool gx_decode_texture_rgba8_into(uint32_t format, uint32_t width, uint32_t height, const uint8_t* data,
                                  size_t length, std::vector<uint8_t>& out) {
  const GxFormatInfo* info = gx_format_info(format);
  // A missing info is caught before its kind is looked at, and the length is compared before the
  // resize, so a bad request neither allocates nor changes out.
  if (width == 0 || height == 0 || !data || !info || info->kind != GxFormatKind::texture ||
      gx_level_bytes_read(format, width, height) > length)
    return false;
  // At the size of the last decode the resize writes nothing (a larger one
  // fills only what it adds): the walk writes every texel.
  out.resize(size_t(width) * height * 4);
  walk_level_rgba(*info, width, height, data, out.data());
  return true;
}

// Failure shows as an empty vector; a success is never empty, because zero sides are refused.
std::vector<uint8_t> gx_decode_texture_rgba8(uint32_t format, uint32_t width, uint32_t height,
                                             const uint8_t* data, size_t length) {
  std::vector<uint8_t> rgba;
  gx_decode_texture_rgba8_into(format, width, height, data, length, rgba);
  return rgba;
}

std::vector<uint8_t> gx_decode_tlut_rgba8(uint32_t tlut_format, uint32_t entry_count, const uint8_t* data,
                                          size_t length) {
  // The byte count is doubled in 64 bits, so a huge entry count cannot wrap past the length test.
  if (entry_count == 0 || !data || length < 2 * uint64_t(entry_count) || tlut_format > GX_TL_RGB5A3)
    return {};
  std::vector<uint8_t> rgba(size_t(entry_count) * 4);
  // The palette format numbers run in the same order as the three texture formats starting at
  // GX_TF_IA8, so adding that base selects the matching loop. The range test above keeps the sum
  // within those three.
  decode_palette_entries(tlut_format + GX_TF_IA8, entry_count, data, rgba.data());
  return rgba;
}

bool gx_decode_paletted_texture_into(uint32_t format, uint32_t width, uint32_t height, const uint8_t* data,
                                     size_t length, uint32_t tlut_format, uint32_t entry_count,
                                     const uint8_t* palette, size_t palette_length,
                                     std::vector<uint8_t>& rgba) {
  // Every kind of bad input ends as an empty colour list: the texture's arguments are tested here,
  // the palette's inside gx_decode_tlut_rgba8. One test then covers them all, before rgba is
  // touched.
  const std::vector<uint8_t> colours =
      width == 0 || height == 0 || !data || !gx_is_paletted_format(format) ||
              gx_level_bytes_read(format, width, height) > length
          ? std::vector<uint8_t>{}
          : gx_decode_tlut_rgba8(tlut_format, entry_count, palette, palette_length);
  if (colours.empty()) return false;
  // Every index the format can hold has a word: past the palette's entries
  // it is transparent black, so the loops need no bounds test.
  const GxFormatInfo& info = *gx_format_info(format);
  std::vector<uint32_t> words(padded_palette_size(format), 0);
  // A palette larger than the format's index range is cut, and a smaller one leaves zeros: with 3
  // entries, indices from 3 up stay transparent. Colours go in and out of the words by memcpy, so
  // their bytes keep R, G, B, A order on any host.
  std::memcpy(words.data(), colours.data(), std::min<size_t>(words.size(), entry_count) * 4);
  rgba.resize(size_t(width) * height * 4);  // as above: every texel is written below
  const uint32_t tw = info.tile_width, th = info.tile_height;
  const uint32_t tiles_x = (width + tw - 1) / tw;
  const uint32_t tiles_y = (height + th - 1) / th;
  const size_t row_bytes = tw * info.bits_per_texel / 8;
  // Room for one row of one tile, so a paletted format's tiles may be at most 8 texels wide.
  uint16_t index[8];
  size_t offset = 0;
  for (uint32_t ty = 0; ty < tiles_y; ++ty) {
    const uint32_t y0 = ty * th;
    const uint32_t rows = std::min(th, height - y0);
    uint32_t tx = 0;
    const uint32_t whole = rows == th ? width / tw : 0;
    if (whole > 0) {
      // The fast loop handles the tiles wholly inside the texture. Unlike in walk_level_rgba no
      // result is tested: these tiles count as done for every paletted format.
      decode_whole_tiles_paletted(format, data + offset, whole, words.data(),
                                  rgba.data() + size_t(y0) * width * 4, width);
      tx = whole;
      offset += size_t(whole) * info.tile_bytes;
    }
    for (; tx < tiles_x; ++tx, offset += info.tile_bytes) {
      const uint32_t x0 = tx * tw;
      const uint32_t cols = std::min(tw, width - x0);
      for (uint32_t r = 0; r < rows; ++r) {
        // Edge tiles go through the small index buffer one row at a time, limited to the columns
        // inside the texture.
        info.row_to_index(data + offset + r * row_bytes, cols, index);
        uint8_t* out = rgba.data() + (size_t(y0 + r) * width + x0) * 4;
        for (uint32_t c = 0; c < cols; ++c) std::memcpy(out + c * 4, &words[index[c]], 4);
      }
    }
  }
  return true;
}

// Wraps the reusing form with a fresh vector, which stays empty when the input is refused.
std::vector<uint8_t> gx_decode_paletted_texture(uint32_t format, uint32_t width, uint32_t height,
                                                const uint8_t* data, size_t length, uint32_t tlut_format,
                                                uint32_t entry_count, const uint8_t* palette,
                                                size_t palette_length) {
  std::vector<uint8_t> rgba;
  gx_decode_paletted_texture_into(format, width, height, data, length, tlut_format, entry_count, palette,
                                  palette_length, rgba);
  return rgba;
}
