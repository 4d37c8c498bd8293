// The card slots' mount state.
#include "sdk/card/card.h"

uint8_t card_emulation_state[CARD_EMULATION_STATE_SIZE];
CardSlot* card_slots[2] = {nullptr, nullptr};

namespace {
constexpr int32_t CARD_RESULT_NOCARD = -3;
}

bool card_mounted(const CardSlot* slot) { return slot != nullptr && slot->container_open && slot->mounted; }

int32_t card_mount(CardSlot* slot) {
  if (slot == nullptr || !slot->container_open) return CARD_RESULT_NOCARD;
  slot->mounted = true;
  return 0;
}

int32_t card_unmount(CardSlot* slot) {
  if (slot == nullptr || !slot->container_open) return CARD_RESULT_NOCARD;
  slot->mounted = false;
  return 0;
}
