// Conversion of guest textures, all levels at once, into the bytes of a
// WebGPU texture, for the GX layer's texture constructors and its texture
// preparation for draws. The per-texel rules are those of the one-level
// decoders; the source span is checked against every level before anything
// is allocated.
#include "gfx/gpu.h"
#include "textures/gx_texture.h"
#include "textures/texel_codec.h"
#include "textures/texture_log.h"
#include "textures/tile_walk.h"

#include <webgpu/webgpu.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace textures_detail;

namespace {

struct LevelSize {
  uint32_t width, height;
};

// Halves each side, rounding down, and stops at 1: 5x2 goes to 2x1, then 1x1. Further levels stay
// 1x1 and still take up bytes and texels.
LevelSize next_level(LevelSize s) { return {std::max(s.width / 2, 1u), std::max(s.height / 2, 1u)}; }

ConvertedTexture make_result(uint32_t format, uint32_t width, uint32_t height, uint32_t mip_count,
                             uint64_t bytes) {
  // With bytes at 0 the result carries format and sizes but no buffer. convert_host uses this when
  // the source bytes already suit the chosen format, so a null data pointer alone does not mean
  // failure; refused input returns a default object instead.
  ConvertedTexture out;
  out.format = format;
  out.width = width;
  out.height = height;
  out.mip_count = mip_count;
  if (bytes > 0) {
    // Has to come from the malloc family, since ConvertedTexture releases it with std::free.
    out.data = static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (!out.data) vantor::log_fatal(kGfxModule, "convert_texture: out of memory for {} bytes", bytes);
    out.size = bytes;
    out.capacity = bytes;
  }
  return out;
}

ConvertedTexture refuse(uint32_t format, uint32_t width, uint32_t height, uint32_t mip_count, uint64_t needed,
                        size_t given) {
  // UINT64_MAX marks a saturated sum, not a real byte count, so this message leaves the number
  // out.
  if (needed == UINT64_MAX) {
    vantor::log_report(kGfxModule, vantor::LogLevel::Error,
                       "convert_texture: {} {}x{} with {} levels needs more than the {} source bytes given; "
                       "texture skipped",
                       GXTexFmt(format), width, height, mip_count, given);
  } else {
    vantor::log_report(kGfxModule, vantor::LogLevel::Error,
                       "convert_texture: {} {}x{} with {} levels needs {} source bytes, only {} given; "
                       "texture skipped",
                       GXTexFmt(format), width, height, mip_count, needed, given);
  }
  return {};
}

// Source bytes that `mip_count` levels of a console format are read from, or
// more than `limit` once that is certain (so a huge level count costs nothing).
uint64_t console_bytes_needed(uint32_t format, uint32_t width, uint32_t height, uint32_t mip_count,
                              uint64_t limit, uint64_t* texels) {
  uint64_t offset = 0, needed = 0;
  *texels = 0;
  LevelSize s{width, height};
  for (uint32_t i = 0; i < mip_count; ++i) {
    // Level sizes saturate at UINT64_MAX and so do the sums; the offset
    // stays within a tile of the limit, so it cannot wrap.
    const uint64_t read = gx_level_bytes_read(format, s.width, s.height);
    // Takes the furthest byte read by any level so far. The bytes a level reads and the bytes it
    // occupies are separate figures, so the reach is measured from offset while offset itself
    // moves by the stored size.
    needed = std::max(needed, read > UINT64_MAX - offset ? UINT64_MAX : offset + read);
    // Leaves at the first level that does not fit. The result then covers the levels up to that
    // one and texels is incomplete, so callers compare needed with the source size before they use
    // texels.
    if (needed > limit) return needed;
    offset += gx_level_bytes_stored(format, s.width, s.height);
    *texels += uint64_t(s.width) * s.height;
    s = next_level(s);
  }
  return needed;
}

uint64_t host_bytes_needed(uint32_t format, uint32_t width, uint32_t height, uint32_t mip_count,
                           uint64_t limit, uint64_t* texels) {
  uint64_t needed = 0;
  *texels = 0;
  LevelSize s{width, height};
  for (uint32_t i = 0; i < mip_count; ++i) {
    const uint64_t level = gx_host_level_size(format, s.width, s.height);
    // Host levels lie end to end with nothing between them, so a plain sum is enough; it sticks at
    // UINT64_MAX instead of wrapping to a small number that would pass the check.
    needed = level > UINT64_MAX - needed ? UINT64_MAX : needed + level;
    if (needed > limit) return needed;
    *texels += uint64_t(s.width) * s.height;
    s = next_level(s);
  }
  return needed;
}

// A PC BC1 block: little-endian colours and index word, texel (x, y) at bits
// 2(4y + x) of the word.
void decode_bc1_pc_block(const uint8_t* block, uint8_t* out, uint32_t stride, uint32_t cols, uint32_t rows) {
  // Here stride counts texels, not bytes, and cols and rows clip the block while it is written, so
  // edge blocks need no scratch tile.
  uint8_t colours[4][4];
  two_colour_palette(load_le16(block), load_le16(block + 2), true, colours);
  const uint32_t bits = load_le32(block + 4);
  for (uint32_t y = 0; y < rows; ++y) {
    for (uint32_t x = 0; x < cols; ++x) {
      std::memcpy(out + (size_t(y) * stride + x) * 4, colours[(bits >> (2 * (4 * y + x))) & 3], 4);
    }
  }
}

ConvertedTexture convert_host(uint32_t format, uint32_t width, uint32_t height, uint32_t mip_count,
                              std::span<const uint8_t> source, TextureDeviceCaps caps) {
  const bool swizzle = caps.component_swizzle;
  const bool bc = caps.bc_compression;
  uint64_t texels = 0;
  const uint64_t needed = host_bytes_needed(format, width, height, mip_count, source.size(), &texels);
  if (needed > source.size()) return refuse(format, width, height, mip_count, needed, source.size());
  // Reached with no levels, or with a single level that has a zero side; the result is the same
  // empty object that a refusal gives.
  if (texels == 0) return {};

  switch (format) {
    case GX_TF_R8_PC:
    case GX_TF_RG8_PC: {
      // A device that can swizzle keeps the one- or two-channel format and needs no new bytes.
      // Otherwise the swizzle is baked in: R8 copies its byte to all four channels, and the RG8
      // pair 200, 40 becomes 200, 200, 200, 40.
      if (swizzle) {
        return make_result(format == GX_TF_R8_PC ? WGPUTextureFormat_R8Unorm : WGPUTextureFormat_RG8Unorm,
                           width, height, mip_count, 0);
      }
      ConvertedTexture out = make_result(WGPUTextureFormat_RGBA8Unorm, width, height, mip_count, texels * 4);
      const uint8_t* src = source.data();
      // One loop covers all levels, because source and output are both packed without gaps and
      // texels keep their order.
      for (uint64_t i = 0; i < texels; ++i) {
        if (format == GX_TF_R8_PC)
          put(out.data + i * 4, src[i], src[i], src[i], src[i]);
        else
          put(out.data + i * 4, src[2 * i], src[2 * i], src[2 * i], src[2 * i + 1]);
      }
      return out;
    }
    case GX_TF_RGBA8_PC:
      return make_result(WGPUTextureFormat_RGBA8Unorm, width, height, mip_count, 0);
    case GX_TF_BC1_PC: {
      if (bc) return make_result(WGPUTextureFormat_BC1RGBAUnorm, width, height, mip_count, 0);
      ConvertedTexture out = make_result(WGPUTextureFormat_RGBA8Unorm, width, height, mip_count, texels * 4);
      const uint8_t* src = source.data();
      uint8_t* dst = out.data;
      LevelSize s{width, height};
      for (uint32_t i = 0; i < mip_count; ++i) {
        for (uint32_t by = 0; by < s.height; by += 4) {
          // src moves 8 bytes for partial blocks too: a 5x5 level uses 4 blocks, 32 bytes. dst
          // moves by real texels, so the output has no padding.
          for (uint32_t bx = 0; bx < s.width; bx += 4, src += 8) {
            decode_bc1_pc_block(src, dst + (size_t(by) * s.width + bx) * 4, s.width,
                                std::min(4u, s.width - bx), std::min(4u, s.height - by));
          }
        }
        dst += size_t(s.width) * s.height * 4;
        s = next_level(s);
      }
      return out;
    }
    default:
      return {};
  }
}

}  // namespace

TextureDeviceCaps texture_device_caps() {
  // Set once while the device is created, before any texture is converted.
  const vantor::gpu::Capabilities& caps = vantor::gpu::capabilities();
  return {caps.texture_compression_bc, caps.texture_component_swizzle, caps.max_texture_side};
}

// Assignment may free the current data, so data and owns_data need in-class initial values for
// this to work on a new object.
ConvertedTexture::ConvertedTexture(ConvertedTexture&& other) noexcept { *this = std::move(other); }

ConvertedTexture& ConvertedTexture::operator=(ConvertedTexture&& other) noexcept {
  // Without this test, moving an object onto itself would free its buffer and then keep the
  // dangling pointer.
  if (this != &other) {
    if (owns_data) std::free(data);
    format = other.format;
    width = other.width;
    height = other.height;
    mip_count = other.mip_count;
    // The source is left with a null pointer. Its owns_data stays as it was, which is harmless
    // because std::free ignores null.
    data = std::exchange(other.data, nullptr);
    size = std::exchange(other.size, 0);
    capacity = std::exchange(other.capacity, 0);
    owns_data = other.owns_data;
    custom_mips = other.custom_mips;
  }
  return *this;
}

ConvertedTexture::~ConvertedTexture() {
  if (owns_data) std::free(data);
}

ConvertedTexture convert_texture(uint32_t format, uint32_t width, uint32_t height, uint32_t mip_count,
                                 std::span<const uint8_t> source) {
  return convert_texture(format, width, height, mip_count, source, texture_device_caps());
}

ConvertedTexture convert_texture(uint32_t format, uint32_t width, uint32_t height, uint32_t mip_count,
                                 std::span<const uint8_t> source, TextureDeviceCaps caps) {
  const GxFormatInfo* info = gx_format_info(format);
  // Host formats leave first, as their levels are measured and converted by other rules. Of the
  // rest, only texture and palette index kinds may go on.
  if (info && info->kind == GxFormatKind::host)
    return convert_host(format, width, height, mip_count, source, caps);
  if (!info || (info->kind != GxFormatKind::texture && info->kind != GxFormatKind::palette_indices)) {
    vantor::log_fatal(kGfxModule, "convert_texture: unknown texture format {}", format);
  }

  uint64_t texels = 0;
  const uint64_t needed = console_bytes_needed(format, width, height, mip_count, source.size(), &texels);
  if (needed > source.size()) return refuse(format, width, height, mip_count, needed, source.size());
  if (texels == 0) return {};

  // Paletted formats come out as 16-bit indices, 2 bytes a texel, and get their colours later; the
  // others become RGBA8 at 4 bytes.
  const bool paletted = info->uses_palette;
  ConvertedTexture out = make_result(paletted ? WGPUTextureFormat_R16Sint : WGPUTextureFormat_RGBA8Unorm,
                                     width, height, mip_count, texels * (paletted ? 2 : 4));
  // Two separate cursors: the source advances by the stored size of a console level, the output by
  // the texel count, so output levels are tightly packed.
  size_t src_offset = 0, dst_texel = 0;
  LevelSize s{width, height};
  for (uint32_t i = 0; i < mip_count; ++i) {
    if (paletted) {
      walk_level_index(*info, s.width, s.height, source.data() + src_offset,
                       reinterpret_cast<uint16_t*>(out.data) + dst_texel);
    } else {
      walk_level_rgba(*info, s.width, s.height, source.data() + src_offset, out.data + dst_texel * 4);
    }
    src_offset += gx_level_bytes_stored(format, s.width, s.height);
    dst_texel += size_t(s.width) * s.height;
    s = next_level(s);
  }
  // Indices are left out, since averaging palette positions says nothing about colour.
  // convert_texture_with_tlut runs the test once the palette has been applied.
  if (!paletted && mip_count >= 2) {
    out.custom_mips = detect_custom_mips(width, height, mip_count, out.bytes()) ? 1 : 0;
  }
  return out;
}

ConvertedTexture convert_tlut(uint32_t entry_format, uint32_t entry_count, std::span<const uint8_t> source) {
  // A range test, so it relies on the accepted formats having consecutive numbers.
  if (entry_format < GX_TF_IA8 || entry_format > GX_TF_RGB5A3) {
    vantor::log_fatal(kGfxModule, "convert_tlut: unsupported tlut format {}", entry_format);
  }
  if (entry_count == 0) return {};
  // Each entry takes 2 bytes; the product is formed in 64 bits so that a huge entry_count cannot
  // wrap and pass.
  if (source.size() < 2 * uint64_t(entry_count)) {
    vantor::log_report(kGfxModule, vantor::LogLevel::Error,
                       "convert_tlut: {} entries need {} bytes, only {} given; palette skipped", entry_count,
                       2 * uint64_t(entry_count), source.size());
    return {};
  }
  ConvertedTexture out =
      make_result(WGPUTextureFormat_RGBA8Unorm, entry_count, 1, 1, uint64_t(entry_count) * 4);
  decode_palette_entries(entry_format, entry_count, source.data(), out.data);
  return out;
}

ConvertedTexture convert_texture_with_tlut(uint32_t format, uint32_t width, uint32_t height,
                                           uint32_t mip_count, std::span<const uint8_t> source,
                                           uint32_t tlut_format, uint32_t entry_count,
                                           std::span<const uint8_t> palette) {
  ConvertedTexture index = convert_texture(format, width, height, mip_count, source);
  // Stops on refused input and on formats that are not paletted, whose output is not 16-bit
  // indices. The intermediate buffers are released by their destructors on every return.
  if (!index.data || index.format != WGPUTextureFormat_R16Sint) return {};
  const ConvertedTexture colours =
      convert_tlut(tlut_texture_format(static_cast<GXTlutFmt>(tlut_format)), entry_count, palette);
  if (!colours.data) return {};

  // Counts the texels of all levels together, so one apply_palette call colours the whole chain.
  const size_t texels = index.size / 2;
  ConvertedTexture out = make_result(WGPUTextureFormat_RGBA8Unorm, width, height, mip_count, texels * 4);
  apply_palette(reinterpret_cast<const uint16_t*>(index.data), texels, colours.data, entry_count, out.data);
  out.custom_mips = detect_custom_mips(width, height, mip_count, out.bytes()) ? 1 : 0;
  return out;
}
