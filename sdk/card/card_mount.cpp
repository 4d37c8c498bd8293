// Opening and closing the card slots at start-up and exit.
#include "sdk/card/card_mount.h"

#include <cstring>

#include "sdk/card/card.h"
#include "sdk/os/completion_queue.h"

namespace {

// Fills and empties the shared slot pointers. Opening a slot frees its old card first and leaves
// null when the new one cannot be had. Slot A must be mounted before slot B, because mounting A
// closes both slots.
void close_slot(int slot) {
  card_container_free(card_slots[slot]);
  // Without the null, a later close would free the same card twice; closing an empty slot just
  // deletes null.
  card_slots[slot] = nullptr;
}

}  // namespace

bool card_mount_slot_a(const char* container_path) {
  close_slot(0);
  close_slot(1);
  completion_clear();
  std::memset(card_emulation_state, 0, CARD_EMULATION_STATE_SIZE);
  card_slots[0] = card_open_slot(container_path, "A");
  return card_slots[0] != nullptr;
}

bool card_mount_slot_b(const char* container_path) {
  close_slot(1);
  card_slots[1] = card_open_slot(container_path, "B");
  return card_slots[1] != nullptr;
}

void card_unmount_slots() {
  close_slot(0);
  close_slot(1);
  completion_clear();
  std::memset(card_emulation_state, 0, CARD_EMULATION_STATE_SIZE);
}
