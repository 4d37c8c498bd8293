// The PowerPC runtime helpers behind translated code: exception entry, the
// leaving system instructions, dcbz_l and the slow quantized loads and stores.
// All of them run on the game thread.
#include "machine/cpu/ppc_runtime.h"

#include <array>
#include <atomic>
#include <bit>
#include <cmath>

#include "machine/memory/guest_memory.h"

namespace {

// The SRR1 bits that an exception copies from MSR and rfi copies back.
constexpr uint32_t SRR1_MSR_MASK = 0x87C0FFFF;
// On entry ILE, ME, IP and the reserved bits stay; a machine check clears ME too.
constexpr uint32_t MSR_KEPT_ON_EXCEPTION = 0xFFFB10C8;
constexpr uint32_t MSR_KEPT_ON_MACHINE_CHECK = 0xFFFB00C8;
// The MSR bits that rfi keeps (ILE among them); POW ends cleared.
constexpr uint32_t MSR_KEPT_ON_RFI = 0x783B0000;
constexpr uint32_t HIGH_VECTOR_BASE = 0xFFF00000;

// Entry i is 2^(i - 64): dequantizing multiplies by entry 64 - scale,
// quantizing by entry 64 + scale. Built from the exponent field, so exact.
constexpr std::array<double, 129> quant_scale_table = [] {
  std::array<double, 129> table{};
  for (int i = 0; i <= 128; ++i) table[size_t(i)] = std::bit_cast<double>(uint64_t(1023 + i - 64) << 52);
  return table;
}();

void raise_illegal(Machine* m, uint32_t address) {
  enter_exception(m, VECTOR_PROGRAM, address, SRR1_PROGRAM_ILLEGAL, PENDING_PROGRAM);
}

void raise_privileged(Machine* m, uint32_t address) {
  enter_exception(m, VECTOR_PROGRAM, address, SRR1_PROGRAM_PRIVILEGED, PENDING_PROGRAM);
}

void raise_alignment(Machine* m, uint32_t effective_address, uint32_t address) {
  m->cpu.dar = effective_address;
  enter_exception(m, VECTOR_ALIGNMENT, address, 0, PENDING_ALIGNMENT);
}

// The shared enable, reserved-type and alignment tests of psq_l and psq_st.
// Returns false when an exception was raised.
bool psq_access_allowed(Machine* m, uint32_t type, uint32_t effective_address, bool indexed,
                        uint32_t address) {
  const uint32_t hid2 = m->cpu.hid2;
  const bool enabled = (hid2 & HID2_PSE) != 0 && ((hid2 & HID2_LSQE) != 0 || indexed);
  if (!enabled || quant_element_size(type) == 0) {
    raise_illegal(m, address);
    return false;
  }
  if (type == 0 && (effective_address & 3) != 0) {
    raise_alignment(m, effective_address, address);
    return false;
  }
  return true;
}

}  // namespace

void enter_exception(Machine* m, uint32_t vector, uint32_t srr0, uint32_t srr1_reason, uint32_t kind) {
  CpuState& cpu = m->cpu;
  cpu.srr0 = srr0;
  cpu.srr1 = (cpu.msr & SRR1_MSR_MASK) | srr1_reason;
  cpu.pending |= kind;
  if (kind == PENDING_PROGRAM) cpu.pending |= uint64_t(srr1_reason) << 32;
  const uint32_t kept = kind == PENDING_MACHINE_CHECK ? MSR_KEPT_ON_MACHINE_CHECK : MSR_KEPT_ON_EXCEPTION;
  // LE takes the value of ILE.
  cpu.msr = (cpu.msr & kept) | ((cpu.msr >> 16) & MSR_LE);
  cpu.pc = (cpu.msr & MSR_IP) != 0 ? HIGH_VECTOR_BASE + vector : vector;
}

void raise_trap(Machine* m, uint32_t srr1_reason, uint32_t address) {
  enter_exception(m, VECTOR_PROGRAM, address, srr1_reason, PENDING_PROGRAM);
}

bool trap_condition(uint8_t to, uint32_t a, uint32_t b) {
  const int32_t sa = int32_t(a);
  const int32_t sb = int32_t(b);
  return ((to & 0x10) != 0 && sa < sb) || ((to & 0x08) != 0 && sa > sb) || ((to & 0x04) != 0 && a == b) ||
         ((to & 0x02) != 0 && a < b) || ((to & 0x01) != 0 && a > b);
}

bool fp_unavailable_check(Machine* m, uint32_t address) {
  if ((m->cpu.msr & MSR_FP) != 0) return true;
  enter_exception(m, VECTOR_FP_UNAVAILABLE, address, 0, PENDING_FP_UNAVAILABLE);
  return false;
}

void unhandled_instruction(Machine* m, uint32_t instruction, uint32_t address) {
  if (m->unhandled_hook != nullptr) {
    m->unhandled_hook(m, instruction, address);
    return;
  }
  raise_illegal(m, address);
}

bool call_dispatch_hook(Machine* m, uint32_t pc) {
  return m->dispatch_hook != nullptr && m->dispatch_hook(m, pc);
}

void exec_sc(Machine* m, uint32_t address) {
  enter_exception(m, VECTOR_SYSTEM_CALL, address + 4, 0, PENDING_SYSTEM_CALL);
}

uint32_t exec_mftb(Machine* m, uint16_t spr, uint32_t address) {
  if (spr == SPR_TBL) return uint32_t(m->cpu.tb);
  if (spr == SPR_TBU) return uint32_t(m->cpu.tb >> 32);
  raise_illegal(m, address);
  return 0;
}

void exec_rfi(Machine* m, uint32_t address) {
  CpuState& cpu = m->cpu;
  if ((cpu.msr & MSR_PR) != 0) {
    raise_privileged(m, address);
    return;
  }
  cpu.msr = (cpu.srr1 & SRR1_MSR_MASK) | (cpu.msr & MSR_KEPT_ON_RFI);
  cpu.pc = cpu.srr0 & 0xFFFFFFFC;
}

void exec_sync() {
#if defined(__SANITIZE_THREAD__)
  // The race checker does not model bare fences; a read-modify-write of one
  // shared word orders the same on this host and is one it follows.
  static std::atomic<uint32_t> order_word{0};
  order_word.fetch_add(0, std::memory_order_seq_cst);
#else
  std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

void exec_dcbz_l(Machine* m, uint32_t effective_address, uint32_t address) {
  CpuState& cpu = m->cpu;
  if ((cpu.msr & MSR_PR) != 0) {
    raise_privileged(m, address);
    return;
  }
  if ((cpu.hid2 & HID2_LCE) == 0) {
    raise_illegal(m, address);
    return;
  }
  const uint32_t line = effective_address & 0xFFFFFFE0;
  const uint32_t index = (effective_address >> 5) & (LC_LINE_COUNT - 1);
  if (cpu.lc_tag_valid[index] == 1 && cpu.lc_tag[index] == line) {
    // Only the first hit raises: DCHERR stays set until the guest clears it.
    const bool first_error = (cpu.hid2 & HID2_DCHEE) != 0 && (cpu.hid2 & HID2_DCHERR) == 0;
    cpu.hid2 |= HID2_DCHERR;
    if (first_error && (cpu.msr & MSR_EE) != 0 && (cpu.msr & MSR_ME) != 0) {
      enter_exception(m, VECTOR_MACHINE_CHECK, address, SRR1_MACHINE_CHECK, PENDING_MACHINE_CHECK);
    }
  } else {
    cpu.lc_tag_valid[index] = 1;
    cpu.lc_tag[index] = line;
  }
  for (uint32_t offset = 0; offset < 32; offset += 4) mem_write32(m, line + offset, 0);
}

uint32_t quant_element_size(uint32_t type) {
  switch (type) {
    case 0:
      return 4;
    case 4:
    case 6:
      return 1;
    case 5:
    case 7:
      return 2;
    default:
      return 0;
  }
}

double psq_load_element(Machine* m, uint32_t address, uint32_t type, int32_t scale) {
  if (type == 0) return double(std::bit_cast<float>(mem_read32(m, address)));
  double raw;
  switch (type) {
    case 4:
      raw = double(mem_read8(m, address));
      break;
    case 5:
      raw = double(mem_read16(m, address));
      break;
    case 6:
      raw = double(int8_t(mem_read8(m, address)));
      break;
    default:
      raw = double(int16_t(mem_read16(m, address)));
      break;
  }
  return double(float(raw * quant_scale_table[size_t(64 - scale)]));
}

int32_t psq_quantize(uint32_t type, int32_t scale, double value) {
  int32_t low;
  int32_t high;
  switch (type) {
    case 4:
      low = 0, high = 0xFF;
      break;
    case 5:
      low = 0, high = 0xFFFF;
      break;
    case 6:
      low = -128, high = 127;
      break;
    default:
      low = -32768, high = 32767;
      break;
  }
  if (std::isnan(value)) return high;
  // Clamped as a double so that infinities and huge values never reach an
  // integer conversion.
  const double t = std::trunc(value * quant_scale_table[size_t(64 + scale)]);
  if (t <= double(low)) return low;
  if (t >= double(high)) return high;
  return int32_t(t);
}

void psq_store_element(Machine* m, uint32_t address, uint32_t type, int32_t scale, double value) {
  if (type == 0) {
    uint32_t bits = std::bit_cast<uint32_t>(float(value));
    if ((bits & 0x7F800000) == 0 && (bits & 0x007FFFFF) != 0) bits = 0;
    mem_write32(m, address, bits);
    return;
  }
  const int32_t q = psq_quantize(type, scale, value);
  if (type == 4 || type == 6) {
    mem_write8(m, address, uint8_t(q));
  } else {
    mem_write16(m, address, uint16_t(q));
  }
}

void psq_load_slow(Machine* m, uint8_t frd, uint32_t effective_address, bool w, uint8_t i, bool indexed,
                   uint32_t address) {
  const uint32_t gqr = m->cpu.gqr[i & 7];
  const uint32_t type = gqr_load_type(gqr);
  if (!psq_access_allowed(m, type, effective_address, indexed, address)) return;
  const int32_t scale = gqr_load_scale(gqr);
  CpuState& cpu = m->cpu;
  const uint32_t reg = frd & 31;
  cpu.ps0[reg] = psq_load_element(m, effective_address, type, scale);
  cpu.ps1[reg] = w ? 1.0 : psq_load_element(m, effective_address + quant_element_size(type), type, scale);
}

void psq_store_slow(Machine* m, uint8_t frs, uint32_t effective_address, bool w, uint8_t i, bool indexed,
                    uint32_t address) {
  const uint32_t gqr = m->cpu.gqr[i & 7];
  const uint32_t type = gqr_store_type(gqr);
  if (!psq_access_allowed(m, type, effective_address, indexed, address)) return;
  const int32_t scale = gqr_store_scale(gqr);
  const uint32_t reg = frs & 31;
  psq_store_element(m, effective_address, type, scale, m->cpu.ps0[reg]);
  if (!w) psq_store_element(m, effective_address + quant_element_size(type), type, scale, m->cpu.ps1[reg]);
}
