// Interrupts, retrace and video timing. Everything runs on the game thread;
// the per-dispatch cost of retrace_tick is one increment and compare, and the
// timing step runs once per 128 dispatches.
#include "machine/hw/interrupts.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "machine/boot/guest_symbols.h"
#include "machine/cpu/ppc_runtime.h"
#include "machine/hw/device_hooks.h"
#include "machine/hw/graphics/pe.h"
#include "machine/hw/graphics/pi_fifo.h"
#include "machine/hw/serial/si.h"
#include "machine/hw/vi.h"
#include "machine/hw/video_timing.h"
#include "machine/memory/guest_memory.h"
#include "platform/clock.h"
#include "platform/log_line.h"

// Turns block dispatches or elapsed host time into guest ticks, and hardware events into bits of
// the PI cause register, then enters the guest's interrupt handler when an unmasked bit is set. A
// timing step of retrace_tick ages a scheduled PE finish, refreshes the audio causes, raises the
// retraces that fell due and calls deliver last, so what the step raised can be taken in the same
// step. Between steps, bus accesses, SDK calls and state loads change the same shared records:
// interrupt_timing, vi_pi_registers, si_registers and video_timing. interrupts_init has to run
// first, because it picks the pacing and marks the switches as unread.
InterruptTiming interrupt_timing;

namespace {

constexpr uint32_t PE_INTERRUPT_WORD = 0xCC00100A;
constexpr uint64_t NS_PER_S = 1000000000;
constexpr uint64_t WALL_STEP_CAP_NS = 100000000;      // a stalled host advances guest time by 0.1 s at most
constexpr uint64_t STALL_NS = 2000000;                // a PE finish waits out a stall longer than this
constexpr uint64_t AUDIO_CHUNK_CREDIT = NS_PER_S;     // one chunk in audio_credit units
constexpr uint64_t AUDIO_AHEAD_LIMIT_NS = 120000000;  // 0.12 s of audio owed
// One field is 1/60 s, so 60,000,000 / 60 = 1,000,000 ticks.
constexpr uint64_t WALL_RETRACE_PERIOD = 1000000;     // 60 MHz ticks per field
constexpr int64_t PE_FINISH_DELAY_DEFAULT_NS = 250000;
// Used in block pacing only: counted down by 128 per timing step, so a finish comes on the 32nd
// step after it is scheduled.
constexpr uint32_t PE_FINISH_BLOCKS = 4096;
constexpr uint32_t DRAW_DONE_QUEUE_COUNT = 0x1C;  // OSMessageQueue: messages held
constexpr uint64_t DOZE_SLICE_NS = 4000000;       // the longest sleep of a dozing guest

constexpr TimingHost REAL_HOST = {monotonic_ns, device_audio_dma_blocks_per_second,
                                  device_audio_pump_dma_chunk, device_dsp_interrupt_pending};
TimingHost host = REAL_HOST;  // replaced only by tests

// Switches read once (game thread).
int irq_log = -1;

// The environment is looked up on the first call and the answer kept; -1 means not looked up yet.
// The presence of KV_IRQ_LOG is what counts, so even KV_IRQ_LOG=0 turns logging on.
bool irq_logging() {
  if (irq_log < 0) irq_log = std::getenv("KV_IRQ_LOG") != nullptr ? 1 : 0;
  return irq_log == 1;
}

void set_cause(uint32_t bits, bool on) { pi_set_cause(&vi_pi_registers, bits, on); }

// These causes follow the device lines in both directions: the bit drops as soon as the device
// stops asking, with no acknowledgement in the cause register itself.
void refresh_audio_causes() {
  set_cause(PI_CAUSE_DSP, host.dsp_pending());
  set_cause(PI_CAUSE_AI, device_ai_interrupt_pending());
}

void refresh_si_cause() { set_cause(PI_CAUSE_SI, si_interrupt_pending(&si_registers)); }

void raise_finish_cause() {
  pi_raise_pe_finish(&vi_pi_registers);
  if (irq_logging()) {
    log_topic("irq", "PE finish raised: cause=0x%08X mask=0x%08X", pi_cause(&vi_pi_registers),
              pi_mask(&vi_pi_registers));
  }
}

void deliver_token(uint16_t token) {
  pe_set_token(token);
  set_cause(PI_CAUSE_PE_TOKEN, true);
}

// Tokens go out oldest first, so the newest is the last one passed to pe_set_token. They share a
// single cause bit, so a queue of several tokens leaves one pending interrupt, not one for each.
void deliver_token_queue() {
  InterruptTiming& t = interrupt_timing;
  for (uint32_t i = 0; i < t.token_count; ++i) deliver_token(t.tokens[i]);
  t.token_count = 0;
}

// A whole context record inside main memory: the OS writes all 712 bytes of
// it, so a pointer near the end of RAM must not let the host write past it.
bool context_usable(const Machine* m, uint32_t address) {
  if ((address & 0x80000000) == 0 || m->ram_size < OS_CONTEXT_SIZE) return false;
  // The subtraction comes after the check of the top bit, so it can't wrap. With 24 MiB of RAM
  // (0x01800000) the last accepted address is 0x817FFD38, exactly 712 bytes before the end. An
  // address in the uncached mirror at 0xC0000000 gives an offset of 0x40000000 and is refused.
  return address - 0x80000000 <= m->ram_size - OS_CONTEXT_SIZE;
}

// Runs once per timing step and raises a scheduled finish when its wait is over: a deadline in
// wall-clock pacing, a count of dispatches in block pacing. now_ns is 0 in block pacing and is not
// looked at there.
void pe_finish_step(Machine* m, uint64_t now_ns) {
  InterruptTiming& t = interrupt_timing;
  if (t.pe_finish_pending == 0) return;
  if (t.wall_clock != 0) {
    if (now_ns < t.pe_finish_due_ns) return;
  } else if (t.pe_finish_pending > INTERRUPT_TIMING_STEP) {
    // From 4096 this leaves 3968, 3840 and so on down to 128, which is no longer above the step
    // and falls through to the raise.
    t.pe_finish_pending -= INTERRUPT_TIMING_STEP;
    return;
  }
  t.pe_finish_pending = 0;
  if (t.pe_finish_unsafe < 0) t.pe_finish_unsafe = std::getenv("KV_PE_FINISH_UNSAFE") != nullptr ? 1 : 0;
  // The game's draw-done callback posts to this queue; a finish raised before
  // anyone waits on it would be lost, so it is held until a message is there.
  if (t.pe_finish_unsafe == 1 || t.draw_done_queue == 0 ||
      mem_read32(m, t.draw_done_queue + DRAW_DONE_QUEUE_COUNT) != 0) {
    raise_finish_cause();
  } else {
    // Any nonzero value keeps the finish scheduled. In block pacing 1 is below the step and in
    // wall-clock pacing the deadline has already passed, so the queue is looked at again on each
    // following step.
    t.pe_finish_pending = 1;
  }
}

// Guest ticks of this timing step in wall-clock pacing, with the audio pump.
uint64_t wall_clock_step(Machine* m, uint64_t now_ns) {
  InterruptTiming& t = interrupt_timing;
  const uint64_t gap = now_ns - t.last_wall_ns;
  t.last_wall_ns = now_ns;
  // Moves the deadline by the whole stall, not the capped step, so the guest still gets its delay
  // after the host resumes. A gap of 5 ms pushes the finish back by 5 ms; one of 1 ms leaves it
  // alone.
  if (t.pe_finish_pending != 0 && gap > STALL_NS) t.pe_finish_due_ns += gap;
  const uint64_t step = gap < WALL_STEP_CAP_NS ? gap : WALL_STEP_CAP_NS;

  uint64_t rate = host.audio_rate();
  // Stands in when the audio model reports no rate. With zero, no credit would build up and the
  // fast-forward division below would divide by zero.
  if (rate == 0) rate = 4000;
  // Nanoseconds times chunks per second, so 1,000,000,000 units make one chunk without rounding.
  // At 4000 chunks per second and normal speed, a step of 250,000 ns earns exactly one chunk;
  // smaller steps add up across calls.
  t.audio_credit += step * t.speed * rate;
  const uint64_t ahead_limit = rate * AUDIO_AHEAD_LIMIT_NS;
  uint64_t pumped = 0;
  while (t.audio_credit >= AUDIO_CHUNK_CREDIT) {
    // While the guest has not answered a DSP interrupt, audio is not run
    // ahead, except at normal speed when more than 0.12 s is owed.
    if (host.dsp_pending() && (t.speed > 1 || t.audio_credit < ahead_limit)) {
      // Takes effect in fast-forward only, since at normal speed this branch is entered below the
      // limit. At 4000 chunks per second it keeps at most 480 chunks owed, so a long unanswered
      // interrupt isn't followed by an unbounded burst.
      if (t.audio_credit > ahead_limit) t.audio_credit = ahead_limit;
      break;
    }
    t.audio_credit -= AUDIO_CHUNK_CREDIT;
    host.audio_pump(m);
    ++pumped;
  }
  uint64_t advance = step;
  if (t.speed >= 2) {
    // Fast-forward advances guest time by the audio actually produced.
    const uint64_t produced = pumped * NS_PER_S / rate;
    // The larger of the two wins, so guest time never runs slower than the capped wall time. Eight
    // chunks at 4000 per second are worth 2,000,000 ns; if the step was 500,000 ns, the guest
    // advances by 2,000,000.
    if (produced > advance) advance = produced;
  }
  // 60 MHz is 3 ticks per 50 ns. The remainder is carried to the next step so that short steps
  // lose nothing: 110 ns gives 330, which is 6 ticks with 30 carried, and the next 110 ns gives
  // 360, which is 7 ticks with 10 carried.
  const uint64_t scaled = advance * 3 + t.tick_carry;
  t.tick_carry = scaled % 50;
  return scaled / 50;
}

void retrace(Machine* m, uint64_t increment) {
  InterruptTiming& t = interrupt_timing;
  // The time base moves only here, in one jump per retrace, and before the VI cause is raised, so
  // the guest's retrace handler already sees the new time.
  m->cpu.tb += increment;
  vi_raise_retrace(&vi_pi_registers);
  if (t.speed_log != 0 && ++t.speed_log_retraces % 60 == 0) {
    const double now = double(host.now_ns()) / double(NS_PER_S);
    if (t.speed_log_last != 0) {
      const double span = now - t.speed_log_last;
      log_topic("speed", "60 retraces in %.3f s (%.0f%% speed)", span, 100.0 / span);
    }
    t.speed_log_last = now;
  }
  device_retrace_clock_tick();
  device_retrace_pump_events();
  si_poll(&si_registers, 15);
  // Has to follow si_poll, so that an interrupt the poll leaves pending reaches the cause register
  // before this step's delivery.
  refresh_si_cause();
}

void deliver(Machine* m) {
  const uint32_t cause = pi_cause(&vi_pi_registers);
  const uint32_t mask = pi_mask(&vi_pi_registers);
  // Nothing is lost by returning: the cause bits stay set, and a later timing step or doze tries
  // again once the guest has enabled interrupts or unmasked the source.
  if ((m->cpu.msr & MSR_EE) == 0 || (cause & mask) == 0) return;
  if (irq_logging()) {
    log_topic("irq", "deliver cause=0x%08X mask=0x%08X pc=0x%08X", cause, mask, m->cpu.pc);
  }
  const uint32_t handler = guest_symbol_address("__OSDispatchInterrupt");
  if (handler == 0) return;  // no guest OS to enter: the cause stays pending
  const uint32_t context = save_exception_context(m);
  if (context == 0) return;
  // The handler takes the exception number in r3 and the context in r4. These and pc are
  // overwritten only after save_exception_context has stored the interrupted values; setting them
  // earlier would corrupt the thread when it resumes.
  m->cpu.gpr[3] = EXTERNAL_INTERRUPT_EXCEPTION;
  m->cpu.gpr[4] = context;
  m->cpu.pc = handler;
}

// The "INTR" block as it lies in the state file: host byte order.
struct IntrBlock {
  uint8_t vi[128];
  uint32_t cause;
  uint32_t mask;
  uint8_t si[256];
  VideoTiming timing;
  uint32_t dispatch_count;
  uint32_t pe_finish_pending;
  uint16_t pe_interrupt_control;
  uint8_t tokens_deferred;
  uint8_t zero;
  uint32_t token_count;
  uint16_t tokens[PE_TOKEN_QUEUE];
};
// The block is copied to and from state files as raw bytes, so its layout is the file format.
// These checks stop the build if a field, or VideoTiming inside it, moves.
static_assert(sizeof(IntrBlock) == INTR_BLOCK_SIZE);
static_assert(offsetof(IntrBlock, vi) == 0);
static_assert(offsetof(IntrBlock, cause) == 128);
static_assert(offsetof(IntrBlock, mask) == 132);
static_assert(offsetof(IntrBlock, si) == 136);
static_assert(offsetof(IntrBlock, timing) == 392);
static_assert(offsetof(IntrBlock, timing) + offsetof(VideoTiming, slots) == 416);
static_assert(offsetof(IntrBlock, timing) + offsetof(VideoTiming, retrace_period) == 1440);
static_assert(offsetof(IntrBlock, timing) + offsetof(VideoTiming, ticks_per_field) == 1464);
static_assert(offsetof(IntrBlock, dispatch_count) == 1472);
static_assert(offsetof(IntrBlock, pe_finish_pending) == 1476);
static_assert(offsetof(IntrBlock, pe_interrupt_control) == 1480);
static_assert(offsetof(IntrBlock, tokens_deferred) == 1482);
static_assert(offsetof(IntrBlock, zero) == 1483);
static_assert(offsetof(IntrBlock, token_count) == 1484);
static_assert(offsetof(IntrBlock, tokens) == 1488);

// A loaded table must go on producing retraces: the retrace event active,
// periodic with the running period and due within one period.
void keep_retrace_running() {
  VideoTiming& vt = video_timing;
  for (TimedEvent& e : vt.slots) e.active = e.active != 0 ? 1 : 0;
  timed_events_recompute();
  const TimedEvent* r = timed_event_find(RETRACE_EVENT_ID);
  const uint64_t period = vt.retrace_period;
  // The due time is bounded as well as the period, because an event far in the future would leave
  // the guest waiting for a retrace for just as long.
  if (r != nullptr && r->period == period && r->due <= vt.now + period) return;
  if (!timed_event_schedule(RETRACE_EVENT_ID, period, period)) {
    video_timing_configure(period, vt.fields_per_second, vt.bus_clock_hz);
  }
}

}  // namespace

void interrupts_init() {
  vi_pi_reset(&vi_pi_registers);
  si_reset(&si_registers);
  video_timing_reset();
  InterruptTiming& t = interrupt_timing;
  // Clears the whole record, so the defaults below must come after it. The -1 values make the PE
  // finish switches be read at first use.
  t = InterruptTiming{};
  t.wall_clock = 1;
  t.speed = 1;
  t.pe_finish_delay_ns = -1;
  t.pe_finish_unsafe = -1;

  const char* blocks = std::getenv("KV_FRAME_BLOCKS");
  if (blocks != nullptr && *blocks != '\0') {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(blocks, &end, 0);
    // Base 0 accepts decimal and 0x forms. Text with no leading number, or a value of 0, leaves
    // wall-clock pacing on; otherwise the value is the number of dispatches per retrace.
    if (end != blocks && value != 0) {
      t.wall_clock = 0;
      video_timing_configure(value, VIDEO_FIELDS_PER_SECOND, VIDEO_BUS_CLOCK_HZ);
      device_audio_clock_by_blocks(value, VIDEO_FIELDS_PER_SECOND);
    }
  }
  if (t.wall_clock != 0) {
    video_timing_configure(WALL_RETRACE_PERIOD, VIDEO_FIELDS_PER_SECOND, VIDEO_BUS_CLOCK_HZ);
    device_audio_clock_by_wall_time();
    t.last_wall_ns = host.now_ns();
  }
  t.speed_log = std::getenv("KV_SPEED_LOG") != nullptr ? 1 : 0;
}

void retrace_tick(Machine* m) {
  InterruptTiming& t = interrupt_timing;
  // Block pacing pumps audio on every dispatch, ahead of the early return; wall-clock pacing pumps
  // from its credit inside wall_clock_step instead.
  if (t.wall_clock == 0) host.audio_pump(m);
  if (++t.dispatch_count < INTERRUPT_TIMING_STEP) return;
  t.dispatch_count = 0;

  uint64_t now_ns = 0;
  uint64_t ticks = INTERRUPT_TIMING_STEP;
  if (t.wall_clock != 0) {
    now_ns = host.now_ns();
    ticks = wall_clock_step(m, now_ns);
  }
  pe_finish_step(m, now_ns);
  refresh_audio_causes();
  video_timing_advance(ticks);
  uint64_t increment = 0;
  while (video_timing_pop_retrace(&increment)) retrace(m, increment);
  // Comes after all the sources of the step, so several causes raised together are seen by one
  // entry into the guest handler.
  deliver(m);
}

void interrupts_doze(Machine* m) {
  InterruptTiming& t = interrupt_timing;
  if ((m->cpu.msr & MSR_EE) == 0) return;
  // One already pending is taken at once, not at the next timing step.
  if ((pi_cause(&vi_pi_registers) & pi_mask(&vi_pi_registers)) != 0) {
    deliver(m);
    return;
  }
  if (t.wall_clock == 0) return;
  t.dispatch_count = INTERRUPT_TIMING_STEP - 1;  // the next dispatch steps
  // Guest ticks are 50/3 ns at normal speed; the next event falls due once
  // that much wall time has passed since the last step.
  const VideoTiming& vt = video_timing;
  uint64_t due_ns = DOZE_SLICE_NS;
  if (vt.any_active != 0 && vt.earliest_due > vt.now) {
    // With 120,000 ticks to go, this is 2,000,000 ns at normal speed and 1,000,000 ns at speed 2.
    // The speed is kept at 1 or more, so the division is defined.
    due_ns = std::min(due_ns, (vt.earliest_due - vt.now) * 50 / 3 / t.speed);
  }
  if (t.pe_finish_pending != 0 && t.pe_finish_due_ns > t.last_wall_ns) {
    due_ns = std::min(due_ns, t.pe_finish_due_ns - t.last_wall_ns);
  }
  const uint64_t since = host.now_ns() - t.last_wall_ns;
  // Time already spent since the last step counts towards the wait. The comparison also keeps the
  // unsigned subtraction from wrapping when the event is overdue.
  if (since < due_ns) std::this_thread::sleep_for(std::chrono::nanoseconds(due_ns - since));
}

uint32_t save_exception_context(Machine* m) {
  const uint32_t context = mem_read32(m, OS_CURRENT_CONTEXT);
  if (!context_usable(m, context)) return 0;
  CpuState& cpu = m->cpu;
  for (uint32_t i = 0; i < 32; ++i) mem_write32(m, context + OS_CONTEXT_GPR + 4 * i, cpu.gpr[i]);
  mem_write32(m, context + OS_CONTEXT_CR, cpu.cr);
  mem_write32(m, context + OS_CONTEXT_LR, cpu.lr);
  mem_write32(m, context + OS_CONTEXT_CTR, cpu.ctr);
  mem_write32(m, context + OS_CONTEXT_XER, cpu.xer);
  // Cleared before the MSR is stored, because both SRR1 copies are restored on return and would
  // otherwise put the processor back to dozing.
  cpu.msr &= ~MSR_POW;
  mem_write32(m, context + OS_CONTEXT_SRR0, cpu.pc);
  mem_write32(m, context + OS_CONTEXT_SRR1, cpu.msr);
  mem_write16(m, context + OS_CONTEXT_STATE, uint16_t(mem_read16(m, context + OS_CONTEXT_STATE) | 2));
  for (uint32_t i = 0; i < 8; ++i) mem_write32(m, context + OS_CONTEXT_GQR + 4 * i, cpu.gqr[i]);
  // The FPRs are saved lazily, by switch_fpu_context.
  cpu.srr0 = cpu.pc;
  cpu.srr1 = cpu.msr;
  // Done after srr1 has taken the old MSR, so the return turns interrupts back on. With FP off,
  // the handler's first floating-point instruction traps, and switch_fpu_context then saves the
  // registers left live here.
  cpu.msr &= ~(MSR_EE | MSR_FP);
  return context;
}

void switch_fpu_context(Machine* m) {
  CpuState& cpu = m->cpu;
  const uint32_t current = mem_read32(m, OS_CURRENT_CONTEXT);
  const uint32_t owner = mem_read32(m, OS_FPU_CONTEXT);
  const bool current_usable = context_usable(m, current);
  // When the owner is already the current context its values are still in the CPU, so nothing is
  // copied and only the FP bits below are set.
  if (owner != current) {
    if (context_usable(m, owner)) {
      for (uint32_t i = 0; i < 32; ++i) {
        mem_write64(m, owner + OS_CONTEXT_FPR + 8 * i, std::bit_cast<uint64_t>(cpu.ps0[i]));
        mem_write64(m, owner + OS_CONTEXT_PS1 + 8 * i, std::bit_cast<uint64_t>(cpu.ps1[i]));
      }
      mem_write32(m, owner + OS_CONTEXT_FPSCR, cpu.fpscr);
      mem_write16(m, owner + OS_CONTEXT_STATE, uint16_t(mem_read16(m, owner + OS_CONTEXT_STATE) | 1));
    }
    // State bit 0 says the record holds saved FPRs. A context without it has nothing to load and
    // starts with whatever the CPU registers hold.
    if (current_usable && (mem_read16(m, current + OS_CONTEXT_STATE) & 1) != 0) {
      for (uint32_t i = 0; i < 32; ++i) {
        cpu.ps0[i] = std::bit_cast<double>(mem_read64(m, current + OS_CONTEXT_FPR + 8 * i));
        cpu.ps1[i] = std::bit_cast<double>(mem_read64(m, current + OS_CONTEXT_PS1 + 8 * i));
      }
      cpu.fpscr = mem_read32(m, current + OS_CONTEXT_FPSCR);
    }
    mem_write32(m, OS_FPU_CONTEXT, current);
  }
  if (current_usable) {
    // Sets FP in the saved record as well as in the live srr1, so the thread keeps the FPU when it
    // is later resumed from that record.
    mem_write32(m, current + OS_CONTEXT_SRR1, mem_read32(m, current + OS_CONTEXT_SRR1) | MSR_FP);
  }
  cpu.pending &= ~uint64_t(PENDING_FP_UNAVAILABLE);
  cpu.srr1 |= MSR_FP;
  // Must come last: the return takes the MSR from srr1, which has just been given the FP bit.
  exec_rfi(m, cpu.srr0);
}

void set_guest_speed(uint32_t factor) {
  interrupt_timing.speed = factor >= 2 ? factor : 1;
  device_audio_set_fast_forward(factor > 1);
  device_renderer_set_fast_forward(interrupt_timing.speed > 1);
}

bool uses_wall_clock() { return interrupt_timing.wall_clock != 0; }

void set_draw_done_queue(uint32_t guest_address) { interrupt_timing.draw_done_queue = guest_address; }

void schedule_pe_finish() {
  InterruptTiming& t = interrupt_timing;
  if (t.pe_finish_delay_ns < 0) {
    const char* text = std::getenv("KV_PE_FINISH_US");
    t.pe_finish_delay_ns =
        text != nullptr ? std::strtoll(text, nullptr, 10) * 1000 : PE_FINISH_DELAY_DEFAULT_NS;
    // Microseconds become nanoseconds, so "400" gives 400,000. A negative setting falls back to
    // 250,000 ns; text that isn't a number parses as 0, which makes the finish due at the next
    // timing step.
    if (t.pe_finish_delay_ns < 0) t.pe_finish_delay_ns = PE_FINISH_DELAY_DEFAULT_NS;
  }
  // Requests made while one is pending merge into it and keep the first deadline, so repeated
  // calls can't postpone the interrupt.
  if (t.pe_finish_pending != 0) return;
  t.pe_finish_pending = PE_FINISH_BLOCKS;
  t.pe_finish_due_ns = host.now_ns() + uint64_t(t.pe_finish_delay_ns);
}

// Raises the cause at once, with neither the delay nor the wait for the draw-done queue, and
// leaves a scheduled finish pending.
void raise_pe_finish() { raise_finish_cause(); }

void set_pe_token(uint16_t token) {
  InterruptTiming& t = interrupt_timing;
  if (t.tokens_deferred == 0) {
    deliver_token(token);
    return;
  }
  if (t.token_count >= PE_TOKEN_QUEUE) {
    // A full queue drops its oldest token: holding 1 to 8, it takes 9 and becomes 2 to 9.
    std::memmove(t.tokens, t.tokens + 1, sizeof t.tokens - sizeof t.tokens[0]);
    t.token_count = PE_TOKEN_QUEUE - 1;
  }
  t.tokens[t.token_count++] = token;
}

void flush_pe_tokens() { deliver_token_queue(); }

void set_pe_token_deferral(bool on) {
  InterruptTiming& t = interrupt_timing;
  // Queued tokens are delivered before the flag clears, so they precede any token set afterwards.
  // Switching off twice delivers nothing the second time.
  if (!on && t.tokens_deferred != 0) deliver_token_queue();
  t.tokens_deferred = on ? 1 : 0;
}

void set_exi_interrupt(bool on) { set_cause(PI_CAUSE_EXI, on); }
void set_di_interrupt(bool on) { set_cause(PI_CAUSE_DI, on); }

bool interrupt_bus_claims(uint32_t address) {
  if (address >= 0xCC002000 && address <= 0xCC00207F) return true;
  if (address == PE_INTERRUPT_WORD) return true;
  if (address >= 0xCC003000 && address <= 0xCC00303F) return true;
  return si_claims(address);
}

uint64_t interrupt_bus_read(uint32_t address, uint32_t size) {
  // The FIFO registers lie inside the claimed PI window, so they have to be picked out before the
  // general VI and PI path.
  if (pi_fifo_claims(address)) return pi_fifo_read(address);
  // Brings the audio bits up to date first, so a guest polling the cause register doesn't see the
  // state of the last timing step.
  refresh_audio_causes();
  uint64_t value = 0;
  if (address == PE_INTERRUPT_WORD) {
    value = interrupt_timing.pe_interrupt_control;
  } else if (si_claims(address)) {
    value = si_read(&si_registers, address, size);
  } else {
    value = vi_pi_read(&vi_pi_registers, address, size);
  }
  refresh_si_cause();
  return value;
}

void interrupt_bus_write(uint32_t address, uint32_t size, uint64_t value) {
  if (pi_fifo_claims(address)) {
    pi_fifo_write(address, uint32_t(value));
    return;
  }
  if (address == PE_INTERRUPT_WORD) {
    // Bits 0-1 are stored, while bits 2 and 3 only acknowledge the token and the finish and read
    // back as 0. Writing 7 stores 3 and clears the token cause, leaving a pending finish alone.
    interrupt_timing.pe_interrupt_control = uint16_t(value & 3);
    if ((value & 4) != 0) set_cause(PI_CAUSE_PE_TOKEN, false);
    if ((value & 8) != 0) set_cause(PI_CAUSE_PE_FINISH, false);
    return;
  }
  if (si_claims(address)) {
    si_write(&si_registers, address, size, value);
  } else {
    vi_pi_write(&vi_pi_registers, address, size, value);
  }
  refresh_audio_causes();
  refresh_si_cause();
}

uint32_t intr_block_size() { return INTR_BLOCK_SIZE; }

void intr_block_save(uint8_t* destination) {
  if (destination == nullptr) return;
  const InterruptTiming& t = interrupt_timing;
  IntrBlock b;
  // Zeroing first gives the unused byte and any padding a fixed value, so equal states save as
  // equal bytes.
  std::memset(&b, 0, sizeof b);
  std::memcpy(b.vi, vi_pi_registers.vi, sizeof b.vi);
  b.cause = vi_pi_registers.cause;
  b.mask = vi_pi_registers.mask;
  std::memcpy(b.si, si_registers.bytes, sizeof b.si);
  b.timing = video_timing;
  b.dispatch_count = t.dispatch_count;
  b.pe_finish_pending = t.pe_finish_pending;
  b.pe_interrupt_control = t.pe_interrupt_control;
  b.tokens_deferred = t.tokens_deferred;
  b.token_count = t.token_count;
  std::memcpy(b.tokens, t.tokens, sizeof b.tokens);
  std::memcpy(destination, &b, sizeof b);
}

void intr_block_load(const uint8_t* source) {
  if (source == nullptr) return;
  IntrBlock b;
  std::memcpy(&b, source, sizeof b);
  InterruptTiming& t = interrupt_timing;
  // Taken before video_timing is overwritten, since the pacing of this run, not that of the saved
  // one, decides the retrace period.
  const uint64_t running_period = video_timing.retrace_period;
  std::memcpy(vi_pi_registers.vi, b.vi, sizeof b.vi);
  vi_pi_registers.cause = b.cause;
  vi_pi_registers.mask = b.mask;
  std::memcpy(si_registers.bytes, b.si, sizeof b.si);
  video_timing = b.timing;
  if (video_timing.retrace_period != running_period) {
    // A state of the other pacing: keep its guest time, retrace one period on.
    video_timing_configure(running_period, VIDEO_FIELDS_PER_SECOND, VIDEO_BUS_CLOCK_HZ);
  }
  keep_retrace_running();
  t.dispatch_count = b.dispatch_count;
  t.pe_finish_pending = b.pe_finish_pending;
  // Host clock readings mean nothing in another run, so the deadline is not in the block and a
  // pending finish gets a fresh default delay.
  t.pe_finish_due_ns = host.now_ns() + uint64_t(PE_FINISH_DELAY_DEFAULT_NS);
  t.pe_interrupt_control = b.pe_interrupt_control;
  t.tokens_deferred = b.tokens_deferred & 1;
  // Bounds a count read from the file, so later loops and appends stay within the eight slots.
  t.token_count = b.token_count < PE_TOKEN_QUEUE ? b.token_count : PE_TOKEN_QUEUE;
  std::memcpy(t.tokens, b.tokens, sizeof t.tokens);
  // Restarts the wall clock here, so the time between the last step and the load isn't charged to
  // the guest; the tick and audio remainders belong to the old timeline and are dropped.
  t.last_wall_ns = host.now_ns();
  t.tick_carry = 0;
  t.audio_credit = 0;
  t.speed_log_last = 0;
}

void interrupts_switches_reset() {
  irq_log = -1;
  interrupt_timing.pe_finish_delay_ns = -1;
  interrupt_timing.pe_finish_unsafe = -1;
}

void interrupts_set_timing_host(const TimingHost* replacement) {
  // The functions are copied, so the caller's record need not outlive the call.
  host = replacement != nullptr ? *replacement : REAL_HOST;
}
