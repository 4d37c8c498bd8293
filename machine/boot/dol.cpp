// DOL loading and the boot block.
//
// The file is checked whole before anything is written: every size and
// offset in 64-bit arithmetic (no offset + size can wrap past a check), every
// section inside the file and inside guest RAM. Only then is the BSS cleared
// and are the sections copied in header order (a later section over the same
// bytes wins), so a refused DOL leaves guest RAM untouched.
#include "machine/boot/dol.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/boot/dol_fingerprint.h"
#include "machine/memory/guest_memory.h"
#include "platform/files.h"
#include "platform/log_line.h"
#include "translated/regions.h"

namespace {

struct Section {
  const char* kind;  // "text" or "data"
  int number;
  uint32_t offset;
  uint32_t address;
  uint32_t size;
};

DolHeader parse_header(const uint8_t* bytes) {
  DolHeader h{};
  auto word = [bytes](size_t offset) { return be_load32(bytes + offset); };
  for (int i = 0; i < DOL_TEXT_SECTIONS; ++i) {
    h.text_offset[i] = word(offsetof(DolFileHeader, text_offset) + 4 * i);
    h.text_address[i] = word(offsetof(DolFileHeader, text_address) + 4 * i);
    h.text_size[i] = word(offsetof(DolFileHeader, text_size) + 4 * i);
  }
  for (int i = 0; i < DOL_DATA_SECTIONS; ++i) {
    h.data_offset[i] = word(offsetof(DolFileHeader, data_offset) + 4 * i);
    h.data_address[i] = word(offsetof(DolFileHeader, data_address) + 4 * i);
    h.data_size[i] = word(offsetof(DolFileHeader, data_size) + 4 * i);
  }
  h.bss_address = word(offsetof(DolFileHeader, bss_address));
  h.bss_size = word(offsetof(DolFileHeader, bss_size));
  h.entry = word(offsetof(DolFileHeader, entry));
  return h;
}

// A range of the cached mirror that lies wholly inside guest RAM.
bool fits_in_ram(const Machine* m, uint32_t address, uint32_t size) {
  if ((address & 0x80000000u) == 0) return false;
  return uint64_t(address & 0x7FFFFFFFu) + uint64_t(size) <= uint64_t(m->ram_size);
}

std::vector<Section> present_sections(const DolHeader& h) {
  std::vector<Section> sections;
  for (int i = 0; i < DOL_TEXT_SECTIONS; ++i) {
    if (h.text_size[i] != 0)
      sections.push_back({"text", i, h.text_offset[i], h.text_address[i], h.text_size[i]});
  }
  for (int i = 0; i < DOL_DATA_SECTIONS; ++i) {
    if (h.data_size[i] != 0)
      sections.push_back({"data", i, h.data_offset[i], h.data_address[i], h.data_size[i]});
  }
  return sections;
}

// Reads the whole file; false after printing why.
bool read_file(const char* path, std::vector<uint8_t>& bytes) {
  const FileRead read = file_read_bounded(path, DOL_MAX_SIZE, bytes);
  if (read.status == FileReadStatus::missing) {
    log_message("error: cannot open DOL '%s'", path);
    return false;
  }
  if (read.status != FileReadStatus::ok) {
    log_message("error: DOL '%s': %s", path, file_read_problem(read, DOL_MAX_SIZE, "a DOL").c_str());
    return false;
  }
  if (bytes.size() < DOL_HEADER_SIZE) {
    log_message("error: '%s' is too small to be a DOL (%zu bytes)", path, bytes.size());
    return false;
  }
  return true;
}

}  // namespace

bool load_dol(Machine* m, const char* path, DolHeader* header) {
  *header = DolHeader{};
  std::vector<uint8_t> file;
  if (!read_file(path, file)) return false;
  return load_dol_bytes(m, file, header);
}

bool load_dol_bytes(Machine* m, const std::vector<uint8_t>& file, DolHeader* header) {
  *header = DolHeader{};
  if (file.size() < DOL_HEADER_SIZE) {
    log_message("error: %zu bytes is too small to be a DOL", file.size());
    return false;
  }
  const DolHeader h = parse_header(file.data());
  *header = h;

  if (h.bss_size != 0 && !fits_in_ram(m, h.bss_address, h.bss_size)) {
    log_message("error: BSS 0x%08X+0x%X does not fit in RAM", h.bss_address, h.bss_size);
    return false;
  }
  const std::vector<Section> sections = present_sections(h);
  for (const Section& s : sections) {
    if (uint64_t(s.offset) + uint64_t(s.size) > uint64_t(file.size())) {
      log_message("error: DOL %s[%d] file range out of bounds", s.kind, s.number);
      return false;
    }
    if (!fits_in_ram(m, s.address, s.size)) {
      log_message("error: DOL %s[%d] address 0x%08X+0x%X does not fit in RAM", s.kind, s.number, s.address,
                  s.size);
      return false;
    }
  }

  // The BSS first, so a data section that lies inside it keeps its bytes.
  if (h.bss_size != 0) std::memset(m->ram + (h.bss_address & 0x7FFFFFFFu), 0, h.bss_size);
  for (const Section& s : sections)
    std::memcpy(m->ram + (s.address & 0x7FFFFFFFu), file.data() + s.offset, s.size);
  return true;
}

std::string dol_image_problem(const uint8_t* bytes, size_t size) {
  char text[160];
  if (bytes == nullptr || size < DOL_HEADER_SIZE) {
    std::snprintf(text, sizeof text, "%zu bytes is shorter than a DOL's 256-byte header", size);
    return text;
  }
  const DolHeader h = parse_header(bytes);
  const std::vector<Section> sections = present_sections(h);
  bool has_text = false;
  for (const Section& s : sections) {
    has_text = has_text || std::strcmp(s.kind, "text") == 0;
    const char* problem = nullptr;
    if (s.offset < DOL_HEADER_SIZE) {
      problem = "starts inside the header";
    } else if (uint64_t(s.offset) + s.size > size) {
      problem = "lies past the end of the file";
    } else if ((s.address & 0x80000000u) == 0 ||
               uint64_t(s.address & 0x7FFFFFFFu) + s.size > uint64_t(RAM_SIZE_ROOM_SLOTS)) {
      problem = "is not loaded into guest memory";
    }
    if (problem != nullptr) {
      std::snprintf(text, sizeof text, "its %s[%d] (0x%X bytes at file offset 0x%X, address 0x%08X) %s",
                    s.kind, s.number, s.size, s.offset, s.address, problem);
      return text;
    }
  }
  if (!has_text) return "it has no text section";
  return {};
}

std::string dol_build_problem(const uint8_t* bytes, size_t size) {
  // A program without translated code runs whatever it is given.
  if (translated_text_fingerprint == 0 || bytes == nullptr || size < DOL_HEADER_SIZE) return {};
  char text[160];
  const uint32_t entry = be_load32(bytes + offsetof(DolFileHeader, entry));
  if (entry != translated_dol_entry) {
    std::snprintf(text, sizeof text,
                  "its entry 0x%08X is not the entry 0x%08X of the DOL this build was translated from", entry,
                  translated_dol_entry);
    return text;
  }
  if (dol_text_fingerprint(bytes, size) != translated_text_fingerprint) {
    return "its code is not the code this build was translated from (a DOL of another build)";
  }
  return {};
}

void boot_block_setup(Machine* m, const DolHeader& header) {
  // 128 KB above the end of the BSS, rounded up to 32 bytes.
  uint64_t arena_low = (uint64_t(header.bss_address) + header.bss_size + 0x2001F) & ~uint64_t(0x1F);
  if (arena_low < GUEST_CACHED_BASE || arena_low > BOOT_ARENA_HIGH) arena_low = GUEST_CACHED_BASE;

  struct BootWord {
    uint32_t address;
    uint32_t value;
  };
  const BootWord words[] = {
      {0x80000020, 0x0D15EA5E},  // boot magic
      {0x80000024, 0x00000001},  // version
      {0x80000028, 0x01800000},  // physical memory size: the console's 24 MB, whatever is allocated
      {0x8000002C, 0x00000001},  // console type
      {0x80000030, uint32_t(arena_low)},
      {0x80000034, BOOT_ARENA_HIGH},
      {0x80000038, 0},              // file system table address: none
      {0x8000003C, 0},              // file system table maximum length
      {0x800000CC, 0},              // video mode
      {0x800000F8, 0x09A7EC80},     // bus clock, 162 MHz
      {0x800000FC, 0x1CF7C580},     // CPU clock, 486 MHz
      {BOOT_STACK_POINTER, 0},      // back chain of the first stack frame
      {BOOT_STACK_POINTER + 4, 0},  // its saved link register
  };
  for (const BootWord& w : words) {
    const uint64_t offset = w.address & 0x7FFFFFFFu;
    if (m->ram != nullptr && offset + 4 <= m->ram_size) be_store32(m->ram + offset, w.value);
  }

  m->cpu.gpr[1] = BOOT_STACK_POINTER;
  m->cpu.msr = MSR_FP;
  log_topic("boot", "entry=0x%08X arena_lo=0x%08X arena_hi=0x%08X sp=0x%08X", header.entry,
            uint32_t(arena_low), BOOT_ARENA_HIGH, m->cpu.gpr[1]);
}
