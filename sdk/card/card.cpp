// The card operations on one MemoryCard, and the two slots.
#include "sdk/card/card.h"

#include "platform/log_line.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>

// Runs the card operations on a MemoryCard held in memory and writes it out through
// card_container_save after each change to its files. An operation checks for a null card, then
// for the mount, then its arguments; outcomes pass through finish, which keeps the result and byte
// count for card_result and card_transferred. Format, create, delete, write and set-status keep
// enough of the old state to undo the change when the save fails, so memory does not run ahead of
// the stored card. File numbers are indices into the card's files array, and they stay put when
// other files come or go.
uint8_t card_emulation_state[CARD_EMULATION_STATE_SIZE];
MemoryCard* card_slots[2] = {nullptr, nullptr};

namespace {

constexpr uint32_t CARD_RESERVED_BYTES = CARD_RESERVED_BLOCKS * CARD_BLOCK_SIZE;  // 40960
constexpr uint32_t FILE_CHANGE_BYTES = 16384;
constexpr uint32_t SECONDS_1970_TO_2000 = 946684800;

int64_t host_seconds() { return int64_t(std::time(nullptr)); }
int64_t (*clock_function)() = host_seconds;

// Records the outcome for later polling and returns it, so callers can end with one statement. The
// default of 0 makes failures clear the byte count of the operation before.
int32_t finish(MemoryCard* card, int32_t result, uint32_t transferred = 0) {
  card->last_result = result;
  card->transferred = transferred;
  return result;
}

// A file counts as visible only when its game code and company both match the card's own. The
// bounds check comes first because file numbers arrive unchecked from callers.
bool visible(const MemoryCard* card, uint32_t n) {
  if (n >= CARD_MAX_FILES) return false;
  const CardFile& f = card->files[n];
  return f.in_use && std::memcmp(f.game_code, card->game_code, 4) == 0 &&
         std::memcmp(f.company, card->company, 2) == 0;
}

// Counts the files of all games, not just the visible ones, because they share the same space.
uint32_t blocks_in_use(const MemoryCard* card) {
  uint32_t blocks = 0;
  for (const CardFile& f : card->files)
    if (f.in_use) blocks += card_blocks_of(f.length);
  return blocks;
}

// One Mbit is 131072 bytes, so an empty 4 Mbit card gives 524288 - 40960 = 483328. The arithmetic
// is signed 64-bit because an overfull card goes below zero, which unsigned math would turn into a
// huge amount of free space.
int64_t free_bytes_of(const MemoryCard* card) {
  return int64_t(card->size_mbit) * 131072 - int64_t(blocks_in_use(card)) * CARD_BLOCK_SIZE -
         CARD_RESERVED_BYTES;
}

// Returns the lowest matching index, or -1 for no match or a null name.
int find_visible(const MemoryCard* card, const char* name) {
  if (name == nullptr) return -1;
  for (uint32_t n = 0; n < CARD_MAX_FILES; ++n)
    if (visible(card, n) && std::strcmp(card->files[n].name, name) == 0) return int(n);
  return -1;
}

}  // namespace

// Seconds since the start of 2000, the time base stored in the files. A clock at 946684860 gives
// 60; anything earlier than 2000 gives 0 instead of wrapping to a date far ahead.
uint32_t card_now() {
  const int64_t now = clock_function();
  return now <= SECONDS_1970_TO_2000 ? 0 : uint32_t(now - SECONDS_1970_TO_2000);
}

// Replaces the time source for all cards; null brings back the host clock.
void card_set_clock(int64_t (*seconds_since_1970)()) {
  clock_function = seconds_since_1970 != nullptr ? seconds_since_1970 : host_seconds;
}

// Loads a card and logs what was found. The pointer goes to the caller and is not put in
// card_slots here; null means the load failed.
MemoryCard* card_open_slot(const char* path, const char* letter) {
  CardConfig config{path, 4, 0, {'G', 'K', 'V', 'P'}, {'0', '1'}, 0};
  MemoryCard* card = card_container_load(config);
  if (card == nullptr) return nullptr;
  uint32_t size = 0, sector = 0;
  card_probe(card, &size, &sector);
  log_topic_out("card", "slot %s: %s (%u Mbit, %u-byte sectors, serial %016llX)", letter,
                card->path.empty() ? "(memory)" : card->path.c_str(), size, sector,
                static_cast<unsigned long long>(card->serial));
  return card;
}

// Works without a mount. It sets last_result directly instead of calling finish, so the
// transferred count of the previous operation survives a probe.
int32_t card_probe(MemoryCard* card, uint32_t* size_mbit, uint32_t* sector_size) {
  if (card == nullptr) return CARD_RESULT_NOCARD;
  if (size_mbit != nullptr) *size_mbit = card->size_mbit;
  if (sector_size != nullptr) *sector_size = CARD_BLOCK_SIZE;
  card->last_result = CARD_RESULT_READY;
  return CARD_RESULT_READY;
}

// Only sets the flag and reports the reserved area's 40960 bytes as transferred; no card data is
// read here.
int32_t card_mount(MemoryCard* card) {
  if (card == nullptr) return CARD_RESULT_NOCARD;
  card->mounted = 1;
  return finish(card, CARD_RESULT_READY, CARD_RESERVED_BYTES);
}

int32_t card_unmount(MemoryCard* card) {
  if (card == nullptr) return CARD_RESULT_NOCARD;
  card->mounted = 0;
  return finish(card, CARD_RESULT_READY);
}

int32_t card_check(MemoryCard* card) {
  if (card == nullptr) return CARD_RESULT_NOCARD;
  return finish(card, card->mounted ? CARD_RESULT_READY : CARD_RESULT_NOCARD);
}

// Empties every slot, including the files of other games.
int32_t card_format(MemoryCard* card) {
  if (card == nullptr) return CARD_RESULT_NOCARD;
  if (!card->mounted) return finish(card, CARD_RESULT_NOCARD);
  // The old files are moved, not copied, so the only allocation is this array, and it happens
  // before anything on the card is touched.
  CardFile* old = new (std::nothrow) CardFile[CARD_MAX_FILES];
  if (old == nullptr) return finish(card, CARD_RESULT_IOERROR);
  for (uint32_t n = 0; n < CARD_MAX_FILES; ++n) {
    old[n] = std::move(card->files[n]);
    card->files[n] = CardFile{};
  }
  if (!card_container_save(card)) {
    for (uint32_t n = 0; n < CARD_MAX_FILES; ++n) card->files[n] = std::move(old[n]);
    delete[] old;
    return finish(card, CARD_RESULT_IOERROR);
  }
  delete[] old;
  return finish(card, CARD_RESULT_READY, CARD_RESERVED_BYTES);
}

int32_t card_free_blocks(MemoryCard* card, uint32_t* free_bytes, uint32_t* free_files) {
  if (card == nullptr) return CARD_RESULT_NOCARD;
  if (!card->mounted) return finish(card, CARD_RESULT_NOCARD);
  uint32_t used = 0;
  // Slots are shared between games, so this counts every file in use, visible or not.
  for (const CardFile& f : card->files) used += f.in_use;
  const int64_t bytes = free_bytes_of(card);
  if (free_bytes != nullptr) *free_bytes = bytes < 0 ? 0 : uint32_t(bytes);
  if (free_files != nullptr) *free_files = CARD_MAX_FILES - used;
  return finish(card, CARD_RESULT_READY);
}

int32_t card_find(MemoryCard* card, const char* name, int32_t* file_number, uint32_t* length) {
  if (card == nullptr) return CARD_RESULT_NOCARD;
  if (!card->mounted) return finish(card, CARD_RESULT_NOCARD);
  const int n = find_visible(card, name);
  if (n < 0) return finish(card, CARD_RESULT_NOFILE);
  if (file_number != nullptr) *file_number = n;
  if (length != nullptr) *length = card->files[n].length;
  return finish(card, CARD_RESULT_READY);
}

// The checks run from cheap to costly, and nothing on the card changes until all have passed. The
// length must be a nonzero multiple of CARD_BLOCK_SIZE.
int32_t card_create(MemoryCard* card, const char* name, uint32_t length, int32_t* file_number) {
  if (card == nullptr) return CARD_RESULT_NOCARD;
  if (!card->mounted) return finish(card, CARD_RESULT_NOCARD);
  if (name == nullptr) return finish(card, CARD_RESULT_FATAL_ERROR);
  if (std::strlen(name) > CARD_NAME_LENGTH) return finish(card, CARD_RESULT_NAMETOOLONG);
  if (length == 0 || length % CARD_BLOCK_SIZE != 0) return finish(card, CARD_RESULT_FATAL_ERROR);
  if (find_visible(card, name) >= 0) return finish(card, CARD_RESULT_EXIST);
  // Takes the lowest free slot, so the number of a deleted file can be given out again.
  int slot = -1;
  for (uint32_t n = 0; n < CARD_MAX_FILES && slot < 0; ++n)
    if (!card->files[n].in_use) slot = int(n);
  if (slot < 0) return finish(card, CARD_RESULT_NOENT);
  // The free-space check bounds the length by the card's size (at most
  // 16 MB) before anything is allocated.
  if (free_bytes_of(card) < int64_t(length)) return finish(card, CARD_RESULT_INSSPACE);
  CardFile& f = card->files[slot];
  // The data is allocated before in_use is set, so running out of memory leaves the slot free. New
  // files start filled with 0xFF.
  try {
    f.data.assign(length, 0xFF);
  } catch (const std::bad_alloc&) {
    return finish(card, CARD_RESULT_IOERROR);
  }
  f.in_use = 1;
  std::memcpy(f.game_code, card->game_code, 4);
  std::memcpy(f.company, card->company, 2);
  std::memset(f.name, 0, sizeof f.name);
  std::memcpy(f.name, name, std::strlen(name));
  f.length = length;
  f.time = card_now();
  f.attributes = 4;
  f.image_offset = CARD_NO_OFFSET;
  f.icon_param = 1;
  f.record_offset = CARD_NO_OFFSET;
  f.banner_format = 0;
  f.icon_formats = 0;
  if (!card_container_save(card)) {
    // Resetting the slot also drops the data just allocated and makes it free again.
    f = CardFile{};
    return finish(card, CARD_RESULT_IOERROR);
  }
  if (file_number != nullptr) *file_number = slot;
  return finish(card, CARD_RESULT_READY, FILE_CHANGE_BYTES);
}

// Unlike the read, write and status calls, a file that is not visible gives
// CARD_RESULT_FATAL_ERROR here, not CARD_RESULT_NOFILE.
int32_t card_validate_file(MemoryCard* card, uint32_t file_number) {
  if (card == nullptr) return CARD_RESULT_NOCARD;
  if (!card->mounted) return finish(card, CARD_RESULT_NOCARD);
  if (!visible(card, file_number)) return finish(card, CARD_RESULT_FATAL_ERROR);
  return finish(card, CARD_RESULT_READY);
}

int32_t card_delete(MemoryCard* card, const char* name) {
  if (card == nullptr) return CARD_RESULT_NOCARD;
  if (!card->mounted) return finish(card, CARD_RESULT_NOCARD);
  const int n = find_visible(card, name);
  if (n < 0) return finish(card, CARD_RESULT_NOFILE);
  // Moving the file out keeps its contents for the undo without copying them.
  CardFile old = std::move(card->files[n]);
  card->files[n] = CardFile{};
  if (!card_container_save(card)) {
    card->files[n] = std::move(old);
    return finish(card, CARD_RESULT_IOERROR);
  }
  return finish(card, CARD_RESULT_READY, FILE_CHANGE_BYTES);
}

namespace {

// The range checks shared by read and write: -3, -4 or -11, else 0.
int32_t check_range(const MemoryCard* card, uint32_t file_number, uint32_t offset, uint32_t length) {
  if (!card->mounted) return CARD_RESULT_NOCARD;
  if (!visible(card, file_number)) return CARD_RESULT_NOFILE;
  const uint32_t file_length = card->files[file_number].length;
  // Subtracting avoids the overflow that offset + length could have in 32 bits. With a file of
  // 8192 bytes, offset 8000 and length 200, 192 bytes remain, so the result is CARD_RESULT_LIMIT.
  // An offset equal to the file length passes only with length 0.
  if (offset > file_length || file_length - offset < length) return CARD_RESULT_LIMIT;
  return CARD_RESULT_READY;
}

}  // namespace

int32_t card_read(MemoryCard* card, uint32_t file_number, uint32_t offset, uint8_t* destination,
                  uint32_t length) {
  if (card == nullptr) return CARD_RESULT_NOCARD;
  const int32_t checked = check_range(card, file_number, offset, length);
  if (checked != CARD_RESULT_READY) return finish(card, checked);
  // An empty read succeeds even with a null destination, so this test must stay ahead of the null
  // check.
  if (length == 0) return finish(card, CARD_RESULT_READY);
  if (destination == nullptr) return finish(card, CARD_RESULT_FATAL_ERROR);
  std::memcpy(destination, card->files[file_number].data.data() + offset, length);
  return finish(card, CARD_RESULT_READY, length);
}

// Writes stay within the file's existing length and never grow it. A zero-length write passes the
// checks with a null source, and it still updates the time and saves the card.
int32_t card_write(MemoryCard* card, uint32_t file_number, uint32_t offset, const uint8_t* source,
                   uint32_t length) {
  if (card == nullptr) return CARD_RESULT_NOCARD;
  const int32_t checked = check_range(card, file_number, offset, length);
  if (checked != CARD_RESULT_READY) return finish(card, checked);
  if (source == nullptr && length != 0) return finish(card, CARD_RESULT_FATAL_ERROR);
  CardFile& f = card->files[file_number];
  // Only the bytes about to be overwritten are kept, and they are copied before the file changes,
  // so a failed allocation needs no undo.
  std::vector<uint8_t> old;
  try {
    old.assign(f.data.begin() + offset, f.data.begin() + offset + length);
  } catch (const std::bad_alloc&) {
    return finish(card, CARD_RESULT_IOERROR);
  }
  const uint32_t old_time = f.time;
  if (length != 0) std::memcpy(f.data.data() + offset, source, length);
  f.time = card_now();
  if (!card_container_save(card)) {
    if (length != 0) std::memcpy(f.data.data() + offset, old.data(), length);
    f.time = old_time;
    return finish(card, CARD_RESULT_IOERROR);
  }
  return finish(card, CARD_RESULT_READY, length);
}

int32_t card_get_status(MemoryCard* card, uint32_t file_number, CardStatus* status) {
  if (card == nullptr) return CARD_RESULT_NOCARD;
  if (!card->mounted) return finish(card, CARD_RESULT_NOCARD);
  if (!visible(card, file_number)) return finish(card, CARD_RESULT_NOFILE);
  if (status == nullptr) return finish(card, CARD_RESULT_FATAL_ERROR);
  const CardFile& f = card->files[file_number];
  std::memcpy(status->name, f.name, sizeof status->name);
  status->length = f.length;
  status->time = f.time;
  std::memcpy(status->game_code, f.game_code, 4);
  std::memcpy(status->company, f.company, 2);
  status->banner_format = f.banner_format;
  status->attributes = f.attributes;
  status->image_offset = f.image_offset;
  status->icon_formats = f.icon_formats;
  status->icon_param = f.icon_param;
  status->record_offset = f.record_offset;
  return finish(card, CARD_RESULT_READY);
}

// Takes only the banner, icon, image and record fields from the caller. Name, length, codes and
// attributes in the given status are ignored, and the time comes from card_now.
int32_t card_set_status(MemoryCard* card, uint32_t file_number, const CardStatus* status) {
  if (card == nullptr) return CARD_RESULT_NOCARD;
  if (!card->mounted) return finish(card, CARD_RESULT_NOCARD);
  if (!visible(card, file_number)) return finish(card, CARD_RESULT_NOFILE);
  if (status == nullptr) return finish(card, CARD_RESULT_FATAL_ERROR);
  CardFile& f = card->files[file_number];
  // Holds just the fields changed below; the zeros and empty braces are placeholders that are
  // never restored. This avoids copying the file's data. The initializer is positional, so it must
  // follow the member order of CardFile.
  const CardFile kept{0,
                      {},
                      0,
                      f.time,
                      {},
                      {},
                      f.banner_format,
                      0,
                      f.image_offset,
                      f.icon_formats,
                      f.icon_param,
                      f.record_offset,
                      {}};
  f.banner_format = status->banner_format;
  f.image_offset = status->image_offset;
  f.icon_formats = status->icon_formats;
  f.icon_param = status->icon_param;
  f.record_offset = status->record_offset;
  f.time = card_now();
  if (!card_container_save(card)) {
    f.time = kept.time;
    f.banner_format = kept.banner_format;
    f.image_offset = kept.image_offset;
    f.icon_formats = kept.icon_formats;
    f.icon_param = kept.icon_param;
    f.record_offset = kept.record_offset;
    return finish(card, CARD_RESULT_IOERROR);
  }
  return finish(card, CARD_RESULT_READY, CARD_BLOCK_SIZE);
}

uint64_t card_serial(const MemoryCard* card) { return card == nullptr ? 0 : card->serial; }
int32_t card_result(const MemoryCard* card) {
  return card == nullptr ? CARD_RESULT_NOCARD : card->last_result;
}
uint32_t card_transferred(const MemoryCard* card) { return card == nullptr ? 0 : card->transferred; }
bool card_mounted(const MemoryCard* card) { return card != nullptr && card->mounted != 0; }
