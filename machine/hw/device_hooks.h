// The table through which the hardware models reach the layers above the
// machine: the SDK emulation's audio interface and DSP model, and the GX
// runtime's renderer entry, retrace clock and FIFO stream. Program entry
// fills it at start-up; every caller goes through a forwarder that reads the
// live slot at the call and answers a fixed value while the slot is empty, so
// the devices also run with an empty table (no audio, no renderer).
//
// Installed and cleared on the main thread while no game thread runs; the
// forwarders run on the game thread.
#pragma once

#include <cstdint>

struct Machine;
class HookCensus;

// How the renderer hands a stored picture back to the EFB model.
using EfbPictureFn = bool (*)(const uint8_t* pixels, uint32_t width, uint32_t height, void* user);
// The depth the renderer read back: width x height 24-bit Z values, rows
// packed, in EFB pixels.
using EfbDepthFn = bool (*)(const uint32_t* depth, uint32_t width, uint32_t height, void* user);

struct DeviceHooks {
  // The audio interface and DSP registers (0xCC005000, 0xCC006C00).
  void (*audio_init)();
  bool (*audio_mmio_claims)(uint32_t address);
  uint64_t (*audio_mmio_read)(uint32_t address, uint32_t size);
  void (*audio_mmio_write)(uint32_t address, uint32_t size, uint64_t value);
  // Audio pacing: guest time by blocks or by the wall clock, the DMA chunk
  // rate and pump, the two interrupt lines and fast-forward.
  void (*audio_clock_by_blocks)(uint64_t blocks_per_retrace, uint32_t retraces_per_second);
  void (*audio_clock_by_wall_time)();
  uint32_t (*audio_dma_blocks_per_second)();
  void (*audio_pump_dma_chunk)(Machine* m);
  bool (*ai_interrupt_pending)();
  bool (*dsp_interrupt_pending)();
  void (*audio_set_fast_forward)(bool on);
  // The renderer: main memory, fast-forward, the EFB picture hand-back and
  // the note of a CPU peek into the EFB.
  void (*renderer_set_guest_ram)(uint8_t* ram, uint32_t size);
  void (*renderer_set_fast_forward)(bool on);
  void (*renderer_set_efb_readback)(EfbPictureFn callback, void* user);
  void (*renderer_set_efb_depth_readback)(EfbDepthFn callback, void* user);
  void (*renderer_note_efb_peek)();
  // The retrace clock and its events, once per field.
  void (*retrace_clock_tick)();
  void (*retrace_pump_events)();
  // The GX threads and their FIFO append (the gather pipe's direct path).
  bool (*gx_threads_running)();
  void (*gx_fifo_write)(uint64_t value, uint32_t size);
};

// Copies every slot of `table` into the live table, or empties it for null.
void device_hooks_install(const DeviceHooks* table);
void device_hooks_clear();
// The live slots by name, for the census of program entry.
void device_hooks_census(HookCensus& census);

// The forwarders. Empty answers: no claim, 0 for reads and rates, false for
// the lines and the GX threads; the rest do nothing.
void device_audio_init();
bool device_audio_mmio_claims(uint32_t address);
uint64_t device_audio_mmio_read(uint32_t address, uint32_t size);
void device_audio_mmio_write(uint32_t address, uint32_t size, uint64_t value);
void device_audio_clock_by_blocks(uint64_t blocks_per_retrace, uint32_t retraces_per_second);
void device_audio_clock_by_wall_time();
uint32_t device_audio_dma_blocks_per_second();
void device_audio_pump_dma_chunk(Machine* m);
bool device_ai_interrupt_pending();
bool device_dsp_interrupt_pending();
void device_audio_set_fast_forward(bool on);
void device_renderer_set_guest_ram(uint8_t* ram, uint32_t size);
void device_renderer_set_fast_forward(bool on);
void device_renderer_set_efb_readback(EfbPictureFn callback, void* user);
void device_renderer_set_efb_depth_readback(EfbDepthFn callback, void* user);
void device_renderer_note_efb_peek();
void device_retrace_clock_tick();
void device_retrace_pump_events();
bool device_gx_threads_running();
void device_gx_fifo_write(uint64_t value, uint32_t size);
