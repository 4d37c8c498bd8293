// The decoders of the GX layer's register writes: XF loads (memory and
// registers), CP register writes and BP register writes, turned into the
// fields of GxState. Every decoded change raises state_dirty; writes that
// change nothing (BP except copy execute, XF 0x1000-0x1019, CP array
// strides) are skipped before decoding. Copy execute, TLUT load and the
// scissor and viewport reach the layer's other parts through GxLayerCalls.
// Called by the command processor on the main thread.
#pragma once

#include <cstdint>
#include <optional>

namespace vantor::gx {

// `count` words at `words`, in the stream's byte order; addresses below
// 0x1000 are XF memory, the others XF registers, one word an address. A load
// that runs past its memory region is clipped at the region's end.
void gx_decode_xf_load(uint32_t address, uint32_t count, const uint8_t* words, bool big_endian);
void gx_decode_cp_write(uint8_t reg, uint32_t value);
// Register in bits 24-31, value in bits 0-23.
void gx_decode_bp_write(uint32_t word);

// The EFB pixel format of a BP 0x43 value under the stored BP 0x42 value.
uint32_t gx_pixel_format(uint32_t pe_control, uint32_t z_mode_1);

// What a copy-execute value asks of the copy (the destination address and
// pointer are resolved by the caller).
struct CopyTarget {
  uint32_t format = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};
CopyTarget gx_prepare_copy(uint32_t value, uint32_t src_width, uint32_t src_height, uint32_t pixel_format);

// The TLUT load of a BP 0x65 value.
void gx_load_tlut(uint32_t value);

// A texture register's kind (0 mode 0, 1 mode 1, 2-5 image 0-3, 6 TLUT) and
// texture map; none for the registers outside 0x80-0x9B and 0xA0-0xBB.
struct TextureRegister {
  uint32_t kind = 0;
  uint32_t map = 0;
};
std::optional<TextureRegister> gx_texture_register_kind(uint32_t reg);

}  // namespace vantor::gx
