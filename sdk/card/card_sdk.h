// The SDK's card functions as replace rows: arguments in r3.., the result in
// r3, the work done on the slot's card at once and the completion callback
// queued for later delivery in the guest. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct Machine;

// The guest's file-info record (big-endian).
struct CardGuestFileInfo {
  uint8_t channel[4];  // 0xFFFFFFFF after a failed open or a close
  uint8_t file_number[4];
  uint8_t zero[8];
  uint8_t first_block[2];  // file number + 5
};
static_assert(offsetof(CardGuestFileInfo, file_number) == 4);
static_assert(offsetof(CardGuestFileInfo, first_block) == 16);

inline constexpr uint32_t CARD_STATUS_RECORD_SIZE = 108;

void hle_card_probe(Machine* m);
void hle_card_probe_ex(Machine* m);
void hle_card_get_result_code(Machine* m);
void hle_card_get_xferred_bytes(Machine* m);
void hle_card_mount_async(Machine* m);
void hle_card_check_ex_async(Machine* m);
void hle_card_check_async(Machine* m);
void hle_card_free_blocks(Machine* m);
void hle_card_open(Machine* m);
void hle_card_create_async(Machine* m);
void hle_card_delete_async(Machine* m);
void hle_card_get_status(Machine* m);
void hle_card_set_status_async(Machine* m);
void hle_card_get_serial_no(Machine* m);
void hle_card_unmount(Machine* m);
void hle_card_close(Machine* m);
void hle_card_read_async(Machine* m);
void hle_card_write_async(Machine* m);
void hle_card_format_async(Machine* m);
