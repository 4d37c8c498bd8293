// SRAM device and file. A save happens inside the guest's register write on
// the game thread; a save that fails keeps the image dirty so that the next
// deselection tries again.
#include "machine/hw/serial/sram.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/diag/gap_registry.h"
#include "machine/memory/guest_memory.h"
#include "platform/files.h"
#include "platform/log_line.h"

// Keeps 64 bytes of settings behind a small transfer protocol and mirrors them in a file.
// sram_chip_select opens a selection, the first immediate 4-byte write that sram_transfer sees in
// it sets the offset, and later transfers move bytes through data_phase until deselection saves a
// changed image. All of this works on sram_state. sram_reset has to run before sram_load, as it
// would replace a loaded image with the defaults.
SramState sram_state;

namespace {

constexpr uint32_t SRAM_CHIP_SELECT = 2;  // device 1 in the one-hot field
constexpr uint32_t SRAM_COMMAND_BASE = 0x800004;

// Setting the top bit turns the physical address of a DMA transfer into the guest's cached address
// for the same memory. Without a machine the byte reads as 0.
uint8_t dma_read_byte(Machine* m, uint32_t address) {
  return m != nullptr ? mem_read8(m, address | 0x80000000) : 0;
}

void dma_write_byte(Machine* m, uint32_t address, uint8_t value) {
  if (m != nullptr) mem_write8(m, address | 0x80000000, value);
}

// Moves t->length bytes from the running offset, which carries over to the next transfer of the
// same selection. Past byte 63 writes are dropped and reads give 0, while the offset still
// advances. With an address outside the SRAM, or type EXI_READ_WRITE, nothing moves and the data
// register stays as it was.
void data_phase(SramState& s, ExiTransfer* t) {
  if (s.address_valid == 0) return;
  if (t->type == EXI_WRITE) {
    for (uint32_t i = 0; i < t->length; ++i) {
      if (s.offset < SRAM_SIZE) {
        const uint8_t byte = t->dma != 0 ? dma_read_byte(t->machine, t->dma_address + i)
                                         : uint8_t(*t->data >> (24 - 8 * (i & 3)));
        s.image[s.offset] = byte;
        s.dirty = 1;
      }
      ++s.offset;
    }
  } else if (t->type == EXI_READ) {
    uint32_t word = 0;
    for (uint32_t i = 0; i < t->length; ++i) {
      const uint8_t byte = s.offset < SRAM_SIZE ? s.image[s.offset] : 0;
      if (t->dma != 0) {
        dma_write_byte(t->machine, t->dma_address + i, byte);
      } else {
        // Immediate bytes fill the register from the top: two bytes 0x12 and 0x34 give 0x12340000.
        word |= uint32_t(byte) << (24 - 8 * (i & 3));
      }
      ++s.offset;
    }
    if (t->dma == 0) *t->data = word;
  }
}

}  // namespace

// The summed range 0x0C-0x13 excludes the stored pair at 0x00-0x03, so storing the results does
// not change them.
void sram_checksums(const uint8_t image[SRAM_SIZE], uint16_t* sum, uint16_t* inverse) {
  uint16_t s = 0;
  uint16_t n = 0;
  for (uint32_t at = 0x0C; at <= 0x12; at += 2) {
    const uint16_t w = be_load16(image + at);
    s = uint16_t(s + w);
    n = uint16_t(n + uint16_t(~w));
  }
  *sum = s;
  *inverse = n;
}

void sram_reset() {
  exi_set_chip_select_listener(sram_chip_select);
  SramState& s = sram_state;
  std::memset(s.image, 0, sizeof s.image);
  s.image[0x11] = 0x40;
  s.image[0x13] = 0x04;
  uint16_t sum = 0;
  uint16_t inverse = 0;
  sram_checksums(s.image, &sum, &inverse);
  be_store16(s.image + 0x00, sum);
  be_store16(s.image + 0x02, inverse);
  s.selected = 0;
  s.command_received = 0;
  s.address_valid = 0;
  s.offset = 0;
  s.dirty = 0;
}

bool sram_transfer(void*, ExiTransfer* t) {
  SramState& s = sram_state;
  if (t->channel != 0 || t->chip_select != SRAM_CHIP_SELECT) {
    char key[32];
    std::snprintf(key, sizeof key, "ch%u:cs%u", t->channel, t->chip_select);
    gap_record("exi", "unclaimed-device", key, t->machine != nullptr ? t->machine->cpu.pc : 0,
               "EXI transfer to a channel with no attached device");
    return true;
  }
  if (s.command_received == 0) {
    // Only an immediate 4-byte write carries a command; the write flag in
    // bit 31 falls outside the address field.
    if (t->dma == 0 && t->type == EXI_WRITE && t->length == 4) {
      const uint32_t word = *t->data;
      s.command_received = 1;
      // Bits 6 to 30 hold the address: 0x20000100 >> 6 is 0x800004, offset 0, and 0x20000500 gives
      // offset 16. An address below the base wraps to a huge offset, which the next line marks as
      // invalid.
      s.offset = ((word >> 6) & 0x1FFFFFF) - SRAM_COMMAND_BASE;
      s.address_valid = s.offset < SRAM_SIZE ? 1 : 0;
    }
    return true;
  }
  data_phase(s, t);
  return true;
}

void sram_chip_select(uint32_t status_value) {
  SramState& s = sram_state;
  const uint8_t selected = (status_value & 0x380) == 0x100 ? 1 : 0;
  // Status writes that leave the selection alone must not disturb a command in progress, so they
  // stop here.
  if (selected == s.selected) return;
  s.selected = selected;
  s.command_received = 0;
  if (selected == 0 && s.dirty != 0) {
    if (s.path[0] == '\0') {
      s.dirty = 0;  // no file: there is nothing to retry
    } else if (sram_save()) {
      s.dirty = 0;
    }
  }
}

void sram_load(const char* path) {
  SramState& s = sram_state;
  // Cleared first, so each early return below leaves no file configured and sram_save refuses.
  s.path[0] = '\0';
  if (path == nullptr || *path == '\0') return;
  if (std::strlen(path) > SRAM_PATH_MAX) {
    // A shortened path would name another file, which the first save would
    // overwrite.
    log_topic("sram", "the SRAM file path is longer than %u characters; the SRAM is not kept", SRAM_PATH_MAX);
    return;
  }
  std::memcpy(s.path, path, std::strlen(path) + 1);
  std::vector<uint8_t> bytes;
  const FileRead read = file_read_bounded(s.path, SRAM_SIZE, bytes);
  if (read.status == FileReadStatus::ok && bytes.size() == SRAM_SIZE) {
    std::memcpy(s.image, bytes.data(), SRAM_SIZE);
  } else if (read.status != FileReadStatus::missing) {
    // The first save would write the default image over it: the user's file
    // goes aside first.
    char size[96];
    std::snprintf(size, sizeof size, "%llu bytes, not %u", static_cast<unsigned long long>(read.size),
                  SRAM_SIZE);
    const bool sized =
        read.status == FileReadStatus::ok || (read.status == FileReadStatus::too_large && read.regular);
    const std::string problem =
        sized ? std::string(size) : file_read_problem(read, SRAM_SIZE, "an SRAM image");
    const std::string aside = keep_aside(s.path);
    log_topic("sram", "%s: %s; the console's defaults are used%s%s", s.path, problem.c_str(),
              aside.empty() ? "" : " and the file is kept as ", aside.c_str());
  }
  // Byte 0x11 lies in a summed word, so forcing its bit makes the stored pair stale. The dirty
  // flag stays as it is; this correction reaches the file with the next save.
  if ((s.image[0x11] & 0x40) == 0) {
    s.image[0x11] |= 0x40;
    uint16_t sum = 0;
    uint16_t inverse = 0;
    sram_checksums(s.image, &sum, &inverse);
    be_store16(s.image + 0x00, sum);
    be_store16(s.image + 0x02, inverse);
  }
}

bool sram_save() {
  const SramState& s = sram_state;
  if (s.path[0] == '\0') return false;
  const std::string tmp = std::string(s.path) + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (f == nullptr) {
    log_topic("sram", "could not save %s: cannot create %s (%s)", s.path, tmp.c_str(), std::strerror(errno));
    return false;
  }
  const size_t put = std::fwrite(s.image, 1, SRAM_SIZE, f);
  // Buffered bytes may be written out as late as fclose, so its result matters as much as the
  // count from fwrite.
  const bool closed = std::fclose(f) == 0;
  if (put != SRAM_SIZE || !closed) {
    std::remove(tmp.c_str());
    log_topic("sram", "could not save %s: writing %s failed", s.path, tmp.c_str());
    return false;
  }
  if (rename_replace(tmp.c_str(), s.path) != 0) {
    std::remove(tmp.c_str());
    log_topic("sram", "could not save %s: replacing it failed (%s)", s.path, std::strerror(errno));
    return false;
  }
  return true;
}
