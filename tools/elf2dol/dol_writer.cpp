// DOL header layout: seven text and eleven data section offsets, then their
// load addresses, then their sizes, then the BSS address and size and the entry.
#include "tools/elf2dol/dol_writer.h"

#include <algorithm>

namespace elf2dol {
namespace {

// Turns the segments of a parsed ELF into a DOL inside one growing byte vector. A zeroed header is
// laid down first; each segment with file bytes then takes the next text or data slot and appends
// its bytes, while zero-filled tails only widen a single BSS range. The BSS and entry fields are
// written last, so after a failure the vector holds a partial image.
constexpr uint32_t kTextOffsets = 0x00;
constexpr uint32_t kDataOffsets = 0x1C;
constexpr uint32_t kTextAddresses = 0x48;
constexpr uint32_t kDataAddresses = 0x64;
constexpr uint32_t kTextSizes = 0x90;
constexpr uint32_t kDataSizes = 0xAC;
constexpr uint32_t kBssAddress = 0xD8;
constexpr uint32_t kBssSize = 0xDC;
constexpr uint32_t kEntry = 0xE0;
// Section bytes start on 32-byte file offsets, as the console's loader reads
// them with DMA; sizes stay exact so that no padding lands on a neighbour.
constexpr uint32_t kSectionAlign = 32;

// Writes big-endian in place, so the four bytes must already exist: 0x80003100 is stored as 80 00
// 31 00.
void put32(std::vector<uint8_t>& out, uint32_t offset, uint32_t value) {
  out[offset] = static_cast<uint8_t>(value >> 24);
  out[offset + 1] = static_cast<uint8_t>(value >> 16);
  out[offset + 2] = static_cast<uint8_t>(value >> 8);
  out[offset + 3] = static_cast<uint8_t>(value);
}

}  // namespace

bool build_dol(const ElfImage& elf, std::vector<uint8_t>& dol, std::string& error) {
  dol.assign(kDolHeaderSize, 0);
  int text = 0;
  int data = 0;
  // This start, with the end at 0, is an empty range; without a tail the BSS fields stay zero.
  uint64_t bss_begin = UINT64_MAX;
  uint64_t bss_end = 0;
  for (const ElfSegment& seg : elf.segments) {
    if (seg.mem_size > seg.file_size) {
      bss_begin = std::min<uint64_t>(bss_begin, static_cast<uint64_t>(seg.vaddr) + seg.file_size);
      bss_end = std::max<uint64_t>(bss_end, static_cast<uint64_t>(seg.vaddr) + seg.mem_size);
    }
    // Comes after the BSS step: a segment of zeros alone counts towards the range but takes no
    // slot.
    if (seg.file_size == 0) continue;
    uint32_t offset_field, address_field, size_field;
    if (seg.executable) {
      // An eighth text offset would land on 0x1C, the first data offset.
      if (text == kDolTextSections) {
        error = "more than 7 executable segments";
        return false;
      }
      offset_field = kTextOffsets + 4u * text;
      address_field = kTextAddresses + 4u * text;
      size_field = kTextSizes + 4u * text;
      ++text;
    } else {
      if (data == kDolDataSections) {
        error = "more than 11 data segments";
        return false;
      }
      offset_field = kDataOffsets + 4u * data;
      address_field = kDataAddresses + 4u * data;
      size_field = kDataSizes + 4u * data;
      ++data;
    }
    // Rounds up: 33 bytes take 64, 64 stay 64. The header is 256 bytes long, so each section
    // starts aligned.
    const uint64_t padded =
        (static_cast<uint64_t>(seg.file_size) + kSectionAlign - 1) / kSectionAlign * kSectionAlign;
    if (dol.size() + padded > 0xFFFFFFFFull) {
      error = "the DOL would exceed 4 GB";
      return false;
    }
    const uint32_t offset = static_cast<uint32_t>(dol.size());
    put32(dol, offset_field, offset);
    put32(dol, address_field, seg.vaddr);
    put32(dol, size_field, seg.file_size);
    dol.insert(dol.end(), seg.bytes.begin(), seg.bytes.end());
    dol.resize(offset + padded, 0);
  }
  if (text == 0) {
    error = "the executable has no executable segment";
    return false;
  }
  if (bss_end > bss_begin) {
    put32(dol, kBssAddress, static_cast<uint32_t>(bss_begin));
    put32(dol, kBssSize, static_cast<uint32_t>(bss_end - bss_begin));
  }
  put32(dol, kEntry, elf.entry);
  return true;
}

}  // namespace elf2dol
