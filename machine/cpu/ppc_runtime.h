// The PowerPC runtime helpers that translated code calls for what it does not
// do inline: exceptions and traps, sc, rfi, mftb, sync, dcbz_l with the
// locked-cache tags, and the quantized paired-single loads and stores outside
// their inline case. The run loop and host-to-guest calls use
// call_dispatch_hook and exec_rfi too.
//
// A helper raises an exception by recording it (srr0, srr1, msr, pending) and
// setting pc to the vector; it never unwinds. The caller tests the low half of
// `pending` afterwards.
#pragma once

#include <cstdint>

#include "machine/cpu/machine.h"

inline constexpr uint32_t VECTOR_MACHINE_CHECK = 0x200;
inline constexpr uint32_t VECTOR_ALIGNMENT = 0x600;
inline constexpr uint32_t VECTOR_PROGRAM = 0x700;
inline constexpr uint32_t VECTOR_FP_UNAVAILABLE = 0x800;
inline constexpr uint32_t VECTOR_SYSTEM_CALL = 0xC00;

// Takes an exception of `kind` (a PendingKind): srr0, srr1 from msr plus the
// reason bits, the pending bit (and, for a program exception, the reason in
// the high half), msr cleared as on exception entry, pc at the vector (moved
// to 0xFFF00000 + vector while MSR.IP is set).
void enter_exception(Machine* m, uint32_t vector, uint32_t srr0, uint32_t srr1_reason, uint32_t kind);

[[gnu::cold]] void raise_trap(Machine* m, uint32_t srr1_reason, uint32_t address);
// tw/twi: TO 0x10 signed <, 0x08 signed >, 0x04 equal, 0x02 unsigned <, 0x01 unsigned >.
bool trap_condition(uint8_t to, uint32_t a, uint32_t b);
// True when MSR.FP is set; otherwise raises FP unavailable at `address`.
[[gnu::cold]] bool fp_unavailable_check(Machine* m, uint32_t address);
// Hands the instruction to the machine's unhandled hook, or raises an
// illegal-instruction program exception when there is none.
[[gnu::cold]] void unhandled_instruction(Machine* m, uint32_t instruction, uint32_t address);
// The dispatch hook's answer for `pc`; false with no hook.
bool call_dispatch_hook(Machine* m, uint32_t pc);

void exec_sc(Machine* m, uint32_t address);
// TBL (268) or TBU (269); any other number raises illegal instruction and gives 0.
uint32_t exec_mftb(Machine* m, uint16_t spr, uint32_t address);
void exec_rfi(Machine* m, uint32_t address);
void exec_sync();
void exec_dcbz_l(Machine* m, uint32_t effective_address, uint32_t address);

// Fields of a GQR. Types: 0 float, 4 u8, 5 u16, 6 s8, 7 s16; 1-3 reserved.
inline uint32_t gqr_load_type(uint32_t gqr) { return (gqr >> 16) & 7; }
inline uint32_t gqr_store_type(uint32_t gqr) { return gqr & 7; }
inline int32_t gqr_signed6(uint32_t field) {
  return (field & 0x20) != 0 ? int32_t(field) - 64 : int32_t(field);
}
inline int32_t gqr_load_scale(uint32_t gqr) { return gqr_signed6((gqr >> 24) & 0x3F); }
inline int32_t gqr_store_scale(uint32_t gqr) { return gqr_signed6((gqr >> 8) & 0x3F); }
// Element size in bytes of a quantization type; 0 for a reserved type.
uint32_t quant_element_size(uint32_t type);

// One element through the guest memory accessors: load dequantizes by
// 2^-scale and rounds to single; store quantizes by 2^scale, truncating and
// saturating (floats are stored unscaled, single denormals as +0.0).
double psq_load_element(Machine* m, uint32_t address, uint32_t type, int32_t scale);
void psq_store_element(Machine* m, uint32_t address, uint32_t type, int32_t scale, double value);
// The integer a value quantizes to for an integer type (4-7), before it is
// narrowed to the element's size.
int32_t psq_quantize(uint32_t type, int32_t scale, double value);

// psq_l/psq_lu (indexed false) and psq_lx/psq_lux (indexed true) outside the
// inline case. May raise illegal instruction or alignment (dar = ea).
void psq_load_slow(Machine* m, uint8_t frd, uint32_t effective_address, bool w, uint8_t i, bool indexed,
                   uint32_t address);
void psq_store_slow(Machine* m, uint8_t frs, uint32_t effective_address, bool w, uint8_t i, bool indexed,
                    uint32_t address);
