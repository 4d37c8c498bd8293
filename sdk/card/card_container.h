// Memory cards at the level of the SDK's file functions: one MemoryCard in
// memory with up to 127 files, and on disk one container file ("DOLCARD1",
// conventionally `*.dolcard`) that is read once when a slot opens and
// rewritten whole, through "<path>.tmp", after every change. A card with no
// path lives in memory only and every save succeeds without writing.
//
// Start-up, exit and the game thread's card functions; no locking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint32_t CARD_MAX_FILES = 127;
inline constexpr uint32_t CARD_BLOCK_SIZE = 8192;
inline constexpr uint32_t CARD_RESERVED_BLOCKS = 5;
inline constexpr uint32_t CARD_NAME_LENGTH = 32;
inline constexpr uint32_t CARD_NO_OFFSET = 0xFFFFFFFF;
inline constexpr size_t CARD_CONTAINER_HEADER_SIZE = 40;
inline constexpr size_t CARD_FILE_HEADER_SIZE = 68;
// The largest container a card can have: the largest card (128 megabits)
// with every file slot used and every block of data filled. A longer file is
// refused from its size before it is read.
inline constexpr uint64_t CARD_CONTAINER_MAX_SIZE =
    CARD_CONTAINER_HEADER_SIZE + uint64_t(CARD_MAX_FILES) * CARD_FILE_HEADER_SIZE +
    (uint64_t(128) * 16 - CARD_RESERVED_BLOCKS) * CARD_BLOCK_SIZE;

struct CardFile {
  uint8_t in_use;
  char name[CARD_NAME_LENGTH + 1];
  uint32_t length;
  uint32_t time;  // seconds since 2000-01-01 00:00:00 UTC
  char game_code[4];
  char company[2];
  uint8_t banner_format;
  uint8_t attributes;
  uint32_t image_offset;  // CARD_NO_OFFSET: no banner or icons
  uint16_t icon_formats;
  uint16_t icon_param;
  uint32_t record_offset;
  std::vector<uint8_t> data;  // `length` bytes
};

struct MemoryCard {
  std::string path;  // empty: the card lives in memory only
  uint16_t size_mbit;
  uint16_t card_attribute;
  uint64_t serial;
  char game_code[4];
  char company[2];
  uint8_t mounted;
  int32_t last_result;
  uint32_t transferred;
  CardFile files[CARD_MAX_FILES];
};

struct CardConfig {
  const char* path;    // null or empty: in memory only
  uint16_t size_mbit;  // 0 means 4
  uint16_t card_attribute;
  char game_code[4];
  char company[2];
  uint64_t serial;  // 0: one is made for a new card
};

// Big-endian layouts of the container file.
struct CardContainerHeader {
  char magic[8];  // "DOLCARD1"
  uint8_t version[4];
  uint8_t size_mbit[2];
  uint8_t card_attribute[2];
  uint8_t sector_size[4];
  uint8_t serial[8];
  uint8_t file_count[4];
  uint8_t payload_length[4];
  uint8_t payload_check[4];  // FNV-1a-32 of the payload
};
static_assert(sizeof(CardContainerHeader) == CARD_CONTAINER_HEADER_SIZE);
static_assert(offsetof(CardContainerHeader, version) == 8);
static_assert(offsetof(CardContainerHeader, size_mbit) == 12);
static_assert(offsetof(CardContainerHeader, card_attribute) == 14);
static_assert(offsetof(CardContainerHeader, sector_size) == 16);
static_assert(offsetof(CardContainerHeader, serial) == 20);
static_assert(offsetof(CardContainerHeader, file_count) == 28);
static_assert(offsetof(CardContainerHeader, payload_length) == 32);
static_assert(offsetof(CardContainerHeader, payload_check) == 36);

struct CardContainerFileHeader {
  uint8_t file_number[2];
  uint8_t zero[2];
  uint8_t length[4];
  uint8_t time[4];
  char name[CARD_NAME_LENGTH];  // zero-padded; a 32-character name has no terminator
  char game_code[4];
  char company[2];
  uint8_t banner_format;
  uint8_t attributes;
  uint8_t image_offset[4];
  uint8_t icon_formats[2];
  uint8_t icon_param[2];
  uint8_t record_offset[4];
  uint8_t data_check[4];  // FNV-1a-32 of the data
};
static_assert(sizeof(CardContainerFileHeader) == CARD_FILE_HEADER_SIZE);
static_assert(offsetof(CardContainerFileHeader, length) == 4);
static_assert(offsetof(CardContainerFileHeader, time) == 8);
static_assert(offsetof(CardContainerFileHeader, name) == 12);
static_assert(offsetof(CardContainerFileHeader, game_code) == 44);
static_assert(offsetof(CardContainerFileHeader, company) == 48);
static_assert(offsetof(CardContainerFileHeader, banner_format) == 50);
static_assert(offsetof(CardContainerFileHeader, attributes) == 51);
static_assert(offsetof(CardContainerFileHeader, image_offset) == 52);
static_assert(offsetof(CardContainerFileHeader, icon_formats) == 56);
static_assert(offsetof(CardContainerFileHeader, icon_param) == 58);
static_assert(offsetof(CardContainerFileHeader, record_offset) == 60);
static_assert(offsetof(CardContainerFileHeader, data_check) == 64);

uint32_t card_fnv1a32(const uint8_t* bytes, size_t length);
bool card_size_valid(uint32_t size_mbit);
uint32_t card_blocks_of(uint32_t length);

// Loads the container at the config's path, or makes a new empty card when
// there is no path or no file there (saved at once, creating the file).
// Null for an invalid size, a container that cannot be read or fails a check
// (the file is left as it was), or a new card that cannot be written.
MemoryCard* card_container_load(const CardConfig& config);
// Writes the whole card through "<path>.tmp" and a replacing rename; true
// without writing for a card in memory only. On failure the previous
// container stays, no temporary file is left, and `error` (when given)
// names the step and the system's reason ("creating x.tmp: Permission
// denied").
bool card_container_save(const MemoryCard* card, std::string* error = nullptr);
void card_container_free(MemoryCard* card);

// The container's bytes, and their check into a card (the loader's own
// steps, without the file). Empty `error` on success.
std::vector<uint8_t> card_container_image(const MemoryCard* card);
bool card_container_parse(const uint8_t* bytes, size_t size, MemoryCard* card, std::string* error);

// libFuzzer entry: the container check over arbitrary bytes. Always 0.
int card_container_fuzz_one(const uint8_t* data, size_t size);

// Tests put a failing replace here; null restores rename_replace.
void card_container_set_rename(int (*rename)(const char* from, const char* to));
