// GX FIFO byte streams for tests.
#include "tests/support/gx_stream_builder.h"

void GxStreamBuilder::u16(uint16_t v) {
  u8(static_cast<uint8_t>(v >> 8));
  u8(static_cast<uint8_t>(v));
}

void GxStreamBuilder::u32(uint32_t v) {
  u16(static_cast<uint16_t>(v >> 16));
  u16(static_cast<uint16_t>(v));
}

GxStreamBuilder& GxStreamBuilder::nop() {
  u8(0x00);
  return *this;
}

GxStreamBuilder& GxStreamBuilder::cp(uint8_t reg, uint32_t value) {
  u8(0x08);
  u8(reg);
  u32(value);
  return *this;
}

GxStreamBuilder& GxStreamBuilder::xf(uint16_t address, std::initializer_list<uint32_t> words) {
  // The explicit vector selects the other overload, so both forms share one encoding.
  return xf(address, std::vector<uint32_t>(words));
}

GxStreamBuilder& GxStreamBuilder::xf(uint16_t address, const std::vector<uint32_t>& words) {
  u8(0x10);
  // The field holds the word count less one: three words write 2. Pass at least one word, since an
  // empty list would wrap to 0xFFFF.
  u16(static_cast<uint16_t>(words.size() - 1));
  u16(address);
  for (uint32_t w : words) u32(w);
  return *this;
}

GxStreamBuilder& GxStreamBuilder::bp(uint8_t reg, uint32_t value) {
  u8(0x61);
  // The mask keeps extra bits out of the register byte: register 0x45 with 0x01000002 writes
  // 0x45000002.
  u32(uint32_t{reg} << 24 | (value & 0xFFFFFF));
  return *this;
}

// The count is written as given and not compared with the vertex bytes.
GxStreamBuilder& GxStreamBuilder::draw(uint8_t opcode, uint16_t count, const std::vector<uint8_t>& vertices) {
  u8(opcode);
  u16(count);
  bytes_.insert(bytes_.end(), vertices.begin(), vertices.end());
  return *this;
}

GxStreamBuilder& GxStreamBuilder::call_display_list(uint32_t address, uint32_t size) {
  u8(0x40);
  u32(address);
  u32(size);
  return *this;
}

GxStreamBuilder& GxStreamBuilder::bytes(std::initializer_list<uint8_t> raw) {
  bytes_.insert(bytes_.end(), raw);
  return *this;
}

// Counts from the start of the stream: 33 bytes gain 31 NOPs, while 0 or 32 gain none.
GxStreamBuilder& GxStreamBuilder::pad32() {
  while (bytes_.size() % 32 != 0) u8(0x00);
  return *this;
}
