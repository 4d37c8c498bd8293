// DOL extraction: the game's executable lies in the disc image at the offset
// the disc header names; its length follows from its own section table.
#include "machine/boot/dol_extract.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/boot/disc_image.h"
#include "machine/boot/dol.h"
#include "machine/boot/game_id.h"
#include "machine/memory/guest_memory.h"
#include "platform/files.h"
#include "platform/log_line.h"

namespace {

// Reads exactly `size` bytes at `offset`; a short read is a failure.
bool read_exact(FILE* file, uint64_t offset, uint8_t* out, size_t size) {
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return std::fread(out, 1, size, file) == size;
}

// Reads exactly six bytes, with no terminator needed. Bytes outside printable ASCII become '?', so
// an ID of 47 41 00 45 30 31 reads "GA?E01" and a zero byte cannot cut the message short.
std::string game_id_text(const uint8_t* id) {
  std::string text;
  for (int i = 0; i < 6; ++i) text += id[i] >= 0x20 && id[i] < 0x7F ? char(id[i]) : '?';
  return text;
}

// Writes the DOL through "<path>.tmp" and a rename; empty on success, else
// the step that failed and the system's reason.
std::string write_dol(const char* dol_path, const std::vector<uint8_t>& dol) {
  const std::string path(dol_path);
  const size_t slash = path.find_last_of('/');
  // A bare file name has no folder to make, and a slash at index 0 means the root, which is
  // already there.
  if (slash != std::string::npos && slash != 0) {
    const std::string folder = path.substr(0, slash);
    // Makes one level only: for "a/b/main.dol" it makes "a/b", and fails if "a" is missing. A
    // folder that already exists counts as success.
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
      return "creating the folder " + folder + ": " + std::strerror(errno);
  }
  std::string error;
  if (!file_replace(dol_path, dol.data(), dol.size(), &error)) return error;
  return {};
}

}  // namespace

// The furthest section end, measured from the start of the DOL. Sections at 0x100+0x2000 and
// 0x2100+0x40 give 0x2140; with no sections the result is the header's 0x100. The BSS takes no
// file bytes and is not counted.
uint64_t dol_length_from_header(const uint8_t* header) {
  uint64_t length = DOL_HEADER_SIZE;
  // Text and data entries lie back to back in both tables, so one index over all 18 pairs each
  // offset with its size.
  for (int i = 0; i < DOL_TEXT_SECTIONS + DOL_DATA_SECTIONS; ++i) {
    const uint32_t offset = be_load32(header + 0x00 + 4 * i);
    const uint32_t size = be_load32(header + 0x90 + 4 * i);
    if (size == 0) continue;
    // Summed in 64 bits, so a huge offset and size give a huge length for the caller's limit to
    // refuse, not a small wrapped one.
    const uint64_t end = static_cast<uint64_t>(offset) + size;
    if (end > length) length = end;
  }
  return length;
}

// Returns an empty string on success, else the reason, with `dol` left empty. The FST is not
// looked at here; callers that need it checked use disc_image_problem.
std::string disc_dol_read(const char* disc_path, std::vector<uint8_t>& dol) {
  dol.clear();
  FILE* disc = std::fopen(disc_path, "rb");
  if (disc == nullptr) return std::string("cannot be opened (") + std::strerror(errno) + ")";
  char text[160];
  // Every failure after the open must leave through here, or the file stays open. The reason is
  // copied into the returned string, since it may point into the local `text`.
  auto fail = [&](const char* why) {
    std::fclose(disc);
    dol.clear();
    return std::string(why);
  };
  uint8_t header[kDiscHeaderSize];
  if (!read_exact(disc, 0, header, sizeof header)) return fail("it is shorter than a disc header");
  if (std::memcmp(header, expected_game_id(), 6) != 0) {
    std::snprintf(text, sizeof text, "its game ID is %s, not %s", game_id_text(header).c_str(),
                  expected_game_id());
    return fail(text);
  }
  struct stat info{};
  // When the size cannot be learned, the largest value lets the range checks pass and leaves short
  // reads to catch a cut image.
  const uint64_t image_size = ::fstat(fileno(disc), &info) == 0 ? uint64_t(info.st_size) : UINT64_MAX;
  const uint32_t dol_offset = be_load32(header + kDiscDolOffset);
  if (dol_offset == 0) return fail("the disc names no DOL (its DOL offset is 0)");
  if (dol_offset < kDiscHeaderSize) {
    std::snprintf(text, sizeof text, "its DOL offset 0x%X lies inside the disc header", dol_offset);
    return fail(text);
  }
  uint8_t dol_header[DOL_HEADER_SIZE];
  if (uint64_t(dol_offset) + DOL_HEADER_SIZE > image_size ||
      !read_exact(disc, dol_offset, dol_header, sizeof dol_header)) {
    std::snprintf(text, sizeof text, "its DOL at 0x%X lies past the end of the image", dol_offset);
    return fail(text);
  }
  const uint64_t length = dol_length_from_header(dol_header);
  // Must come before the resize: the length is taken from the image, and a corrupt table could ask
  // for gigabytes.
  if (length > DOL_MAX_SIZE) {
    std::snprintf(text, sizeof text, "its DOL at 0x%X claims %llu bytes; a DOL is at most %u", dol_offset,
                  static_cast<unsigned long long>(length), DOL_MAX_SIZE);
    return fail(text);
  }
  if (dol_offset + length > image_size) {
    std::snprintf(text, sizeof text, "its DOL at 0x%X (%llu bytes) runs past the end of the image",
                  dol_offset, static_cast<unsigned long long>(length));
    return fail(text);
  }
  // The header is read again as part of the whole, so `dol` holds a complete DOL file from byte 0.
  dol.resize(length);
  if (!read_exact(disc, dol_offset, dol.data(), dol.size())) return fail("its DOL cannot be read");
  std::fclose(disc);
  return {};
}

// True means the DOL is either on disk or in `kept`. `kept` is filled only when the write fails,
// and is otherwise left as it was; with a null `kept`, a failed write is a failure.
bool dol_extract_from_disc(const char* dol_path, const char* disc_path, std::vector<uint8_t>* kept) {
  std::vector<uint8_t> dol;
  const std::string problem = disc_dol_read(disc_path, dol);
  if (!problem.empty()) {
    log_topic("dol", "no %s, and none could be read from %s", dol_path, disc_path);
    log_topic("dol", "%s: %s", disc_path, problem.c_str());
    return false;
  }
  if (const std::string error = write_dol(dol_path, dol); !error.empty()) {
    // The disc's DOL is good: only the copy could not be kept. A run in a
    // folder it cannot write to still starts, from the bytes in memory.
    if (kept != nullptr) {
      log_topic("dol", "%s could not be written (%s); the DOL of %s is used from memory", dol_path,
                error.c_str(), disc_path);
      *kept = std::move(dol);
      return true;
    }
    log_topic("dol", "%s could not be written (%s)", dol_path, error.c_str());
    return false;
  }
  log_topic("dol", "%s read from %s (%u bytes)", dol_path, disc_path, static_cast<unsigned>(dol.size()));
  return true;
}

std::string boot_disc_problem(const char* disc_path) {
  // This checks the disc magic and the FST but not the game ID, and closes its file, hence the
  // second open below.
  if (std::string problem = disc_image_problem(disc_path); !problem.empty()) return problem;
  FILE* disc = std::fopen(disc_path, "rb");
  if (disc == nullptr) return std::string("cannot be opened (") + std::strerror(errno) + ")";
  uint8_t id[6];
  const bool read = read_exact(disc, 0, id, sizeof id);
  std::fclose(disc);
  if (!read) return "it is shorter than a disc header";
  if (std::memcmp(id, expected_game_id(), sizeof id) != 0) {
    return "its game ID is " + game_id_text(id) + ", not " + expected_game_id();
  }
  return {};
}

// Picks the DOL's source, then puts the bytes through the same checks whichever it was. The reason
// returned starts with that source.
std::string boot_dol_problem(const char* dol_path, const char* disc_path) {
  std::vector<uint8_t> dol;
  std::string where;
  struct stat info{};
  if (::stat(dol_path, &info) == 0) {
    // A DOL file already there is what the run loads; the disc is not asked.
    where = dol_path;
    const FileRead read = file_read_bounded(dol_path, DOL_MAX_SIZE, dol);
    // An existing file that cannot be read is refused here, without falling back to the disc.
    if (read.status != FileReadStatus::ok)
      return where + ": " + file_read_problem(read, DOL_MAX_SIZE, "a DOL");
  } else {
    // The DOL will come off the disc, which must be one the reader opens.
    if (const std::string problem = disc_image_problem(disc_path); !problem.empty()) {
      return std::string(disc_path) + ": " + problem;
    }
    if (const std::string problem = disc_dol_read(disc_path, dol); !problem.empty()) {
      return std::string(disc_path) + ": " + problem;
    }
    where = std::string("the DOL of ") + disc_path;
  }
  // Must run before the build check, which reports no problem for bytes shorter than a header.
  if (std::string problem = dol_image_problem(dol.data(), dol.size()); !problem.empty()) {
    return where + ": " + problem;
  }
  if (std::string problem = dol_build_problem(dol.data(), dol.size()); !problem.empty()) {
    return where + ": " + problem;
  }
  return {};
}
