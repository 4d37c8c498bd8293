// Disc audio streaming as the machine core sees it: the image opened for the
// stream at start-up and the "DTK " quick-state block (required, 168 bytes).
// Game thread, except dtk_open, which program_main calls before it starts.
#pragma once

#include <cstddef>
#include <cstdint>

// Closes any previous stream file and opens the image for streaming (none
// when the path is null or cannot be opened); resets the stream state.
void dtk_open(const char* disc_path);

inline constexpr size_t DTK_STATE_SIZE = 168;
size_t dtk_state_size();
void dtk_state_save(uint8_t* destination);
void dtk_state_load(const uint8_t* source);
