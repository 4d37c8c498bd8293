/*
 * Collects sections, a BSS range and an entry point, then lays them out as a DOL image in build().
 * Text and data share one array of 18 slots, with data section n in slot 7 + n, so the data
 * methods simply forward to the text ones. File offsets are not stored but worked out from the
 * section sizes each time, which keeps text_offset() and data_offset() in agreement with build().
 * Header overrides are kept beside the real bytes and replace only the header words.
 */
#include "tests/support/dol_builder.h"

#include <fstream>
#include <stdexcept>

namespace test_support {

namespace {

// Does not grow `out`: the four bytes must exist already, as they do for every header field within
// the first 0x100 bytes.
void store_be32(std::vector<uint8_t>& out, size_t offset, uint32_t value) {
  out[offset] = uint8_t(value >> 24);
  out[offset + 1] = uint8_t(value >> 16);
  out[offset + 2] = uint8_t(value >> 8);
  out[offset + 3] = uint8_t(value);
}

constexpr uint32_t align32(uint32_t v) { return (v + 31) & ~31u; }

}  // namespace

DolBuilder& DolBuilder::text(int index, uint32_t address, std::vector<uint8_t> bytes) {
  sections_[index].address = address;
  sections_[index].bytes = std::move(bytes);
  return *this;
}

DolBuilder& DolBuilder::data(int index, uint32_t address, std::vector<uint8_t> bytes) {
  return text(7 + index, address, std::move(bytes));
}

DolBuilder& DolBuilder::bss(uint32_t address, uint32_t size) {
  bss_address_ = address;
  bss_size_ = size;
  return *this;
}

DolBuilder& DolBuilder::entry(uint32_t address) {
  entry_ = address;
  return *this;
}

// The section's bytes keep their place in the file, so a test can make the header disagree with
// them.
DolBuilder& DolBuilder::text_header(int index, uint32_t offset, uint32_t address, uint32_t size) {
  Section& s = sections_[index];
  s.overridden = true;
  s.offset = offset;
  s.header_address = address;
  s.size = size;
  return *this;
}

DolBuilder& DolBuilder::data_header(int index, uint32_t offset, uint32_t address, uint32_t size) {
  return text_header(7 + index, offset, address, size);
}

// Adds up the slots before this one, aligning after each. With 0x21 bytes in slot 0, slot 1 starts
// at 0x140; empty slots take no room.
uint32_t DolBuilder::layout_offset(int slot) const {
  uint32_t at = 0x100;
  for (int i = 0; i < slot; ++i) at = align32(at + uint32_t(sections_[i].bytes.size()));
  return sections_[slot].bytes.empty() ? 0 : at;
}

uint32_t DolBuilder::text_offset(int index) const { return layout_offset(index); }
uint32_t DolBuilder::data_offset(int index) const { return layout_offset(7 + index); }

std::vector<uint8_t> DolBuilder::build() const {
  std::vector<uint8_t> out(0x100, 0);
  for (int slot = 0; slot < 18; ++slot) {
    const Section& s = sections_[slot];
    uint32_t offset = layout_offset(slot);
    if (!s.bytes.empty()) {
      // Pads with zeros up to the aligned start. The offset is never below the current size, so
      // this cannot cut off an earlier section.
      out.resize(offset, 0);
      out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    }
    uint32_t address = s.address;
    uint32_t size = uint32_t(s.bytes.size());
    if (s.overridden) {
      offset = s.offset;
      address = s.header_address;
      size = s.size;
    }
    const bool is_text = slot < 7;
    const int n = is_text ? slot : slot - 7;
    // Each header table holds seven text words and then the data words, so the data part starts
    // 0x1C further on: 0x48 + 0x1C = 0x64.
    const size_t offsets_at = is_text ? 0x00 : 0x1C;
    const size_t addresses_at = is_text ? 0x48 : 0x64;
    const size_t sizes_at = is_text ? 0x90 : 0xAC;
    store_be32(out, offsets_at + 4 * n, offset);
    store_be32(out, addresses_at + 4 * n, address);
    store_be32(out, sizes_at + 4 * n, size);
  }
  store_be32(out, 0xD8, bss_address_);
  store_be32(out, 0xDC, bss_size_);
  store_be32(out, 0xE0, entry_);
  return out;
}

std::string DolBuilder::write(const std::string& path) const {
  write_file_bytes(path, build());
  return path;
}

std::vector<uint8_t> byte_run(size_t count, uint8_t first) {
  std::vector<uint8_t> v(count);
  // The cast wraps the value, so four bytes from 0xFE are FE, FF, 00, 01.
  for (size_t i = 0; i < count; ++i) v[i] = uint8_t(first + i);
  return v;
}

void write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace test_support
