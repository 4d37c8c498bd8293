// Disc audio streaming before it is emulated: no stream ever plays, so its
// block is all zeros and a load has nothing to restore.
#include "sdk/dvd/dtk.h"

void dtk_open(const char*) {}

size_t dtk_state_size() { return DTK_STATE_SIZE; }
void dtk_state_save(uint8_t*) {}
void dtk_state_load(const uint8_t*) {}
