// The audio hardware models as the machine core sees them: the AI and DSP
// registers behind the bus, the interrupt lines they raise, and the DMA pump
// that the video timing drives, by executed blocks or by wall time. Game
// thread only.
#pragma once

#include <cstdint>

struct Machine;

// Start-up of the models, once, by the bus start-up before the regions are
// registered: clears the AI and DSP models, output rate 32,000 Hz.
void audio_init();

// The DSP registers 0xCC005000-0xCC00503F and the AI registers
// 0xCC006C00-0xCC006C1F.
bool audio_mmio_claims(uint32_t address);
uint64_t audio_mmio_read(uint32_t address, uint32_t size);
void audio_mmio_write(uint32_t address, uint32_t size, uint64_t value);

// The pacing of the DMA chunks, chosen once at start-up: by executed blocks
// (blocks per retrace x retraces per second count as one second of guest
// time) or by wall time.
void audio_clock_by_blocks(uint64_t blocks_per_retrace, uint32_t retraces_per_second);
void audio_clock_by_wall_time();
// 32-byte AI DMA chunks per second at the current output rate (the rate / 8);
// 4000 while no rate is set.
uint32_t audio_dma_blocks_per_second();
// Takes one 32-byte chunk from guest memory when one is due; else nothing.
void audio_pump_dma_chunk(Machine* m);

bool ai_interrupt_pending();
bool dsp_interrupt_pending();

// While on, chunks are produced but not pushed to the host output. Any
// thread.
void audio_set_fast_forward(bool on);
// While on, chunks are zeroed before they reach the host output (photo mode,
// the menu page). Any thread.
void audio_set_silent(bool on);
// The effects and music volume settings, 0-100 (100 at start): the effects
// volume scales every chunk, the music volume the disc stream. Any thread.
void audio_set_volumes(int32_t effects, int32_t music);

// The sound library's DSP start-up has run (salInitDsp): sets the guest's
// DSP-done and DSP-ready words so that the library finds the DSP started.
// Cleared by audio_init.
void dsp_mark_ready(Machine* m);
bool dsp_ready();
