// DOL extraction: the game's executable lies in the disc image at the offset
// the disc header names; its length follows from its own section table.
#include "machine/boot/dol_extract.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/boot/disc_image.h"
#include "machine/boot/dol.h"
#include "machine/boot/game_id.h"
#include "machine/memory/guest_memory.h"
#include "platform/files.h"

namespace {

// Reads exactly `size` bytes at `offset`; a short read is a failure.
bool read_exact(FILE* file, uint64_t offset, uint8_t* out, size_t size) {
  if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return false;
  return std::fread(out, 1, size, file) == size;
}

bool read_dol(const char* disc_path, std::vector<uint8_t>& dol) {
  FILE* disc = std::fopen(disc_path, "rb");
  if (disc == nullptr) return false;
  uint8_t header[kDiscHeaderSize];
  bool ok = read_exact(disc, 0, header, sizeof header) && std::memcmp(header, expected_game_id(), 6) == 0;
  uint8_t dol_header[DOL_HEADER_SIZE];
  const uint32_t dol_offset = ok ? be_load32(header + kDiscDolOffset) : 0;
  ok = ok && read_exact(disc, dol_offset, dol_header, sizeof dol_header);
  const uint64_t length = ok ? dol_length_from_header(dol_header) : 0;
  ok = ok && length < DOL_EXTRACT_LIMIT;
  if (ok) {
    dol.resize(length);
    ok = read_exact(disc, dol_offset, dol.data(), dol.size());
  }
  std::fclose(disc);
  return ok;
}

bool write_dol(const char* dol_path, const std::vector<uint8_t>& dol) {
  const std::string path(dol_path);
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash != 0) ::mkdir(path.substr(0, slash).c_str(), 0777);
  const std::string temporary = path + ".tmp";
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(dol.data(), 1, dol.size(), file) == dol.size();
  ok = std::fclose(file) == 0 && ok;
  ok = ok && rename_replace(temporary.c_str(), dol_path) == 0;
  if (!ok) std::remove(temporary.c_str());
  return ok;
}

}  // namespace

uint64_t dol_length_from_header(const uint8_t* header) {
  uint64_t length = DOL_HEADER_SIZE;
  for (int i = 0; i < DOL_TEXT_SECTIONS + DOL_DATA_SECTIONS; ++i) {
    const uint32_t offset = be_load32(header + 0x00 + 4 * i);
    const uint32_t size = be_load32(header + 0x90 + 4 * i);
    if (size == 0) continue;
    const uint64_t end = static_cast<uint64_t>(offset) + size;
    if (end > length) length = end;
  }
  return length;
}

bool dol_extract_from_disc(const char* dol_path, const char* disc_path) {
  std::vector<uint8_t> dol;
  if (!read_dol(disc_path, dol) || !write_dol(dol_path, dol)) {
    std::fprintf(stderr, "[dol] no %s, and none could be read from %s\n", dol_path, disc_path);
    return false;
  }
  std::fprintf(stderr, "[dol] %s read from %s (%u bytes)\n", dol_path, disc_path,
               static_cast<unsigned>(dol.size()));
  return true;
}
