// The OS, ARAM and locked-cache rows of the SDK hook tables, and the notify
// hooks on OS functions. Each follows the replace-row convention: arguments
// in r3.., the result in r3, return to LR unless a flag says otherwise.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "machine/boot/guest_symbols.h"
#include "machine/cpu/machine.h"
#include "machine/hle/hle_scans.h"
#include "machine/hle/hooks.h"
#include "machine/hw/interrupts.h"
#include "machine/memory/aram.h"
#include "machine/memory/guest_memory.h"
#include "machine/memory/guest_resolver.h"
#include "machine/state/quick_state.h"
#include "platform/log_line.h"
#include "sdk/audio/audio.h"
#include "sdk/os/os.h"
#include "sdk/upper_hooks.h"

uint8_t os_restarting = 0;

namespace {

// The thread queue the game's draw-done wait sleeps on, in this build.
constexpr uint32_t DRAW_DONE_QUEUE = 0x8062035C;
constexpr uint32_t CONTEXT_SRR0 = 0x198;
constexpr uint32_t CONTEXT_SRR1 = 0x19C;
constexpr uint32_t LC_BLOCK_BYTES = 32;
// LCStoreBlocks' block count field is 7 bits wide: 0 stands for 128 blocks.
constexpr uint32_t LC_ZERO_COUNT_BYTES = 4096;
constexpr uint32_t OS_SAVE_REGION_STORE_R3 = 0x906D;
constexpr uint32_t OS_SAVE_REGION_STORE_R4 = 0x908D;

// Read at first use, kept for the run. Game thread only.
struct OsSwitches {
  bool reset_read;
  int64_t reset_start;  // -2: no window
  int64_t reset_end;
  bool aram_log_read;
  bool aram_log;
  bool tome11_log_read;
  bool tome11_log;
};
OsSwitches switches;

uint64_t frame_of(const Machine* m) { return m->cpu.tb / TB_TICKS_PER_FRAME; }

bool aram_log_on() {
  if (!switches.aram_log_read) {
    switches.aram_log_read = true;
    switches.aram_log = std::getenv("KV_ARAM_LOG") != nullptr;
  }
  return switches.aram_log;
}

void aram_line(const Machine* m, const char* who, bool to_main, uint32_t main, uint32_t aram,
               uint32_t length) {
  if (!aram_log_on()) return;
  log_topic("aram", "%s %s mram=0x%08X aram=0x%08X..0x%08X len=0x%X lr=0x%08X", who,
            to_main ? "to-mram" : "to-aram", main, aram, aram + length, length, m->cpu.lr);
}

// The guest's save region as OSSetSaveRegion stores it: its first two
// instructions keep r3 and r4 in two r13-relative words.
bool save_region(Machine* m, uint32_t* start, uint32_t* end) {
  uint32_t function = guest_symbol_address("OSSetSaveRegion");
  if (function == 0) return false;
  uint32_t first = mem_read32(m, function), second = mem_read32(m, function + 4);
  if (first >> 16 != OS_SAVE_REGION_STORE_R3 || second >> 16 != OS_SAVE_REGION_STORE_R4) return false;
  uint32_t r13 = m->cpu.gpr[13];
  *start = mem_read32(m, r13 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(first))));
  *end = mem_read32(m, r13 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(second))));
  return true;
}

bool tome11_log_on() {
  if (!switches.tome11_log_read) {
    switches.tome11_log_read = true;
    switches.tome11_log = std::getenv("KV_TOME11_LOG") != nullptr;
  }
  return switches.tome11_log;
}

}  // namespace

void os_switches_reset() {
  switches = {};
  os_restarting = 0;
}

void hle_ar_start_dma(Machine* m) {
  uint32_t direction = m->cpu.gpr[3], main = m->cpu.gpr[4], aram = m->cpu.gpr[5], length = m->cpu.gpr[6];
  aram_line(m, "ARStartDMA", direction != 0, main, aram, length);
  if (direction != 0) {
    dma_write_watch(m, "ARStartDMA", main, length);
    aram_copy_to_main(m, main, aram, length);
  } else {
    aram_copy_from_main(m, main, aram, length);
  }
}

void hle_arq_post_request(Machine* m) {
  const uint32_t* r = m->cpu.gpr;
  uint32_t request = r[3], type = r[5], source = r[7], destination = r[8], length = r[9], callback = r[10];
  if (request != 0) {
    // The SDK's ARQRequest: next, owner, type, priority, source, destination,
    // length, callback.
    const uint32_t fields[8] = {0, r[4], type, r[6], source, destination, length, callback};
    for (uint32_t i = 0; i < 8; ++i) mem_write32(m, request + 4 * i, fields[i]);
  }
  if (type != 0) {
    aram_line(m, "ARQPostRequest", true, destination, source, length);
    dma_write_watch(m, "ARQPostRequest", destination, length);
    aram_copy_to_main(m, destination, source, length);
  } else {
    aram_line(m, "ARQPostRequest", false, source, destination, length);
    aram_copy_from_main(m, source, destination, length);
  }
  if (callback != 0) {
    // LR stays: the callback returns straight to ARQPostRequest's caller.
    m->cpu.gpr[3] = request;
    m->cpu.pc = callback;
    hook_flags.pc_set = 1;
  }
}

void hle_sal_init_dsp(Machine* m) {
  dsp_mark_ready(m);
  m->cpu.gpr[3] = 1;
}

void hle_os_reset_button(Machine* m) {
  if (!switches.reset_read) {
    switches.reset_read = true;
    switches.reset_start = -2;
    long long start = 0, end = 0;
    const char* text = std::getenv("KV_RESET_BUTTON");
    if (text != nullptr && std::sscanf(text, "%lld,%lld", &start, &end) == 2) {
      switches.reset_start = start;
      switches.reset_end = end;
    }
  }
  int64_t frame = static_cast<int64_t>(frame_of(m));
  bool pressed = switches.reset_start >= 0 && switches.reset_start <= frame && frame < switches.reset_end;
  m->cpu.gpr[3] = pressed ? 1 : 0;
}

void hle_os_reboot(Machine* m) {
  if (os_restarting != 0) {
    hook_flags.pc_set = 1;  // stays at the entry until the run loop restarts
    return;
  }
  uint32_t start = 0, end = 0;
  if (!save_region(m, &start, &end)) {
    log_topic("reset", "OSSetSaveRegion not found; keeping nothing");
    start = end = 0;
  }
  if (!quick_state_request_reboot(m, start, end, 1)) {
    log_topic("reset", "no boot state to restart from");
    hook_flags.run_guest = 1;
    return;
  }
  log_topic("reset", "game restarting itself (save region 0x%08X..0x%08X)", start, end);
  os_restarting = 1;
  hook_flags.pc_set = 1;
}

void hle_os_hot_reset(Machine* m) {
  if (os_restarting != 0) {
    hook_flags.pc_set = 1;
    return;
  }
  if (!quick_state_request_reboot(m, 0, 0, 0)) {
    log_topic("reset", "hot reset: no boot state to restart from");
    hook_flags.run_guest = 1;
    return;
  }
  log_topic("reset", "hot reset (code 0x%08X): starting the game again", m->cpu.gpr[3] >> 3);
  os_restarting = 1;
  hook_flags.pc_set = 1;
}

void hle_lc_blocks(Machine* m) {
  uint32_t count = m->cpu.gpr[5];
  uint32_t length = count == 0 ? LC_ZERO_COUNT_BYTES : count * LC_BLOCK_BYTES;
  locked_cache_dma(m, m->cpu.gpr[3], m->cpu.gpr[4], length);
}

void hle_lc_store_data(Machine* m) {
  uint32_t bytes = m->cpu.gpr[5];
  locked_cache_dma(m, m->cpu.gpr[3], m->cpu.gpr[4], bytes);
  // The number of transfers of at most 128 blocks the SDK would queue; in
  // 64 bits, so that a count near 4 GB does not wrap.
  uint64_t blocks = (uint64_t{bytes} + 31) / 32;
  m->cpu.gpr[3] = static_cast<uint32_t>((blocks + 127) / 128);
}

void hle_os_sleep_thread(Machine* m) {
  if (sdk_tome_copy_turn())
    log_topic("tome-copy", "a thread sleeps in the copy's turn (lr 0x%08X)", m->cpu.lr);
  // The game waits for its draw-done here; finish the pixel engine's work
  // now rather than after the thread has slept.
  if (m->cpu.gpr[3] == DRAW_DONE_QUEUE) raise_pe_finish();
}

void hle_os_load_context(Machine* m) {
  if (!sdk_tome_copy_turn()) return;
  uint32_t context = m->cpu.gpr[3];
  uint32_t current = mem_read32(m, OS_CURRENT_CONTEXT);
  if (tome11_log_on()) {
    log_topic("tome-copy", "loads context 0x%08X (current 0x%08X, FPU 0x%08X, srr0 0x%08X srr1 0x%08X)",
              context, current, mem_read32(m, OS_FPU_CONTEXT), mem_read32(m, context + CONTEXT_SRR0),
              mem_read32(m, context + CONTEXT_SRR1));
  }
  if (context != current) return;
  // The turn's guest calls run with the FPU possibly off; give the context
  // its FP registers now, as the FP-unavailable handler would, and leave
  // the control flow as it was.
  CpuState& c = m->cpu;
  uint32_t pc = c.pc, msr = c.msr, srr0 = c.srr0, srr1 = c.srr1;
  c.srr0 = pc;
  c.srr1 = msr;
  switch_fpu_context(m);
  c.pc = pc;
  c.msr = msr;
  c.srr0 = srr0;
  c.srr1 = srr1;
}

void hle_os_reset_system(Machine* m) {
  log_topic("reset", "OSResetSystem mode=%u code=0x%08X force-menu=%u lr=0x%08X", m->cpu.gpr[3],
            m->cpu.gpr[4], m->cpu.gpr[5], m->cpu.lr);
}

void hle_lc_enable(Machine* m) {
  if (hle_switches.movie_log)
    log_topic("movie", "LCEnable entry hid2=0x%08X lr=0x%08X", m->cpu.hid2, m->cpu.lr);
}

void hle_lc_disable(Machine* m) {
  if (hle_switches.movie_log)
    log_topic("movie", "LCDisable entry hid2=0x%08X lr=0x%08X", m->cpu.hid2, m->cpu.lr);
}
