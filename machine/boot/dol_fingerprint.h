// The fingerprint of a DOL's code: what the translator records of the DOL it
// translated, and what program entry compares with the DOL it is about to
// run, so that a DOL of another build is refused before the machine starts.
// Header-only and free of the machine, so the translator includes it too.
#pragma once

#include <cstddef>
#include <cstdint>

// FNV-1a 64 over each text section whose size is not 0, in header order: its
// load address and size (as the header holds them, big-endian) and then its
// bytes. 0 when the file is shorter than its header or a text section lies
// past its end (no DOL gives 0 otherwise in practice).
inline uint64_t dol_text_fingerprint(const uint8_t* dol, size_t size) {
  constexpr size_t kHeader = 0x100;
  constexpr int kTextSections = 7;
  if (dol == nullptr || size < kHeader) return 0;
  uint64_t h = 0xCBF29CE484222325ull;
  auto mix = [&h](const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
  };
  auto word = [dol](size_t at) {
    return uint32_t(dol[at]) << 24 | uint32_t(dol[at + 1]) << 16 | uint32_t(dol[at + 2]) << 8 | dol[at + 3];
  };
  for (int i = 0; i < kTextSections; ++i) {
    const uint32_t offset = word(0x00 + 4 * i);
    const uint32_t section_size = word(0x90 + 4 * i);
    if (section_size == 0) continue;
    if (uint64_t(offset) + section_size > size) return 0;
    mix(dol + 0x48 + 4 * i, 4);
    mix(dol + 0x90 + 4 * i, 4);
    mix(dol + offset, section_size);
  }
  return h;
}
