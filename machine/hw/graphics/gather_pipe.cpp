// The write-gather pipe: its direct path for translated stores, its bus path,
// the flush into guest memory, the FIFO profile and the two experiments that
// alter GX commands in flight.
#include "machine/hw/graphics/gather_pipe.h"

#include <cstdlib>
#include <cstring>

#include "machine/cpu/machine.h"
#include "machine/hle/host_hooks.h"
#include "machine/hw/device_hooks.h"
#include "machine/hw/graphics/pi_fifo.h"
#include "machine/memory/guest_memory.h"
#include "platform/log_line.h"

GatherPipe gather_pipe;

namespace {

// Each -1 until read at first use, then 0 or 1, kept for the run.
int direct_switch = -1;
int store_watch_switch = -1;
int profile_switch = -1;
int no_z_switch = -1;
int tev_pass_switch = -1;

bool environment_set(const char* name) { return std::getenv(name) != nullptr; }

bool read_once(int& state, const char* name) {
  if (state < 0) state = environment_set(name) ? 1 : 0;
  return state == 1;
}

bool experiment_no_z() { return read_once(no_z_switch, "KV_EXP_NOZ"); }
bool experiment_tev_pass() { return read_once(tev_pass_switch, "KV_EXP_TEXC"); }
// The profile hears of each finished buffer from the PI FIFO once it is on.
bool profile_on() {
  const bool on = read_once(profile_switch, "KV_FIFO_PROFILE");
  if (on) pi_fifo_set_buffer_done_listener(fifo_profile_buffer_done);
  return on;
}

// The GX runtime's services; replaced only by tests.
GxThreadsRunningFn gx_running = device_gx_threads_running;
GxFifoWriteFn gx_append = device_gx_fifo_write;

bool direct_on() {
  if (direct_switch < 0) {
    direct_switch = gx_running() && !environment_set("KV_EXP_NOZ") && !environment_set("KV_EXP_TEXC") ? 1 : 0;
  }
  return direct_switch == 1;
}

// The last one-byte store to the GPU through the bus path; 0 after any other
// size. The experiments look for a BP register load (0x61) before a word.
uint8_t previous_byte = 0;

constexpr uint8_t GX_LOAD_BP_REG = 0x61;
constexpr uint32_t BP_ZMODE = 0x40000000;  // BP register 0x40 in the top byte
constexpr uint32_t BP_ZMODE_TEST_ENABLE = 0x00000001;
constexpr uint32_t TEV_COLOR_ENV_0 = 0xC008F82E;
constexpr uint32_t TEV_COLOR_ENV_0_PASS_TEXTURE = 0xC0088FFF;

struct FifoProfileEntry {
  uint32_t pc;
  uint32_t lr;
  uint64_t bytes;  // free while 0
};
constexpr uint32_t FIFO_PROFILE_ENTRIES = 512;
FifoProfileEntry fifo_profile[FIFO_PROFILE_ENTRIES];

void profile_count(const Machine* m, uint32_t size) {
  const uint32_t pc = m != nullptr ? m->cpu.pc : 0;
  const uint32_t start = (pc * 433u) & (FIFO_PROFILE_ENTRIES - 1);
  for (uint32_t probe = 0; probe < FIFO_PROFILE_ENTRIES; ++probe) {
    FifoProfileEntry& entry = fifo_profile[(start + probe) & (FIFO_PROFILE_ENTRIES - 1)];
    if (entry.bytes == 0) {
      entry.pc = pc;
      entry.lr = m != nullptr ? m->cpu.lr : 0;
      entry.bytes = size;
      return;
    }
    if (entry.pc == pc) {
      entry.bytes += size;
      return;
    }
  }
  // A full table drops the counts of new PCs.
}

// The bus path: the Machine's store hook, which the bus start-up points at
// its dispatcher (which hands the store back to gx_fifo_region_write).
void bus_write(Machine* m, uint32_t address, uint64_t value, uint8_t size) {
  if (m->mmio_write != nullptr) m->mmio_write(m, address, value, size);
}

void store_into_buffer(Machine* m, uint64_t value, uint32_t size) {
  for (uint32_t i = 0; i < size; ++i) {
    gather_pipe.buffer[gather_pipe.fill++] = uint8_t(value >> (8 * (size - 1 - i)));
    if (gather_pipe.fill == GATHER_PIPE_SIZE) gather_pipe_flush(m);
  }
}

}  // namespace

void gather_pipe_write(Machine* m, uint32_t address, uint64_t value, uint8_t size) {
  const bool plain_size = size == 1 || size == 2 || size == 4 || size == 8;
  if (!direct_on() || !fifo_dump_resolved() || fifo_dump_open() || !plain_size) {
    bus_write(m, address, value, size);
    return;
  }
  if (!cpu_fifo_is_gp_fifo()) {
    // The profile counts per store, which only the bus path does.
    if (gather_pipe.fill + size > GATHER_PIPE_SIZE || profile_switch != 0) {
      bus_write(m, address, value, size);
      return;
    }
    store_into_buffer(m, value, size);
    return;
  }
  if (gather_pipe.fill != 0) {
    bus_write(m, address, value, size);  // sends the gathered bytes first
    return;
  }
  gx_append(value, size);
}

bool gx_fifo_region_write(void*, Machine* m, uint32_t, uint8_t size, uint64_t value) {
  if (!fifo_dump_resolved() || fifo_dump_open()) fifo_dump_write(m, size, value);

  if (!cpu_fifo_is_gp_fifo()) {
    if (profile_on()) profile_count(m, size);
    store_into_buffer(m, value, size);
    return true;
  }

  if (gather_pipe.fill != 0) {
    // Bytes gathered while the pipe fed guest memory go first, in order.
    for (uint32_t i = 0; i < gather_pipe.fill; ++i) host_fifo_write(gather_pipe.buffer[i], 1);
    gather_pipe.fill = 0;
  }
  uint64_t v = value;
  if (size == 4 && previous_byte == GX_LOAD_BP_REG) {
    if (experiment_no_z() && (v & 0xFF000000u) == BP_ZMODE) v &= ~uint64_t(BP_ZMODE_TEST_ENABLE);
    if (experiment_tev_pass() && v == TEV_COLOR_ENV_0) v = TEV_COLOR_ENV_0_PASS_TEXTURE;
  }
  previous_byte = size == 1 ? uint8_t(v) : 0;
  host_fifo_write(v, size);
  return true;
}

void gather_pipe_flush(Machine* m) {
  const uint32_t wp = pi_fifo.write_pointer;
  const bool store_watch = read_once(store_watch_switch, "KV_STORE_WATCH");
  if (store_watch || m->ram == nullptr || uint64_t(wp) + GATHER_PIPE_SIZE > m->ram_size) {
    // The full guest memory path: the store watch sees the block, and bytes
    // beyond main memory reach the bus.
    for (uint32_t i = 0; i < GATHER_PIPE_SIZE; ++i) {
      mem_write8(m, (wp + i) | GUEST_CACHED_BASE, gather_pipe.buffer[i]);
    }
  } else {
    std::memcpy(m->ram + wp, gather_pipe.buffer, GATHER_PIPE_SIZE);
    // The flush cancels a reservation on the written block, as a guest store would.
    CpuState& cpu = m->cpu;
    const uint32_t start = wp | GUEST_CACHED_BASE;
    if (cpu.reserve_valid == 1 &&
        ((cpu.reserve_addr ^ start) < 32 || (cpu.reserve_addr ^ (start + 31)) <= 31)) {
      cpu.reserve_valid = 0;
      reservation_sync(m);
    }
  }

  pi_fifo.write_pointer = wp + GATHER_PIPE_SIZE;
  if (pi_fifo.end != 0 && pi_fifo.write_pointer >= pi_fifo.end) {
    if (pi_fifo_log_level() >= 1) {
      log_topic("pi", "buffer FIFO wrapped: base=0x%08X end=0x%08X pc=0x%08X lr=0x%08X", pi_fifo.base,
                pi_fifo.end, m->cpu.pc, m->cpu.lr);
    }
    pi_fifo.write_pointer = pi_fifo.base;
    pi_fifo.wrapped = 1;
  }
  gather_pipe.fill = 0;
}

void gather_pipe_reset() { gather_pipe.fill = 0; }

void fifo_profile_buffer_done(uint32_t old_base, uint32_t filled, bool wrapped) {
  if (!profile_on()) return;
  if (filled > 0xFFFF || wrapped) {
    LogLine lines("fifo-profile");
    lines.add("buffer 0x%08X size 0x%X:", old_base, filled);
    for (int line = 0; line < 16; ++line) {
      FifoProfileEntry* top = nullptr;
      for (FifoProfileEntry& entry : fifo_profile) {
        if (entry.bytes != 0 && (top == nullptr || entry.bytes > top->bytes)) top = &entry;
      }
      if (top == nullptr) break;
      lines.add("\n  pc=0x%08X lr=0x%08X bytes=%llu", top->pc, top->lr,
                static_cast<unsigned long long>(top->bytes));
      top->bytes = 0;
    }
    lines.write();
  }
  std::memset(fifo_profile, 0, sizeof fifo_profile);
}

void gather_pipe_switches_reset() {
  direct_switch = -1;
  store_watch_switch = -1;
  profile_switch = -1;
  no_z_switch = -1;
  tev_pass_switch = -1;
  previous_byte = 0;
  std::memset(fifo_profile, 0, sizeof fifo_profile);
}

void gather_pipe_set_gx_services(GxThreadsRunningFn threads_running, GxFifoWriteFn fifo_write) {
  gx_running = threads_running != nullptr ? threads_running : device_gx_threads_running;
  gx_append = fifo_write != nullptr ? fifo_write : device_gx_fifo_write;
  direct_switch = -1;
}
