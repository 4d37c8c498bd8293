// ELF parsing for elf2dol: every offset and size is checked against the file
// in 64-bit arithmetic before anything is read.
#include "tools/elf2dol/elf_image.h"

#include <algorithm>

namespace elf2dol {
namespace {

// Reads a 32-bit big-endian PowerPC executable into an ElfImage in two passes: the program headers
// give the loadable segments with copies of their bytes, the section headers lead to the symbol
// tables and their function names. The result is cleared at the start and filled along the way, so
// after a failure it may hold part of the file. The function list is sorted and rid of duplicates
// at the end.
constexpr uint16_t ET_EXEC = 2;
constexpr uint16_t EM_PPC = 20;
constexpr uint32_t PT_LOAD = 1;
constexpr uint32_t PF_X = 1;
constexpr uint32_t SHT_SYMTAB = 2;
constexpr uint8_t STT_FUNC = 2;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The first test keeps the subtraction from wrapping. In a file of 100 bytes, offset 90 with size
// 10 passes and size 11 does not; an empty range at offset 100 passes.
bool inside(const std::vector<uint8_t>& file, uint64_t offset, uint64_t size) {
  return offset <= file.size() && size <= file.size() - offset;
}

}  // namespace

bool parse_elf(const std::vector<uint8_t>& file, ElfImage& out, std::string& error) {
  out = ElfImage{};
  // The length test stands first so that the magic bytes, and the header fields read below, exist.
  if (file.size() < 52 || file[0] != 0x7F || file[1] != 'E' || file[2] != 'L' || file[3] != 'F') {
    error = "not an ELF file";
    return false;
  }
  if (file[4] != 1 || file[5] != 2) {
    error = "not a 32-bit big-endian ELF file";
    return false;
  }
  const uint8_t* h = file.data();
  if (be16(h + 16) != ET_EXEC || be16(h + 18) != EM_PPC) {
    error = "not a PowerPC executable";
    return false;
  }
  out.entry = be32(h + 24);
  const uint64_t phoff = be32(h + 28);
  const uint64_t shoff = be32(h + 32);
  const uint64_t phentsize = be16(h + 42);
  const uint64_t phnum = be16(h + 44);
  const uint64_t shentsize = be16(h + 46);
  const uint64_t shnum = be16(h + 48);

  // Checks the whole table at once, so the loop reads its entries without further tests. The file
  // sets the stride, which may exceed the 32 bytes used.
  if (phnum == 0 || phentsize < 32 || !inside(file, phoff, phentsize * phnum)) {
    error = "program headers lie outside the file";
    return false;
  }
  for (uint64_t i = 0; i < phnum; ++i) {
    const uint8_t* p = h + phoff + i * phentsize;
    if (be32(p) != PT_LOAD) continue;
    ElfSegment seg;
    const uint64_t offset = be32(p + 4);
    seg.vaddr = be32(p + 8);
    seg.file_size = be32(p + 16);
    seg.mem_size = be32(p + 20);
    seg.executable = (be32(p + 24) & PF_X) != 0;
    if (seg.mem_size == 0) continue;
    // build_dol takes the memory beyond the file size as the zero-filled tail, which this keeps
    // from being negative.
    if (seg.file_size > seg.mem_size) {
      error = "a segment's file size exceeds its memory size";
      return false;
    }
    // Ending exactly at 4 GB is allowed: 0xFFFFFF00 with size 0x100 passes, 0x101 fails.
    if (static_cast<uint64_t>(seg.vaddr) + seg.mem_size > 0x100000000ull) {
      error = "a segment wraps past the end of the address space";
      return false;
    }
    if (!inside(file, offset, seg.file_size)) {
      error = "a segment's bytes lie outside the file";
      return false;
    }
    seg.bytes.assign(file.begin() + static_cast<std::ptrdiff_t>(offset),
                     file.begin() + static_cast<std::ptrdiff_t>(offset + seg.file_size));
    out.segments.push_back(std::move(seg));
  }

  // Symbols are optional: a stripped executable gives an empty table.
  if (shoff != 0 && shnum != 0) {
    if (shentsize < 40 || !inside(file, shoff, shentsize * shnum)) {
      error = "section headers lie outside the file";
      return false;
    }
    for (uint64_t i = 0; i < shnum; ++i) {
      const uint8_t* s = h + shoff + i * shentsize;
      if (be32(s + 4) != SHT_SYMTAB) continue;
      const uint64_t sym_off = be32(s + 16);
      const uint64_t sym_size = be32(s + 20);
      const uint64_t link = be32(s + 24);
      const uint64_t entsize = be32(s + 36);
      // The link is the index of the section that holds the names; its bound keeps the header read
      // below inside the table checked above.
      if (entsize < 16 || link >= shnum || !inside(file, sym_off, sym_size)) {
        error = "the symbol table lies outside the file";
        return false;
      }
      const uint8_t* strh = h + shoff + link * shentsize;
      const uint64_t str_off = be32(strh + 16);
      const uint64_t str_size = be32(strh + 20);
      if (!inside(file, str_off, str_size)) {
        error = "the symbol names lie outside the file";
        return false;
      }
      // A trailing piece shorter than an entry is ignored: 40 bytes of 16-byte entries give two
      // symbols.
      for (uint64_t k = 0; k + entsize <= sym_size; k += entsize) {
        const uint8_t* sym = h + sym_off + k;
        const uint64_t name = be32(sym);
        const uint32_t value = be32(sym + 4);
        // Section index 0 marks a symbol defined elsewhere. A name offset past the names skips the
        // symbol instead of failing the parse.
        if ((sym[12] & 0xF) != STT_FUNC || be16(sym + 14) == 0 || name >= str_size) continue;
        const char* begin = reinterpret_cast<const char*>(h + str_off + name);
        // The search stops at the end of the name section, so a name without a terminator cannot
        // run on.
        const char* end = std::find(begin, reinterpret_cast<const char*>(h + str_off + str_size), '\0');
        if (end == begin) continue;
        out.functions.push_back({value, std::string(begin, end)});
      }
    }
  }
  // Sorting by name within an address puts equal pairs side by side, as std::unique needs.
  // Different names at one address all stay.
  std::sort(out.functions.begin(), out.functions.end(), [](const ElfFunction& a, const ElfFunction& b) {
    return a.address != b.address ? a.address < b.address : a.name < b.name;
  });
  out.functions.erase(std::unique(out.functions.begin(), out.functions.end(),
                                  [](const ElfFunction& a, const ElfFunction& b) {
                                    return a.address == b.address && a.name == b.name;
                                  }),
                      out.functions.end());
  return true;
}

}  // namespace elf2dol
