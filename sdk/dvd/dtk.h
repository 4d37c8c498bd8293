// Disc audio streaming: stereo ADPCM read from the disc image, decoded 28
// stereo samples per 32-byte block, resampled to the DSP output rate and
// added into the audio DMA chunks. The disc functions start, queue and stop
// streams; the audio DMA pump mixes them; program_main opens the image.
// Game thread only (dtk_open before it starts).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t DTK_STATE_SIZE = 168;
inline constexpr uint32_t DTK_BLOCK_SIZE = 32;
inline constexpr uint32_t DTK_BLOCK_SAMPLES = 28;
inline constexpr uint32_t DTK_CACHE_SIZE = 8192;

// The stream state, also the "DTK " quick-state block (host byte order).
struct DtkState {
  uint32_t current_offset;
  uint32_t current_length;
  uint32_t active;  // flag in the low byte
  uint32_t queued_offset;
  uint32_t queued_length;
  uint32_t queued;    // flag in the low byte
  uint32_t position;  // bytes of the current stream decoded
  uint8_t stop_at_end;
  uint8_t pad[3];
  int32_t left_history[2];  // 1/64 sample units
  int32_t right_history[2];
  int16_t block[DTK_BLOCK_SAMPLES][2];  // left, right
  uint32_t index;                       // next sample of the block; 28 or more: used up
  uint32_t fraction;                    // 16.16 resampling phase
};
static_assert(sizeof(DtkState) == DTK_STATE_SIZE);
static_assert(offsetof(DtkState, queued_offset) == 12);
static_assert(offsetof(DtkState, position) == 24);
static_assert(offsetof(DtkState, stop_at_end) == 28);
static_assert(offsetof(DtkState, left_history) == 32);
static_assert(offsetof(DtkState, right_history) == 40);
static_assert(offsetof(DtkState, block) == 48);
static_assert(offsetof(DtkState, index) == 160);
static_assert(offsetof(DtkState, fraction) == 164);

extern DtkState dtk_state;

// Closes any previous stream file and opens the image for streaming (none
// when the path is null or cannot be opened); resets the stream state.
void dtk_open(const char* disc_path);
void dtk_prepare(uint32_t disc_offset, uint32_t length);
void dtk_cancel();
void dtk_stop_at_end();
bool dtk_active();
uint32_t dtk_play_address();

// Decodes one 32-byte block into the state's block with its histories.
void dtk_decode_samples(const uint8_t* block, DtkState* state);
// The next block of the stream (the queued stream follows the current one);
// false when no block is ready.
bool dtk_decode_block();
// Adds the stream into `count` host-order stereo frames at the given gains
// (0-255); the number of stream samples used.
uint32_t dtk_mix(int16_t* frames, uint32_t count, uint32_t dsp_rate, uint32_t stream_rate, uint32_t left_gain,
                 uint32_t right_gain);

size_t dtk_state_size();
void dtk_state_save(uint8_t* destination);
void dtk_state_load(const uint8_t* source);

// libFuzzer entry: the decoder over arbitrary blocks. Always 0.
int dtk_decode_fuzz_one(const uint8_t* data, size_t size);
