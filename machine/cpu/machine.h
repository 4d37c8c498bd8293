// The one guest machine of the process: the PowerPC register block, the hooks
// through which the guest reaches hardware and host services, and guest main
// memory. Every translated function, guest access, hook and hardware model
// takes it by pointer; translated code addresses `g_machine` directly.
//
// The CpuState is also a file format: quick states and machine-state files
// copy it whole, so its layout below is frozen by static_asserts.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

struct Machine;

// Exception kinds in the low half of CpuState::pending. Generated code tests
// only the low 32 bits after every call that can raise.
enum PendingKind : uint32_t {
  PENDING_PROGRAM = 0x01,
  PENDING_DSI = 0x02,
  PENDING_ALIGNMENT = 0x04,
  PENDING_SYSTEM_CALL = 0x08,
  PENDING_MACHINE_CHECK = 0x10,
  PENDING_FP_UNAVAILABLE = 0x20,
};
inline constexpr uint64_t PENDING_KIND_MASK = 0xFFFFFFFFull;

// SRR1 reason bits of a program exception; also carried, ORed, in the high
// half of `pending`.
inline constexpr uint32_t SRR1_PROGRAM_ILLEGAL = 0x00080000;
inline constexpr uint32_t SRR1_PROGRAM_PRIVILEGED = 0x00040000;
inline constexpr uint32_t SRR1_PROGRAM_TRAP = 0x00020000;
inline constexpr uint32_t SRR1_MACHINE_CHECK = 0x00200000;

// MSR bits this system looks at.
inline constexpr uint32_t MSR_LE = 0x00000001;
inline constexpr uint32_t MSR_IP = 0x00000040;  // vectors at 0xFFF00000
inline constexpr uint32_t MSR_ME = 0x00001000;
inline constexpr uint32_t MSR_FP = 0x00002000;
inline constexpr uint32_t MSR_PR = 0x00004000;
inline constexpr uint32_t MSR_EE = 0x00008000;
inline constexpr uint32_t MSR_ILE = 0x00010000;
inline constexpr uint32_t MSR_POW = 0x00040000;

// HID2 bits (names as the --call notice prints them).
inline constexpr uint32_t HID2_LSQE = 0x80000000;
inline constexpr uint32_t HID2_PSE = 0x20000000;
inline constexpr uint32_t HID2_LCE = 0x10000000;
inline constexpr uint32_t HID2_DCHERR = 0x00800000;  // dcbz_l hit an allocated line
inline constexpr uint32_t HID2_DCHEE = 0x00080000;   // ... and that raises a machine check

// SPR numbers with a meaning to the host.
inline constexpr uint32_t SPR_XER = 1;
inline constexpr uint32_t SPR_LR = 8;
inline constexpr uint32_t SPR_CTR = 9;
inline constexpr uint32_t SPR_SRR0 = 26;
inline constexpr uint32_t SPR_SRR1 = 27;
inline constexpr uint32_t SPR_TBL = 268;
inline constexpr uint32_t SPR_TBU = 269;
inline constexpr uint32_t SPR_EAR = 282;
inline constexpr uint32_t SPR_PVR = 287;
inline constexpr uint32_t SPR_GQR0 = 912;
inline constexpr uint32_t SPR_HID2 = 920;
inline constexpr uint32_t PVR_VALUE = 0x00083214;

inline constexpr uint32_t RAM_SIZE_DEFAULT = 0x3000000;     // 48 MB
inline constexpr uint32_t RAM_SIZE_ROOM_SLOTS = 0x3800000;  // 56 MB, KV_ROOM_SLOTS
inline constexpr uint32_t LC_LINE_COUNT = 512;

// Hook types. A null hook is never called.
using MmioReadHook = uint64_t (*)(Machine* m, uint32_t address, uint8_t size);
using MmioWriteHook = void (*)(Machine* m, uint32_t address, uint64_t value, uint8_t size);
using EciwxHook = uint32_t (*)(Machine* m, uint32_t address);
using EcowxHook = void (*)(Machine* m, uint32_t address, uint32_t value);
using UnhandledHook = void (*)(Machine* m, uint32_t instruction, uint32_t address);
// True: host code handled this PC and no translated block is to run.
using DispatchHook = bool (*)(Machine* m, uint32_t pc);

// The register block. Its in-memory form is the stored form (the host is
// little-endian, and the stored block is little-endian), so a state file
// copies it byte for byte.
struct CpuState {
  uint32_t gpr[32];
  double ps0[32];
  double ps1[32];
  uint32_t pc;
  uint32_t lr;
  uint32_t ctr;
  uint32_t cr;
  uint32_t xer;
  uint32_t fpscr;
  uint32_t msr;
  uint32_t srr0;
  uint32_t srr1;
  uint32_t dar;
  uint32_t reserved_2a8;
  uint32_t ear;
  uint32_t hid2;
  uint32_t reserved_2b4;
  uint64_t tb;
  uint32_t sr[16];
  uint32_t gqr[8];
  uint32_t spr[1024];
  uint64_t pending;
  uint8_t reserved_1328[24];
  uint32_t reserve_addr;
  uint8_t reserve_valid;
  uint8_t reserved_1345[3];
  uint32_t lc_tag[LC_LINE_COUNT];
  uint8_t lc_tag_valid[LC_LINE_COUNT];
};

inline constexpr size_t CPU_STATE_STORED_SIZE = 7496;

static_assert(std::endian::native == std::endian::little,
              "the stored CpuState block is the in-memory layout of a little-endian host");
static_assert(sizeof(CpuState) == CPU_STATE_STORED_SIZE);
static_assert(offsetof(CpuState, gpr) == 0x0000);
static_assert(offsetof(CpuState, ps0) == 0x0080);
static_assert(offsetof(CpuState, ps1) == 0x0180);
static_assert(offsetof(CpuState, pc) == 0x0280);
static_assert(offsetof(CpuState, lr) == 0x0284);
static_assert(offsetof(CpuState, ctr) == 0x0288);
static_assert(offsetof(CpuState, cr) == 0x028C);
static_assert(offsetof(CpuState, xer) == 0x0290);
static_assert(offsetof(CpuState, fpscr) == 0x0294);
static_assert(offsetof(CpuState, msr) == 0x0298);
static_assert(offsetof(CpuState, srr0) == 0x029C);
static_assert(offsetof(CpuState, srr1) == 0x02A0);
static_assert(offsetof(CpuState, dar) == 0x02A4);
static_assert(offsetof(CpuState, reserved_2a8) == 0x02A8);
static_assert(offsetof(CpuState, ear) == 0x02AC);
static_assert(offsetof(CpuState, hid2) == 0x02B0);
static_assert(offsetof(CpuState, reserved_2b4) == 0x02B4);
static_assert(offsetof(CpuState, tb) == 0x02B8);
static_assert(offsetof(CpuState, sr) == 0x02C0);
static_assert(offsetof(CpuState, gqr) == 0x0300);
static_assert(offsetof(CpuState, spr) == 0x0320);
static_assert(offsetof(CpuState, spr) + SPR_PVR * 4 == 0x079C);
static_assert(offsetof(CpuState, pending) == 0x1320);
static_assert(offsetof(CpuState, reserved_1328) == 0x1328);
static_assert(offsetof(CpuState, reserve_addr) == 0x1340);
static_assert(offsetof(CpuState, reserve_valid) == 0x1344);
static_assert(offsetof(CpuState, reserved_1345) == 0x1345);
static_assert(offsetof(CpuState, lc_tag) == 0x1348);
static_assert(offsetof(CpuState, lc_tag_valid) == 0x1B48);

struct Machine {
  CpuState cpu;
  MmioReadHook mmio_read;
  MmioWriteHook mmio_write;
  EciwxHook eciwx_hook;
  EcowxHook ecowx_hook;
  UnhandledHook unhandled_hook;
  DispatchHook dispatch_hook;
  uint8_t* ram;       // guest main memory, big-endian bytes, zero-filled
  uint32_t ram_size;  // RAM_SIZE_DEFAULT or RAM_SIZE_ROOM_SLOTS
};

static_assert(offsetof(Machine, cpu) == 0);

// The process-wide machine. Owned by the thread that runs guest code; the
// guest profiler and the hang watchdog read `pc` without a lock and accept
// torn values.
extern Machine g_machine;

// Zeroes the whole machine, sizes and allocates zero-filled RAM (56 MB when
// KV_ROOM_SLOTS exists, whatever its value), sets PVR. False, with a message
// on stderr, when RAM cannot be allocated.
bool machine_init(Machine* m);
// Frees RAM; harmless on a released machine.
void machine_release(Machine* m);
