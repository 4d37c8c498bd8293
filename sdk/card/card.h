// The memory-card emulation's state as other parts of the machine see it:
// the per-slot state block that quick states carry raw, and the two slot
// records with their mount state.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t CARD_EMULATION_STATE_SIZE = 808;
// Cleared when the cards are mounted or unmounted and at hook installation.
extern uint8_t card_emulation_state[CARD_EMULATION_STATE_SIZE];

struct CardSlot {
  bool container_open;  // a card container file is behind the slot
  bool mounted;
};

// Slot A and slot B; null while a slot has no record.
extern CardSlot* card_slots[2];

bool card_mounted(const CardSlot* slot);
// 0 (40,960 bytes transferred), or -3 when the slot holds no card.
int32_t card_mount(CardSlot* slot);
int32_t card_unmount(CardSlot* slot);
