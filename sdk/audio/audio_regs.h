// The register model of the audio interface and the DSP's audio DMA, whose
// in-memory layout is also the first 160 bytes of the "AUDI" quick-state
// block (host byte order). Private to sdk/audio.
#pragma once

#include <cstddef>
#include <cstdint>

struct AudioRegs {
  uint16_t dma_control;  // bit 15 DMA on, bits 0-14 length in 32-byte blocks
  uint16_t blocks_left;  // in the current pass over the buffer
  uint32_t dma_start;    // 26 bits, 32-byte aligned
  uint32_t dma_current;  // the next chunk
  uint32_t dsp_rate;     // 32000 or 48000
  uint32_t chunks_per_second;
  uint32_t frames_per_second;
  uint64_t step_counter;  // pump calls since the last chunk
  uint64_t clock_rate;    // pump calls per second
  uint64_t blocks_per_frame;
  uint64_t steps_per_chunk;  // at least 1
  uint8_t aid_pending;
  uint8_t ai_bytes[32];   // register words big-endian
  uint8_t dsp_bytes[64];  // register words big-endian
  uint8_t zero[7];
};
static_assert(sizeof(AudioRegs) == 160);
static_assert(offsetof(AudioRegs, blocks_left) == 2);
static_assert(offsetof(AudioRegs, dma_start) == 4);
static_assert(offsetof(AudioRegs, dma_current) == 8);
static_assert(offsetof(AudioRegs, dsp_rate) == 12);
static_assert(offsetof(AudioRegs, chunks_per_second) == 16);
static_assert(offsetof(AudioRegs, frames_per_second) == 20);
static_assert(offsetof(AudioRegs, step_counter) == 24);
static_assert(offsetof(AudioRegs, clock_rate) == 32);
static_assert(offsetof(AudioRegs, blocks_per_frame) == 40);
static_assert(offsetof(AudioRegs, steps_per_chunk) == 48);
static_assert(offsetof(AudioRegs, aid_pending) == 56);
static_assert(offsetof(AudioRegs, ai_bytes) == 57);
static_assert(offsetof(AudioRegs, dsp_bytes) == 89);
static_assert(offsetof(AudioRegs, zero) == 153);

// The block after the registers.
struct AudioStateTail {
  uint32_t ai_control, ai_volume, ai_sample_counter, ai_interrupt_timing, stream_fraction;
  uint8_t mailbox_armed;
  uint8_t zero[3];
};
static_assert(sizeof(AudioStateTail) == 24);
static_assert(offsetof(AudioStateTail, mailbox_armed) == 20);
