// elf2dol: turns a cross-compiled test program into the DOL the machine loads
// and, on request, into the C++ source of its guest symbol table.
//
//   elf2dol IN.elf OUT.dol [--symbols OUT.cpp]
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/elf2dol/dol_writer.h"
#include "tools/elf2dol/elf_image.h"
#include "tools/elf2dol/symbol_source.h"

namespace {

// Reads an ELF executable whole into memory, has it parsed and converted, and writes the resulting
// DOL and, on request, a C++ symbol source. main runs these steps in order and stops at the first
// that fails, returning 2 for a bad command line and 1 for a failed step. Nothing is written until
// both parsing and conversion have succeeded. The DOL goes out before the symbols, so a failure on
// the symbols leaves the new DOL in place.
bool read_file(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // The end of the file does not set the bad bit, so an empty file reads as success with no bytes
  // and is left for parse_elf to judge.
  return !in.bad();
}

// Writes PATH.tmp and renames it over PATH, so a failed run leaves no half file.
bool write_file(const std::string& path, const void* data, size_t size) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing flushes the buffer, so the check after it also catches data that fails to reach the
    // disk only now.
    out.close();
    if (!out) {
      std::remove(tmp.c_str());
      return false;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string in_path, out_path, symbols_path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--symbols" && i + 1 < argc) {
      symbols_path = argv[++i];
    } else if (in_path.empty()) {
      in_path = arg;
    } else if (out_path.empty()) {
      out_path = arg;
    } else {
      // A third path clears the first, which leads to the usage message below.
      in_path.clear();
      break;
    }
  }
  if (in_path.empty() || out_path.empty()) {
    std::fprintf(stderr, "usage: elf2dol IN.elf OUT.dol [--symbols OUT.cpp]\n");
    return 2;
  }
  std::vector<uint8_t> file;
  if (!read_file(in_path, file)) {
    std::fprintf(stderr, "[elf2dol] cannot read %s\n", in_path.c_str());
    return 1;
  }
  elf2dol::ElfImage elf;
  std::string error;
  if (!elf2dol::parse_elf(file, elf, error)) {
    std::fprintf(stderr, "[elf2dol] %s: %s\n", in_path.c_str(), error.c_str());
    return 1;
  }
  std::vector<uint8_t> dol;
  if (!elf2dol::build_dol(elf, dol, error)) {
    std::fprintf(stderr, "[elf2dol] %s: %s\n", in_path.c_str(), error.c_str());
    return 1;
  }
  if (!write_file(out_path, dol.data(), dol.size())) {
    std::fprintf(stderr, "[elf2dol] cannot write %s\n", out_path.c_str());
    return 1;
  }
  if (!symbols_path.empty()) {
    const std::string source = elf2dol::symbol_source(elf.functions);
    if (!write_file(symbols_path, source.data(), source.size())) {
      std::fprintf(stderr, "[elf2dol] cannot write %s\n", symbols_path.c_str());
      return 1;
    }
  }
  return 0;
}
