// Host versions of the game's three byte-copy and fill loops. A range that
// lies wholly in main memory is done as one host operation; anything else
// (the uncached mirror, hardware registers) goes byte by byte through the
// guest accessors, in the order the guest loop would take.
#include <cstring>

#include "machine/hle/hle_scans.h"
#include "machine/memory/guest_memory.h"

namespace {

// The offset in RAM of a range of `count` bytes at `address`, when it lies
// wholly in the cached mirror. Written so that no subtraction can wrap: the
// guest passes any count it likes.
bool ram_range(const Machine* m, uint32_t address, uint32_t count, uint32_t* offset) {
  if ((address & 0x80000000u) == 0) return false;
  uint32_t o = address & 0x7FFFFFFFu;
  if (count > m->ram_size || o > m->ram_size - count) return false;
  *offset = o;
  return true;
}

}  // namespace

void hle_native_memmove(Machine* m) {
  uint32_t dst = m->cpu.gpr[3], src = m->cpu.gpr[4], count = m->cpu.gpr[5];
  if (count == 0) return;
  uint32_t d, s;
  if (ram_range(m, dst, count, &d) && ram_range(m, src, count, &s)) {
    std::memmove(m->ram + d, m->ram + s, count);
    return;
  }
  if (src < dst) {
    for (uint32_t i = count; i-- > 0;) mem_write8(m, dst + i, mem_read8(m, src + i));
  } else {
    for (uint32_t i = 0; i < count; ++i) mem_write8(m, dst + i, mem_read8(m, src + i));
  }
}

void hle_native_memset(Machine* m) {
  uint32_t dst = m->cpu.gpr[3], count = m->cpu.gpr[5];
  auto value = static_cast<uint8_t>(m->cpu.gpr[4]);
  if (count == 0) return;
  uint32_t d;
  if (ram_range(m, dst, count, &d)) {
    std::memset(m->ram + d, value, count);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) mem_write8(m, dst + i, value);
}

void hle_native_forward_copy(Machine* m) {
  uint32_t dst = m->cpu.gpr[3], src = m->cpu.gpr[4], count = m->cpu.gpr[5];
  if (count == 0) return;
  uint32_t d, s;
  // A destination that starts inside the source makes the guest loop repeat
  // the source's first bytes; only the byte loop reproduces that.
  bool dst_inside_src = src < dst && uint64_t{dst} < uint64_t{src} + count;
  if (!dst_inside_src && ram_range(m, dst, count, &d) && ram_range(m, src, count, &s)) {
    std::memmove(m->ram + d, m->ram + s, count);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) mem_write8(m, dst + i, mem_read8(m, src + i));
}
