// The two card slots and the operations on one card that the SDK's card
// functions are built from. Every operation returns an SDK result code and
// records it, with the bytes it moved, in the card's last_result and
// transferred. An operation that changes the card saves the whole container;
// when that fails the card in memory is put back and the answer is -5, so
// memory and disk never disagree.
//
// Game thread, plus start-up and exit before and after it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdk/card/card_container.h"

inline constexpr int32_t CARD_RESULT_READY = 0;
inline constexpr int32_t CARD_RESULT_NOCARD = -3;
inline constexpr int32_t CARD_RESULT_NOFILE = -4;
inline constexpr int32_t CARD_RESULT_IOERROR = -5;
inline constexpr int32_t CARD_RESULT_EXIST = -7;
inline constexpr int32_t CARD_RESULT_NOENT = -8;
inline constexpr int32_t CARD_RESULT_INSSPACE = -9;
inline constexpr int32_t CARD_RESULT_LIMIT = -11;
inline constexpr int32_t CARD_RESULT_NAMETOOLONG = -12;
inline constexpr int32_t CARD_RESULT_FATAL_ERROR = -128;

inline constexpr size_t CARD_EMULATION_STATE_SIZE = 808;
// Cleared when the cards are mounted or unmounted and at hook installation;
// quick states carry it raw.
extern uint8_t card_emulation_state[CARD_EMULATION_STATE_SIZE];

// Slot A (channel 0) and slot B (channel 1); null while a slot holds no card.
extern MemoryCard* card_slots[2];

// Loads the slot's card ({path, 4 Mbit, "GKVP", "01", a new serial}), probes
// it and prints the slot line; null when it cannot be had.
MemoryCard* card_open_slot(const char* path, const char* letter);

// The status fields a file's status holds.
struct CardStatus {
  char name[CARD_NAME_LENGTH + 1];
  uint32_t length;
  uint32_t time;
  char game_code[4];
  char company[2];
  uint8_t banner_format;
  uint8_t attributes;
  uint32_t image_offset;
  uint16_t icon_formats;
  uint16_t icon_param;
  uint32_t record_offset;
};

int32_t card_probe(MemoryCard* card, uint32_t* size_mbit, uint32_t* sector_size);
int32_t card_mount(MemoryCard* card);
int32_t card_unmount(MemoryCard* card);
int32_t card_check(MemoryCard* card);
int32_t card_format(MemoryCard* card);
int32_t card_free_blocks(MemoryCard* card, uint32_t* free_bytes, uint32_t* free_files);
int32_t card_find(MemoryCard* card, const char* name, int32_t* file_number, uint32_t* length);
int32_t card_create(MemoryCard* card, const char* name, uint32_t length, int32_t* file_number);
int32_t card_validate_file(MemoryCard* card, uint32_t file_number);
int32_t card_delete(MemoryCard* card, const char* name);
int32_t card_read(MemoryCard* card, uint32_t file_number, uint32_t offset, uint8_t* destination,
                  uint32_t length);
int32_t card_write(MemoryCard* card, uint32_t file_number, uint32_t offset, const uint8_t* source,
                   uint32_t length);
int32_t card_get_status(MemoryCard* card, uint32_t file_number, CardStatus* status);
int32_t card_set_status(MemoryCard* card, uint32_t file_number, const CardStatus* status);
uint64_t card_serial(const MemoryCard* card);
int32_t card_result(const MemoryCard* card);
uint32_t card_transferred(const MemoryCard* card);
bool card_mounted(const MemoryCard* card);

// Card file time: seconds since 2000-01-01 UTC, 0 before then. Tests put
// their own clock (seconds since 1970) here; null restores the host's.
uint32_t card_now();
void card_set_clock(int64_t (*seconds_since_1970)());
