// The run loop, the dispatch step, the fallback for untranslated
// instructions, the heap check and the guest-state dumps.
#include "machine/cpu/run_loop.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>

#include "machine/cpu/ppc_runtime.h"
#include "machine/diag/gap_registry.h"
#include "machine/hle/hle_services.h"
#include "machine/hle/host_hooks.h"
#include "machine/hw/interrupts.h"
#include "machine/memory/guest_memory.h"
#include "machine/state/machine_state.h"
#include "machine/state/quick_state.h"
#include "platform/files.h"
#include "platform/log_line.h"
#include "translated/regions.h"

namespace {

// The recent-PC ring and the block count are written by the game thread and
// read by the dumps, which problem reports and the hang watchdog run on other
// threads; relaxed atomics, a torn picture across entries is acceptable.
std::atomic<uint32_t> recent_ring[RECENT_PCS];
// Counts the PCs stored since the run began, so the next slot to fill is this value modulo
// RECENT_PCS, and in a full ring that slot also holds the oldest entry.
std::atomic<uint32_t> recent_writes{0};
std::atomic<uint64_t> published_blocks{0};
// Set by request_pc_dump on any thread, cleared by the run loop.
std::atomic<bool> pc_dump_requested{false};
// The machine of the last run, for dump_guest_state. Game thread writes.
std::atomic<Machine*> last_machine{nullptr};

// KV_PCDUMP_WORDS and KV_PCDUMP_MEM, read at the first PC dump.
struct PcDumpSwitches {
  std::optional<std::string> words;
  std::optional<std::string> mem_path;
};
// Empty until the first dump asks for it. pc_dump_switches hands out a reference into this object,
// so it must not be reset while a dump is still using that reference.
std::optional<PcDumpSwitches> pcdump_switches;

const PcDumpSwitches& pc_dump_switches() {
  if (!pcdump_switches) {
    PcDumpSwitches s;
    // A KV_PCDUMP_WORDS that is set but empty still counts as set: the dump then prints the
    // register line and no memory words. An empty KV_PCDUMP_MEM is treated as unset, since it
    // names no file.
    if (const char* v = std::getenv("KV_PCDUMP_WORDS")) s.words = v;
    if (const char* v = std::getenv("KV_PCDUMP_MEM"); v != nullptr && *v != '\0') s.mem_path = v;
    pcdump_switches = std::move(s);
  }
  return *pcdump_switches;
}

// The high half of pending carries the reason bits of a program exception; masking them off leaves
// the kinds, which are what the loops test.
uint32_t low32(uint64_t v) { return uint32_t(v & PENDING_KIND_MASK); }

// A cached-mirror address inside guest RAM.
bool is_ram_address(const Machine* m, uint32_t address) {
  // The sum is taken in 64 bits so that it cannot wrap. Passing says that the first byte is in
  // RAM, not that a whole word fits; ram_word makes that test itself.
  return (address & 0x80000000u) != 0 && uint64_t(address) < uint64_t(GUEST_CACHED_BASE) + m->ram_size;
}

// The dumps and the heap check only ever read guest RAM (never hardware
// registers, whose reads can have effects): a word outside RAM reads 0.
uint32_t ram_word(const Machine* m, uint32_t address) {
  // The result 0 also stands for "not readable", which suits the list walks here: they take 0 as
  // the end. The whole word must fit: with a ram_size of 0x01800000, offset 0x017FFFFC is read and
  // 0x017FFFFD gives 0.
  if (m->ram == nullptr || (address & 0x80000000u) == 0) return 0;
  const uint64_t offset = address & 0x7FFFFFFFu;
  if (offset + 4 > m->ram_size) return 0;
  return be_load32(m->ram + offset);
}
uint16_t ram_half(const Machine* m, uint32_t address) {
  if (m->ram == nullptr || (address & 0x80000000u) == 0) return 0;
  const uint64_t offset = address & 0x7FFFFFFFu;
  if (offset + 2 > m->ram_size) return 0;
  return be_load16(m->ram + offset);
}

// The hook is asked first, before the alignment test, so it can claim a PC that also has
// translated code, or one that is no instruction address at all. cpu.pc is stored before a region
// runs because the region gets no PC argument and dispatch_block may have changed the address.
bool dispatch_at(Machine* m, uint32_t pc) {
  if (m->dispatch_hook != nullptr && m->dispatch_hook(m, pc)) return true;
  if ((pc & 3) != 0) return false;
  if (pc >= LOW_REGION_BEGIN && pc < LOW_REGION_END) {
    m->cpu.pc = pc;
    low_region(m);
    return true;
  }
  if (RecompiledRegion* region = region_for(pc)) {
    m->cpu.pc = pc;
    region(m);
    return true;
  }
  return false;
}

// Starts at the slot that would be overwritten next, which is the oldest once the ring has filled.
// Slots not yet filled since program start print as 0.
void print_ring(FILE* out, uint32_t writes) {
  for (uint32_t i = 0; i < RECENT_PCS; ++i) {
    std::fprintf(out, " 0x%08X", recent_ring[(writes + i) % RECENT_PCS].load(std::memory_order_relaxed));
  }
}

// The ring as it stands, oldest first from the `writes`th entry on.
void add_pcs(LogLine& line, const uint32_t (&pcs)[RECENT_PCS], uint32_t writes) {
  for (uint32_t i = 0; i < RECENT_PCS; ++i) line.add(" 0x%08X", pcs[(writes + i) % RECENT_PCS]);
}

// Copies in slot order, not in age order, so the copy is of use only together with the write count
// that add_pcs needs to rotate it.
void copy_ring(uint32_t (&pcs)[RECENT_PCS]) {
  for (uint32_t i = 0; i < RECENT_PCS; ++i) pcs[i] = recent_ring[i].load(std::memory_order_relaxed);
}

// Follows the PowerPC stack convention: the word at sp points to the caller's frame, and the
// return address is saved 4 bytes into that frame. With sp 0x80400000 holding 0x80400020, the
// return address is read from 0x80400024.
void write_backchain(FILE* out, const Machine* m) {
  std::fprintf(out, "[run] guest backchain:\n");
  uint32_t sp = m->cpu.gpr[1];
  if ((sp & 0x80000000u) == 0) return;
  for (int frame = 0; frame < 16; ++frame) {
    if (uint64_t(sp) >= uint64_t(GUEST_CACHED_BASE) + m->ram_size) break;
    const uint32_t back = ram_word(m, sp);
    // The stack grows down, so a caller's frame must lie higher. Requiring that ends the walk at a
    // damaged or zero link and makes a cycle impossible.
    if (back <= sp || (back & 0x80000000u) == 0) break;
    std::fprintf(out, "    #%-2d sp=0x%08X ret=0x%08X\n", frame, sp, ram_word(m, back + 4));
    sp = back;
  }
}

// "address[:count]" items separated by commas; the first item that does not
// start with a hexadecimal number ends the list.
void print_pcdump_words(Machine* m, const std::string& list) {
  // For "80001000:4,80002000" this prints four words from 0x80001000 and then one from 0x80002000.
  // A count above 64 is cut to 64.
  size_t at = 0;
  while (at < list.size()) {
    const char* item = list.c_str() + at;
    // strtoul alone would accept leading blanks or a sign and would report an empty item as 0. The
    // cast is needed because isxdigit is undefined for negative char values.
    if (!std::isxdigit(static_cast<unsigned char>(*item))) break;
    char* end = nullptr;
    const uint32_t address = uint32_t(std::strtoul(item, &end, 16));
    unsigned long count = 1;
    if (*end == ':') count = std::strtoul(end + 1, &end, 10);
    if (count > 64) count = 64;
    LogLine line("pcdump");
    line.add("0x%08X:", address);
    for (unsigned long i = 0; i < count; ++i) line.add(" %08X", mem_read32(m, address + uint32_t(i) * 4));
    line.write();
    const size_t comma = list.find(',', size_t(end - list.c_str()));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
}

// Runs on the run loop's thread between two blocks. The registers, ring and thread list are
// printed on each dump; the extra words and the RAM image depend on the switches.
void pc_dump(Machine* m, uint64_t count) {
  const CpuState& c = m->cpu;
  uint32_t pcs[RECENT_PCS];
  copy_ring(pcs);
  LogLine line("pcdump");
  line.add("pc=0x%08X lr=0x%08X r1=0x%08X msr=0x%08X blocks=%llu\n  recent:", c.pc, c.lr, c.gpr[1], c.msr,
           static_cast<unsigned long long>(count));
  add_pcs(line, pcs, recent_writes.load(std::memory_order_relaxed));
  line.write();
  dump_guest_threads(stderr, m);
  const PcDumpSwitches& s = pc_dump_switches();
  if (s.words) {
    const uint32_t* r = c.gpr;
    log_topic("pcdump",
              "r3-r8 %08X %08X %08X %08X %08X %08X r23-r31 %08X %08X %08X %08X %08X %08X %08X %08X "
              "%08X",
              r[3], r[4], r[5], r[6], r[7], r[8], r[23], r[24], r[25], r[26], r[27], r[28], r[29], r[30],
              r[31]);
    print_pcdump_words(m, *s.words);
  }
  if (s.mem_path) dump_mem1(s.mem_path->c_str(), m);
}

// The guest OS heap allocator's lists: the heap array pointer and the heap
// count live in the game's small data.
constexpr uint32_t HEAP_ARRAY_WORD = 0x806200C0;
constexpr uint32_t HEAP_COUNT_WORD = 0x806200C4;
// Bounds a walk over a list that loops back on itself, which would otherwise hang the game thread.
// Reaching the bound is not reported as a break.
constexpr uint32_t HEAP_MAX_CELLS = 200000;

// Returns false (after printing the report) at the first broken link.
bool heap_check(const Machine* m, uint64_t count) {
  const uint32_t heaps = ram_word(m, HEAP_ARRAY_WORD);
  const uint32_t heap_count = ram_word(m, HEAP_COUNT_WORD);
  // An implausible array pointer or count means there is nothing to walk yet. Returning true keeps
  // the check switched on, so it tries again at a later block.
  if ((heaps & 0x80000000u) == 0 || heap_count < 1 || heap_count > 64) return true;
  for (uint32_t h = 0; h < heap_count; ++h) {
    // A descriptor is three words: one that is negative when the heap is not in use, then the head
    // of the free list and the head of the allocated list.
    const uint32_t descriptor = heaps + 12 * h;
    if (int32_t(ram_word(m, descriptor)) < 0) continue;  // not in use
    for (int list = 0; list < 2; ++list) {
      uint32_t cell = ram_word(m, descriptor + 4 + 4 * uint32_t(list));
      // A head outside RAM is not walked: reading through it could reach
      // hardware registers.
      if (!is_ram_address(m, cell)) continue;
      for (uint32_t steps = 0; steps < HEAP_MAX_CELLS; ++steps) {
        // A cell starts with its previous link, followed by its next link. If cell 0x80300000 has
        // next 0x80300040, the word at 0x80300040 must be 0x80300000 again; anything else is a
        // broken link.
        const uint32_t next = ram_word(m, cell + 4);
        if (next == 0) break;
        const bool next_in_ram = is_ram_address(m, next);
        const uint32_t next_prev = next_in_ram ? ram_word(m, next) : 0;
        if (!next_in_ram || next_prev != cell) {
          log_topic("heap",
                    "broken at block %llu pc=0x%08X lr=0x%08X: heap %d %s list, cell 0x%08X next 0x%08X "
                    "next->prev 0x%08X; cell words %08X %08X %08X %08X",
                    static_cast<unsigned long long>(count), m->cpu.pc, m->cpu.lr, int(h),
                    list == 0 ? "free" : "allocated", cell, next, next_prev, ram_word(m, cell),
                    ram_word(m, cell + 4), ram_word(m, cell + 8), ram_word(m, cell + 12));
          return false;
        }
        cell = next;
      }
    }
  }
  return true;
}

// Saves the CPU state and RAM. A failed write is logged and the run goes on.
void snapshot(Machine* m, const char* path) {
  const MachineStateSection mem1{"MEM1", m->ram, m->ram_size};
  const bool ok = machine_state_write(path, &m->cpu, &mem1, 1);
  log_topic("state", "snapshot %s -> %s (pc=0x%08X)", ok ? "written" : "FAILED", path, m->cpu.pc);
}

// Fills in the results that the caller reads after run_loop returns. recent_index is needed to put
// recent_pcs in order; call mode passes 0 because it records no PCs.
void finish(RunRequest* request, uint64_t count, const char* reason, uint32_t writes) {
  request->blocks_executed = count;
  request->stop_reason = reason;
  copy_ring(request->recent_pcs);
  request->recent_index = writes;
}

// Runs a guest function from the cpu.pc the caller has set until the PC reaches
// CALL_MODE_SENTINEL. Unlike run_mode it serves no quit, dump or quick-state request and ticks no
// retrace, and any pending exception ends it, system calls included.
int run_call_mode(RunRequest* request) {
  Machine* m = request->machine;
  uint64_t count = 0;
  published_blocks.store(0, std::memory_order_relaxed);
  const char* reason = nullptr;
  while (reason == nullptr) {
    if (m->cpu.pc == CALL_MODE_SENTINEL) {
      reason = STOP_CALL_RETURNED;
      break;
    }
    if (!dispatch_block(m, m->cpu.pc)) {
      log_topic("call", "pc=0x%08X has no handler (lr=0x%08X)", m->cpu.pc, m->cpu.lr);
      reason = STOP_CALL_NO_CODE;
      break;
    }
    if (low32(m->cpu.pending) != 0) {
      reason = STOP_CALL_EXCEPTION;
      break;
    }
    ++count;
    published_blocks.store(count, std::memory_order_relaxed);
    // The limit is tested before the sentinel is looked at again: with max_blocks 3, a third block
    // that returns to the sentinel stops with STOP_MAX_BLOCKS, not STOP_CALL_RETURNED.
    if (count == request->max_blocks) reason = STOP_MAX_BLOCKS;
  }
  finish(request, count, reason, 0);
  return 0;
}

int run_mode(RunRequest* request) {
  Machine* m = request->machine;
  uint64_t count = 0;
  uint32_t writes = 0;
  recent_writes.store(0, std::memory_order_relaxed);
  published_blocks.store(0, std::memory_order_relaxed);
  // Cleared by the first broken link, so a damaged heap is reported once per run and not at each
  // later check.
  bool heap_check_on = request->heap_check != 0;
  // The entry PC of the block that led to the current one.
  uint32_t previous_block = m->cpu.pc;
  const char* reason = nullptr;

  while (reason == nullptr) {
    const bool snapshot_iteration = request->snapshot_at_block != 0 && request->snapshot_at_block == count;
    const bool poll_iteration = count % 4096 == 0;

    bool restarted = true;
    // Serves host requests while no block is running. When a state load or restart has replaced
    // the guest state, the pass is repeated, so a quit or dump request is looked at again before
    // the new PC is dispatched.
    while (restarted) {
      restarted = false;
      if (host_quit_requested()) {
        reason = STOP_WINDOW_CLOSED;
        break;
      }
      if (request->snapshot_out != nullptr && snapshot_iteration) snapshot(m, request->snapshot_out);
      // The exchange reads and clears in one step, so several requests made since the last pass
      // give one dump and a request arriving during the dump is kept for the next pass.
      if (pc_dump_requested.exchange(false, std::memory_order_relaxed)) pc_dump(m, count);
      if (poll_iteration) quick_state_poll_triggers(count);
      if (quick_state_keys_waiting.load(std::memory_order_relaxed)) quick_state_serve_keys(count);
      // A loaded state or a restart brings a new PC: begin again before it.
      if (quick_state_pending.load(std::memory_order_relaxed) && quick_state_service(m)) restarted = true;
    }
    if (reason != nullptr) break;

    retrace_tick(m);
    hle_deliver_queued_callback(m);

    // Read after the retrace tick and the callback delivery, so that if either moves the PC, the
    // new one is recorded and dispatched.
    const uint32_t pc = m->cpu.pc;
    // Recorded before the dispatch, so a PC that turns out to have no code is the newest entry in
    // the report below.
    recent_ring[writes % RECENT_PCS].store(pc, std::memory_order_relaxed);
    ++writes;
    recent_writes.store(writes, std::memory_order_relaxed);

    if (!dispatch_block(m, pc)) {
      char key[16];
      // The key uses the PC as it was before dispatch_block, while the log line prints cpu.pc,
      // which may have moved to the cached mirror: 0x00003100 here can appear as 0x80003100 there.
      std::snprintf(key, sizeof key, "0x%08X", pc);
      gap_record("hle", "dispatch-miss", key, previous_block,
                 "guest pc has no recompiled block and no HLE handler");
      log_topic("run", "left recompiled code: pc=0x%08X reached from block 0x%08X (lr=0x%08X)", m->cpu.pc,
                previous_block, m->cpu.lr);
      uint32_t pcs[RECENT_PCS];
      copy_ring(pcs);
      log_recent_block_pcs(pcs, writes);
      dump_backchain(m);
      reason = STOP_NO_CODE;
      break;
    }
    previous_block = pc;
    // Comes before pending is read, so an exception recorded while dozing is handled in this same
    // iteration.
    if ((m->cpu.msr & MSR_POW) != 0) interrupts_doze(m);

    // The tests below compare the whole set of kinds, so a system call pending together with
    // another kind matches neither special case and stops the run.
    const uint32_t kinds = low32(m->cpu.pending);
    if (kinds == 0) {
      ++count;
      published_blocks.store(count, std::memory_order_relaxed);
      if (heap_check_on && count % request->heap_check == 0) heap_check_on = heap_check(m, count);
      if (request->trace_every != 0 && count % request->trace_every == 0) {
        log_topic("trace", "block %llu pc=0x%08X lr=0x%08X r1=0x%08X", static_cast<unsigned long long>(count),
                  m->cpu.pc, m->cpu.lr, m->cpu.gpr[1]);
      }
    } else if (kinds == PENDING_SYSTEM_CALL) {
      // The system call is completed as if its guest handler had returned at once: exec_sc left
      // the next instruction's address in srr0 and the old MSR in srr1, and exec_rfi restores
      // both. Exception entry cleared MSR.PR, so exec_rfi cannot raise a privileged exception
      // here. The block is not counted.
      m->cpu.pending &= ~PENDING_KIND_MASK;
      exec_rfi(m, m->cpu.pc);
    } else if (kinds == PENDING_FP_UNAVAILABLE) {
      switch_fpu_context(m);
    } else {
      reason = STOP_CPU_EXCEPTION;
      break;
    }
    if (count == request->max_blocks) reason = STOP_MAX_BLOCKS;
  }
  finish(request, count, reason, writes);
  return 0;
}

}  // namespace

int run_loop(RunRequest* request) {
  last_machine.store(request->machine, std::memory_order_relaxed);
  // Handled apart because both loops compare the count after raising it, so a limit of 0 would not
  // match and the run would have no block limit. The return value is 0 in all cases; the outcome
  // is in stop_reason.
  if (request->max_blocks == 0) {
    published_blocks.store(0, std::memory_order_relaxed);
    if (request->call_address == 0) recent_writes.store(0, std::memory_order_relaxed);
    finish(request, 0, STOP_MAX_BLOCKS, 0);
    return 0;
  }
  return request->call_address != 0 ? run_call_mode(request) : run_mode(request);
}

// Returns false when neither the hook nor a region takes the PC. For a physical address the hook
// is asked a second time, with the mirror address, and cpu.pc keeps that mirror address even when
// the second try fails.
bool dispatch_block(Machine* m, uint32_t pc) {
  if (dispatch_at(m, pc)) return true;
  if (pc < m->ram_size) {
    // A physical address: the same code runs at its cached mirror.
    pc |= 0x80000000u;
    m->cpu.pc = pc;
    return dispatch_at(m, pc);
  }
  return false;
}

// Lets the guest run on past instructions that need no effect here: cache maintenance and moves to
// unmodelled registers just advance the PC. For 0x7C6002A6 the primary opcode is 31, the extended
// one 0x2A6 >> 1 = 339 and the register field 3, so r3 becomes 0.
void fallback_instruction(Machine* m, uint32_t instruction, uint32_t address) {
  if ((instruction >> 26) == 31) {
    switch ((instruction >> 1) & 0x3FF) {
      case 339:  // mfspr of a register nothing models reads as 0
        m->cpu.gpr[(instruction >> 21) & 31] = 0;
        m->cpu.pc = address + 4;
        return;
      case 467:  // mtspr
      case 54:   // dcbst
      case 86:   // dcbf
      case 470:  // dcbi
      case 982:  // icbi
        m->cpu.pc = address + 4;
        return;
      default:
        break;
    }
  }
  log_topic("fallback", "unhandled instruction 0x%08X at 0x%08X", instruction, address);
  // Sets the pending bit without enter_exception, so srr0, srr1, msr and pc stay as they were and
  // no guest handler is entered. Both loops stop on this bit.
  m->cpu.pending |= PENDING_PROGRAM;
}

// The dump happens at the next block boundary of run_mode. Call mode does not look at the flag, so
// a request made during a call waits for the next ordinary run.
void request_pc_dump() { pc_dump_requested.store(true, std::memory_order_relaxed); }

// Counts the blocks of the current or last run; it goes back to 0 when a run starts.
uint64_t run_loop_published_blocks() { return published_blocks.load(std::memory_order_relaxed); }

// Makes the next PC dump read the environment variables again.
void run_loop_switches_reset() { pcdump_switches.reset(); }

void dump_guest_state(FILE* stream) {
  Machine* m = last_machine.load(std::memory_order_relaxed);
  // Before the first run there is no recorded machine, so the global one is shown.
  if (m == nullptr) m = &g_machine;
  const CpuState& c = m->cpu;
  std::fprintf(stream, "pc=0x%08X lr=0x%08X r1=0x%08X msr=0x%08X blocks=%llu\n", c.pc, c.lr, c.gpr[1], c.msr,
               static_cast<unsigned long long>(published_blocks.load(std::memory_order_relaxed)));
  std::fprintf(stream, "recent blocks (oldest first):");
  print_ring(stream, recent_writes.load(std::memory_order_relaxed));
  std::fprintf(stream, "\n");
  if (m->ram != nullptr) {
    write_backchain(stream, m);
    dump_guest_threads(stream, m);
  }
}

void dump_backchain(Machine* m) { write_backchain(stderr, m); }

void log_recent_block_pcs(const uint32_t (&pcs)[RECENT_PCS], uint32_t writes) {
  LogLine line("run");
  line.add("recent block entry PCs (oldest first):\n   ");
  add_pcs(line, pcs, writes);
  line.write();
}

void dump_guest_threads(FILE* stream, Machine* m) {
  // The guest OS's active-thread list head and current thread, and the
  // offsets of its thread record (whose saved context comes first).
  constexpr uint32_t ACTIVE_HEAD_WORD = 0x800000DC;
  constexpr uint32_t CURRENT_THREAD_WORD = 0x800000E4;
  // Walks the guest's active threads by the link at 0x2FC. The limit of 64 ends a list that a
  // guest error has made circular, and a link outside RAM ends it too.
  const uint32_t current = ram_word(m, CURRENT_THREAD_WORD);
  const uint64_t ram_end = uint64_t(GUEST_CACHED_BASE) + m->ram_size;
  uint32_t thread = ram_word(m, ACTIVE_HEAD_WORD);
  for (int n = 0; n < 64 && is_ram_address(m, thread); ++n) {
    std::fprintf(
        stream,
        "[thread] 0x%08X%s state=%u suspend=%d priority=%u queue=0x%08X srr0=0x%08X lr=0x%08X sp=0x%08X\n",
        thread, thread == current ? " (current)" : "", unsigned(ram_half(m, thread + 0x2C8)),
        int32_t(ram_word(m, thread + 0x2CC)), ram_word(m, thread + 0x2D0), ram_word(m, thread + 0x2DC),
        ram_word(m, thread + 0x198), ram_word(m, thread + 0x84), ram_word(m, thread + 0x04));
    // The running thread's registers are live in the CPU state, so the stack pointer saved in its
    // record is out of date and its calls are not traced from there.
    if (thread != current) {
      std::fprintf(stream, "         calls:");
      uint32_t frame = ram_word(m, thread + 0x04);
      for (int i = 0; i < 12; ++i) {
        // Keeping 8 bytes clear of the end of RAM leaves room for the frame's back link and the
        // saved return address 4 bytes after it.
        if ((frame & 0x80000000u) == 0 || uint64_t(frame) >= ram_end - 8) break;
        const uint32_t back = ram_word(m, frame);
        if (back <= frame || uint64_t(back) >= ram_end - 8) break;
        std::fprintf(stream, " 0x%08X", ram_word(m, back + 4));
        frame = back;
      }
      std::fprintf(stream, "\n");
    }
    const uint32_t next = ram_word(m, thread + 0x2FC);
    if ((next & 0x80000000u) == 0) break;
    thread = next;
  }
}

bool dump_mem1(const char* path, Machine* m) {
  // Written beside the path and renamed over it, so an earlier dump is never
  // left torn.
  const std::string temporary = std::string(path) + ".tmp";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  if (f == nullptr) {
    log_topic("state", "dump-mem FAILED to open %s", path);
    return false;
  }
  // A short write counts as a failure, and so does a machine without RAM.
  bool ok = m->ram != nullptr && std::fwrite(m->ram, 1, m->ram_size, f) == m->ram_size;
  // fclose stands first so that the file is closed even after a failed write. Its result matters
  // because buffered data may reach the disk only here.
  ok = (std::fclose(f) == 0) && ok;
  // Replaces the earlier dump only when the write and the close both succeeded; otherwise the
  // temporary file is removed and the old dump stays.
  ok = ok && rename_replace(temporary.c_str(), path) == 0;
  if (!ok) std::remove(temporary.c_str());
  log_topic("state", "MEM1 dump %s -> %s (%u bytes)", ok ? "written" : "FAILED", path, m->ram_size);
  return ok;
}
