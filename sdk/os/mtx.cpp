// PSMTXConcat on the host: the product of two 3x4 matrices in guest memory,
// rounded as the guest's paired-single code rounds it.
#include <cstdint>

#include "machine/cpu/machine.h"
#include "machine/memory/guest_memory.h"
#include "sdk/os/os.h"

void hle_ps_mtx_concat(Machine* m) {
  uint32_t a_address = m->cpu.gpr[3], b_address = m->cpu.gpr[4], out = m->cpu.gpr[5];
  // Both inputs are read whole first: the result may be either of them.
  float a[3][4], b[3][4];
  for (uint32_t i = 0; i < 12; ++i) {
    a[i / 4][i % 4] = mem_read_float(m, a_address + 4 * i);
    b[i / 4][i % 4] = mem_read_float(m, b_address + 4 * i);
  }
  // Single precision in this order of additions; the build keeps the
  // multiplies and adds apart (no fused multiply-add).
  float r[3][4];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r[i][j] = (a[i][0] * b[0][j] + a[i][1] * b[1][j]) + a[i][2] * b[2][j];
    r[i][3] = ((a[i][0] * b[0][3] + a[i][3]) + a[i][1] * b[1][3]) + a[i][2] * b[2][3];
  }
  for (uint32_t i = 0; i < 12; ++i) mem_write_float(m, out + 4 * i, r[i / 4][i % 4]);
}
