// The audio models' exit reports and their "AUDI" quick-state block
// (required, 184 bytes). The reports run on the main thread at shutdown; the
// block on the game thread.
#pragma once

#include <cstddef>
#include <cstdint>

// With the audio API log on, the call counts; otherwise nothing.
void audio_api_report();
// With the audio log on, the mixer summary; stops the audio models.
void audio_shutdown();

inline constexpr size_t AUDIO_STATE_SIZE = 184;
size_t audio_state_size();
void audio_state_save(uint8_t* destination);
void audio_state_load(const uint8_t* source);
