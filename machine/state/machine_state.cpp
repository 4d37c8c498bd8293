// Machine-state files: writer and reader. See machine_state.h for the layout.
#include "machine/state/machine_state.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/log_line.h"

namespace {

// Saves a flat snapshot of the CPU block and named memory sections, and restores it. Writing goes
// to a temporary file that replaces the target only after it has been flushed and closed, so an
// earlier snapshot survives a failed attempt. Reading checks the header and the total length,
// fills the CPU block, then matches the file's sections to the caller's buffers by name and seeks
// past those without a buffer. A separate routine copies a raw memory image over the start of
// guest RAM.
constexpr char MAGIC[4] = {'S', 'L', 'O', 'D'};

void le_store32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t le_load32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Keeps at most 15 characters, so the last byte is zero and two stored names can be compared over
// all 16 bytes. A null name becomes sixteen zero bytes.
void stored_name(const char* name, uint8_t out[MACHINE_STATE_NAME_SIZE]) {
  std::memset(out, 0, MACHINE_STATE_NAME_SIZE);
  if (name != nullptr) std::memcpy(out, name, strnlen(name, MACHINE_STATE_NAME_SIZE - 1));
}

// Closes the file on each early return of the reader. The successful path empties it first, to
// close the file itself and report the result.
struct File {
  FILE* f = nullptr;
  ~File() {
    if (f != nullptr) std::fclose(f);
  }
};

bool write_all(FILE* f, const void* data, size_t size) {
  return size == 0 || std::fwrite(data, 1, size, f) == size;
}

bool write_file(FILE* f, const CpuState* state, const MachineStateSection* sections, uint32_t count) {
  uint8_t header[16];
  std::memcpy(header, MAGIC, 4);
  le_store32(header + 4, MACHINE_STATE_VERSION);
  le_store32(header + 8, static_cast<uint32_t>(CPU_STATE_STORED_SIZE));
  le_store32(header + 12, count);
  if (!write_all(f, header, sizeof header)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    // The descriptor's length field has 32 bits. A larger size would be stored cut, and the reader
    // would then look for the next section in the wrong place.
    if (sections[i].size > UINT32_MAX) return false;
    uint8_t descriptor[20];
    stored_name(sections[i].name, descriptor);
    le_store32(descriptor + 16, static_cast<uint32_t>(sections[i].size));
    if (!write_all(f, descriptor, sizeof descriptor)) return false;
  }
  // The stored block is the in-memory layout (machine.h).
  if (!write_all(f, state, CPU_STATE_STORED_SIZE)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    if (sections[i].size == 0) continue;
    // The descriptor already on disk promises these bytes, so a section with a size but no data
    // fails the whole write.
    if (sections[i].data == nullptr) return false;
    if (!write_all(f, sections[i].data, static_cast<size_t>(sections[i].size))) return false;
  }
  return std::fflush(f) == 0;
}

}  // namespace

uint32_t cpu_state_size() { return static_cast<uint32_t>(CPU_STATE_STORED_SIZE); }

bool machine_state_write(const char* path, const CpuState* state, const MachineStateSection* sections,
                         uint32_t count) {
  if (path == nullptr || state == nullptr || count > MACHINE_STATE_MAX_SECTIONS) return false;
  if (count > 0 && sections == nullptr) return false;
  std::string temporary = std::string(path) + ".tmp";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = write_file(f, state, sections, count);
  // The close comes first in the expression so that it also runs after a failed write. It can
  // itself report a late write error, so it must succeed before the rename.
  ok = std::fclose(f) == 0 && ok;
  if (ok) ok = rename_replace(temporary.c_str(), path) == 0;
  if (!ok) std::remove(temporary.c_str());
  return ok;
}

bool machine_state_read(const char* path, CpuState* state, MachineStateSection* sections, uint32_t count,
                        bool* size_mismatch) {
  if (size_mismatch != nullptr) *size_mismatch = false;
  if (path == nullptr || state == nullptr) return false;
  File file;
  file.f = std::fopen(path, "rb");
  if (file.f == nullptr) return false;
  FILE* f = file.f;

  uint8_t header[16];
  if (std::fread(header, 1, sizeof header, f) != sizeof header) return false;
  if (std::memcmp(header, MAGIC, 4) != 0 || le_load32(header + 4) != MACHINE_STATE_VERSION ||
      le_load32(header + 8) != CPU_STATE_STORED_SIZE) {
    return false;
  }
  uint32_t file_count = le_load32(header + 12);
  if (file_count > MACHINE_STATE_MAX_SECTIONS) return false;
  MachineStateDescriptor descriptors[MACHINE_STATE_MAX_SECTIONS];
  // Two sections of 100 and 50 bytes need 16 + 2 * 20 + 7496 + 150 = 7702 bytes. The sum is 64-bit
  // so that sixteen 32-bit lengths cannot wrap it.
  uint64_t expected =
      sizeof header + uint64_t{file_count} * sizeof(MachineStateDescriptor) + CPU_STATE_STORED_SIZE;
  for (uint32_t i = 0; i < file_count; ++i) {
    uint8_t raw[20];
    if (std::fread(raw, 1, sizeof raw, f) != sizeof raw) return false;
    std::memcpy(descriptors[i].name, raw, MACHINE_STATE_NAME_SIZE);
    descriptors[i].length = le_load32(raw + 16);
    expected += descriptors[i].length;
  }
  // Every declared byte must be there before anything is overwritten.
  long here = std::ftell(f);
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return false;
  long end = std::ftell(f);
  if (end < 0 || static_cast<uint64_t>(end) < expected || std::fseek(f, here, SEEK_SET) != 0) return false;

  std::vector<uint8_t> block(CPU_STATE_STORED_SIZE);
  if (std::fread(block.data(), 1, block.size(), f) != block.size()) return false;
  std::memcpy(static_cast<void*>(state), block.data(), block.size());

  for (uint32_t i = 0; i < file_count; ++i) {
    uint64_t length = descriptors[i].length;
    MachineStateSection* target = nullptr;
    // The first usable caller section of that name wins. One with null data or size 0 is passed
    // over, and the file's bytes for it are skipped below.
    for (uint32_t j = 0; j < count && sections != nullptr; ++j) {
      uint8_t name[MACHINE_STATE_NAME_SIZE];
      stored_name(sections[j].name, name);
      if (sections[j].data != nullptr && sections[j].size != 0 &&
          std::memcmp(name, descriptors[i].name, MACHINE_STATE_NAME_SIZE) == 0) {
        target = &sections[j];
        break;
      }
    }
    uint64_t taken = 0;
    if (target != nullptr) {
      taken = length < target->size ? length : target->size;
      if (taken != 0 && std::fread(target->data, 1, static_cast<size_t>(taken), f) != taken) return false;
      if (size_mismatch != nullptr && length != target->size) *size_mismatch = true;
    }
    // Moves to the next section's first byte. With 100 bytes in the file and a buffer of 60, 60
    // are read and 40 skipped; with no buffer, all 100 are skipped.
    if (length > taken && std::fseek(f, static_cast<long>(length - taken), SEEK_CUR) != 0) return false;
  }
  FILE* closing = file.f;
  file.f = nullptr;
  return std::fclose(closing) == 0;
}

bool main_memory_restore(Machine* m, const char* path) {
  std::vector<uint8_t> image;
  const FileRead read = file_read_bounded(path, m->ram_size, image);
  if (read.status == FileReadStatus::missing) {
    log_topic("call", "FAILED to open MEM1 %s", path);
    return false;
  }
  if (read.status != FileReadStatus::ok) {
    log_topic("call", "FAILED to load MEM1 %s: %s", path,
              file_read_problem(read, m->ram_size, "main memory").c_str());
    return false;
  }
  // The read was bounded by ram_size, so the copy stays inside guest RAM. An empty file copies
  // nothing and still counts as loaded.
  if (!image.empty()) std::memcpy(m->ram, image.data(), image.size());
  log_topic("call", "loaded MEM1 %s (%zu bytes)", path, image.size());
  return true;
}
