// The part of the CPU state that host code saves before it runs a guest
// routine of its own and gives back when the routine returns: the GPRs, both
// paired-single halves of the FPRs, LR, CTR, CR, XER and FPSCR. MSR, the time
// base and the other registers are not part of it. Used by the dispatcher's
// continuations on the game thread.
#pragma once

#include <cstdint>
#include <cstring>

#include "machine/cpu/machine.h"

struct SavedCpuRegisters {
  uint32_t gpr[32];
  double ps0[32];
  double ps1[32];
  uint32_t lr;
  uint32_t ctr;
  uint32_t cr;
  uint32_t xer;
  uint32_t fpscr;
};

inline void save_cpu_registers(const Machine* m, SavedCpuRegisters& s) {
  const CpuState& c = m->cpu;
  std::memcpy(s.gpr, c.gpr, sizeof s.gpr);
  std::memcpy(s.ps0, c.ps0, sizeof s.ps0);
  std::memcpy(s.ps1, c.ps1, sizeof s.ps1);
  s.lr = c.lr;
  s.ctr = c.ctr;
  s.cr = c.cr;
  s.xer = c.xer;
  s.fpscr = c.fpscr;
}

inline void restore_cpu_registers(Machine* m, const SavedCpuRegisters& s) {
  CpuState& c = m->cpu;
  std::memcpy(c.gpr, s.gpr, sizeof s.gpr);
  std::memcpy(c.ps0, s.ps0, sizeof s.ps0);
  std::memcpy(c.ps1, s.ps1, sizeof s.ps1);
  c.lr = s.lr;
  c.ctr = s.ctr;
  c.cr = s.cr;
  c.xer = s.xer;
  c.fpscr = s.fpscr;
}
