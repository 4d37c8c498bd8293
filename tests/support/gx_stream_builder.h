// Builds GX FIFO byte streams for tests: CP, XF and BP loads, draws and
// display-list calls, big-endian as the guest writes them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

class GxStreamBuilder {
 public:
  GxStreamBuilder& nop();
  GxStreamBuilder& cp(uint8_t reg, uint32_t value);
  // One XF load of the words at `address`.
  GxStreamBuilder& xf(uint16_t address, std::initializer_list<uint32_t> words);
  GxStreamBuilder& xf(uint16_t address, const std::vector<uint32_t>& words);
  // A BP write of `value` (24 bits) to `reg`.
  GxStreamBuilder& bp(uint8_t reg, uint32_t value);
  // A draw command: opcode (primitive | vertex format), count and the vertex
  // bytes as given.
  GxStreamBuilder& draw(uint8_t opcode, uint16_t count, const std::vector<uint8_t>& vertices);
  GxStreamBuilder& call_display_list(uint32_t address, uint32_t size);
  GxStreamBuilder& bytes(std::initializer_list<uint8_t> raw);
  // Pads with NOPs to a multiple of 32 bytes, as display lists are.
  GxStreamBuilder& pad32();

  const std::vector<uint8_t>& data() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  void u8(uint8_t v) { bytes_.push_back(v); }
  void u16(uint16_t v);
  void u32(uint32_t v);
  std::vector<uint8_t> bytes_;
};
