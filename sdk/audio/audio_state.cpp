// The silent audio models keep no state: nothing to report, and their block
// is all zeros.
#include "sdk/audio/audio_state.h"

void audio_api_report() {}
void audio_shutdown() {}

size_t audio_state_size() { return AUDIO_STATE_SIZE; }
void audio_state_save(uint8_t*) {}
void audio_state_load(const uint8_t*) {}
