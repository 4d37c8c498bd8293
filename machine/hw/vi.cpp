// The VI register model.
#include "machine/hw/vi.h"

#include "machine/hle/host_hooks.h"

namespace {

// Serves guest accesses to the VI window and to the PI cause and mask registers, all held in one
// ViPiRegisters record. Reads, and writes inside the VI window, bring the VI cause bit in line
// with display interrupt 0, whose status vi_raise_retrace sets. Writes to the upper half of the
// top-field register also pass the frame-buffer address on to the host through
// vi_notify_frame_buffer.
constexpr uint32_t PI_CAUSE_VI_BIT = 0x00000100;
// Byte 0x30 of display interrupt 0: bit 7 (register bit 31) the status, bit 4
// (register bit 28) the enable.
constexpr uint8_t DI0_STATUS = 0x80;
constexpr uint8_t DI0_ENABLE = 0x10;
// In the upper byte of a field's frame-buffer register, bit 4 (register bit
// 28) says the address counts 32-byte units.
constexpr uint8_t FB_SHIFTED = 0x10;

// Recomputed from both bits, so the cause drops once the guest writes either of them as 0.
void refresh_vi_cause(ViPiRegisters* r) {
  const uint8_t di0 = r->vi[VI_DISPLAY_INTERRUPT_0];
  pi_set_cause(r, PI_CAUSE_VI_BIT, (di0 & DI0_STATUS) != 0 && (di0 & DI0_ENABLE) != 0);
}

bool in_vi_window(uint32_t address, uint32_t size) {
  const uint32_t offset = address - VI_BASE;
  return address >= VI_BASE && offset < VI_WINDOW_SIZE && size >= 1 && size <= 8 &&
         size <= VI_WINDOW_SIZE - offset;
}

bool touches(uint32_t offset, uint32_t size, uint32_t byte) { return byte >= offset && byte < offset + size; }

// A field register whose upper byte reads 0x20 or more keeps its shift bit
// clear.
void clamp_field_register(ViPiRegisters* r, uint32_t offset, uint32_t size, uint32_t field) {
  // An upper byte of 0x30 becomes 0x20, while 0x10 keeps its shift bit. The stored byte is tested,
  // so a write of the second byte alone can trigger this too.
  if ((touches(offset, size, field) || touches(offset, size, field + 1)) && r->vi[field] >= 0x20) {
    r->vi[field] &= uint8_t(~FB_SHIFTED);
  }
}

}  // namespace

void vi_pi_reset(ViPiRegisters* r) {
  if (r == nullptr) return;
  *r = ViPiRegisters{};
  r->cause = PI_CAUSE_RESET;
}

bool vi_pi_claims(uint32_t address) {
  return (address >= VI_BASE && address - VI_BASE < VI_WINDOW_SIZE) ||
         (address >= PI_BASE && address - PI_BASE < PI_WINDOW_SIZE);
}

uint64_t vi_pi_read(ViPiRegisters* r, uint32_t address, uint32_t size) {
  if (r == nullptr || size == 0) return 0;
  refresh_vi_cause(r);
  if (address == PI_CAUSE_ADDRESS || address == PI_MASK_ADDRESS) return pi_register_read(r, address);
  if (!in_vi_window(address, size)) return 0;
  const uint32_t offset = address - VI_BASE;
  uint64_t value = 0;
  for (uint32_t i = 0; i < size; ++i) value = (value << 8) | r->vi[offset + i];
  return value;
}

void vi_pi_write(ViPiRegisters* r, uint32_t address, uint32_t size, uint64_t value) {
  if (r == nullptr || size == 0) return;
  if (address == PI_CAUSE_ADDRESS || address == PI_MASK_ADDRESS) {
    pi_register_write(r, address, uint32_t(value));
    return;
  }
  if (!in_vi_window(address, size)) return;
  const uint32_t offset = address - VI_BASE;
  for (uint32_t i = 0; i < size; ++i) r->vi[offset + i] = uint8_t(value >> (8 * (size - 1 - i)));
  // The clamp must precede the notice below, which reads the shift bit to scale the address.
  clamp_field_register(r, offset, size, VI_TOP_FIELD_OFFSET);
  clamp_field_register(r, offset, size, VI_BOTTOM_FIELD_OFFSET);
  if (touches(offset, size, VI_TOP_FIELD_OFFSET) || touches(offset, size, VI_TOP_FIELD_OFFSET + 1)) {
    vi_notify_frame_buffer(r);
  }
  refresh_vi_cause(r);
}

void vi_raise_retrace(ViPiRegisters* r) {
  if (r == nullptr) return;
  const uint8_t di0 = r->vi[VI_DISPLAY_INTERRUPT_0];
  r->vi[VI_DISPLAY_INTERRUPT_0] = uint8_t(di0 | DI0_STATUS);
  // The status is set even while the interrupt is disabled, so an enable written later with the
  // status still set raises the cause through refresh_vi_cause.
  pi_set_cause(r, PI_CAUSE_VI_BIT, (di0 & DI0_ENABLE) != 0);
}

void vi_notify_frame_buffer(ViPiRegisters* r) {
  if (r == nullptr) return;
  const uint8_t* top = r->vi + VI_TOP_FIELD_OFFSET;
  uint32_t address = (uint32_t(top[1]) << 16) | (uint32_t(top[2]) << 8) | top[3];
  // Register bytes 10 00 80 00 give 0x8000 << 5 = 0x100000.
  if ((top[0] & FB_SHIFTED) != 0) address <<= 5;  // the register counts 32-byte units
  if (address == 0) return;
  host_vi_next_framebuffer(address);
  host_vi_flush();
}
