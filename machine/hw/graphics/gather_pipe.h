// The write-gather pipe, 0xCC008000-0xCC00801F: the game's graphics
// commands arrive here one store at a time. While the CPU FIFO (machine/
// pi_fifo.h) is the graphics FIFO, every store goes to the GX runtime in
// store order; otherwise the stores are gathered into 32-byte blocks written
// into guest memory at the PI FIFO write pointer, which wraps from the FIFO's
// end to its base.
//
// Translated stores come through gather_pipe_write; every other store to the
// window comes through the bus (the Machine's mmio_write hook), which calls
// gx_fifo_region_write. Both give the same bytes in the same order; the
// direct path steps aside for every diagnostic and unusual case. Game thread
// only.
#pragma once

#include <cstddef>
#include <cstdint>

struct Machine;

inline constexpr uint32_t GATHER_PIPE_BASE = 0xCC008000;
inline constexpr uint32_t GATHER_PIPE_SIZE = 32;

struct GatherPipe {
  uint32_t fill;                     // bytes waiting, 0-31 between calls
  uint8_t buffer[GATHER_PIPE_SIZE];  // in guest memory order
};
static_assert(offsetof(GatherPipe, buffer) == 4);

// The pipe of the run; starts empty with the program.
extern GatherPipe gather_pipe;

// The store entry of translated code, for addresses whose AND 0xFFFFFFE0 is
// 0xCC008000.
void gather_pipe_write(Machine* m, uint32_t address, uint64_t value, uint8_t size);
// The pipe's bus write handler; takes every write.
bool gx_fifo_region_write(void* context, Machine* m, uint32_t address, uint8_t size, uint64_t value);
// Writes the full block into guest memory at the write pointer and advances it.
void gather_pipe_flush(Machine* m);
// Drops the buffered bytes (the PPCMtwpar emulation).
void gather_pipe_reset();

// The FIFO profile (KV_FIFO_PROFILE): which guest code filled a redirected
// buffer. pi_fifo_write calls this when a new buffer begins: prints the top
// sixteen PCs when the finished buffer was large or wrapped, and clears the
// table either way.
void fifo_profile_buffer_done(uint32_t old_base, uint32_t filled, bool wrapped);

// The pipe's switches (the direct path, KV_STORE_WATCH, KV_FIFO_PROFILE,
// KV_EXP_NOZ, KV_EXP_TEXC) are read once and kept for the run; this forgets
// them, the profile and the last byte, for tests.
void gather_pipe_switches_reset();

// The two GX runtime services behind the direct path: whether the GX threads
// run (which decides the direct switch) and the FIFO append it hands GPU
// stores to. Tests stand in for them to run the direct path without the GX
// threads; null restores the device hooks' GX threads and FIFO append
// (machine/hw/device_hooks.h). The direct
// switch is decided again at the next store.
using GxThreadsRunningFn = bool (*)();
using GxFifoWriteFn = void (*)(uint64_t value, uint32_t size);
void gather_pipe_set_gx_services(GxThreadsRunningFn threads_running, GxFifoWriteFn fifo_write);
