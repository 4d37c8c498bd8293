// The out-of-line accessors: each is exactly the in-place form of its size,
// as an ordinary function. And the default route of translated stores to the
// write-gather window: the gather pipe's entry, or the slow write (which
// reaches the pipe through the bus) in a build without the pipe.
#include "translated/guest_access.h"

#include "translated/generated_support.h"

#if __has_include("machine/hw/graphics/gather_pipe.h")
#include "machine/hw/graphics/gather_pipe.h"
#define KV_TRANSLATED_HAVE_GATHER_PIPE 1
#endif

using namespace generated_support;

uint8_t guest_read8(uint32_t ea) { return load_in_place<uint8_t>(ea); }
uint16_t guest_read16(uint32_t ea) { return load_in_place<uint16_t>(ea); }
uint32_t guest_read32(uint32_t ea) { return load_in_place<uint32_t>(ea); }
uint64_t guest_read64(uint32_t ea) { return load_in_place<uint64_t>(ea); }
void guest_write8(uint32_t ea, uint8_t v) { store_in_place<uint8_t>(ea, v); }
void guest_write16(uint32_t ea, uint16_t v) { store_in_place<uint16_t>(ea, v); }
void guest_write32(uint32_t ea, uint32_t v) { store_in_place<uint32_t>(ea, v); }
void guest_write64(uint32_t ea, uint64_t v) { store_in_place<uint64_t>(ea, v); }

namespace {

#ifndef KV_TRANSLATED_HAVE_GATHER_PIPE
void gather_through_bus(Machine* m, uint32_t address, uint64_t value, uint8_t size) {
  switch (size) {
    case 1:
      mem_write8(m, address, static_cast<uint8_t>(value));
      break;
    case 2:
      mem_write16(m, address, static_cast<uint16_t>(value));
      break;
    case 4:
      mem_write32(m, address, static_cast<uint32_t>(value));
      break;
    default:
      mem_write64(m, address, value);
      break;
  }
}
#endif

}  // namespace

GatherWriteRoute* gather_write_default_route() {
#ifdef KV_TRANSLATED_HAVE_GATHER_PIPE
  return gather_pipe_write;
#else
  return gather_through_bus;
#endif
}

GatherWriteRoute* gather_write_route = gather_write_default_route();
