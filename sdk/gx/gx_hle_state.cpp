// Saves and restores the GX continuation record whole.
#include "sdk/gx/gx_hle_state.h"

#include <cstring>

#include "sdk/gx/gx_hle.h"

// Copies the record raw, so a state taken while a GX flush runs in the guest resumes at the saved
// stage after loading.
size_t hle_gx_state_size() { return HLE_GX_STATE_SIZE; }

void hle_gx_state_save(uint8_t* destination) { std::memcpy(destination, &hlgx_state, HLE_GX_STATE_SIZE); }

void hle_gx_state_load(const uint8_t* source) {
  if (source == nullptr) {
    hlgx_state = {};
    return;
  }
  std::memcpy(&hlgx_state, source, HLE_GX_STATE_SIZE);
}
