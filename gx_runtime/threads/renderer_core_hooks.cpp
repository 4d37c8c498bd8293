// The renderer-core table the upper layers fill.
#include "gx_runtime/threads/renderer_core_hooks.h"

#include "platform/hook_census.h"

namespace {

// Value-initialised, so each slot is a null pointer until an install; callers such as
// gx_present_frame test a slot before calling it. No lock guards the table, so the write must come
// before the readers start.
RendererCoreHooks installed{};  // main thread writes before the GX threads start

}  // namespace

// Copies the whole struct, so the caller's table need not outlive the call. Nothing is merged: a
// slot left null here clears an earlier one, and a null argument clears them all.
void renderer_core_install(const RendererCoreHooks* hooks) {
  installed = hooks != nullptr ? *hooks : RendererCoreHooks{};
}

// A reference to the live table, not a snapshot: one held across a later install sees the new
// slots.
const RendererCoreHooks& renderer_core() { return installed; }

void renderer_core_census(HookCensus& census) {
  static constexpr HookSlotName slots[] = {
      HOOK_SLOT(RendererCoreHooks, init_renderer),
      HOOK_SLOT(RendererCoreHooks, shutdown_renderer),
      HOOK_SLOT(RendererCoreHooks, key_down),
      HOOK_SLOT(RendererCoreHooks, pump_events),
      HOOK_SLOT(RendererCoreHooks, open_audio),
      HOOK_SLOT(RendererCoreHooks, close_audio),
      HOOK_SLOT(RendererCoreHooks, begin_frame),
      HOOK_SLOT(RendererCoreHooks, end_frame),
      HOOK_SLOT(RendererCoreHooks, submit_draw),
      HOOK_SLOT(RendererCoreHooks, execute_copy),
      HOOK_SLOT(RendererCoreHooks, vi_configure),
      HOOK_SLOT(RendererCoreHooks, vi_set_next_framebuffer),
      HOOK_SLOT(RendererCoreHooks, vi_flush),
      HOOK_SLOT(RendererCoreHooks, vi_set_black),
      HOOK_SLOT(RendererCoreHooks, poll_events),
      HOOK_SLOT(RendererCoreHooks, take_aspect_vote),
      HOOK_SLOT(RendererCoreHooks, fit_window_to_aspect),
      HOOK_SLOT(RendererCoreHooks, set_aspect_lock),
      HOOK_SLOT(RendererCoreHooks, set_aspect_scale),
      HOOK_SLOT(RendererCoreHooks, window_size),
      HOOK_SLOT(RendererCoreHooks, frame_stats),
      HOOK_SLOT(RendererCoreHooks, pipeline_wait_stats),
      HOOK_SLOT(RendererCoreHooks, presented_fps),
      HOOK_SLOT(RendererCoreHooks, efb_readback_set_active),
      HOOK_SLOT(RendererCoreHooks, efb_readback_result),
      HOOK_SLOT(RendererCoreHooks, set_window_icon),
      HOOK_SLOT(RendererCoreHooks, efb_depth_result),
      HOOK_SLOT(RendererCoreHooks, reset_caches),
      HOOK_SLOT(RendererCoreHooks, display_hdr),
  };
  // Ties the list to the struct at compile time: a slot added to RendererCoreHooks needs its entry
  // above.
  static_assert(hook_slots_cover<RendererCoreHooks>(slots));
  // Before an install this hands over a table of null slots.
  census.add("RendererCoreHooks", installed, slots);
}
