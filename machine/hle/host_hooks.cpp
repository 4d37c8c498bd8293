// The live host hook table and its forwarders.
#include "machine/hle/host_hooks.h"

#include <cstring>

#include "platform/hook_census.h"

namespace {
// Stands between the machine side and the renderer, video, pad and audio back ends: callers use
// the host_ functions, which look up one shared table at each call. Where a call has two slot
// variants, the one that takes the guest address wins, the plain one is the fallback, and a fixed
// answer comes last. That answer is zero, false or nothing, except that pad reset and recalibrate
// report success. Installing a table first withdraws the guest memory accessor from the old one,
// so the accessor has to be handed over again afterwards.
HostHooks live_hooks{};
}  // namespace

void host_hooks_install(const HostHooks* table) {
  // The renderer must stop reading guest memory through the old table's
  // accessor before anything of the new one can be called.
  if (live_hooks.set_memory_access != nullptr) live_hooks.set_memory_access(nullptr, nullptr);
  // Must come after the withdrawal above, because the copy overwrites the only pointer to the old
  // set_memory_access. The new table starts without an accessor, even when the same table is
  // installed again, until host_set_memory_access is called.
  live_hooks = table != nullptr ? *table : HostHooks{};
}

// Takes the install path, so the accessor is withdrawn here too. A second clear finds the slot
// null and changes nothing.
void host_hooks_clear() { host_hooks_install(nullptr); }

void host_hooks_census(HookCensus& census) {
  // Both variants of a paired call are listed, since each is a slot of its own, though the
  // forwarders call at most one of them.
  static constexpr HookSlotName slots[] = {
      HOOK_SLOT(HostHooks, quit_requested), HOOK_SLOT(HostHooks, frame_end),
      HOOK_SLOT(HostHooks, gx_begin),       HOOK_SLOT(HostHooks, fifo_write),
      HOOK_SLOT(HostHooks, display_list),   HOOK_SLOT(HostHooks, set_array_no_base),
      HOOK_SLOT(HostHooks, set_array),      HOOK_SLOT(HostHooks, texture_slot_no_address),
      HOOK_SLOT(HostHooks, texture_slot),   HOOK_SLOT(HostHooks, tlut_slot_no_address),
      HOOK_SLOT(HostHooks, tlut_slot),      HOOK_SLOT(HostHooks, copy_tex_no_address),
      HOOK_SLOT(HostHooks, copy_tex),       HOOK_SLOT(HostHooks, set_memory_access),
      HOOK_SLOT(HostHooks, vi_configure),   HOOK_SLOT(HostHooks, vi_next_framebuffer),
      HOOK_SLOT(HostHooks, vi_flush),       HOOK_SLOT(HostHooks, vi_black),
      HOOK_SLOT(HostHooks, pad_init),       HOOK_SLOT(HostHooks, pad_read),
      HOOK_SLOT(HostHooks, pad_reset),      HOOK_SLOT(HostHooks, pad_recalibrate),
      HOOK_SLOT(HostHooks, pad_motor),      HOOK_SLOT(HostHooks, pad_set_spec),
      HOOK_SLOT(HostHooks, audio_rate),     HOOK_SLOT(HostHooks, audio_push),
  };
  static_assert(hook_slots_cover<HostHooks>(slots));
  census.add("HostHooks", live_hooks, slots);
}

bool host_quit_requested() { return live_hooks.quit_requested != nullptr && live_hooks.quit_requested(); }

void host_frame_end() {
  if (live_hooks.frame_end != nullptr) live_hooks.frame_end();
}

void host_gx_begin() {
  if (live_hooks.gx_begin != nullptr) live_hooks.gx_begin();
}

void host_fifo_write(uint64_t value, uint32_t size) {
  if (live_hooks.fifo_write != nullptr) live_hooks.fifo_write(value, size);
}

void host_display_list(const uint8_t* bytes, uint32_t size) {
  // Empty lists stop here, so a back end's display_list slot never gets a null pointer or a zero
  // size from this call.
  if (bytes == nullptr || size == 0) return;
  if (live_hooks.display_list != nullptr) live_hooks.display_list(bytes, size);
}

uint32_t host_set_array(uint32_t attribute, uint32_t guest_base, const uint8_t* host, uint32_t size,
                        uint8_t stride) {
  // With both slots filled only set_array runs. The variant without a base loses guest_base and
  // its result is not used, so the caller gets 0, the same answer as with no back end.
  if (live_hooks.set_array != nullptr) return live_hooks.set_array(attribute, guest_base, host, size, stride);
  if (live_hooks.set_array_no_base != nullptr) live_hooks.set_array_no_base(attribute, host, size, stride);
  return 0;
}

void host_texture_slot(uint8_t slot, uint32_t guest_address, const uint8_t* host, uint32_t width,
                       uint32_t height, uint32_t format, uint32_t tlut_name, uint8_t flag, uint32_t id,
                       uint32_t version) {
  // The fallback drops only guest_address; id and version reach either variant.
  if (live_hooks.texture_slot != nullptr) {
    live_hooks.texture_slot(slot, guest_address, host, width, height, format, tlut_name, flag, id, version);
  } else if (live_hooks.texture_slot_no_address != nullptr) {
    live_hooks.texture_slot_no_address(slot, host, width, height, format, tlut_name, flag, id, version);
  }
}

void host_tlut_slot(uint8_t index, uint32_t guest_address, const uint8_t* host, uint32_t format,
                    uint16_t entries, uint32_t id, uint32_t version) {
  if (live_hooks.tlut_slot != nullptr) {
    live_hooks.tlut_slot(index, guest_address, host, format, entries, id, version);
  } else if (live_hooks.tlut_slot_no_address != nullptr) {
    live_hooks.tlut_slot_no_address(index, host, format, entries, id, version);
  }
}

// Unlike in host_set_array, the fallback's own result is returned here, so 0 can come from a back
// end as well as from an empty table.
uint32_t host_copy_tex(uint32_t guest_address, uint8_t* host) {
  if (live_hooks.copy_tex != nullptr) return live_hooks.copy_tex(guest_address, host);
  if (live_hooks.copy_tex_no_address != nullptr) return live_hooks.copy_tex_no_address(host);
  return 0;
}

// Nothing is remembered while the slot is empty: an accessor passed before an install is lost, not
// replayed to the new table.
void host_set_memory_access(GuestMemoryAccessFn function, Machine* context) {
  if (live_hooks.set_memory_access != nullptr) live_hooks.set_memory_access(function, context);
}

void host_vi_configure(uint32_t tv_mode, uint16_t fb_width, uint16_t efb_height, uint16_t xfb_height,
                       uint16_t vi_width, uint16_t vi_height) {
  if (live_hooks.vi_configure != nullptr)
    live_hooks.vi_configure(tv_mode, fb_width, efb_height, xfb_height, vi_width, vi_height);
}

// The 0 for an empty slot is a plain number to the caller, with no separate sign that no back end
// answered.
uint32_t host_vi_next_framebuffer(uint32_t address) {
  return live_hooks.vi_next_framebuffer != nullptr ? live_hooks.vi_next_framebuffer(address) : 0;
}

void host_vi_flush() {
  if (live_hooks.vi_flush != nullptr) live_hooks.vi_flush();
}

void host_vi_black(bool black) {
  if (live_hooks.vi_black != nullptr) live_hooks.vi_black(black);
}

bool host_pad_init() { return live_hooks.pad_init != nullptr && live_hooks.pad_init(); }

uint32_t host_pad_read(uint8_t* states) {
  if (live_hooks.pad_read != nullptr) return live_hooks.pad_read(states);
  // Clears the caller's buffer so that it does not keep pad states from an earlier read. The
  // buffer must hold HOST_PAD_STATES_BYTES; a null one is skipped here, but a filled pad_read slot
  // receives the pointer untested.
  if (states != nullptr) std::memset(states, 0, HOST_PAD_STATES_BYTES);
  return 0;
}

// Without a back end the game's reset and recalibrate calls succeed.
bool host_pad_reset(uint32_t port_mask) {
  // The test runs opposite to host_pad_init: a null slot ends the expression with true, and only a
  // filled slot can answer false.
  return live_hooks.pad_reset == nullptr || live_hooks.pad_reset(port_mask);
}

bool host_pad_recalibrate(uint32_t port_mask) {
  return live_hooks.pad_recalibrate == nullptr || live_hooks.pad_recalibrate(port_mask);
}

void host_pad_motor(uint32_t port, uint32_t command) {
  if (live_hooks.pad_motor != nullptr) live_hooks.pad_motor(port, command);
}

void host_pad_set_spec(uint32_t spec) {
  if (live_hooks.pad_set_spec != nullptr) live_hooks.pad_set_spec(spec);
}

void host_audio_rate(uint32_t sample_rate) {
  if (live_hooks.audio_rate != nullptr) live_hooks.audio_rate(sample_rate);
}

// Samples pushed while the slot is empty are dropped, not queued, so a back end installed later
// starts with the next push.
void host_audio_push(const int16_t* samples, uint32_t frames) {
  if (live_hooks.audio_push != nullptr) live_hooks.audio_push(samples, frames);
}
