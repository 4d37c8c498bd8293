// Guest time and interrupts: the routing of hardware sources into the PI
// interrupt cause register, the delivery of a pending interrupt into the guest
// OS between blocks, the guest OS's lazy FPU switch done on the host, the PE
// finish and token interrupts that the SDK emulation raises, and the video
// timing step (retraces at 60 fields per second, paced by the wall clock or,
// with KV_FRAME_BLOCKS, by block dispatches).
//
// The cause and mask registers live in the VI and PI register record
// (machine/hw/vi.h, machine/hw/pi.h); this file sets and clears their bits and owns
// the bus handlers of the group that holds them (VI, PI, SI and the PE
// interrupt word). Game thread only, except where a line says otherwise.
#pragma once

#include <cstdint>

#include "machine/cpu/machine.h"

// PI interrupt cause bits.
enum PiCauseBit : uint32_t {
  PI_CAUSE_DI = 0x00000004,
  PI_CAUSE_SI = 0x00000008,
  PI_CAUSE_EXI = 0x00000010,
  PI_CAUSE_AI = 0x00000020,
  PI_CAUSE_DSP = 0x00000040,
  PI_CAUSE_VI = 0x00000100,
  PI_CAUSE_PE_TOKEN = 0x00000200,
  PI_CAUSE_PE_FINISH = 0x00000400,
};

// The guest OS's per-thread context record (712 bytes, big-endian) and the
// two low-memory words that point to such records.
inline constexpr uint32_t OS_CURRENT_CONTEXT = 0x800000D4;
inline constexpr uint32_t OS_FPU_CONTEXT = 0x800000D8;
inline constexpr uint32_t OS_CONTEXT_SIZE = 712;
enum OsContextOffset : uint32_t {
  OS_CONTEXT_GPR = 0x000,
  OS_CONTEXT_CR = 0x080,
  OS_CONTEXT_LR = 0x084,
  OS_CONTEXT_CTR = 0x088,
  OS_CONTEXT_XER = 0x08C,
  OS_CONTEXT_FPR = 0x090,
  OS_CONTEXT_FPSCR = 0x194,
  OS_CONTEXT_SRR0 = 0x198,
  OS_CONTEXT_SRR1 = 0x19C,
  OS_CONTEXT_STATE = 0x1A2,  // u16: bit 0 FPRs saved here, bit 1 filled by an exception
  OS_CONTEXT_GQR = 0x1A4,
  OS_CONTEXT_PS1 = 0x1C8,
};
inline constexpr uint32_t EXTERNAL_INTERRUPT_EXCEPTION = 4;
inline constexpr uint32_t INTERRUPT_TIMING_STEP = 128;  // dispatches per timing step
inline constexpr uint32_t PE_TOKEN_QUEUE = 8;

// The host state of interrupts and timing, one record for the run.
struct InterruptTiming {
  uint8_t wall_clock;       // 1 wall-clock pacing, 0 block pacing
  uint32_t dispatch_count;  // since the last timing step, 0-127
  uint64_t last_wall_ns;
  uint64_t tick_carry;    // remainder 0-49 of nanoseconds to 60 MHz ticks
  uint64_t audio_credit;  // one 32-byte audio chunk is 1,000,000,000
  uint32_t speed;         // at least 1
  uint8_t speed_log;
  uint64_t speed_log_retraces;
  double speed_log_last;       // seconds; 0 before the first sample
  uint32_t draw_done_queue;    // guest message queue of the draw-done callback; 0 unknown
  uint32_t pe_finish_pending;  // 0 none; block pacing: dispatches to wait; wall clock: a flag
  uint64_t pe_finish_due_ns;
  int64_t pe_finish_delay_ns;     // negative until read from KV_PE_FINISH_US
  int32_t pe_finish_unsafe;       // negative until read from KV_PE_FINISH_UNSAFE
  uint16_t pe_interrupt_control;  // 0xCC00100A, bits 0-1
  uint8_t tokens_deferred;
  uint32_t token_count;
  uint16_t tokens[PE_TOKEN_QUEUE];  // oldest first
};

extern InterruptTiming interrupt_timing;

// Once, by the bus start-up, before any guest code: resets the VI and PI, SI
// and timing records and chooses the pacing.
void interrupts_init();

// Before every block dispatch: one timing step per 128 dispatches (retraces,
// PE finish, audio pump, delivery).
void retrace_tick(Machine* m);

// Between blocks, while the guest has MSR.POW set (the processor dozing
// until an interrupt): with external interrupts on, a pending interrupt is
// delivered at once; with nothing pending, the game thread sleeps until the next timed event is due (in
// wall-clock pacing; at most a few milliseconds at a time, so that quits, quick states and the audio pump are
// served), then the next dispatch takes the timing step at once. A doze with interrupts off would never end,
// so it is not slept; in block pacing guest time runs by dispatches, so nothing sleeps either.
void interrupts_doze(Machine* m);

// Fills the current guest context record for an exception and returns its
// address; 0 when the current context pointer does not name a whole record
// inside main memory. An interrupt wakes a dozing processor: MSR.POW is clear
// in the saved MSR and after. Also used by the delivery of SDK completion callbacks.
uint32_t save_exception_context(Machine* m);

// The guest OS's FP-unavailable handler, done on the host: saves the FPU
// owner's registers, loads the current context's, and returns from the
// exception to srr0 with MSR.FP set and the FP-unavailable bit cleared.
// Called by the run loop, by host-to-guest calls made while the guest has the
// FPU off, and by hooks that load a context.
void switch_fpu_context(Machine* m);

// Fast-forward: factor 2 or more, else normal speed.
void set_guest_speed(uint32_t factor);
bool uses_wall_clock();
void set_draw_done_queue(uint32_t guest_address);

void schedule_pe_finish();
void raise_pe_finish();
void set_pe_token(uint16_t token);
void flush_pe_tokens();
void set_pe_token_deferral(bool on);

void set_exi_interrupt(bool on);
void set_di_interrupt(bool on);

// The handlers behind the bus rows 0xCC00100A (2 bytes), 0xCC002000 (128),
// 0xCC003000 (64) and 0xCC006400 (256).
bool interrupt_bus_claims(uint32_t address);
uint64_t interrupt_bus_read(uint32_t address, uint32_t size);
void interrupt_bus_write(uint32_t address, uint32_t size, uint64_t value);

// The "INTR" state block.
inline constexpr uint32_t INTR_BLOCK_SIZE = 1504;
uint32_t intr_block_size();
void intr_block_save(uint8_t* destination);
void intr_block_load(const uint8_t* source);

// The switches read once (KV_PE_FINISH_US, KV_PE_FINISH_UNSAFE, KV_IRQ_LOG);
// this forgets them, for tests that change the environment.
void interrupts_switches_reset();

// What the timing step asks of the host: the monotonic clock and the audio
// model's chunk rate, pump and DSP interrupt line. Tests stand in for them to
// step wall-clock pacing and its audio credit exactly; null restores
// monotonic_ns and the audio model's device hooks (machine/hw/device_hooks.h).
struct TimingHost {
  uint64_t (*now_ns)();
  uint32_t (*audio_rate)();  // 32-byte chunks per second
  void (*audio_pump)(Machine* m);
  bool (*dsp_pending)();
};
void interrupts_set_timing_host(const TimingHost* host);
