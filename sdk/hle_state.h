// The 'HLE ' quick-state block: the completion-callback queue, the callback
// injection, the card emulation's state, the disc's current directory, the
// skip-intro progress and the card slots' mounted states. Required block;
// program entry registers it with quick states. Game thread.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t HLE_STATE_SIZE = 1488;
size_t hle_state_size();
void hle_state_save(uint8_t* destination);
void hle_state_load(const uint8_t* source);
