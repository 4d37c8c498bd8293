// hle_dispatch: the Machine's dispatch hook, called by the run loop (and by
// host-to-guest calls) with the PC of every block before it runs. It runs
// the armed continuations at the sentinels, answers null-pointer calls,
// prints the traces, and runs the replace and notify hooks of the slot at the
// PC. Game thread only.
//
// The path for an unhooked address with the traces off is a handful of
// comparisons; every environment switch is read once and kept.
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/boot/guest_symbols.h"
#include "machine/hle/hle_coop_continuations.h"
#include "machine/hle/hle_features.h"
#include "machine/hle/hle_services.h"
#include "machine/hle/hooks.h"
#include "machine/hw/device_hooks.h"
#include "machine/memory/guest_memory.h"
#include "platform/fnv1a.h"
#include "platform/log_line.h"

namespace {

constexpr uint32_t CHAIN_TABLE_SIZE = 1024;
constexpr uint32_t PROFILE_SITES = 64;
constexpr uint32_t NULL_CALL_LINES = 8;
constexpr uint32_t DL_CHECK_BYTES = 1048576;
constexpr uint64_t DL_HASH_BASIS = 0x14650FB0739D0383ull;

struct ProfileSite {
  uint32_t call_site;
  uint32_t count;
};

// The dispatcher's diagnostics for the run.
struct DispatchState {
  bool trace_from_read;
  uint64_t trace_from;
  bool trace_chain_read;
  bool trace_chain;
  uint64_t chains[CHAIN_TABLE_SIZE];
  uint32_t chain_count;
  bool dl_check_read;
  bool dl_check;
  uint32_t dl_address;
  ProfileSite profile[PROFILE_SITES];
  uint32_t profile_prints;
  bool probe_read;
  bool probe_on;
  uint32_t probe_address;
  // The RAM of the machine that was running when the switch was read. The probe keeps watching it,
  // and a line says "other" when a different machine is dispatching.
  const uint8_t* probe_ram;
  unsigned long null_calls;
};
DispatchState state;

uint64_t frame_of(const Machine* m) { return m->cpu.tb / TB_TICKS_PER_FRAME; }

uint32_t ram_word(const Machine* m, uint32_t offset) { return be_load32(m->ram + offset); }

// A guest address with `bytes` of main memory behind it, as an offset.
bool in_ram(const Machine* m, uint32_t address, uint32_t bytes, uint32_t* offset) {
  // Testing ram_size against bytes first keeps the subtraction below from wrapping. With 0x1800000
  // bytes of RAM and an 8-byte request, the last accepted offset is 0x17FFFF8.
  if ((address & 0x80000000u) == 0 || m->ram_size < bytes) return false;
  uint32_t o = address & 0x7FFFFFFFu;
  if (o > m->ram_size - bytes) return false;
  *offset = o;
  return true;
}

// Step 2: true when an armed continuation consumed the PC.
bool run_continuation(Machine* m, uint32_t pc) {
  switch (pc) {
    case GX_DL_RESUME:
    case GX_BEGIN_RESUME:
      return hle_gx_continuation(m, pc);
    case BOOK_RELOAD_RESUME:
      return hle_book_reload_continuation(m);
    case CHAR_FILE_RESUME:
    case BODY_LOAD_RESUME:
    case ACTOR_TEST_RESUME:
    case FORM_MOVES_RESUME:
    case P2_SCRIPT_RESUME:
      // unarmed and declined both give false here, so the PC goes on through the rest of
      // hle_dispatch.
      return hle_coop_continuation_at(m, pc) == CoopContinuation::consumed;
    default:
      return false;
  }
}

// Step 3: a PC below the code range.
bool low_pc(Machine* m, uint32_t pc) {
  if (pc != 0) {
    static constexpr const char* REAL_MODE_ROUTINES[] = {"Config24MB", "Config48MB"};
    for (const char* name : REAL_MODE_ROUTINES) {
      uint32_t address = guest_symbol_address(name);
      // In real mode the PC lacks the 0x80000000 bit that the symbol's address has; putting it
      // back lets the two compare. An address of 0 means the symbol is not in the table.
      if (address != 0 && (pc | 0x80000000u) == address) {
        log_topic("hle", "%s (real-mode call) skipped", name);
        m->cpu.pc = m->cpu.lr;
        return true;
      }
    }
  }
  if (m->cpu.lr < HOOK_RANGE_BEGIN) return false;
  unsigned long n = ++state.null_calls;
  if (n <= NULL_CALL_LINES || hle_switches.hle_log) {
    log_topic("hle", "null-pointer call to 0x%08X from lr=0x%08X (treating as no-op callback, #%lu)", pc,
              m->cpu.lr, n);
  }
  m->cpu.pc = m->cpu.lr;
  return true;
}

// Prints a call chain the first time it is seen. The chain is the LR plus up to nine saved return
// addresses found by walking the stack from r1: the word at a frame points to its caller's frame,
// and the return address lies 4 bytes into that one.
void chain_record(Machine* m, uint32_t pc) {
  uint32_t words[10];
  uint32_t count = 0;
  words[count++] = m->cpu.lr;
  uint32_t f = m->cpu.gpr[1];
  while (count < 10) {
    uint32_t fo, go;
    if (!in_ram(m, f, 4, &fo)) break;
    uint32_t g = ram_word(m, fo);
    // The stack grows down, so a caller's frame must lie higher. Requiring g > f also ends the
    // walk on a back chain that loops.
    if (!in_ram(m, g, 8, &go) || g <= f) break;
    words[count++] = ram_word(m, go + 4);
    f = g;
  }
  uint64_t hash = pc;
  for (uint32_t i = 0; i < count; ++i) hash = fnv1a64_step(hash, words[i]);
  for (uint32_t i = 0; i < state.chain_count; ++i) {
    if (state.chains[i] == hash) return;
  }
  if (state.chain_count >= CHAIN_TABLE_SIZE) return;
  state.chains[state.chain_count++] = hash;
  LogLine line("chain");
  line.add("0x%08X r3=0x%08X frame=%llu <-", pc, m->cpu.gpr[3], static_cast<unsigned long long>(frame_of(m)));
  for (uint32_t i = 0; i < count; ++i) line.add(" 0x%08X", words[i]);
  line.write();
}

void call_line(Machine* m, uint32_t pc) {
  const CpuState& c = m->cpu;
  const char* name = guest_symbol_name(pc);
  char address[16];
  if (name == nullptr) {
    std::snprintf(address, sizeof address, "0x%08X", pc);
    name = address;
  }
  LogLine line("fn");
  line.add("%s lr=0x%08X r3=0x%08X r4=0x%08X r5=0x%08X r6=0x%08X f1=%g f2=%g f3=%g msr.fp=%u", name, c.lr,
           c.gpr[3], c.gpr[4], c.gpr[5], c.gpr[6], c.ps0[1], c.ps0[2], c.ps0[3], (c.msr & MSR_FP) != 0);
  // Read afresh each time, so offsets can be changed while debugging.
  if (const char* offsets = std::getenv("KV_TRACE_R3")) {
    // Base 0 takes decimal or 0x offsets, so "4,0x10" prints the words at r3+4 and r3+16. The list
    // ends at the first item that is not a number.
    const char* s = offsets;
    for (;;) {
      char* end = nullptr;
      unsigned long o = std::strtoul(s, &end, 0);
      if (end == s) break;
      uint32_t address = c.gpr[3] + static_cast<uint32_t>(o);
      if (address >= 0x80000000u && address <= 0x817FFFFFu) {
        uint32_t word = mem_read32(m, address);
        line.add(" [%u]=0x%08X(%g)", static_cast<uint32_t>(o), word, double{std::bit_cast<float>(word)});
      }
      if (*end != ',') break;
      s = end + 1;
    }
  }
  line.write();
}

}  // namespace

// The first draw command of a display list, skipping the register loads and
// no-ops before it: 1 when the list starts drawing, else 0.
uint32_t hle_display_list_first_draw(Machine* m, uint32_t address, uint32_t size) {
  // 64 bits wide, so that stepping past the end of a list whose size is near 2^32 cannot wrap and
  // keep the loop going.
  uint64_t offset = 0;
  while (offset < size) {
    uint8_t command = mem_read8(m, address + static_cast<uint32_t>(offset));
    if (command == 0x00) {
      offset += 1;
    } else if (command == 0x08) {
      offset += 6;
    } else if (command == 0x10) {
      uint32_t at = address + static_cast<uint32_t>(offset);
      uint16_t value = static_cast<uint16_t>(mem_read8(m, at + 1) << 8 | mem_read8(m, at + 2));
      // Command, 16-bit length, 16-bit register address, then length + 1 words: a length of 3
      // means 4 words, so 9 + 12 = 21 bytes.
      offset += 9 + 4 * (value & 0xF);
    } else if (command == 0x61 || (command >= 0x20 && command <= 0x3F)) {
      offset += 5;
    } else {
      return command >= 0x80 && command <= 0xBF;
    }
  }
  return 0;
}

namespace {

void display_list_line(Machine* m) {
  uint32_t address = m->cpu.gpr[3], size = m->cpu.gpr[4];
  // The nonzero count and the hash cover at most DL_CHECK_BYTES, while the search for the first
  // draw gets the full size.
  uint32_t n = size < DL_CHECK_BYTES ? size : DL_CHECK_BYTES;
  uint8_t head[8] = {};
  uint32_t nonzero = 0;
  uint64_t hash = DL_HASH_BASIS;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t b = mem_read8(m, address + i);
    if (b != 0) ++nonzero;
    if (i < 8) head[i] = b;
    hash = fnv1a64_step(hash, b);
  }
  log_topic("dl",
            "lr=0x%08X addr=0x%08X size=0x%X nonzero=%u first_draw=%u fnv=%016llx "
            "head=%02X%02X%02X%02X%02X%02X%02X%02X",
            m->cpu.lr, address, size, nonzero, hle_display_list_first_draw(m, address, size),
            static_cast<unsigned long long>(hash), head[0], head[1], head[2], head[3], head[4], head[5],
            head[6], head[7]);
}

// Counts calls of the profiled function by return address, then prints and clears the counts when
// the game reaches VIFlush.
void profile_step(uint32_t pc, uint32_t lr) {
  if (pc == hle_switches.call_profile_address) {
    for (ProfileSite& site : state.profile) {
      if (site.count != 0 && site.call_site == lr) {
        ++site.count;
        return;
      }
    }
    // A zero count marks a free site. Sites fill from the front, so the print loop can stop at the
    // first zero. Once all 64 are taken, calls from new sites go uncounted.
    for (ProfileSite& site : state.profile) {
      if (site.count == 0) {
        site = {lr, 1};
        return;
      }
    }
    return;
  }
  if (pc != hle_switches.vi_flush_address) return;
  LogLine line("callprof");
  line.add("%u:", state.profile_prints++);
  for (const ProfileSite& site : state.profile) {
    if (site.count == 0) break;
    line.add(" %08X=%u", site.call_site, site.count);
  }
  line.write();
  std::memset(state.profile, 0, sizeof state.profile);
}

void probe_read_switch(const Machine* m) {
  state.probe_read = true;
  const char* value = std::getenv("KV_PROBE_WORD");
  if (value == nullptr || value[0] == '\0') return;
  // Hexadecimal with or without 0x; the top bit is added, so 300000 means 0x80300000.
  uint32_t a = static_cast<uint32_t>(std::strtoul(value, nullptr, 16)) | 0x80000000u;
  // The sums are 64-bit because 0xFFFFFFFE + 4 would wrap to 2 and pass. A rejected address leaves
  // the probe off.
  if (uint64_t{a} + 4 > uint64_t{0x80000000u} + m->ram_size) return;
  state.probe_address = a;
  state.probe_ram = m->ram;
  state.probe_on = true;
}

uint32_t probe_word() { return be_load32(state.probe_ram + (state.probe_address - 0x80000000u)); }

// Compares the word with its value from just before a hook ran, so a line names the hook during
// which it changed. Changes made between hooks are not reported.
void probe_check(const Machine* m, uint32_t before, const char* where, uint32_t pc, uint32_t lr) {
  uint32_t after = probe_word();
  if (after == before) return;
  log_topic("probe", "0x%08X 0x%08X -> 0x%08X %s 0x%08X (lr 0x%08X, ram %s, frame %llu)", state.probe_address,
            before, after, where, pc, lr, state.probe_ram == m->ram ? "real" : "other",
            static_cast<unsigned long long>(frame_of(m)));
}

}  // namespace

// True means the PC has been dealt with and execution goes on from cpu.pc; false means the guest's
// own code at pc is to run.
bool hle_dispatch(Machine* m, uint32_t pc) {
  if (pc == INJECT_RESUME && hle_callback_injection_resume(m)) return true;
  // One mask test covers the whole 128-byte block of sentinels, so an ordinary PC does not reach
  // the switch. A sentinel that nothing consumes goes on to the tests below.
  if ((pc & 0xFFFFFF80u) == INJECT_RESUME && run_continuation(m, pc)) return true;
  if (pc < HOOK_RANGE_BEGIN) return low_pc(m, pc);

  if (hle_switches.trace_count != 0) {
    if (!state.trace_from_read) {
      state.trace_from_read = true;
      if (const char* from = std::getenv("KV_TRACE_FROM"))
        state.trace_from = std::strtoull(from, nullptr, 10);
      state.trace_chain_read = true;
      state.trace_chain = std::getenv("KV_TRACE_CHAIN") != nullptr;
    }
    if (frame_of(m) >= state.trace_from) {
      for (uint32_t i = 0; i < hle_switches.trace_count; ++i) {
        if (hle_switches.trace_addresses[i] != pc) continue;
        if (state.trace_chain) {
          chain_record(m, pc);
        } else {
          call_line(m, pc);
        }
      }
    }
  }
  if (!state.dl_check_read) {
    state.dl_check_read = true;
    state.dl_check = std::getenv("KV_DL_CHECK") != nullptr;
    state.dl_address = guest_symbol_address("GXCallDisplayList");
  }
  if (state.dl_check && pc == state.dl_address) display_list_line(m);
  // This stands before the slot lookup because VIFlush needs no hook to be noticed here; the
  // installer marks its address in the entry map for the same reason.
  if (pc == hle_switches.vi_flush_address) {
    game_frame_words.small_data_base.store(m->cpu.gpr[13], std::memory_order_relaxed);
    if (!device_gx_threads_running()) hle_game_frame_tick();
  }
  if (hle_switches.call_profile_address != 0) profile_step(pc, m->cpu.lr);

  HookSlot* slot = hook_slot_of(pc);
  if (slot == nullptr) return false;
  // If either hook stands aside, both are skipped and the guest function runs.
  if ((slot->replace != nullptr && hle_hook_stands_aside(slot->replace)) ||
      (slot->notify != nullptr && hle_hook_stands_aside(slot->notify))) {
    return false;
  }
  if (!state.probe_read) probe_read_switch(m);
  uint32_t entry_lr = m->cpu.lr;

  if (slot->replace != nullptr) {
    if (hle_switches.hle_log) {
      const char* name = guest_symbol_name(pc);
      log_topic("hle", "%-28s 0x%08X -> host", name != nullptr ? name : "(unnamed)", pc);
    }
    uint32_t before = state.probe_on ? probe_word() : 0;
    // These flags are shared by the hooks, so a value left by an earlier one would misroute this
    // call. The replace hook answers through them: run_guest lets the guest function run after it,
    // pc_set keeps the PC it chose, and with neither the call returns to LR as if the function had
    // finished.
    hook_flags.run_guest = 0;
    hook_flags.pc_set = 0;
    slot->replace(m);
    if (state.probe_on) probe_check(m, before, "in the intercept on", pc, entry_lr);
    if (hook_flags.run_guest == 0) {
      if (hook_flags.pc_set == 0) m->cpu.pc = m->cpu.lr;
      return true;
    }
  }
  // Reached when there is no replace hook, or after one that asked for the guest function; a
  // replace hook that handled the call skips the notify.
  if (slot->notify != nullptr) {
    uint32_t before = state.probe_on ? probe_word() : 0;
    slot->notify(m);
    if (state.probe_on) probe_check(m, before, "in the notify on", pc, entry_lr);
  }
  if (hle_switches.hle_log) {
    if (const char* known = hle_known_address_name(pc)) {
      log_topic("trace", "%-22s lr=0x%08X r3=0x%08X r4=0x%08X r5=0x%08X", known, m->cpu.lr, m->cpu.gpr[3],
                m->cpu.gpr[4], m->cpu.gpr[5]);
    }
    if (const char* name = guest_symbol_name(pc)) log_topic("hle", "%-28s 0x%08X (recompiled)", name, pc);
  }
  return false;
}

// Clearing the read flags too makes later dispatches look the environment up again.
void hle_dispatch_reset() { state = {}; }
