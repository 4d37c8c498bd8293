// Builds DOL executables for tests: text and data sections with their load
// addresses, a BSS range and an entry point. Every header field can be set by
// hand afterwards, so tests can make truncated, out-of-range and overlapping
// files on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

class DolBuilder {
 public:
  // Section bytes are laid out after the 0x100-byte header in the order
  // text 0-6, then data 0-10, each 32-byte aligned.
  DolBuilder& text(int index, uint32_t address, std::vector<uint8_t> bytes);
  DolBuilder& data(int index, uint32_t address, std::vector<uint8_t> bytes);
  DolBuilder& bss(uint32_t address, uint32_t size);
  DolBuilder& entry(uint32_t address);

  // Overrides a section's header fields after layout (file offset, load
  // address, size), whatever bytes were given.
  DolBuilder& text_header(int index, uint32_t offset, uint32_t address, uint32_t size);
  DolBuilder& data_header(int index, uint32_t offset, uint32_t address, uint32_t size);

  std::vector<uint8_t> build() const;
  // build(), written to `path`; returns the path.
  std::string write(const std::string& path) const;

  // File offset that build() gives a section (0 when it has no bytes).
  uint32_t text_offset(int index) const;
  uint32_t data_offset(int index) const;

 private:
  struct Section {
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
    bool overridden = false;
    uint32_t offset = 0, header_address = 0, size = 0;
  };
  uint32_t layout_offset(int slot) const;
  Section sections_[18];  // text 0-6, then data 0-10
  uint32_t bss_address_ = 0, bss_size_ = 0, entry_ = 0;
};

// `count` bytes counting up from `first` (wrapping at 256).
std::vector<uint8_t> byte_run(size_t count, uint8_t first);
void write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace test_support
