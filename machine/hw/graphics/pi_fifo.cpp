// The PI FIFO registers and the FIFO dump.
#include "machine/hw/graphics/pi_fifo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/cpu/machine.h"
#include "machine/hw/graphics/cp.h"
#include "platform/log_line.h"

// Holds the base, end and write pointer that say where the CPU's graphics stores go, and compares
// the base with the command processor's to tell whether they go to the GPU or into guest memory.
// Writing a new base reports the finished buffer to a listener. The second half logs stores and
// named marks to a text file, which is opened on first need and closed at a size limit. The gather
// pipe asks about both parts to choose its path.
PiFifo pi_fifo;

namespace {

// Set by the bus start-up to the gather pipe's FIFO profile.
PiFifoBufferDoneFn buffer_done_listener = nullptr;

// -1 unread; then 0 off, 1 on, 2 on with the register trace.
int pi_log = -1;

// Any set value turns logging on: text that is not a number parses as 0 and gives level 1, and
// numbers from 2 up give level 2.
int read_pi_log() {
  if (pi_log < 0) {
    const char* value = std::getenv("KV_PI_LOG");
    pi_log = value == nullptr ? 0 : (std::strtol(value, nullptr, 10) >= 2 ? 2 : 1);
  }
  return pi_log;
}

constexpr uint64_t FIFO_DUMP_LIMIT = 0x40000;  // 256 KiB of stores

struct FifoDump {
  uint64_t presents;  // "present" marks seen
  uint64_t dump_from;
  uint8_t resolved;  // the file was looked up (whether or not it opened)
  std::FILE* file;
  uint64_t dumped_bytes;
  uint64_t position;  // byte position within the current frame's command stream
};
FifoDump fifo_dump;

void dump_resolve() {
  // The flag is set even when no file opens, so the lookup happens once and a dump closed at its
  // limit is not opened again.
  if (fifo_dump.resolved != 0) return;
  fifo_dump.resolved = 1;
  if (const char* path = std::getenv("KV_FIFO_DUMP"); path != nullptr && *path != '\0') {
    fifo_dump.file = std::fopen(path, "w");
  }
}

void dump_close() {
  if (fifo_dump.file != nullptr) std::fclose(fifo_dump.file);
  fifo_dump.file = nullptr;
}

// Resolves the file; false when there is nothing to write to (closing a dump
// that reached its limit, with a last mark that says so: a reader waiting
// for more frames knows that none will come).
bool dump_ready() {
  dump_resolve();
  // Tested before a store is written, so the store that crosses the limit still appears.
  // dump_close clears the file, so the limit mark is printed just once.
  if (fifo_dump.dumped_bytes > FIFO_DUMP_LIMIT) {
    if (fifo_dump.file != nullptr)
      std::fprintf(fifo_dump.file, "---- limit 0x%08X 0\n", unsigned(FIFO_DUMP_LIMIT));
    dump_close();
    return false;
  }
  return fifo_dump.file != nullptr;
}

}  // namespace

bool pi_fifo_claims(uint32_t address) {
  return address >= PI_FIFO_BASE_ADDRESS && address < PI_FIFO_WPTR_ADDRESS + 4;
}

// The low two address bits are dropped, so any byte address within a register returns the whole
// word.
uint32_t pi_fifo_read(uint32_t address) {
  switch (address & ~3u) {
    case PI_FIFO_BASE_ADDRESS:
      return pi_fifo.base;
    case PI_FIFO_END_ADDRESS:
      return pi_fifo.end;
    case PI_FIFO_WPTR_ADDRESS:
      return (pi_fifo.write_pointer & PI_FIFO_ADDRESS_MASK) |
             (pi_fifo.wrapped != 0 ? PI_FIFO_WRAPPED_BIT : 0);
    default:
      return 0;
  }
}

void pi_fifo_set_buffer_done_listener(PiFifoBufferDoneFn listener) { buffer_done_listener = listener; }

void pi_fifo_write(uint32_t address, uint32_t value) {
  const uint32_t reg = address & ~3u;
  // Set before anything else, because cpu_fifo_is_gp_fifo compares the bases only once the guest
  // has written one of these registers.
  pi_fifo.registers_written = 1;
  const int log = read_pi_log();
  if (log >= 1 && reg == PI_FIFO_WPTR_ADDRESS && pi_fifo.base == 0) {
    log_topic("pi", "gather pipe redirected to 0x%08X", value);
  }
  if (log >= 2) {
    const char* name = reg == PI_FIFO_BASE_ADDRESS ? "base" : reg == PI_FIFO_END_ADDRESS ? "end" : "wptr";
    log_topic("pi", "%s=0x%08X (base=0x%08X end=0x%08X wptr=0x%08X)", name, value, pi_fifo.base, pi_fifo.end,
              pi_fifo.write_pointer);
  }
  const char* mark = address == PI_FIFO_BASE_ADDRESS  ? "pi-fifo-base"
                     : address == PI_FIFO_END_ADDRESS ? "pi-fifo-end"
                                                      : "pi-fifo-wptr";
  fifo_dump_mark(mark, value, cp_fifo_base(&cp_registers));

  switch (reg) {
    case PI_FIFO_BASE_ADDRESS:
      // A new buffer begins: report on the one the pipe just filled.
      if (!cpu_fifo_is_gp_fifo() && pi_fifo.base != 0) {
        // After a wrap this covers only the bytes since the base, which is why the wrapped flag is
        // passed along.
        const uint32_t filled = pi_fifo.write_pointer - pi_fifo.base;
        if (log >= 1 && filled >= 0x10000) {
          log_topic("pi", "large buffer fill: base=0x%08X size=0x%X wrapped=%d", pi_fifo.base, filled,
                    int(pi_fifo.wrapped));
        }
        if (buffer_done_listener != nullptr) buffer_done_listener(pi_fifo.base, filled, pi_fifo.wrapped != 0);
      }
      pi_fifo.base = value & PI_FIFO_ADDRESS_MASK;
      break;
    case PI_FIFO_END_ADDRESS:
      pi_fifo.end = value & PI_FIFO_ADDRESS_MASK;
      break;
    default:
      pi_fifo.write_pointer = value & PI_FIFO_ADDRESS_MASK;
      // The guest sets or clears the wrapped state with this bit; pi_fifo_read returns it in the
      // same place.
      pi_fifo.wrapped = (value & PI_FIFO_WRAPPED_BIT) != 0 ? 1 : 0;
      break;
  }
}

bool cpu_fifo_is_gp_fifo() {
  const uint32_t cp_base = cp_fifo_base(&cp_registers);
  // Until both sides are set up, stores count as going to the GPU.
  if (cp_base == 0 || pi_fifo.registers_written == 0) return true;
  return pi_fifo.base == (cp_base & PI_FIFO_ADDRESS_MASK);
}

void fifo_dump_mark(const char* name, uint32_t value, uint32_t extra) {
  if (name == nullptr) return;
  // The start frame is looked up only until the first present is counted, then stays fixed. Base 0
  // lets strtoull accept hexadecimal too.
  if (fifo_dump.presents == 0) {
    if (const char* from = std::getenv("KV_FIFO_DUMP_FROM"); from != nullptr) {
      fifo_dump.dump_from = std::strtoull(from, nullptr, 0);
    }
  }
  const bool present = std::strcmp(name, "present") == 0;
  // Counted before the comparison, so a start value of 3 makes the third present mark the first
  // line of the dump.
  if (present) ++fifo_dump.presents;
  if (fifo_dump.presents < fifo_dump.dump_from) return;
  if (!dump_ready()) return;
  std::fprintf(fifo_dump.file, "---- %s 0x%08X %u\n", name, value, extra);
  if (present) {
    fifo_dump.position = 0;
  } else if (std::strcmp(name, "call-display-list") == 0) {
    // A display list adds its length to the stream although its bytes do not pass through the pipe
    // as stores.
    fifo_dump.position += extra;
  }
}

void fifo_dump_write(Machine* m, uint8_t size, uint64_t value) {
  // Returning here leaves the file unresolved, and gather_pipe_write keeps to the bus path until
  // it is resolved, so stores still arrive here when the start frame comes.
  if (fifo_dump.presents < fifo_dump.dump_from) return;
  if (!dump_ready()) return;
  const bool to_gpu = cpu_fifo_is_gp_fifo();
  // The value is padded to two hex digits per byte, so a 4-byte store shows eight.
  std::fprintf(fifo_dump.file, "%6llu %u %0*llX pc=%08X lr=%08X%s\n",
               static_cast<unsigned long long>(fifo_dump.position), unsigned(size), int(2 * size),
               static_cast<unsigned long long>(value), m != nullptr ? m->cpu.pc : 0,
               m != nullptr ? m->cpu.lr : 0, to_gpu ? "" : " (into RAM)");
  // Stores into guest memory do not advance the stream position, but they do count toward the size
  // limit.
  if (to_gpu) fifo_dump.position += size;
  fifo_dump.dumped_bytes += size;
}

int pi_fifo_log_level() { return read_pi_log(); }

bool fifo_dump_resolved() { return fifo_dump.resolved != 0; }
bool fifo_dump_open() { return fifo_dump.file != nullptr; }

void pi_fifo_switches_reset() {
  // Closing comes first, since clearing the record would lose the open file. The PI registers and
  // the listener are left as they are.
  dump_close();
  fifo_dump = FifoDump{};
  pi_log = -1;
}
