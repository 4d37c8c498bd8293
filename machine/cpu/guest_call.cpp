// Host-to-guest calls through the run loop's dispatch step, without the run
// loop's housekeeping: no quit check, timing, interrupts, callbacks, quick
// states or ring writes between the blocks of a call.
#include "machine/cpu/guest_call.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/cpu/ppc_runtime.h"
#include "machine/cpu/run_loop.h"
#include "machine/hw/interrupts.h"
#include "platform/log_line.h"

namespace {

// The saved part of the CpuState: gpr through msr.
constexpr size_t SAVED_BYTES = offsetof(CpuState, msr) + sizeof(uint32_t);
static_assert(SAVED_BYTES == 668);

// Only the first calls of the process are logged: a game makes thousands.
constexpr uint32_t LOGGED_CALLS = 40;

struct Switches {
  bool read = false;
  bool log_calls = false;     // KV_GUEST_CALL_LOG
  bool log_stopped = false;   // KV_COOP_TOME_COPY
  uint64_t calls_logged = 0;  // process-wide
};
Switches switches;

Switches& current_switches() {
  if (!switches.read) {
    switches.read = true;
    switches.log_calls = std::getenv("KV_GUEST_CALL_LOG") != nullptr;
    switches.log_stopped = std::getenv("KV_COOP_TOME_COPY") != nullptr;
  }
  return switches;
}

}  // namespace

bool guest_call_limited(Machine* m, uint32_t address, const uint32_t* args, int count, double f1,
                        uint32_t* result, uint32_t limit) {
  CpuState& c = m->cpu;
  // The called function may use floating point even when the guest has the
  // FPU switched off at this moment.
  if ((c.msr & MSR_FP) == 0) {
    c.srr0 = c.pc;
    c.srr1 = c.msr;
    switch_fpu_context(m);
  }

  unsigned char saved[SAVED_BYTES];
  std::memcpy(saved, &c, SAVED_BYTES);
  const uint32_t saved_kinds = uint32_t(c.pending & PENDING_KIND_MASK);

  const int loaded = std::clamp(count, 0, 8);
  for (int i = 0; i < loaded; ++i) c.gpr[3 + i] = args[i];
  c.ps0[1] = f1;
  c.ps1[1] = f1;
  // The call's frames go 2 KB below the interrupted code's frames.
  c.gpr[1] = (c.gpr[1] & ~0xFu) - 0x800;
  c.lr = GUEST_CALL_SENTINEL;
  c.pc = address;

  bool returned = false;
  uint32_t blocks = 0;
  if (limit != 0) {
    for (;;) {
      if (c.pc == GUEST_CALL_SENTINEL) {
        returned = true;
        break;
      }
      if (!dispatch_block(m, c.pc)) break;
      const uint32_t kinds = uint32_t(c.pending & PENDING_KIND_MASK);
      if (kinds == PENDING_SYSTEM_CALL) {
        c.pending = (c.pending & ~PENDING_KIND_MASK) | saved_kinds;
        exec_rfi(m, c.pc);
      } else if (kinds != saved_kinds) {
        break;
      }
      // The sentinel is not looked at after the limit-th block.
      if (blocks + 1 == limit) {
        blocks = limit;
        break;
      }
      ++blocks;
    }
  }

  if (returned && result != nullptr) *result = c.gpr[3];
  Switches& s = current_switches();
  if (!returned && s.log_stopped) {
    log_topic("guest-call", "0x%08X stopped after %u blocks: pc 0x%08X lr 0x%08X exception %u (was %u)",
              address, blocks, c.pc, c.lr, uint32_t(c.pending & PENDING_KIND_MASK), saved_kinds);
  }
  if (s.log_calls && s.calls_logged++ < LOGGED_CALLS) {
    log_topic("guest-call", "0x%08X %s after %u blocks (pc 0x%08X)", address,
              returned ? "returned" : "stopped", blocks, c.pc);
  }

  std::memcpy(&c, saved, SAVED_BYTES);
  c.pending = (c.pending & ~PENDING_KIND_MASK) | saved_kinds;
  return returned;
}

bool guest_call(Machine* m, uint32_t address, const uint32_t* args, int count, double f1, uint32_t* result) {
  return guest_call_limited(m, address, args, count, f1, result, GUEST_CALL_DEFAULT_LIMIT);
}

void guest_call_switches_reset() { switches = Switches{}; }
