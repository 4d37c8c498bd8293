// The audio models before the sound hardware is emulated: the registers read
// 0 and keep nothing, no chunk is ever due and no interrupt is raised, so the
// guest sees a silent, idle audio interface.
#include "sdk/audio/audio.h"

namespace {
// Game thread only.
bool dsp_started = false;
}  // namespace

void audio_init() { dsp_started = false; }

void dsp_mark_ready() { dsp_started = true; }
bool dsp_ready() { return dsp_started; }

bool audio_mmio_claims(uint32_t address) {
  return (address >= 0xCC005000 && address < 0xCC005040) || (address >= 0xCC006C00 && address < 0xCC006C20);
}
uint64_t audio_mmio_read(uint32_t, uint32_t) { return 0; }
void audio_mmio_write(uint32_t, uint32_t, uint64_t) {}

void audio_clock_by_blocks(uint64_t, uint32_t) {}
void audio_clock_by_wall_time() {}
uint32_t audio_dma_blocks_per_second() { return 4000; }
void audio_pump_dma_chunk(Machine*) {}

bool ai_interrupt_pending() { return false; }
bool dsp_interrupt_pending() { return false; }

void audio_set_fast_forward(bool) {}
