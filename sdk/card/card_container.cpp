// The memory-card container file: loading with its checks, making a new card
// with its serial number, and saving through a temporary file.
#include "sdk/card/card_container.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "machine/memory/guest_memory.h"
#include "platform/files.h"
#include "platform/fnv1a.h"
#include "platform/log_line.h"

namespace {

// Turns a card into one container image and back. Loading reads the file at the card's path and
// parses it into a new card; when there is no path or no file there, an empty card is made and
// saved at once. Saving builds the image afresh from the slots in use, writes it beside the
// container and renames it over the old one. Parsing checks lengths against the bytes left before
// using them, but it fills the card as it goes, so a caller must drop the card when parsing fails.
constexpr char MAGIC[8] = {'D', 'O', 'L', 'C', 'A', 'R', 'D', '1'};
constexpr uint32_t VERSION = 1;
constexpr uint64_t SERIAL_SEED = 0x14650FB0739D0383ull;
constexpr uint64_t TIME_SPREAD = 0x9E3779B97F4A7C15ull;
constexpr uint64_t SERIAL_FALLBACK = 0x444F4C4341524431ull;  // "DOLCARD1"

int (*rename_function)(const char*, const char*) = rename_replace;

// Mixes the path's hash with the time, so the same path gives different serials at different
// seconds. Equal halves would XOR to 0, which load takes to mean that no serial was given, so that
// case gets the fixed fallback and the result is never 0.
uint64_t make_serial(const std::string& path) {
  const uint64_t h = fnv1a64(path, SERIAL_SEED);
  const uint64_t t = uint64_t(std::time(nullptr)) * TIME_SPREAD;
  return h == t ? SERIAL_FALLBACK : h ^ t;
}

bool fail(std::string* error, const char* why) {
  *error = why;
  return false;
}

}  // namespace

uint32_t card_fnv1a32(const uint8_t* bytes, size_t length) { return fnv1a32(bytes, length); }

bool card_size_valid(uint32_t size_mbit) {
  switch (size_mbit) {
    case 4:
    case 8:
    case 16:
    case 32:
    case 64:
    case 128:
      return true;
    default:
      return false;
  }
}

// Rounds up to whole blocks: 0 bytes need 0 blocks, 1 and 8192 need 1, 8193 needs 2. The sum is
// made in 64 bits because a length near 4 GiB would wrap in 32 and come out as almost no blocks.
uint32_t card_blocks_of(uint32_t length) {
  return uint32_t((uint64_t(length) + CARD_BLOCK_SIZE - 1) / CARD_BLOCK_SIZE);
}

// Expects a card whose files are all unused, since a slot already in use counts as a duplicate in
// the container. The size, attribute and serial in the container replace those in the card; the
// card's own game_code and company are not stored there and stay as they were.
bool card_container_parse(const uint8_t* bytes, size_t size, MemoryCard* card, std::string* error) {
  error->clear();
  if (size < CARD_CONTAINER_HEADER_SIZE) return fail(error, "shorter than its 40-byte header");
  CardContainerHeader h;
  std::memcpy(&h, bytes, sizeof h);
  if (std::memcmp(h.magic, MAGIC, sizeof MAGIC) != 0) return fail(error, "no DOLCARD1 magic");
  if (be_load32(h.version) != VERSION) return fail(error, "unknown version");
  const uint16_t size_mbit = be_load16(h.size_mbit);
  if (!card_size_valid(size_mbit)) return fail(error, "invalid card size");
  if (be_load32(h.sector_size) != CARD_BLOCK_SIZE) return fail(error, "sector size is not 8192");
  const uint32_t count = be_load32(h.file_count);
  if (count > CARD_MAX_FILES) return fail(error, "more than 127 files");
  // Held in 64 bits so that adding the header size below cannot wrap.
  const uint64_t payload_length = be_load32(h.payload_length);
  if (uint64_t(size) != CARD_CONTAINER_HEADER_SIZE + payload_length)
    return fail(error, "length does not match its header");
  const uint8_t* payload = bytes + CARD_CONTAINER_HEADER_SIZE;
  if (card_fnv1a32(payload, payload_length) != be_load32(h.payload_check))
    return fail(error, "payload check mismatch");
  card->size_mbit = size_mbit;
  card->card_attribute = be_load16(h.card_attribute);
  card->serial = be_load64(h.serial);

  // Position in the payload. It never passes payload_length, because both advances below are
  // checked first; the unsigned subtractions rely on that.
  size_t at = 0;
  uint64_t blocks = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (payload_length - at < CARD_FILE_HEADER_SIZE) return fail(error, "file header cut short");
    CardContainerFileHeader fh;
    std::memcpy(&fh, payload + at, sizeof fh);
    at += CARD_FILE_HEADER_SIZE;
    const uint16_t number = be_load16(fh.file_number);
    if (number >= CARD_MAX_FILES) return fail(error, "file number out of range");
    CardFile& f = card->files[number];
    if (f.in_use) return fail(error, "file number used twice");
    const uint32_t length = be_load32(fh.length);
    if (length > payload_length - at) return fail(error, "file data cut short");
    if (card_fnv1a32(payload + at, length) != be_load32(fh.data_check))
      return fail(error, "file data check mismatch");
    f.in_use = 1;
    std::memcpy(f.name, fh.name, CARD_NAME_LENGTH);
    // A 32-character name fills its field without a terminator, so one is added in the extra byte.
    f.name[CARD_NAME_LENGTH] = '\0';
    f.length = length;
    f.time = be_load32(fh.time);
    std::memcpy(f.game_code, fh.game_code, 4);
    std::memcpy(f.company, fh.company, 2);
    f.banner_format = fh.banner_format;
    f.attributes = fh.attributes;
    f.image_offset = be_load32(fh.image_offset);
    f.icon_formats = be_load16(fh.icon_formats);
    f.icon_param = be_load16(fh.icon_param);
    f.record_offset = be_load32(fh.record_offset);
    f.data.assign(payload + at, payload + at + length);
    at += length;
    blocks += card_blocks_of(length);
  }
  // With the payload used up exactly, the image built from this card has the same size as the
  // input, which card_container_fuzz_one checks.
  if (at != payload_length) return fail(error, "bytes after the last file");
  // A megabit is 16 blocks of 8192 bytes, and 5 blocks are reserved: a 4 Mbit card has 4 * 16 - 5
  // = 59 blocks for files.
  if (blocks > uint64_t(size_mbit) * 16 - CARD_RESERVED_BLOCKS)
    return fail(error, "files use more blocks than the card has");
  return true;
}

MemoryCard* card_container_load(const CardConfig& config) {
  // The braces zero the plain fields, so no file is in use and the card starts unmounted. Parsing
  // depends on the first.
  MemoryCard* card = new (std::nothrow) MemoryCard{};
  if (card == nullptr) return nullptr;
  if (config.path != nullptr) card->path = config.path;
  card->size_mbit = config.size_mbit == 0 ? 4 : config.size_mbit;
  card->card_attribute = config.card_attribute;
  card->serial = config.serial;
  std::memcpy(card->game_code, config.game_code, 4);
  std::memcpy(card->company, config.company, 2);
  // The value of CARD_RESULT_NOCARD, held until an operation records its own result.
  card->last_result = -3;
  if (!card_size_valid(card->size_mbit)) {
    delete card;
    return nullptr;
  }
  if (!card->path.empty()) {
    std::vector<uint8_t> bytes;
    const FileRead read = file_read_bounded(card->path.c_str(), CARD_CONTAINER_MAX_SIZE, bytes);
    // Only a missing file leads on to making a new card. A file that exists but cannot be read
    // ends in the error path like a damaged one.
    if (read.status != FileReadStatus::missing) {
      // Holds the read's problem for the log line; when the read succeeded, parsing clears it and
      // puts its own reason there.
      std::string error = file_read_problem(read, CARD_CONTAINER_MAX_SIZE, "a card container");
      if (read.status == FileReadStatus::ok && card_container_parse(bytes.data(), bytes.size(), card, &error))
        return card;
      // A damaged container stays where it is, untouched: it may still be
      // mended by hand, and a new card must never be written over it.
      log_topic("card", "%s: %s; not a card container this program can use, the file is left as it is",
                card->path.c_str(), error.c_str());
      delete card;
      return nullptr;
    }
  }
  // Reached only for a new card, so a serial given in the config is kept and a loaded card never
  // gets a new one.
  if (card->serial == 0) card->serial = make_serial(card->path);
  std::string error;
  if (!card_container_save(card, &error)) {
    log_topic("card", "could not create card container: %s (%s)",
              card->path.empty() ? "(memory)" : card->path.c_str(), error.c_str());
    delete card;
    return nullptr;
  }
  return card;
}

// Needs f.length to equal the size of f.data for files in use. Files are written in slot order
// with their slot numbers, so gaps between used slots survive a reload. An empty card gives just
// the 40-byte header.
std::vector<uint8_t> card_container_image(const MemoryCard* card) {
  uint32_t count = 0;
  size_t payload_length = 0;
  for (const CardFile& f : card->files) {
    if (!f.in_use) continue;
    ++count;
    payload_length += CARD_FILE_HEADER_SIZE + f.length;
  }
  std::vector<uint8_t> image(CARD_CONTAINER_HEADER_SIZE + payload_length);
  size_t at = CARD_CONTAINER_HEADER_SIZE;
  for (uint32_t n = 0; n < CARD_MAX_FILES; ++n) {
    const CardFile& f = card->files[n];
    if (!f.in_use) continue;
    // Zeroed first so that the reserved bytes are written as 0.
    CardContainerFileHeader fh{};
    be_store16(fh.file_number, uint16_t(n));
    be_store32(fh.length, f.length);
    be_store32(fh.time, f.time);
    std::memcpy(fh.name, f.name, CARD_NAME_LENGTH);
    std::memcpy(fh.game_code, f.game_code, 4);
    std::memcpy(fh.company, f.company, 2);
    fh.banner_format = f.banner_format;
    fh.attributes = f.attributes;
    be_store32(fh.image_offset, f.image_offset);
    be_store16(fh.icon_formats, f.icon_formats);
    be_store16(fh.icon_param, f.icon_param);
    be_store32(fh.record_offset, f.record_offset);
    be_store32(fh.data_check, card_fnv1a32(f.data.data(), f.length));
    std::memcpy(image.data() + at, &fh, sizeof fh);
    at += sizeof fh;
    // An empty vector may have a null data pointer, which memcpy must not be given even for 0
    // bytes.
    if (f.length != 0) std::memcpy(image.data() + at, f.data.data(), f.length);
    at += f.length;
  }
  // Built last because payload_check covers the finished file headers and data.
  CardContainerHeader h{};
  std::memcpy(h.magic, MAGIC, sizeof MAGIC);
  be_store32(h.version, VERSION);
  be_store16(h.size_mbit, card->size_mbit);
  be_store16(h.card_attribute, card->card_attribute);
  be_store32(h.sector_size, CARD_BLOCK_SIZE);
  be_store64(h.serial, card->serial);
  be_store32(h.file_count, count);
  be_store32(h.payload_length, uint32_t(payload_length));
  be_store32(h.payload_check, card_fnv1a32(image.data() + CARD_CONTAINER_HEADER_SIZE, payload_length));
  std::memcpy(image.data(), &h, sizeof h);
  return image;
}

bool card_container_save(const MemoryCard* card, std::string* error) {
  if (card == nullptr) return false;
  if (card->path.empty()) return true;
  const std::vector<uint8_t> image = card_container_image(card);
  // Placed in the container's own folder, so the rename stays within one file system.
  const std::string temporary = card->path + ".tmp";
  // The message is built before the remove, which may change errno.
  const auto failed = [&](const char* step, const std::string& file) {
    if (error != nullptr) *error = std::string(step) + " " + file + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  };
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (f == nullptr) return failed("creating", temporary);
  const bool written = std::fwrite(image.data(), 1, image.size(), f) == image.size();
  // fclose may overwrite errno, so the reason for a failed write is kept and put back below.
  const int write_errno = errno;
  // Closing flushes buffered bytes, so a full disk may show up only here; the container is
  // replaced only when this succeeds too.
  const bool closed = std::fclose(f) == 0;
  if (!written) errno = write_errno;
  if (!written || !closed) return failed("writing", temporary);
  // rename_replace flushes the file and its folder around the rename, so a
  // crash leaves the old container or the new one, never an empty one.
  if (rename_function(temporary.c_str(), card->path.c_str()) != 0)
    return failed("renaming it to", card->path);
  return true;
}

void card_container_free(MemoryCard* card) { delete card; }

int card_container_fuzz_one(const uint8_t* data, size_t size) {
  MemoryCard* card = new (std::nothrow) MemoryCard{};
  if (card == nullptr) return 0;
  std::string error;
  // A container that passes its check writes back to as many bytes.
  if (card_container_parse(data, size, card, &error) && card_container_image(card).size() != size)
    __builtin_trap();
  delete card;
  return 0;
}

void card_container_set_rename(int (*rename)(const char*, const char*)) {
  rename_function = rename != nullptr ? rename : rename_replace;
}
