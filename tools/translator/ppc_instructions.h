// The PowerPC instruction table of the translator: one row per instruction
// with its encoding, the kind of code it becomes and its operands. The emitter
// walks these rows; nothing else in the translator knows what an opcode means.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace translator {

// What the emitter makes of an instruction.
enum class Kind : uint8_t {
  Unhandled,     // leaves through unhandled_instruction
  NoCode,        // a hint with no effect (dcbt, dcbtst, dcba)
  Integer,       // dst = expr(a, b) [CA from ca_expr]
  Carrying,      // 64-bit sum expr(a, b, ca): dst = low word, CA = bit 32
  Compare,       // CR field crfD from a and b, signed or unsigned
  RotateMask,    // rlwinm, rlwnm: rA = rotl(rS, n) & M
  RotateInsert,  // rlwimi
  CrLogical,     // CR bit crbD = expr(bit crbA, bit crbB)
  Mcrf,
  Mtcrf,
  Mfcr,
  Mcrxr,
  Mfspr,
  Mtspr,
  Mftb,
  Mfmsr,
  Mtmsr,
  Mfsr,
  Mtsr,
  Mfsrin,
  Mtsrin,
  Sync,  // sync, isync, eieio
  Sc,
  Rfi,
  Trap,           // tw, twi
  Branch,         // b, ba, bl, bla
  BranchCond,     // bc and its forms
  BranchLr,       // bclr and its forms
  BranchCtr,      // bcctr and its forms
  Load,           // integer loads of every size and form
  Store,          // integer stores
  LoadMultiple,   // lmw
  StoreMultiple,  // stmw
  FpLoad,         // lfs, lfd and forms
  FpStore,        // stfs, stfd, stfiwx and forms
  DcbZero,        // dcbz: zeroes the 32-byte block
  DcbzLocked,     // dcbz_l
  LoadReserve,    // lwarx
  StoreCond,      // stwcx.
  LoadString,     // lswi, lswx
  StoreString,    // stswi, stswx
  FpArith,        // scalar: result = expr(a, b, c) on doubles
  FpMadd,         // fmadd family through fmadd_inline
  FpEstimate,     // fres (both slots), frsqrte (ps0)
  FpConvert,      // fctiw, fctiwz
  FpCompare,      // fcmpu, fcmpo
  Mffs,
  Mtfsf,
  Mtfsfi,
  Mtfsb,  // mtfsb0, mtfsb1 (expr "1" sets)
  Mcrfs,
  PsArith,     // paired singles: ps0 = expr, ps1 = expr2
  PsEstimate,  // ps_res, ps_rsqrte
  PsCompare,   // ps_cmpu0/1, ps_cmpo0/1 (expr names the slot)
  PsqLoad,     // psq_l and forms
  PsqStore,    // psq_st and forms
};

// Where the two operand values a and b and the destination come from.
enum class Src : uint8_t { None, RA, RA0, RS, RB, SIMM, SIMM_HI, UIMM, UIMM_HI, SH };
enum class Dst : uint8_t { None, RD, RA };

// Flags of a row.
enum : uint16_t {
  kRecordBit = 0x01,     // Rc (bit 0 of the word) selects the record form
  kAlwaysRecord = 0x02,  // andi., andis., addic.
  kSigned = 0x04,        // compares: signed; loads: sign-extend
  kUpdate = 0x08,        // loads and stores: write the address back to rA
  kIndexed = 0x10,       // loads and stores: ea = (rA|0) + rB
  kLink = 0x20,          // bl-style branch forms: LK from bit 0
  kSingle = 0x40,        // FP loads and stores: single precision
  kIntWord = 0x80,       // stfiwx: the low word of the register image
  kByteReverse = 0x100,  // lhbrx, lwbrx, sthbrx, stwbrx
  kReadsCarry = 0x200,   // the expression reads the carry-in ca
  kOverflow = 0x400,     // XO form: OE (bit 10) selects the overflow-enable form
  kBothSlots = 0x800,    // FP results: written to ps0 and ps1
  kSubtract = 0x1000,    // fmadd family
  kNegate = 0x2000,      // fmadd family
};

struct InstrDef {
  std::string_view name;
  uint8_t primary;
  int16_t xo;       // extended opcode, -1 for none
  uint8_t xo_bits;  // width of the extended opcode at bit 1 (10, 6 or 5), 0 for none
  Kind kind;
  Dst dst;
  Src a;
  Src b;
  uint16_t flags;
  uint8_t size;  // memory access size in bytes
  // Integer rows: C++ over a, b (u32) and ca (u32), Carrying gives u64.
  // Scalar FP rows: C++ over the doubles a, b, c. Paired singles: the new ps0
  // over a0..c1 and their single roundings fa0..fc1.
  std::string_view expr;
  // Integer rows that set CA: the carry; paired singles: the new ps1.
  std::string_view expr2;
};

// The OV condition of an overflow-enable form (over a, b and the result r),
// or empty for rows that have none.
std::string_view overflow_expr(const InstrDef& d);
// A paired-single row's two-lane form, the same bits as its two slots' (expr,
// expr2), over A, B and C (the two singles of frA, frB and frC as one PairF);
// empty for rows that keep the scalar form.
std::string_view lanes_expr(const InstrDef& d);

// Whether the row writes frD with the result of arithmetic on its operands,
// which is never a signalling NaN (a single store then need not quiet it).
bool arithmetic_result(const InstrDef& d);

// Whether the emitter hands this word to unhandled_instruction: no row, a row
// without a form, an SPR with no field, a word whose primary opcode is 0.
bool goes_unhandled(uint32_t word);
// The CpuState field of an SPR that translated code moves inline, or empty.
std::string spr_lvalue(uint32_t spr);

// The row an instruction word decodes to, or nullptr when no row matches
// (the emitter then hands the word to unhandled_instruction).
const InstrDef* decode(uint32_t word);

// Instruction fields, PowerPC bit numbering turned into shifts.
inline uint32_t f_opcd(uint32_t w) { return w >> 26; }
inline uint32_t f_rd(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t f_ra(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t f_rb(uint32_t w) { return (w >> 11) & 31; }
inline uint32_t f_mb(uint32_t w) { return (w >> 6) & 31; }
inline uint32_t f_me(uint32_t w) { return (w >> 1) & 31; }
inline uint32_t f_xo10(uint32_t w) { return (w >> 1) & 0x3FF; }
inline uint32_t f_rc(uint32_t w) { return w & 1; }
inline uint32_t f_crfd(uint32_t w) { return (w >> 23) & 7; }
inline uint32_t f_crfs(uint32_t w) { return (w >> 18) & 7; }
inline uint32_t f_simm(uint32_t w) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w & 0xFFFF)));
}
inline uint32_t f_uimm(uint32_t w) { return w & 0xFFFF; }
inline uint32_t f_spr(uint32_t w) { return ((w >> 16) & 31) | (((w >> 11) & 31) << 5); }
inline uint32_t f_fxm(uint32_t w) { return (w >> 12) & 0xFF; }
inline uint32_t f_sr(uint32_t w) { return (w >> 16) & 15; }
inline uint32_t f_bo(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t f_bi(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t f_lk(uint32_t w) { return w & 1; }
inline uint32_t f_aa(uint32_t w) { return (w >> 1) & 1; }
inline uint32_t f_bd(uint32_t w) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w & 0xFFFC)));
}
inline uint32_t f_frc(uint32_t w) { return (w >> 6) & 31; }
inline uint32_t f_oe(uint32_t w) { return (w >> 10) & 1; }
inline uint32_t f_nb(uint32_t w) { return (w >> 11) & 31; }
// psq_l/psq_st: W, I and the 12-bit displacement; the indexed forms keep W and I lower.
inline uint32_t f_psq_w(uint32_t w) { return (w >> 15) & 1; }
inline uint32_t f_psq_i(uint32_t w) { return (w >> 12) & 7; }
inline uint32_t f_psq_d(uint32_t w) {
  return static_cast<uint32_t>(static_cast<int32_t>((w & 0xFFF) << 20) >> 20);
}
inline uint32_t f_psqx_w(uint32_t w) { return (w >> 10) & 1; }
inline uint32_t f_psqx_i(uint32_t w) { return (w >> 7) & 7; }
inline uint32_t f_li(uint32_t w) {
  const uint32_t li = w & 0x03FFFFFC;
  return (li & 0x02000000) ? (li | 0xFC000000) : li;
}

// PowerPC rotate mask from MB to ME (bit 0 the most significant), wrapping when MB > ME.
inline uint32_t rotate_mask(uint32_t mb, uint32_t me) {
  const uint32_t from_mb = 0xFFFFFFFFu >> mb;
  const uint32_t to_me = 0xFFFFFFFFu << (31 - me);
  return mb <= me ? (from_mb & to_me) : (from_mb | to_me);
}

// Branch targets and what a branch is.
struct BranchInfo {
  bool is_branch = false;   // b, bc, bclr, bcctr
  bool has_target = false;  // b and bc: the target is known
  uint32_t target = 0;
  bool link = false;         // LK = 1: a call
  bool conditional = false;  // may fall through
};
BranchInfo branch_info(uint32_t word, uint32_t address);

}  // namespace translator
