// The "HLGX" quick-state block (optional, 28 bytes): the GX SDK emulation's
// continuation state, stored as it lies in host memory. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

size_t hle_gx_state_size();
void hle_gx_state_save(uint8_t* destination);
// Null (a state without the block) clears the continuation state.
void hle_gx_state_load(const uint8_t* source);
