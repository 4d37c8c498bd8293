// The console texture decoders and convert_texture over any format number,
// size, mip count, palette and byte count: what a game's texture commands
// can hand them. The first eleven bytes choose the parameters, the rest are
// the texture's bytes (and its palette's).
#include <span>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "textures/gx_texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzBytes in{data, size};
  const uint32_t format = in.take(1);
  // Up to 1024 texels a side, as the console allows.
  const uint32_t width = in.take(2) % 1025;
  const uint32_t height = in.take(2) % 1025;
  const uint32_t mip_count = in.take(1) % 12;
  const uint32_t tlut_format = in.take(1) % 4;
  const uint32_t entry_count = in.take(2) % 16385;
  const uint32_t flags = in.take(1);
  const uint32_t palette_bytes = in.take(1) * 4;
  const size_t split = in.size > palette_bytes ? in.size - palette_bytes : 0;
  const std::span<const uint8_t> texels(in.data, split);
  const std::span<const uint8_t> palette(in.data + split, in.size - split);

  gx_format_name(format);
  gx_texture_buffer_size(width, height, format, mip_count > 1, mip_count);
  gx_decode_texture_rgba8(format, width, height, texels.data(), texels.size());
  gx_decode_paletted_texture(format, width, height, texels.data(), texels.size(), tlut_format, entry_count,
                             palette.data(), palette.size());
  gx_decode_tlut_rgba8(tlut_format, entry_count, palette.data(), palette.size());
  // A format outside the table is a caller's fault (fatal); the decoders
  // above take any number.
  const GxFormatInfo* info = gx_format_info(format);
  if (info == nullptr || (info->kind != GxFormatKind::texture &&
                          info->kind != GxFormatKind::palette_indices && info->kind != GxFormatKind::host)) {
    return 0;
  }
  const TextureDeviceCaps caps{(flags & 1) != 0, (flags & 2) != 0, 8192};
  ConvertedTexture converted = convert_texture(format, width, height, mip_count, texels, caps);
  if (converted.has_texture() && converted.data != nullptr) {
    detect_custom_mips(width, height, mip_count, converted.bytes());
  }
  // A palette format past the three the console has is the caller's fault
  // (fatal), not the data's.
  const uint32_t palette_format = tlut_format % 3;
  convert_tlut(tlut_texture_format(GXTlutFmt(palette_format)), entry_count, palette);
  convert_texture_with_tlut(format, width, height, mip_count, texels, palette_format, entry_count, palette);
  return 0;
}
