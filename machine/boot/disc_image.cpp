// Disc image reader: the FST is checked whole when the image is opened, so the
// path look-up below can trust every index and name offset it meets.
#include "machine/boot/disc_image.h"

#include "machine/cpu/machine.h"
#include "machine/memory/guest_memory.h"
#include "machine/memory/guest_resolver.h"
#include "platform/log_line.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct DiscImage {
  std::FILE* file = nullptr;
  std::vector<uint8_t> fst;  // as read, big-endian
  uint32_t entry_count = 0;
  uint32_t strings_offset = 0;  // start of the string table inside fst
  bool opened = false;
  bool warned_unmapped = false;  // the one warning of a read past mapped memory
};

DiscImage g_disc;  // game thread (and the main thread before it starts)

struct FstEntry {
  bool directory;
  uint32_t name_offset;
  uint32_t word4;  // file: disc offset; directory: parent index
  uint32_t word8;  // file: length; directory: end index
};

FstEntry entry_at(const uint8_t* fst, uint32_t i) {
  const uint8_t* p = fst + size_t(i) * 12;
  return {p[0] != 0, be_load32(p) & 0x00FFFFFF, be_load32(p + 4), be_load32(p + 8)};
}
FstEntry entry_at(const std::vector<uint8_t>& fst, uint32_t i) { return entry_at(fst.data(), i); }

const char* entry_name(uint32_t i) {
  return reinterpret_cast<const char*>(g_disc.fst.data() + g_disc.strings_offset +
                                       entry_at(g_disc.fst, i).name_offset);
}

// Every name must end inside the string table, and every directory must nest
// inside its parent: parent < i < end <= parent's end <= count. A table that
// breaks this would send the look-up out of the buffer or round in circles.
// One pass over the entries and one over the strings: a table of millions of
// entries sharing one long name is checked as fast as any other.
const char* fst_problem(const uint8_t* fst, size_t size, uint32_t count, uint32_t strings_offset) {
  const FstEntry root = entry_at(fst, 0);
  if (!root.directory) return "the first FST entry is not the root directory";
  if (root.word4 >= count || !entry_at(fst, root.word4).directory) {
    return "the FST root's parent is not a directory";
  }
  // A name ends inside the table exactly when it starts at or before the
  // table's last NUL byte.
  const uint8_t* strings = fst + strings_offset;
  size_t names_end = size - strings_offset;
  while (names_end > 0 && strings[names_end - 1] != 0) --names_end;
  for (uint32_t i = 1; i < count; ++i) {
    const FstEntry e = entry_at(fst, i);
    if (e.name_offset >= names_end) return "an FST name lies outside the string table";
    if (!e.directory) continue;
    if (e.word4 >= i) return "an FST directory's parent does not come before it";
    const FstEntry parent = entry_at(fst, e.word4);
    if (!parent.directory) return "an FST directory's parent is a file";
    const uint32_t parent_end = e.word4 == 0 ? count : parent.word8;
    if (e.word8 <= i || e.word8 > parent_end) return "an FST directory's subtree runs past its parent";
  }
  return nullptr;
}

bool fail_open(const char* path, const char* why) {
  if (why) log_topic("dvd", "%s: %s", path, why);
  log_topic("dvd", "no readable GameCube disc image at '%s'", path);
  return false;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

}  // namespace

namespace {

// Opens and checks the image (the header's magic, the FST's size, place,
// count and structure) into `out`; null when it may be used, else the reason
// ("" for an image that is not a disc image at all). The file is closed on
// failure.
const char* read_image(const char* path, DiscImage* out) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return "";
  auto fail = [&](const char* why) {
    std::fclose(file);
    return why;
  };

  uint8_t header[kDiscHeaderSize];
  if (std::fread(header, 1, sizeof header, file) != sizeof header) return fail("shorter than a disc header");
  if (be_load32(header + kDiscMagicOffset) != kDiscMagic) return fail("");

  const uint32_t fst_size = be_load32(header + kDiscFstSize);
  const uint32_t fst_offset = be_load32(header + kDiscFstOffset);
  if (!disc_fst_size_fits(fst_size)) return fail("the FST size is out of range");
  // Measured before the table's memory is taken: a short image cannot hold it.
  struct stat info{};
  if (::fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) &&
      uint64_t(fst_offset) + fst_size > uint64_t(info.st_size)) {
    return fail("the FST lies past the end of the image");
  }
  std::vector<uint8_t> fst(fst_size);
  if (fseeko(file, off_t(fst_offset), SEEK_SET) != 0 ||
      std::fread(fst.data(), 1, fst_size, file) != fst_size) {
    return fail("the FST lies past the end of the image");
  }
  if (const char* why = disc_fst_problem(fst.data(), fst.size())) return fail(why);
  const uint32_t count = be_load32(fst.data() + 8);

  out->file = file;
  out->fst = std::move(fst);
  out->entry_count = count;
  out->strings_offset = count * 12;
  return nullptr;
}

}  // namespace

bool disc_fst_size_fits(uint32_t size) { return size >= 12 && size <= kDiscFstMaxSize; }

const char* disc_fst_problem(const uint8_t* fst, size_t size) {
  if (fst == nullptr || size > kDiscFstMaxSize || !disc_fst_size_fits(uint32_t(size))) {
    return "the FST size is out of range";
  }
  const uint32_t count = be_load32(fst + 8);
  if (count == 0 || uint64_t(count) * 12 > size) return "the FST entry count does not fit the FST";
  return fst_problem(fst, size, count, count * 12);
}

namespace {

constexpr size_t kCutFilesNamed = 8;

// A copy of a disc cut short (a download or a copy that stopped) still opens,
// and the game may run until it reads a file past the end, where it finds
// zeros: the files that lie past the end are named now, so that what goes
// wrong later has its reason in the log.
void report_files_past_end(const char* path, const DiscImage& image) {
  struct stat info{};
  if (::fstat(fileno(image.file), &info) != 0 || !S_ISREG(info.st_mode)) return;
  const uint64_t size = uint64_t(info.st_size);
  // The folders around the entry, by index; a name is put together only for
  // a file that is named (a table may hold millions of entries, one long
  // name shared by all).
  struct Folder {
    uint32_t index;
    uint32_t end;
  };
  std::vector<Folder> folders;
  const auto name_of = [&](uint32_t i) {
    return reinterpret_cast<const char*>(image.fst.data() + image.strings_offset +
                                         entry_at(image.fst, i).name_offset);
  };
  size_t cut = 0;
  for (uint32_t i = 1; i < image.entry_count; ++i) {
    while (!folders.empty() && folders.back().end <= i) folders.pop_back();
    const FstEntry e = entry_at(image.fst, i);
    if (e.directory) {
      folders.push_back({i, e.word8});
      continue;
    }
    const uint64_t end = uint64_t(e.word4) + e.word8;
    if (end <= size || ++cut > kCutFilesNamed) continue;
    std::string full;
    for (const Folder& folder : folders) full += std::string(name_of(folder.index)) + "/";
    full += name_of(i);
    log_topic("dvd",
              "%s is cut short at %llu bytes: its file %s (bytes %u to %llu) lies past the end, and reads "
              "of it give zeros",
              path, static_cast<unsigned long long>(size), full.c_str(), e.word4,
              static_cast<unsigned long long>(end));
  }
  if (cut > kCutFilesNamed) {
    log_topic("dvd", "%s: %zu more files lie past its end", path, cut - kCutFilesNamed);
  }
}

}  // namespace

bool disc_open(const char* path) {
  if (g_disc.opened) return true;
  if (path == nullptr) return fail_open("(null)", nullptr);
  if (*path == '\0') return fail_open(path, nullptr);
  DiscImage image;
  if (const char* why = read_image(path, &image)) return fail_open(path, *why != '\0' ? why : nullptr);
  g_disc = std::move(image);
  g_disc.opened = true;
  log_topic("dvd", "disc image: %s (%u FST entries)", path, g_disc.entry_count);
  report_files_past_end(path, g_disc);
  return true;
}

std::string disc_image_problem(const char* path) {
  if (path == nullptr || *path == '\0') return "no disc image is named";
  struct stat info{};
  if (::stat(path, &info) != 0) return std::string("cannot be opened (") + std::strerror(errno) + ")";
  if (S_ISDIR(info.st_mode)) return "a folder, not a disc image";
  DiscImage image;
  const char* why = read_image(path, &image);
  if (why == nullptr) {
    std::fclose(image.file);
    return {};
  }
  if (*why != '\0') return why;
  return "not a GameCube disc image";
}

void disc_close() {
  if (g_disc.file) std::fclose(g_disc.file);
  g_disc = DiscImage{};
}

bool disc_is_open() { return g_disc.opened; }

uint32_t disc_path_to_entry(const char* path) {
  if (!g_disc.opened || path == nullptr) return kDiscNoEntry;
  const char* p = path;
  uint32_t current = 0;
  for (;;) {
    if (p[0] == '.' && p[1] == '/') {
      p += 2;
      continue;
    }
    if (p[0] == '.' && p[1] == '\0') return current;
    if (p[0] == '.' && p[1] == '.' && (p[2] == '/' || p[2] == '\0')) {
      current = entry_at(g_disc.fst, current).word4;
      if (p[2] == '\0') return current;
      p += 3;
      continue;
    }
    if (*p == '\0') return current;
    if (*p == '/') {
      current = 0;
      ++p;
      continue;
    }

    const char* end = p;
    while (*end != '\0' && *end != '/') ++end;
    const size_t length = size_t(end - p);
    const bool directory_wanted = *end == '/';
    const uint32_t stop = current == 0 ? g_disc.entry_count : entry_at(g_disc.fst, current).word8;
    uint32_t found = kDiscNoEntry;
    for (uint32_t i = current + 1; i < stop;) {
      const FstEntry e = entry_at(g_disc.fst, i);
      bool match = false;
      if (e.directory || !directory_wanted) {
        const char* name = entry_name(i);
        size_t k = 0;
        while (k < length && name[k] != '\0' && lower(name[k]) == lower(p[k])) ++k;
        match = k == length && name[k] == '\0';
      }
      if (match) {
        found = i;
        break;
      }
      // Subtrees nest inside their parent (checked at open), so this
      // always moves forward.
      i = e.directory ? e.word8 : i + 1;
    }
    if (found == kDiscNoEntry) return kDiscNoEntry;
    if (!directory_wanted) return found;
    current = found;
    p = end + 1;
  }
}

bool disc_entry_info(uint32_t entry, uint32_t* offset, uint32_t* length) {
  if (!g_disc.opened || int32_t(entry) < 0 || entry >= g_disc.entry_count) return false;
  const FstEntry e = entry_at(g_disc.fst, entry);
  if (e.directory) return false;
  if (offset) *offset = e.word4;
  if (length) *length = e.word8;
  return true;
}

void disc_read(Machine* machine, uint32_t guest_address, uint32_t disc_offset, uint32_t length) {
  if (length == 0 || !g_disc.opened) return;
  // Reads land in mapped memory only (main memory, its mirrors, the extra
  // regions); the part of a range outside it is dropped, with one warning
  // for the run, rather than sent byte by byte to the bus.
  uint32_t available = 0;
  uint8_t* target = guest_to_host(machine, guest_address, &available);
  const uint32_t mapped = target != nullptr ? std::min(length, available) : 0;
  if (mapped < length && !g_disc.warned_unmapped) {
    g_disc.warned_unmapped = true;
    log_topic("dvd", "read to 0x%08X+0x%X reaches past mapped memory; only 0x%X bytes written", guest_address,
              length, mapped);
  }
  if (mapped == 0) return;
  if (fseeko(g_disc.file, off_t(disc_offset), SEEK_SET) != 0) {
    std::memset(target, 0, mapped);
    return;
  }
  const size_t got = std::fread(target, 1, mapped, g_disc.file);
  if (got < mapped) std::memset(target + got, 0, mapped - got);
}
