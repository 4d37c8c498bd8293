// The run loop: dispatches one block after another to translated code or to
// the host code that replaces guest functions, and between blocks does the
// machine's housekeeping (quit checks, quick states, snapshots and dumps,
// video timing and interrupts, SDK completion callbacks, pending exceptions).
// program_main fills a RunRequest and runs it on the game thread (run mode)
// or on its own thread (call mode: one guest function to its return).
//
// Also here: fallback_instruction, the machine's unhandled-instruction hook,
// and the guest-state dumps used by the exit report, problem reports and the
// hang watchdog.
#pragma once

#include <cstdint>
#include <cstdio>

#include "machine/cpu/machine.h"

inline constexpr uint32_t RECENT_PCS = 24;
// The return address the call mode gives the called function.
inline constexpr uint32_t CALL_MODE_SENTINEL = 0x0BADF00C;
// The no-limit value of RunRequest::max_blocks.
inline constexpr uint64_t RUN_NO_BLOCK_LIMIT = UINT64_MAX;

// Stop reasons, as the exit report prints them.
inline constexpr const char* STOP_WINDOW_CLOSED = "window closed";
inline constexpr const char* STOP_MAX_BLOCKS = "max-blocks watchdog";
inline constexpr const char* STOP_CPU_EXCEPTION = "cpu exception";
inline constexpr const char* STOP_NO_CODE = "pc left recompiled code (no host handler)";
inline constexpr const char* STOP_CALL_RETURNED = "called function returned";
inline constexpr const char* STOP_CALL_EXCEPTION = "cpu exception in called function";
inline constexpr const char* STOP_CALL_NO_CODE = "called function left recompiled code";

struct RunRequest {
  // In.
  Machine* machine;
  uint64_t max_blocks;         // 0 stops at once; RUN_NO_BLOCK_LIMIT: none
  uint64_t call_address;       // 0: run mode; else call mode (the address is already in pc)
  uint64_t trace_every;        // a trace line every N counted blocks; 0 off
  uint64_t heap_check;         // check the guest heap lists every N counted blocks; 0 off
  uint64_t snapshot_at_block;  // write a snapshot when the count reaches this; 0 none
  const char* snapshot_out;    // the snapshot file; null: no snapshots
  // Out (the caller zeroes them).
  uint64_t blocks_executed;
  const char* stop_reason;  // one of the STOP_ texts
  uint32_t recent_pcs[RECENT_PCS];
  uint32_t recent_index;  // ring writes of this run; the oldest entry is at recent_index % RECENT_PCS
};

// Runs until a stop reason applies and writes the results into the request.
// Always returns 0.
int run_loop(RunRequest* request);

// One dispatch step, shared with host-to-guest calls: the dispatch hook, then
// the low region or the region of `pc`; a physical `pc` is retried once with
// bit 31 set. False when it found no code.
bool dispatch_block(Machine* m, uint32_t pc);

// The unhandled-instruction hook: mfspr gives 0, mtspr and the cache
// instructions are ignored; anything else raises a program exception.
void fallback_instruction(Machine* m, uint32_t instruction, uint32_t address);

// From any thread: the run loop prints a PC dump before its next block.
void request_pc_dump();

// Registers, the recent-PC ring, the guest backchain and the guest thread list
// of the machine the run loop ran last (for problem reports).
void dump_guest_state(FILE* stream);
// The guest OS's active threads, each with its state and, for all but the
// current thread, the return addresses on its stack.
void dump_guest_threads(FILE* stream, Machine* m);
// The guest stack frames from r1, to the standard error stream.
void dump_backchain(Machine* m);
// "[run] recent block entry PCs (oldest first):" and on the next line the
// ring `pcs` from its `writes`th entry on (RunRequest's recent_pcs and
// recent_index), in one write to the standard error stream.
void log_recent_block_pcs(const uint32_t (&pcs)[RECENT_PCS], uint32_t writes);
// Writes the whole of guest RAM raw to `path`; false when it failed.
bool dump_mem1(const char* path, Machine* m);

// The count of counted blocks of the current (or last) run; any thread.
uint64_t run_loop_published_blocks();

// The diagnostic switches (KV_PCDUMP_WORDS, KV_PCDUMP_MEM) are read once, at
// first use. This forgets them, so the next use reads them again; for tests,
// which change the environment between cases.
void run_loop_switches_reset();
