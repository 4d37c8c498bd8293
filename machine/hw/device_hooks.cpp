// The live device hook table and its forwarders.
#include "machine/hw/device_hooks.h"

#include "platform/hook_census.h"

namespace {
// Lets the hardware models call the layers above them through function pointers that may be
// missing. device_hooks_install replaces the whole table, and each forwarder looks up its slot at
// the call, so a new table counts from the next call on. A forwarder tests its slot and then reads
// it again to call it, without a lock, which holds only because the table changes while no game
// thread runs. Nothing is remembered for an empty slot: a setting sent before installation is lost
// and has to be sent again.
DeviceHooks live{};
}  // namespace

// The slots are copied, so the caller's table need not outlive the call. Tables are not merged: a
// slot that is null in the new table ends up empty even if the old table had filled it.
void device_hooks_install(const DeviceHooks* table) { live = table != nullptr ? *table : DeviceHooks{}; }

void device_hooks_clear() { device_hooks_install(nullptr); }

void device_hooks_census(HookCensus& census) {
  static constexpr HookSlotName slots[] = {
      HOOK_SLOT(DeviceHooks, audio_init),
      HOOK_SLOT(DeviceHooks, audio_mmio_claims),
      HOOK_SLOT(DeviceHooks, audio_mmio_read),
      HOOK_SLOT(DeviceHooks, audio_mmio_write),
      HOOK_SLOT(DeviceHooks, audio_clock_by_blocks),
      HOOK_SLOT(DeviceHooks, audio_clock_by_wall_time),
      HOOK_SLOT(DeviceHooks, audio_dma_blocks_per_second),
      HOOK_SLOT(DeviceHooks, audio_pump_dma_chunk),
      HOOK_SLOT(DeviceHooks, ai_interrupt_pending),
      HOOK_SLOT(DeviceHooks, dsp_interrupt_pending),
      HOOK_SLOT(DeviceHooks, audio_set_fast_forward),
      HOOK_SLOT(DeviceHooks, renderer_set_guest_ram),
      HOOK_SLOT(DeviceHooks, renderer_set_fast_forward),
      HOOK_SLOT(DeviceHooks, renderer_set_efb_readback),
      HOOK_SLOT(DeviceHooks, renderer_set_efb_depth_readback),
      HOOK_SLOT(DeviceHooks, renderer_note_efb_peek),
      HOOK_SLOT(DeviceHooks, retrace_clock_tick),
      HOOK_SLOT(DeviceHooks, retrace_pump_events),
      HOOK_SLOT(DeviceHooks, gx_threads_running),
      HOOK_SLOT(DeviceHooks, gx_fifo_write),
  };
  // The list is constexpr so that this check can run at compile time; a list it rejects stops the
  // build.
  static_assert(hook_slots_cover<DeviceHooks>(slots));
  census.add("DeviceHooks", live, slots);
}

void device_audio_init() {
  if (live.audio_init != nullptr) live.audio_init();
}

bool device_audio_mmio_claims(uint32_t address) {
  return live.audio_mmio_claims != nullptr && live.audio_mmio_claims(address);
}

// The 0 of an empty slot looks the same as a register that holds 0; device_audio_mmio_claims is
// what tells the two apart.
uint64_t device_audio_mmio_read(uint32_t address, uint32_t size) {
  return live.audio_mmio_read != nullptr ? live.audio_mmio_read(address, size) : 0;
}

void device_audio_mmio_write(uint32_t address, uint32_t size, uint64_t value) {
  if (live.audio_mmio_write != nullptr) live.audio_mmio_write(address, size, value);
}

void device_audio_clock_by_blocks(uint64_t blocks_per_retrace, uint32_t retraces_per_second) {
  if (live.audio_clock_by_blocks != nullptr)
    live.audio_clock_by_blocks(blocks_per_retrace, retraces_per_second);
}

void device_audio_clock_by_wall_time() {
  if (live.audio_clock_by_wall_time != nullptr) live.audio_clock_by_wall_time();
}

// A caller that divides by this rate has to handle 0 first, the answer when no audio layer is
// installed.
uint32_t device_audio_dma_blocks_per_second() {
  return live.audio_dma_blocks_per_second != nullptr ? live.audio_dma_blocks_per_second() : 0;
}

void device_audio_pump_dma_chunk(Machine* m) {
  if (live.audio_pump_dma_chunk != nullptr) live.audio_pump_dma_chunk(m);
}

bool device_ai_interrupt_pending() {
  return live.ai_interrupt_pending != nullptr && live.ai_interrupt_pending();
}

bool device_dsp_interrupt_pending() {
  return live.dsp_interrupt_pending != nullptr && live.dsp_interrupt_pending();
}

void device_audio_set_fast_forward(bool on) {
  if (live.audio_set_fast_forward != nullptr) live.audio_set_fast_forward(on);
}

// The pointer and size go straight through and no copy stays here, so a renderer installed later
// does not learn of them by itself.
void device_renderer_set_guest_ram(uint8_t* ram, uint32_t size) {
  if (live.renderer_set_guest_ram != nullptr) live.renderer_set_guest_ram(ram, size);
}

void device_renderer_set_fast_forward(bool on) {
  if (live.renderer_set_fast_forward != nullptr) live.renderer_set_fast_forward(on);
}

void device_renderer_set_efb_readback(EfbPictureFn callback, void* user) {
  if (live.renderer_set_efb_readback != nullptr) live.renderer_set_efb_readback(callback, user);
}

void device_renderer_set_efb_depth_readback(EfbDepthFn callback, void* user) {
  if (live.renderer_set_efb_depth_readback != nullptr) live.renderer_set_efb_depth_readback(callback, user);
}

void device_renderer_note_efb_peek() {
  if (live.renderer_note_efb_peek != nullptr) live.renderer_note_efb_peek();
}

void device_retrace_clock_tick() {
  if (live.retrace_clock_tick != nullptr) live.retrace_clock_tick();
}

void device_retrace_pump_events() {
  if (live.retrace_pump_events != nullptr) live.retrace_pump_events();
}

bool device_gx_threads_running() { return live.gx_threads_running != nullptr && live.gx_threads_running(); }

// Does not ask device_gx_threads_running itself; choosing this path is left to the caller, and
// with an empty slot the bytes are dropped.
void device_gx_fifo_write(uint64_t value, uint32_t size) {
  if (live.gx_fifo_write != nullptr) live.gx_fifo_write(value, size);
}
