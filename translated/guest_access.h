// The out-of-line guest memory accessors of translated code and the route of
// its stores to the write-gather pipe. Generated units expand the same forms
// in place (translated/generated_support.h); an accessor call and the
// in-place form behave alike, so the emitter may use either anywhere.
//
// Game thread only; the accessors work on the one Machine, g_machine.
#pragma once

#include <cstdint>

struct Machine;

uint8_t guest_read8(uint32_t ea);
uint16_t guest_read16(uint32_t ea);
uint32_t guest_read32(uint32_t ea);
uint64_t guest_read64(uint32_t ea);
void guest_write8(uint32_t ea, uint8_t v);
void guest_write16(uint32_t ea, uint16_t v);
void guest_write32(uint32_t ea, uint32_t v);
void guest_write64(uint32_t ea, uint64_t v);

// Where translated stores to 0xCC008000-0xCC00801F go when FASTMEM_GATHER is
// set: (machine, address, value zero-extended, size in bytes). Normally the
// gather pipe's own entry; a test may point it at a recorder. Written only
// while no translated code runs.
using GatherWriteRoute = void(Machine* m, uint32_t address, uint64_t value, uint8_t size);
extern GatherWriteRoute* gather_write_route;
// What gather_write_route holds at start-up.
GatherWriteRoute* gather_write_default_route();
