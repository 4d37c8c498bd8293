// The ARAM store and its DMA copies.
#include "machine/memory/aram.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/cpu/machine.h"
#include "machine/diag/gap_registry.h"
#include "machine/memory/guest_memory.h"

namespace {

uint8_t* aram = nullptr;

enum class Direction { FromMain, ToMain };

// Moves the part of the range whose main-memory offsets lie in RAM, in runs
// that stop at the ARAM wrap and at the RAM end. Offsets are taken modulo
// 2^32 as the address arithmetic gives them, so a range that starts below
// RAM can still wrap into it.
void aram_copy(Machine* m, Direction direction, uint32_t main_address, uint32_t aram_address,
               uint32_t length) {
  if (aram == nullptr || length == 0) return;
  uint8_t* ram = m != nullptr ? m->ram : nullptr;
  const uint32_t ram_size = ram != nullptr ? m->ram_size : 0;

  uint64_t dropped = 0;
  uint32_t offset = main_address - GUEST_CACHED_BASE;
  uint32_t aram_offset = aram_address & ARAM_ADDRESS_MASK;
  uint64_t remaining = length;
  while (remaining != 0) {
    if (offset >= ram_size) {
      // Outside RAM: skip up to where the offset wraps back to 0.
      const uint64_t skip = std::min<uint64_t>(remaining, (uint64_t(1) << 32) - offset);
      dropped += skip;
      remaining -= skip;
      offset = uint32_t(offset + skip);
      aram_offset = uint32_t((aram_offset + skip) & ARAM_ADDRESS_MASK);
      continue;
    }
    uint64_t run = std::min<uint64_t>(remaining, ram_size - offset);
    run = std::min<uint64_t>(run, ARAM_SIZE - aram_offset);
    if (direction == Direction::FromMain) {
      std::memcpy(aram + aram_offset, ram + offset, run);
    } else {
      std::memcpy(ram + offset, aram + aram_offset, run);
    }
    remaining -= run;
    offset = uint32_t(offset + run);
    aram_offset = uint32_t((aram_offset + run) & ARAM_ADDRESS_MASK);
  }

  if (dropped != 0) {
    char key[16];
    std::snprintf(key, sizeof key, "0x%08X", main_address);
    gap_record("aram", direction == Direction::FromMain ? "dma-source-outside-ram" : "dma-target-outside-ram",
               key, m != nullptr ? m->cpu.pc : 0, "ARAM copy clipped to guest main memory");
  }
}

}  // namespace

void aram_alloc() {
  if (aram == nullptr) aram = static_cast<uint8_t*>(std::calloc(ARAM_SIZE, 1));
}

void aram_free() {
  std::free(aram);
  aram = nullptr;
}

uint8_t* aram_buffer() { return aram; }

bool aram_window_contains(uint32_t address) { return (address & 0xFF000000u) == ARAM_WINDOW_BASE; }

uint64_t aram_read(uint32_t address, uint8_t n) {
  if (aram == nullptr) return 0;
  uint64_t value = 0;
  for (uint32_t i = 0; i < n && i < 8; ++i) value = (value << 8) | aram[(address + i) & ARAM_ADDRESS_MASK];
  return value;
}

void aram_write(uint32_t address, uint64_t value, uint8_t n) {
  if (aram == nullptr) return;
  const uint32_t count = n < 8 ? n : 8;
  for (uint32_t i = 0; i < count; ++i) {
    aram[(address + i) & ARAM_ADDRESS_MASK] = uint8_t(value >> (8 * (count - 1 - i)));
  }
}

void aram_copy_from_main(Machine* m, uint32_t main_address, uint32_t aram_address, uint32_t length) {
  aram_copy(m, Direction::FromMain, main_address, aram_address, length);
}

void aram_copy_to_main(Machine* m, uint32_t main_address, uint32_t aram_address, uint32_t length) {
  aram_copy(m, Direction::ToMain, main_address, aram_address, length);
}
