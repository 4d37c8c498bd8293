// The processor interface's CPU FIFO registers (base 0xCC00300C, end
// 0xCC003010, write pointer 0xCC003014), which say where the write-gather
// pipe puts its 32-byte blocks when it does not feed the GPU, and the FIFO
// dump: a text file of every store and mark of the pipe (KV_FIFO_DUMP, from
// the KV_FIFO_DUMP_FROM-th "present" on, at most 256 KiB of stores).
//
// The registers start at zero with the program (the bus start-up does not
// reset them) and travel in the "MMIO" state block. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct Machine;

inline constexpr uint32_t PI_FIFO_BASE_ADDRESS = 0xCC00300C;
inline constexpr uint32_t PI_FIFO_END_ADDRESS = 0xCC003010;
inline constexpr uint32_t PI_FIFO_WPTR_ADDRESS = 0xCC003014;
inline constexpr uint32_t PI_FIFO_ADDRESS_MASK = 0x03FFFFE0;  // physical, 32-byte aligned
inline constexpr uint32_t PI_FIFO_WRAPPED_BIT = 1u << 26;     // of the write-pointer register

struct PiFifo {
  uint32_t base;              // physical, AND 0x3FFFFE0
  uint32_t end;               // likewise; 0 never wraps
  uint32_t write_pointer;     // likewise; advanced by 32 at every flush
  uint8_t wrapped;            // the write pointer wrapped from end to base
  uint8_t registers_written;  // the guest wrote any of the three
};
static_assert(offsetof(PiFifo, end) == 4);
static_assert(offsetof(PiFifo, write_pointer) == 8);
static_assert(offsetof(PiFifo, wrapped) == 12);
static_assert(offsetof(PiFifo, registers_written) == 13);

// The CPU FIFO of the run.
extern PiFifo pi_fifo;

// True for 0xCC00300C-0xCC003017.
bool pi_fifo_claims(uint32_t address);
// The whole register holding the address, whatever the access size; the
// write pointer reads with the wrapped flag as bit 26.
uint32_t pi_fifo_read(uint32_t address);
void pi_fifo_write(uint32_t address, uint32_t value);

// Told when a base write starts a new buffer after a filled one; the gather
// pipe's FIFO profile sets fifo_profile_buffer_done here once it is on. Null
// for none.
using PiFifoBufferDoneFn = void (*)(uint32_t old_base, uint32_t filled, bool wrapped);
void pi_fifo_set_buffer_done_listener(PiFifoBufferDoneFn listener);

// Whether the pipe feeds the GPU: true while the CP FIFO base is 0 or the
// guest has not written the PI FIFO registers, else whether both FIFOs
// start at the same address.
bool cpu_fifo_is_gp_fifo();

// A mark in the FIFO dump ("present" once per frame, "call-display-list",
// the PI FIFO register writes).
void fifo_dump_mark(const char* name, uint32_t value, uint32_t extra);
// One store of the pipe into the FIFO dump.
void fifo_dump_write(Machine* m, uint8_t size, uint64_t value);
// Whether the dump file was looked up, and whether it is open: while it is
// not resolved or is open, every store takes the bus path.
bool fifo_dump_resolved();
bool fifo_dump_open();

// KV_PI_LOG, read once: 0 off, 1 on ("[pi]" lines), 2 with the register trace.
int pi_fifo_log_level();

// KV_PI_LOG and the dump are read once and kept for the run; this closes the
// dump and forgets them, for tests that change the environment.
void pi_fifo_switches_reset();
