// The instruction table and its decoder. Expressions are C++ over the operand
// values a and b and the carry-in ca; the helpers they name (divw, sraw, ...)
// live in translated/generated_support.h.
#include "tools/translator/ppc_instructions.h"

#include <algorithm>
#include <array>
#include <vector>

namespace translator {
namespace {

using K = Kind;
using S = Src;
using D = Dst;

// Shorthand that keeps each table row on one line. A row that carries it also stands for its
// dotted variant, which the word selects with its lowest bit. decode shifts that bit out before
// comparing, so add and add. find the same row, and a caller has to read the bit from the word
// itself. Rows such as addic. and andi. have no undotted twin at their opcode and carry
// kAlwaysRecord instead.
constexpr uint16_t R = kRecordBit;

// clang-format off
constexpr InstrDef kTable[] = {
  // name        op  xo  bits kind             dst    a       b          flags                       size expr / expr2
  {"twi",         3,  -1, 0, K::Trap,         D::None, S::RA,  S::SIMM,   0, 0, "", ""},
  {"mulli",       7,  -1, 0, K::Integer,      D::RD, S::RA,  S::SIMM,    0, 0, "a * b", ""},
  {"subfic",      8,  -1, 0, K::Carrying,     D::RD, S::RA,  S::SIMM,    0, 0, "uint64_t{~a} + b + 1", ""},
  {"cmpli",      10,  -1, 0, K::Compare,      D::None, S::RA,  S::UIMM,  0, 0, "", ""},
  {"cmpi",       11,  -1, 0, K::Compare,      D::None, S::RA,  S::SIMM,  kSigned, 0, "", ""},
  {"addic",      12,  -1, 0, K::Carrying,     D::RD, S::RA,  S::SIMM,    0, 0, "uint64_t{a} + b", ""},
  {"addic.",     13,  -1, 0, K::Carrying,     D::RD, S::RA,  S::SIMM,    kAlwaysRecord, 0, "uint64_t{a} + b", ""},
  {"addi",       14,  -1, 0, K::Integer,      D::RD, S::RA0, S::SIMM,    0, 0, "a + b", ""},
  {"addis",      15,  -1, 0, K::Integer,      D::RD, S::RA0, S::SIMM_HI, 0, 0, "a + b", ""},
  {"bc",         16,  -1, 0, K::BranchCond,   D::None, S::None, S::None, kLink, 0, "", ""},
  {"sc",         17,  -1, 0, K::Sc,           D::None, S::None, S::None, 0, 0, "", ""},
  {"b",          18,  -1, 0, K::Branch,       D::None, S::None, S::None, kLink, 0, "", ""},
  {"mcrf",       19,   0, 10, K::Mcrf,        D::None, S::None, S::None, 0, 0, "", ""},
  {"bclr",       19,  16, 10, K::BranchLr,    D::None, S::None, S::None, kLink, 0, "", ""},
  {"crnor",      19,  33, 10, K::CrLogical,   D::None, S::None, S::None, 0, 0, "~(a | b)", ""},
  {"rfi",        19,  50, 10, K::Rfi,         D::None, S::None, S::None, 0, 0, "", ""},
  {"crandc",     19, 129, 10, K::CrLogical,   D::None, S::None, S::None, 0, 0, "a & ~b", ""},
  {"isync",      19, 150, 10, K::Sync,        D::None, S::None, S::None, 0, 0, "", ""},
  {"crxor",      19, 193, 10, K::CrLogical,   D::None, S::None, S::None, 0, 0, "a ^ b", ""},
  {"crnand",     19, 225, 10, K::CrLogical,   D::None, S::None, S::None, 0, 0, "~(a & b)", ""},
  {"crand",      19, 257, 10, K::CrLogical,   D::None, S::None, S::None, 0, 0, "a & b", ""},
  {"creqv",      19, 289, 10, K::CrLogical,   D::None, S::None, S::None, 0, 0, "~(a ^ b)", ""},
  {"crorc",      19, 417, 10, K::CrLogical,   D::None, S::None, S::None, 0, 0, "a | ~b", ""},
  {"cror",       19, 449, 10, K::CrLogical,   D::None, S::None, S::None, 0, 0, "a | b", ""},
  {"bcctr",      19, 528, 10, K::BranchCtr,   D::None, S::None, S::None, kLink, 0, "", ""},
  {"rlwimi",     20,  -1, 0, K::RotateInsert, D::RA, S::RS,  S::SH,      R, 0, "", ""},
  {"rlwinm",     21,  -1, 0, K::RotateMask,   D::RA, S::RS,  S::SH,      R, 0, "", ""},
  {"rlwnm",      23,  -1, 0, K::RotateMask,   D::RA, S::RS,  S::RB,      R, 0, "", ""},
  {"ori",        24,  -1, 0, K::Integer,      D::RA, S::RS,  S::UIMM,    0, 0, "a | b", ""},
  {"oris",       25,  -1, 0, K::Integer,      D::RA, S::RS,  S::UIMM_HI, 0, 0, "a | b", ""},
  {"xori",       26,  -1, 0, K::Integer,      D::RA, S::RS,  S::UIMM,    0, 0, "a ^ b", ""},
  {"xoris",      27,  -1, 0, K::Integer,      D::RA, S::RS,  S::UIMM_HI, 0, 0, "a ^ b", ""},
  {"andi.",      28,  -1, 0, K::Integer,      D::RA, S::RS,  S::UIMM,    kAlwaysRecord, 0, "a & b", ""},
  {"andis.",     29,  -1, 0, K::Integer,      D::RA, S::RS,  S::UIMM_HI, kAlwaysRecord, 0, "a & b", ""},

  {"cmp",        31,   0, 10, K::Compare,     D::None, S::RA, S::RB,     kSigned, 0, "", ""},
  {"tw",         31,   4, 10, K::Trap,        D::None, S::RA, S::RB,     0, 0, "", ""},
  {"subfc",      31,   8, 10, K::Carrying,    D::RD, S::RA,  S::RB,      R | kOverflow, 0, "uint64_t{~a} + b + 1", ""},
  {"addc",       31,  10, 10, K::Carrying,    D::RD, S::RA,  S::RB,      R | kOverflow, 0, "uint64_t{a} + b", ""},
  {"mulhwu",     31,  11, 10, K::Integer,     D::RD, S::RA,  S::RB,      R, 0, "mulhwu(a, b)", ""},
  {"mfcr",       31,  19, 10, K::Mfcr,        D::RD, S::None, S::None,   0, 0, "", ""},
  {"lwzx",       31,  23, 10, K::Load,        D::RD, S::RA0, S::RB,      kIndexed, 4, "", ""},
  {"slw",        31,  24, 10, K::Integer,     D::RA, S::RS,  S::RB,      R, 0, "slw(a, b)", ""},
  {"cntlzw",     31,  26, 10, K::Integer,     D::RA, S::RS,  S::None,    R, 0, "cntlzw(a)", ""},
  {"and",        31,  28, 10, K::Integer,     D::RA, S::RS,  S::RB,      R, 0, "a & b", ""},
  {"cmpl",       31,  32, 10, K::Compare,     D::None, S::RA, S::RB,     0, 0, "", ""},
  {"subf",       31,  40, 10, K::Integer,     D::RD, S::RA,  S::RB,      R | kOverflow, 0, "b - a", ""},
  {"dcbst",      31,  54, 10, K::Unhandled,   D::None, S::None, S::None, 0, 0, "", ""},
  {"lwzux",      31,  55, 10, K::Load,        D::RD, S::RA,  S::RB,      kIndexed | kUpdate, 4, "", ""},
  {"andc",       31,  60, 10, K::Integer,     D::RA, S::RS,  S::RB,      R, 0, "a & ~b", ""},
  {"mulhw",      31,  75, 10, K::Integer,     D::RD, S::RA,  S::RB,      R, 0, "mulhw(a, b)", ""},
  {"mfmsr",      31,  83, 10, K::Mfmsr,       D::RD, S::None, S::None,   0, 0, "", ""},
  {"dcbf",       31,  86, 10, K::Unhandled,   D::None, S::None, S::None, 0, 0, "", ""},
  {"lbzx",       31,  87, 10, K::Load,        D::RD, S::RA0, S::RB,      kIndexed, 1, "", ""},
  {"neg",        31, 104, 10, K::Integer,     D::RD, S::RA,  S::None,    R | kOverflow, 0, "0u - a", ""},
  {"lbzux",      31, 119, 10, K::Load,        D::RD, S::RA,  S::RB,      kIndexed | kUpdate, 1, "", ""},
  {"nor",        31, 124, 10, K::Integer,     D::RA, S::RS,  S::RB,      R, 0, "~(a | b)", ""},
  {"subfe",      31, 136, 10, K::Carrying,    D::RD, S::RA,  S::RB,      R | kOverflow | kReadsCarry, 0, "uint64_t{~a} + b + ca", ""},
  {"adde",       31, 138, 10, K::Carrying,    D::RD, S::RA,  S::RB,      R | kOverflow | kReadsCarry, 0, "uint64_t{a} + b + ca", ""},
  {"mtcrf",      31, 144, 10, K::Mtcrf,       D::None, S::RS, S::None,   0, 0, "", ""},
  {"mtmsr",      31, 146, 10, K::Mtmsr,       D::None, S::RS, S::None,   0, 0, "", ""},
  {"stwx",       31, 151, 10, K::Store,       D::None, S::RA0, S::RB,    kIndexed, 4, "", ""},
  {"stwux",      31, 183, 10, K::Store,       D::None, S::RA,  S::RB,    kIndexed | kUpdate, 4, "", ""},
  {"subfze",     31, 200, 10, K::Carrying,    D::RD, S::RA,  S::None,    R | kOverflow | kReadsCarry, 0, "uint64_t{~a} + ca", ""},
  {"addze",      31, 202, 10, K::Carrying,    D::RD, S::RA,  S::None,    R | kOverflow | kReadsCarry, 0, "uint64_t{a} + ca", ""},
  {"mtsr",       31, 210, 10, K::Mtsr,        D::None, S::RS, S::None,   0, 0, "", ""},
  {"stbx",       31, 215, 10, K::Store,       D::None, S::RA0, S::RB,    kIndexed, 1, "", ""},
  {"subfme",     31, 232, 10, K::Carrying,    D::RD, S::RA,  S::None,    R | kOverflow | kReadsCarry, 0, "uint64_t{~a} + 0xFFFFFFFFu + ca", ""},
  {"addme",      31, 234, 10, K::Carrying,    D::RD, S::RA,  S::None,    R | kOverflow | kReadsCarry, 0, "uint64_t{a} + 0xFFFFFFFFu + ca", ""},
  {"mullw",      31, 235, 10, K::Integer,     D::RD, S::RA,  S::RB,      R | kOverflow, 0, "a * b", ""},
  {"mtsrin",     31, 242, 10, K::Mtsrin,      D::None, S::RS, S::RB,     0, 0, "", ""},
  {"dcbtst",     31, 246, 10, K::NoCode,      D::None, S::None, S::None, 0, 0, "", ""},
  {"stbux",      31, 247, 10, K::Store,       D::None, S::RA,  S::RB,    kIndexed | kUpdate, 1, "", ""},
  {"add",        31, 266, 10, K::Integer,     D::RD, S::RA,  S::RB,      R | kOverflow, 0, "a + b", ""},
  {"dcbt",       31, 278, 10, K::NoCode,      D::None, S::None, S::None, 0, 0, "", ""},
  {"lhzx",       31, 279, 10, K::Load,        D::RD, S::RA0, S::RB,      kIndexed, 2, "", ""},
  {"eqv",        31, 284, 10, K::Integer,     D::RA, S::RS,  S::RB,      R, 0, "~(a ^ b)", ""},
  {"lhzux",      31, 311, 10, K::Load,        D::RD, S::RA,  S::RB,      kIndexed | kUpdate, 2, "", ""},
  {"xor",        31, 316, 10, K::Integer,     D::RA, S::RS,  S::RB,      R, 0, "a ^ b", ""},
  {"mfspr",      31, 339, 10, K::Mfspr,       D::RD, S::None, S::None,   0, 0, "", ""},
  {"lhax",       31, 343, 10, K::Load,        D::RD, S::RA0, S::RB,      kIndexed | kSigned, 2, "", ""},
  {"mftb",       31, 371, 10, K::Mftb,        D::RD, S::None, S::None,   0, 0, "", ""},
  {"lhaux",      31, 375, 10, K::Load,        D::RD, S::RA,  S::RB,      kIndexed | kUpdate | kSigned, 2, "", ""},
  {"sthx",       31, 407, 10, K::Store,       D::None, S::RA0, S::RB,    kIndexed, 2, "", ""},
  {"orc",        31, 412, 10, K::Integer,     D::RA, S::RS,  S::RB,      R, 0, "a | ~b", ""},
  {"sthux",      31, 439, 10, K::Store,       D::None, S::RA,  S::RB,    kIndexed | kUpdate, 2, "", ""},
  {"or",         31, 444, 10, K::Integer,     D::RA, S::RS,  S::RB,      R, 0, "a | b", ""},
  {"divwu",      31, 459, 10, K::Integer,     D::RD, S::RA,  S::RB,      R | kOverflow, 0, "divwu(a, b)", ""},
  {"mtspr",      31, 467, 10, K::Mtspr,       D::None, S::RS, S::None,   0, 0, "", ""},
  {"dcbi",       31, 470, 10, K::Unhandled,   D::None, S::None, S::None, 0, 0, "", ""},
  {"nand",       31, 476, 10, K::Integer,     D::RA, S::RS,  S::RB,      R, 0, "~(a & b)", ""},
  {"divw",       31, 491, 10, K::Integer,     D::RD, S::RA,  S::RB,      R | kOverflow, 0, "divw(a, b)", ""},
  {"mcrxr",      31, 512, 10, K::Mcrxr,       D::None, S::None, S::None, 0, 0, "", ""},
  {"lwbrx",      31, 534, 10, K::Load,        D::RD, S::RA0, S::RB,      kIndexed | kByteReverse, 4, "", ""},
  {"lfsx",       31, 535, 10, K::FpLoad,      D::RD, S::RA0, S::RB,      kIndexed | kSingle, 4, "", ""},
  {"srw",        31, 536, 10, K::Integer,     D::RA, S::RS,  S::RB,      R, 0, "srw(a, b)", ""},
  {"lfsux",      31, 567, 10, K::FpLoad,      D::RD, S::RA,  S::RB,      kIndexed | kUpdate | kSingle, 4, "", ""},
  {"mfsr",       31, 595, 10, K::Mfsr,        D::RD, S::None, S::None,   0, 0, "", ""},
  {"sync",       31, 598, 10, K::Sync,        D::None, S::None, S::None, 0, 0, "", ""},
  {"lfdx",       31, 599, 10, K::FpLoad,      D::RD, S::RA0, S::RB,      kIndexed, 8, "", ""},
  {"lfdux",      31, 631, 10, K::FpLoad,      D::RD, S::RA,  S::RB,      kIndexed | kUpdate, 8, "", ""},
  {"mfsrin",     31, 659, 10, K::Mfsrin,      D::RD, S::None, S::RB,     0, 0, "", ""},
  {"stwbrx",     31, 662, 10, K::Store,       D::None, S::RA0, S::RB,    kIndexed | kByteReverse, 4, "", ""},
  {"stfsx",      31, 663, 10, K::FpStore,     D::None, S::RA0, S::RB,    kIndexed | kSingle, 4, "", ""},
  {"stfsux",     31, 695, 10, K::FpStore,     D::None, S::RA,  S::RB,    kIndexed | kUpdate | kSingle, 4, "", ""},
  {"stfdx",      31, 727, 10, K::FpStore,     D::None, S::RA0, S::RB,    kIndexed, 8, "", ""},
  {"dcba",       31, 758, 10, K::NoCode,      D::None, S::None, S::None, 0, 0, "", ""},
  {"stfdux",     31, 759, 10, K::FpStore,     D::None, S::RA,  S::RB,    kIndexed | kUpdate, 8, "", ""},
  {"lhbrx",      31, 790, 10, K::Load,        D::RD, S::RA0, S::RB,      kIndexed | kByteReverse, 2, "", ""},
  {"sraw",       31, 792, 10, K::Integer,     D::RA, S::RS,  S::RB,      R, 0, "sraw(a, b)", "sraw_carry(a, b)"},
  {"srawi",      31, 824, 10, K::Integer,     D::RA, S::RS,  S::SH,      R, 0, "sraw(a, b)", "sraw_carry(a, b)"},
  {"eieio",      31, 854, 10, K::Sync,        D::None, S::None, S::None, 0, 0, "", ""},
  {"sthbrx",     31, 918, 10, K::Store,       D::None, S::RA0, S::RB,    kIndexed | kByteReverse, 2, "", ""},
  {"extsh",      31, 922, 10, K::Integer,     D::RA, S::RS,  S::None,    R, 0, "static_cast<uint32_t>(static_cast<int16_t>(a))", ""},
  {"extsb",      31, 954, 10, K::Integer,     D::RA, S::RS,  S::None,    R, 0, "static_cast<uint32_t>(static_cast<int8_t>(a))", ""},
  {"icbi",       31, 982, 10, K::Unhandled,   D::None, S::None, S::None, 0, 0, "", ""},
  {"stfiwx",     31, 983, 10, K::FpStore,     D::None, S::RA0, S::RB,    kIndexed | kIntWord, 4, "", ""},
  {"dcbz",       31, 1014, 10, K::DcbZero,    D::None, S::RA0, S::RB,    kIndexed, 32, "", ""},
  {"lwarx",      31,  20, 10, K::LoadReserve, D::RD, S::RA0, S::RB,      kIndexed, 4, "", ""},
  {"stwcx.",     31, 150, 10, K::StoreCond,   D::None, S::RA0, S::RB,    kIndexed, 4, "", ""},
  {"lswx",       31, 533, 10, K::LoadString,  D::RD, S::RA0, S::RB,      kIndexed, 1, "", ""},
  {"lswi",       31, 597, 10, K::LoadString,  D::RD, S::RA0, S::None,    0, 1, "", ""},
  {"stswx",      31, 661, 10, K::StoreString, D::None, S::RA0, S::RB,    kIndexed, 1, "", ""},
  {"stswi",      31, 725, 10, K::StoreString, D::None, S::RA0, S::None,  0, 1, "", ""},
  {"dcbz_l",      4, 1014, 10, K::DcbzLocked, D::None, S::RA0, S::RB,    kIndexed, 32, "", ""},

  // Paired singles. Each slot is single-precision arithmetic on the operands
  // rounded to single; the multiply-adds round the product before the sum.
  {"ps_cmpu0",    4,   0, 10, K::PsCompare,   D::None, S::None, S::None, 0, 0, "0", ""},
  {"ps_cmpo0",    4,  32, 10, K::PsCompare,   D::None, S::None, S::None, 0, 0, "0", ""},
  {"ps_cmpu1",    4,  64, 10, K::PsCompare,   D::None, S::None, S::None, 0, 0, "1", ""},
  {"ps_cmpo1",    4,  96, 10, K::PsCompare,   D::None, S::None, S::None, 0, 0, "1", ""},
  {"ps_neg",      4,  40, 10, K::PsArith,     D::RD, S::None, S::None, R, 0, "double(-sb0)", "double(-sb1)"},
  {"ps_mr",       4,  72, 10, K::PsArith,     D::RD, S::None, S::None, R, 0, "double(sb0)", "double(sb1)"},
  {"ps_nabs",     4, 136, 10, K::PsArith,     D::RD, S::None, S::None, R, 0, "double(-std::fabs(sb0))", "double(-std::fabs(sb1))"},
  {"ps_abs",      4, 264, 10, K::PsArith,     D::RD, S::None, S::None, R, 0, "double(std::fabs(sb0))", "double(std::fabs(sb1))"},
  {"ps_merge00",  4, 528, 10, K::PsArith,     D::RD, S::None, S::None, R, 0, "double(sa0)", "double(sb0)"},
  {"ps_merge01",  4, 560, 10, K::PsArith,     D::RD, S::None, S::None, R, 0, "double(sa0)", "double(sb1)"},
  {"ps_merge10",  4, 592, 10, K::PsArith,     D::RD, S::None, S::None, R, 0, "double(sa1)", "double(sb0)"},
  {"ps_merge11",  4, 624, 10, K::PsArith,     D::RD, S::None, S::None, R, 0, "double(sa1)", "double(sb1)"},
  {"psq_lx",      4,   6, 6, K::PsqLoad,      D::RD, S::RA0, S::RB,      kIndexed, 8, "", ""},
  {"psq_stx",     4,   7, 6, K::PsqStore,     D::None, S::RA0, S::RB,    kIndexed, 8, "", ""},
  {"psq_lux",     4,  38, 6, K::PsqLoad,      D::RD, S::RA,  S::RB,      kIndexed | kUpdate, 8, "", ""},
  {"psq_stux",    4,  39, 6, K::PsqStore,     D::None, S::RA,  S::RB,    kIndexed | kUpdate, 8, "", ""},
  {"ps_sum0",     4,  10, 5, K::PsArith,      D::RD, S::None, S::None, R, 0, "double(sa0 + sb1)", "double(sc1)"},
  {"ps_sum1",     4,  11, 5, K::PsArith,      D::RD, S::None, S::None, R, 0, "double(sc0)", "double(sa0 + sb1)"},
  {"ps_muls0",    4,  12, 5, K::PsArith,      D::RD, S::None, S::None, R, 0, "double(sa0 * sc0)", "double(sa1 * sc0)"},
  {"ps_muls1",    4,  13, 5, K::PsArith,      D::RD, S::None, S::None, R, 0, "double(sa0 * sc1)", "double(sa1 * sc1)"},
  {"ps_madds0",   4,  14, 5, K::PsArith,      D::RD, S::None, S::None, R, 0, "double(float(sa0 * sc0) + sb0)", "double(float(sa1 * sc0) + sb1)"},
  {"ps_madds1",   4,  15, 5, K::PsArith,      D::RD, S::None, S::None, R, 0, "double(float(sa0 * sc1) + sb0)", "double(float(sa1 * sc1) + sb1)"},
  {"ps_div",      4,  18, 5, K::PsArith,      D::RD, S::None, S::None, R, 0, "double(sa0 / sb0)", "double(sa1 / sb1)"},
  {"ps_sub",      4,  20, 5, K::PsArith,      D::RD, S::None, S::None, R, 0, "double(sa0 - sb0)", "double(sa1 - sb1)"},
  {"ps_add",      4,  21, 5, K::PsArith,      D::RD, S::None, S::None, R, 0, "double(sa0 + sb0)", "double(sa1 + sb1)"},
  {"ps_sel",      4,  23, 5, K::PsArith,      D::RD, S::None, S::None, R, 0, "sa0 >= 0.0f ? c0 : b0", "sa1 >= 0.0f ? c1 : b1"},
  {"ps_res",      4,  24, 5, K::PsEstimate,   D::RD, S::None, S::None, R, 0, "exec_fres", ""},
  {"ps_mul",      4,  25, 5, K::PsArith,      D::RD, S::None, S::None, R, 0, "double(sa0 * sc0)", "double(sa1 * sc1)"},
  {"ps_rsqrte",   4,  26, 5, K::PsEstimate,   D::RD, S::None, S::None, R, 0, "exec_frsqrte", ""},
  {"ps_msub",     4,  28, 5, K::PsArith,      D::RD, S::None, S::None, R, 0, "double(float(sa0 * sc0) - sb0)", "double(float(sa1 * sc1) - sb1)"},
  {"ps_madd",     4,  29, 5, K::PsArith,      D::RD, S::None, S::None, R, 0, "double(float(sa0 * sc0) + sb0)", "double(float(sa1 * sc1) + sb1)"},
  {"ps_nmsub",    4,  30, 5, K::PsArith,      D::RD, S::None, S::None, R, 0, "double(-(float(sa0 * sc0) - sb0))", "double(-(float(sa1 * sc1) - sb1))"},
  {"ps_nmadd",    4,  31, 5, K::PsArith,      D::RD, S::None, S::None, R, 0, "double(-(float(sa0 * sc0) + sb0))", "double(-(float(sa1 * sc1) + sb1))"},

  {"lwz",        32,  -1, 0, K::Load,         D::RD, S::RA0, S::SIMM,    0, 4, "", ""},
  {"lwzu",       33,  -1, 0, K::Load,         D::RD, S::RA,  S::SIMM,    kUpdate, 4, "", ""},
  {"lbz",        34,  -1, 0, K::Load,         D::RD, S::RA0, S::SIMM,    0, 1, "", ""},
  {"lbzu",       35,  -1, 0, K::Load,         D::RD, S::RA,  S::SIMM,    kUpdate, 1, "", ""},
  {"stw",        36,  -1, 0, K::Store,        D::None, S::RA0, S::SIMM,  0, 4, "", ""},
  {"stwu",       37,  -1, 0, K::Store,        D::None, S::RA,  S::SIMM,  kUpdate, 4, "", ""},
  {"stb",        38,  -1, 0, K::Store,        D::None, S::RA0, S::SIMM,  0, 1, "", ""},
  {"stbu",       39,  -1, 0, K::Store,        D::None, S::RA,  S::SIMM,  kUpdate, 1, "", ""},
  {"lhz",        40,  -1, 0, K::Load,         D::RD, S::RA0, S::SIMM,    0, 2, "", ""},
  {"lhzu",       41,  -1, 0, K::Load,         D::RD, S::RA,  S::SIMM,    kUpdate, 2, "", ""},
  {"lha",        42,  -1, 0, K::Load,         D::RD, S::RA0, S::SIMM,    kSigned, 2, "", ""},
  {"lhau",       43,  -1, 0, K::Load,         D::RD, S::RA,  S::SIMM,    kSigned | kUpdate, 2, "", ""},
  {"sth",        44,  -1, 0, K::Store,        D::None, S::RA0, S::SIMM,  0, 2, "", ""},
  {"sthu",       45,  -1, 0, K::Store,        D::None, S::RA,  S::SIMM,  kUpdate, 2, "", ""},
  {"lmw",        46,  -1, 0, K::LoadMultiple, D::RD, S::RA0, S::SIMM,    0, 4, "", ""},
  {"stmw",       47,  -1, 0, K::StoreMultiple,D::None, S::RA0, S::SIMM,  0, 4, "", ""},
  {"lfs",        48,  -1, 0, K::FpLoad,       D::RD, S::RA0, S::SIMM,    kSingle, 4, "", ""},
  {"lfsu",       49,  -1, 0, K::FpLoad,       D::RD, S::RA,  S::SIMM,    kSingle | kUpdate, 4, "", ""},
  {"lfd",        50,  -1, 0, K::FpLoad,       D::RD, S::RA0, S::SIMM,    0, 8, "", ""},
  {"lfdu",       51,  -1, 0, K::FpLoad,       D::RD, S::RA,  S::SIMM,    kUpdate, 8, "", ""},
  {"stfs",       52,  -1, 0, K::FpStore,      D::None, S::RA0, S::SIMM,  kSingle, 4, "", ""},
  {"stfsu",      53,  -1, 0, K::FpStore,      D::None, S::RA,  S::SIMM,  kSingle | kUpdate, 4, "", ""},
  {"stfd",       54,  -1, 0, K::FpStore,      D::None, S::RA0, S::SIMM,  0, 8, "", ""},
  {"stfdu",      55,  -1, 0, K::FpStore,      D::None, S::RA,  S::SIMM,  kUpdate, 8, "", ""},
  {"psq_l",      56,  -1, 0, K::PsqLoad,      D::RD, S::RA0, S::None,    0, 8, "", ""},
  {"psq_lu",     57,  -1, 0, K::PsqLoad,      D::RD, S::RA,  S::None,    kUpdate, 8, "", ""},
  {"psq_st",     60,  -1, 0, K::PsqStore,     D::None, S::RA0, S::None,  0, 8, "", ""},
  {"psq_stu",    61,  -1, 0, K::PsqStore,     D::None, S::RA,  S::None,  kUpdate, 8, "", ""},

  // Scalar floating point: host double arithmetic; the single forms round
  // the double result once more to single.
  {"fdivs",      59,  18, 5, K::FpArith,      D::RD, S::None, S::None, R | kBothSlots, 0, "single(fa / fb)", ""},
  {"fsubs",      59,  20, 5, K::FpArith,      D::RD, S::None, S::None, R | kBothSlots, 0, "single(fa - fb)", ""},
  {"fadds",      59,  21, 5, K::FpArith,      D::RD, S::None, S::None, R | kBothSlots, 0, "single(fa + fb)", ""},
  {"fres",       59,  24, 5, K::FpEstimate,   D::RD, S::None, S::None, R | kBothSlots, 0, "exec_fres", ""},
  {"fmuls",      59,  25, 5, K::FpArith,      D::RD, S::None, S::None, R | kBothSlots, 0, "single(fa * fc)", ""},
  {"fmsubs",     59,  28, 5, K::FpMadd,       D::RD, S::None, S::None, R | kBothSlots | kSingle | kSubtract, 0, "", ""},
  {"fmadds",     59,  29, 5, K::FpMadd,       D::RD, S::None, S::None, R | kBothSlots | kSingle, 0, "", ""},
  {"fnmsubs",    59,  30, 5, K::FpMadd,       D::RD, S::None, S::None, R | kBothSlots | kSingle | kSubtract | kNegate, 0, "", ""},
  {"fnmadds",    59,  31, 5, K::FpMadd,       D::RD, S::None, S::None, R | kBothSlots | kSingle | kNegate, 0, "", ""},
  {"fcmpu",      63,   0, 10, K::FpCompare,   D::None, S::None, S::None, 0, 0, "", ""},
  {"frsp",       63,  12, 10, K::FpArith,     D::RD, S::None, S::None, R | kBothSlots, 0, "single(fb)", ""},
  {"fctiw",      63,  14, 10, K::FpConvert,   D::RD, S::None, S::None, R, 0, "false", ""},
  {"fctiwz",     63,  15, 10, K::FpConvert,   D::RD, S::None, S::None, R, 0, "true", ""},
  {"fcmpo",      63,  32, 10, K::FpCompare,   D::None, S::None, S::None, 0, 0, "", ""},
  {"mtfsb1",     63,  38, 10, K::Mtfsb,       D::None, S::None, S::None, R, 0, "1", ""},
  {"fneg",       63,  40, 10, K::FpArith,     D::RD, S::None, S::None, R, 0, "from_bits(bits(fb) ^ kSignBit)", ""},
  {"mcrfs",      63,  64, 10, K::Mcrfs,       D::None, S::None, S::None, 0, 0, "", ""},
  {"mtfsb0",     63,  70, 10, K::Mtfsb,       D::None, S::None, S::None, R, 0, "0", ""},
  {"fmr",        63,  72, 10, K::FpArith,     D::RD, S::None, S::None, R, 0, "fb", ""},
  {"mtfsfi",     63, 134, 10, K::Mtfsfi,      D::None, S::None, S::None, R, 0, "", ""},
  {"fnabs",      63, 136, 10, K::FpArith,     D::RD, S::None, S::None, R, 0, "from_bits(bits(fb) | kSignBit)", ""},
  {"fabs",       63, 264, 10, K::FpArith,     D::RD, S::None, S::None, R, 0, "from_bits(bits(fb) & ~kSignBit)", ""},
  {"mffs",       63, 583, 10, K::Mffs,        D::RD, S::None, S::None, R, 0, "", ""},
  {"mtfsf",      63, 711, 10, K::Mtfsf,       D::None, S::None, S::None, R, 0, "", ""},
  {"fdiv",       63,  18, 5, K::FpArith,      D::RD, S::None, S::None, R, 0, "fa / fb", ""},
  {"fsub",       63,  20, 5, K::FpArith,      D::RD, S::None, S::None, R, 0, "fa - fb", ""},
  {"fadd",       63,  21, 5, K::FpArith,      D::RD, S::None, S::None, R, 0, "fa + fb", ""},
  {"fsel",       63,  23, 5, K::FpArith,      D::RD, S::None, S::None, R, 0, "fa >= 0.0 ? fc : fb", ""},
  {"fmul",       63,  25, 5, K::FpArith,      D::RD, S::None, S::None, R, 0, "fa * fc", ""},
  {"frsqrte",    63,  26, 5, K::FpEstimate,   D::RD, S::None, S::None, R, 0, "exec_frsqrte", ""},
  {"fmsub",      63,  28, 5, K::FpMadd,       D::RD, S::None, S::None, R | kSubtract, 0, "", ""},
  {"fmadd",      63,  29, 5, K::FpMadd,       D::RD, S::None, S::None, R, 0, "", ""},
  {"fnmsub",     63,  30, 5, K::FpMadd,       D::RD, S::None, S::None, R | kSubtract | kNegate, 0, "", ""},
  {"fnmadd",     63,  31, 5, K::FpMadd,       D::RD, S::None, S::None, R | kNegate, 0, "", ""},
};
// clang-format on

struct DecodeIndex {
  // Indexed by the six-bit primary opcode, with null where kTable has no such row. No primary
  // opcode appears both here and in `extended`; decode depends on this, because a hit here ends
  // the search.
  std::array<const InstrDef*, 64> plain{};                  // rows without an extended opcode
  // The order matters because a narrow opcode covers only the low bits of the ten-bit field, while
  // the bits above it hold an operand, such as the third source register of fmadds. Trying the
  // wide rows first lets a full match win over a partial one. No wide opcode in kTable currently
  // ends in the bits of a narrow one under the same primary, so the order guards rows added later.
  std::array<std::vector<const InstrDef*>, 64> extended{};  // by primary, widest opcode first
  // Sorts the rows of kTable into the two lookups once, so that decode searches only the rows of
  // one primary opcode. The lookups hold pointers into the constexpr table, which lives as long as
  // the program, so the pointers stay valid and nobody has to free them.
  DecodeIndex() {
    for (const InstrDef& row : kTable) {
      // The width decides, not the opcode value: the rows without an extended opcode hold -1 in
      // xo, which must never reach the comparison in decode.
      if (row.xo_bits == 0) {
        // This assigns rather than appends, so a second row with the same primary opcode and no
        // extended one would silently replace the first.
        plain[row.primary] = &row;
      } else {
        extended[row.primary].push_back(&row);
      }
    }
    for (auto& rows : extended) {
      // The sort is stable, so rows of equal width keep their order from kTable, and if two of
      // them had the same opcode the earlier one would win. Primary 4 mixes three widths: its
      // ten-bit rows come first, then the six-bit psq_ forms, then the five-bit arithmetic.
      std::stable_sort(rows.begin(), rows.end(),
                       [](const InstrDef* x, const InstrDef* y) { return x->xo_bits > y->xo_bits; });
    }
  }
};

// Builds the lookup on the first call and hands out the same one afterwards. C++ guarantees that a
// function-local static is initialised once even when several threads arrive together, and nothing
// changes it later, so concurrent calls to decode need no lock.
const DecodeIndex& index() {
  static const DecodeIndex idx;
  return idx;
}

// Ties a mnemonic to a piece of C++ text, for properties that only some instructions have and that
// would otherwise widen every row of kTable. Both tables of this type are searched from front to
// back, and both views point at string literals, so a returned expression never expires.
struct ExprRow {
  // Has to be spelled exactly as in kTable. A misspelt name causes no error: the lookup finds
  // nothing and reports the instruction as having no such expression.
  std::string_view name;
  // Text to be pasted into generated code, not evaluated here. The operand names in it must
  // therefore be in scope where it is emitted: lower-case a, b and r in the overflow rows, capital
  // A, B and C in the lane rows.
  std::string_view expr;
};
// OV of the overflow-enable forms, as the architecture defines it: a signed
// overflow of the sum (the subtracting forms add NOT rA), of the product, or
// a quotient that does not exist.
constexpr ExprRow kOverflowRows[] = {
    {"add", "add_overflow(a, b, r)"},
    {"addc", "add_overflow(a, b, r)"},
    {"adde", "add_overflow(a, b, r)"},
    {"addze", "add_overflow(a, 0u, r)"},
    {"addme", "add_overflow(a, 0xFFFFFFFFu, r)"},
    {"subf", "add_overflow(~a, b, r)"},
    {"subfc", "add_overflow(~a, b, r)"},
    {"subfe", "add_overflow(~a, b, r)"},
    {"subfze", "add_overflow(~a, 0u, r)"},
    {"subfme", "add_overflow(~a, 0xFFFFFFFFu, r)"},
    {"neg", "a == 0x80000000u"},
    {"mullw", "mullw_overflow(a, b)"},
    {"divw", "b == 0 || (a == 0x80000000u && b == 0xFFFFFFFFu)"},
    {"divwu", "b == 0"},
};

// The paired-single rows whose two slots are one vector operation on both
// lanes, or a shuffle of them (translated/generated_support.h, where the
// arithmetic gives a NaN by the scalar form's rule). The others (ps_sel,
// ps_abs and ps_nabs, the estimates, the compares) keep the scalar form.
constexpr ExprRow kLaneRows[] = {
    {"ps_add", "pair_add(A, B)"},
    {"ps_sub", "pair_sub(A, B)"},
    {"ps_mul", "pair_mul(A, C)"},
    {"ps_div", "pair_div(A, B)"},
    {"ps_muls0", "pair_mul(A, lane0(C))"},
    {"ps_muls1", "pair_mul(A, lane1(C))"},
    {"ps_madd", "pair_madd(A, C, B)"},
    {"ps_madds0", "pair_madd(A, lane0(C), B)"},
    {"ps_madds1", "pair_madd(A, lane1(C), B)"},
    {"ps_msub", "pair_msub(A, C, B)"},
    {"ps_nmadd", "-pair_madd(A, C, B)"},
    {"ps_nmsub", "-pair_msub(A, C, B)"},
    {"ps_sum0", "merge01(pair_add(A, swap(B)), C)"},
    {"ps_sum1", "merge01(C, pair_add(swap(A), B))"},
    {"ps_merge00", "merge00(A, B)"},
    {"ps_merge01", "merge01(A, B)"},
    {"ps_merge10", "merge10(A, B)"},
    {"ps_merge11", "merge11(A, B)"},
    {"ps_mr", "B"},
    {"ps_neg", "-B"},
};

// The rows whose result is the host's arithmetic on the operands: a sum,
// difference, product or quotient, rounded to single where the row rounds.
// Such a result is never a signalling NaN. Left out: the moves, negations
// and selections, which keep an operand's bits; frsp, whose narrowing of a
// widened single the host compiler may drop; the fused multiply-adds and
// the sums across, whose other paths or lanes pass operands on.
constexpr std::string_view kArithmeticRows[] = {
    "fadds",   "fsubs",     "fmuls",     "fdivs",   "fadd",     "fsub",     "fmul",
    "fdiv",    "ps_add",    "ps_sub",    "ps_mul",  "ps_div",   "ps_muls0", "ps_muls1",
    "ps_madd", "ps_madds0", "ps_madds1", "ps_msub", "ps_nmadd", "ps_nmsub",
};

}  // namespace

// Finds the kTable row of an instruction word, or null when no row matches. It tries the primary
// opcode alone, then the extended opcodes, then the overflow-enable forms. For example 0x7C642A14
// has primary 31, and its bits above the lowest give 0x10A, which is 266, so the row is add;
// 0x7C642A15 differs only in the record bit and gives the same row. Reserved bits are not checked,
// so a word with stray bits set there still decodes.
const InstrDef* decode(uint32_t word) {
  const uint32_t op = f_opcd(word);
  const DecodeIndex& idx = index();
  // Under these primaries the rest of the word is all operands, so its low bits must not be read
  // as an extended opcode. The index needs op below 64, the size of both arrays.
  if (idx.plain[op]) return idx.plain[op];
  for (const InstrDef* row : idx.extended[op]) {
    // The shift drops the lowest bit, which is the record or link bit, and the mask keeps as many
    // bits as the row's opcode is wide. For fmadds the width is 5 and the mask 31, so the register
    // number just above the opcode does not disturb the match with 29. A ten-bit row uses the mask
    // 0x3FF and compares the whole field.
    if (((word >> 1) & ((1u << row->xo_bits) - 1)) == static_cast<uint32_t>(row->xo)) return row;
  }
  // The overflow-enable forms: the same opcode with OE set.
  if (f_oe(word)) {
    // The overflow-enable bit is the top bit of the ten-bit field and adds 512 to it: add with
    // overflow reads as 266 + 512 = 778, which no row holds. Keeping nine bits brings back 266.
    // This has to come after the full search, because true ten-bit opcodes above 511, such as
    // lwbrx at 534, have the same bit set.
    const uint32_t xo9 = (word >> 1) & 0x1FF;
    for (const InstrDef* row : idx.extended[op]) {
      // The flag test keeps this pass to instructions that have an overflow form. Without it the
      // undefined opcode 540, which is 512 + 28, would decode as and. The row returned is the same
      // as for the plain form, so the caller must look at the word to learn whether overflow is to
      // be recorded.
      if ((row->flags & kOverflow) && static_cast<uint32_t>(row->xo) == xo9) return row;
    }
  }
  // Null means that the word is no instruction known to the table. Callers have to test for it
  // before they use the row; goes_unhandled counts such words as unhandled.
  return nullptr;
}

// Gives the C++ condition for overflow, found by mnemonic. It sees only the row and not the word,
// so it answers the same whether or not the overflow-enable bit is set, and the caller has to
// check that bit. For subf with a = 1 and b = 0x80000000 the result r is 0x7FFFFFFF: the terms ~a
// and b are both negative as signed numbers and r is positive, which is an overflow.
std::string_view overflow_expr(const InstrDef& d) {
  for (const ExprRow& row : kOverflowRows) {
    if (row.name == d.name) return row.expr;
  }
  // Empty stands for an instruction without an overflow form. Each row flagged kOverflow in kTable
  // has an entry in kOverflowRows; a new one without an entry would end up here unnoticed.
  return {};
}

// Gives the expression that computes both slots of a paired single at once, or an empty view when
// there is none. An entry must agree with the two slot expressions of its row in kTable. For
// ps_sum0, pair_add(A, swap(B)) puts sa0 + sb1 in slot 0, and merge01 then takes slot 1 from C,
// matching the scalar pair "sa0 + sb1" and "sc1".
std::string_view lanes_expr(const InstrDef& d) {
  // All names in kLaneRows belong to rows of this kind, so the test changes no answer and only
  // spares the search for other instructions.
  if (d.kind != Kind::PsArith) return {};
  for (const ExprRow& row : kLaneRows) {
    if (row.name == d.name) return row.expr;
  }
  // Of the rows that pass the kind test, ps_sel, ps_abs and ps_nabs arrive here. An empty result
  // means that the caller has to use the row's two scalar expressions.
  return {};
}

// Tells whether the result is known never to be a signalling NaN. The answer is one-sided: true is
// a promise that the caller may build on, while false only means that nothing is promised. fadds
// gives true, fmr gives false because it passes its operand through, and fmadds gives false
// although it computes. Leaving a name out of the list is therefore harmless to correctness, but
// adding one needs the property to hold for every input.
bool arithmetic_result(const InstrDef& d) {
  // The kind alone cannot decide, since FpArith also covers fmr, fneg and fsel, and PsArith covers
  // the merges. It only rules out the other kinds before the names are compared.
  if (d.kind != Kind::FpArith && d.kind != Kind::PsArith) return false;
  return std::find(std::begin(kArithmeticRows), std::end(kArithmeticRows), d.name) !=
         std::end(kArithmeticRows);
}

namespace {
// Maps the number of a special-purpose register to the name of the member that holds it in the
// generated code's state. The names become part of emitted C++, so renaming such a member means
// changing the string here too. The numbers are in normal order, with the two five-bit halves of
// the instruction field swapped back: the link register is 8 here, while the word 0x7C0802A6
// (mflr) holds 256 in that field.
const char* spr_field(uint32_t spr) {
  switch (spr) {
    case 1:
      return "xer";
    case 8:
      return "lr";
    case 9:
      return "ctr";
    case 26:
      return "srr0";
    case 27:
      return "srr1";
    case 282:
      return "ear";
    case 920:
      return "hid2";
    default:
      // Null marks a register with no plain member. spr_lvalue turns it into an empty string, and
      // goes_unhandled then reports moves to or from that register as unhandled.
      return nullptr;
  }
}
}  // namespace

// Gives the C++ text for a special-purpose register, usable on either side of an assignment, so
// moves in both directions can share it. The text refers to a state object called c, which must be
// in scope where it is emitted. An empty string means that no storage is named for this number,
// and it has to be tested before the text is pasted into an assignment.
std::string spr_lvalue(uint32_t spr) {
  // These eight registers are elements of one array, so the index is the distance from 912: 914
  // gives c.gqr[2]. The range has to stop at 919, because 920 is hid2, a separate member found
  // through spr_field.
  if (spr >= 912 && spr <= 919) return "c.gqr[" + std::to_string(spr - 912) + "]";
  // The null test has to come before the text is joined, since appending a null character pointer
  // to a std::string is undefined behaviour.
  if (const char* f = spr_field(spr)) return std::string("c.") + f;
  return {};
}

// Tells whether a word is outside what the table and the register map cover. That is so for
// primary opcode 0, for a word that does not decode, for a row marked Unhandled, and for a move
// with a special register that has no storage. 0x7C0802A6, which reads the link register, gives
// false; the same instruction reading register 1008 gives true.
bool goes_unhandled(uint32_t word) {
  // No row has primary opcode 0, so decode would return null as well. Testing it first settles
  // all-zero words, common as padding, without a lookup.
  if (f_opcd(word) == 0) return true;
  const InstrDef* d = decode(word);
  // The null test must stand first, because the right side reads through the pointer. The rows of
  // kind Unhandled are the cache operations dcbst, dcbf, dcbi and icbi. The hints dcbt and dcbtst,
  // and dcba, are of kind NoCode and do not count as unhandled.
  if (d == nullptr || d->kind == Kind::Unhandled) return true;
  // For these two the opcode is not enough, because the register number within the word decides.
  // Asking spr_lvalue keeps this answer in step with the registers that it can name. mftb has a
  // kind of its own and is not checked against the register map.
  if (d->kind == Kind::Mfspr || d->kind == Kind::Mtspr) return spr_lvalue(f_spr(word)).empty();
  return false;
}

// Describes how a word leaves the straight line of code, working from the raw fields without
// decode. `address` is where the word itself lies, since relative displacements count from the
// branch and not from the next instruction. For example 0x4BFFFFF0 at 0x80003110 is a jump back by
// 16 bytes, and the unsigned sum wraps round to 0x80003100.
BranchInfo branch_info(uint32_t word, uint32_t address) {
  BranchInfo info;
  const uint32_t op = f_opcd(word);
  // Of the BO field, 0x10 means that the condition bit is ignored and 0x04 that the counter is
  // left alone; a branch is certain only with both set. BO 20, as in a plain blr, passes. BO 12
  // tests a condition, and 12 & 0x14 is 4. BO 16 counts down and tests the counter, and 16 & 0x14
  // is 16. Both of these are therefore conditional.
  const bool always = (f_bo(word) & 0x14) == 0x14;
  if (op == 18) {
    // The I-form branch has no BO field: the same bits belong to its displacement. `always` is
    // meaningless for it, and `conditional` is left at its default.
    info.is_branch = info.has_target = true;
    info.target = f_aa(word) ? f_li(word) : address + f_li(word);
    info.link = f_lk(word) != 0;
  } else if (op == 16) {
    info.is_branch = info.has_target = true;
    // With the absolute bit set, the displacement is the target itself. Otherwise 0x4200FFF8 at
    // 0x80003108 goes back by 8 to 0x80003100; its BO is 16, so it is also marked conditional and
    // the next instruction stays reachable.
    info.target = f_aa(word) ? f_bd(word) : address + f_bd(word);
    info.link = f_lk(word) != 0;
    info.conditional = !always;
  } else if (op == 19 && (f_xo10(word) == 16 || f_xo10(word) == 528)) {
    // bclr and bcctr take their destination from the link or count register at run time, so
    // has_target and target keep their defaults and the target must not be used. The other
    // instructions under primary 19, such as crxor and isync, do not pass the test above. Neither
    // does rfi, which has a kind of its own in the table.
    info.is_branch = true;
    info.link = f_lk(word) != 0;
    // A conditional return can fall through: 0x4D820020 has BO 12, so the code after it is still
    // reachable, whereas after 0x4E800020 with BO 20 it is not reached by falling through.
    info.conditional = !always;
  }
  // For a word that is no branch, the fields still hold the defaults of BranchInfo, so callers
  // test is_branch before they rely on the rest.
  return info;
}

}  // namespace translator
