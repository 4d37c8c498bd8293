// The upper layers' table; filled at their start-up, read by the frame pipeline.
#include "gfx/frame/hooks.h"

#include <iterator>

#include "platform/hook_census.h"

namespace vantor::gfx {

// Holds the two process-wide tables of function pointers through which the renderer reaches the
// layers above it, and lists their slots by name for a census. Each accessor returns a reference
// to one shared table, so a layer that assigns an entry changes what later callers see. Entries
// start as null, and callers have to test them before the call. The tables have no lock of their
// own, so they should be filled before other threads read them.
FrameHooks& frame_hooks() {
  // Built on the first call, which the language makes thread-safe, so start-up code in other
  // source files can use the table without depending on the order of static initialisation.
  static FrameHooks hooks;
  return hooks;
}

// Same pattern as frame_hooks, with a separate table, so filling one leaves the other untouched.
ViewHooks& view_hooks() {
  static ViewHooks hooks;
  return hooks;
}

// Both lists below are kept by hand. A new hook needs its member in the header and its line here;
// the static assertions stop the build when a list falls short.
void frame_hooks_census(HookCensus& census) {
  // The array member execute_draw takes four lines, one per element, because each element is a
  // slot that can be empty on its own.
  static constexpr HookSlotName frame_slots[] = {
      HOOK_SLOT(FrameHooks, gfx_initialize_layers),
      HOOK_SLOT(FrameHooks, ui_initialize),
      HOOK_SLOT(FrameHooks, ui_shutdown),
      HOOK_SLOT(FrameHooks, gfx_shutdown_layers),
      HOOK_SLOT(FrameHooks, input_init_subsystems),
      HOOK_SLOT(FrameHooks, input_shutdown),
      HOOK_SLOT(FrameHooks, ui_new_frame),
      HOOK_SLOT(FrameHooks, ui_end_frame),
      HOOK_SLOT(FrameHooks, rmlui_render),
      HOOK_SLOT(FrameHooks, imgui_render),
      HOOK_SLOT(FrameHooks, efb_clear_values),
      HOOK_SLOT(FrameHooks, frame_view),
      HOOK_SLOT(FrameHooks, forget_staged_arrays),
      HOOK_SLOT(FrameHooks, gx_emit_flush),
      HOOK_SLOT(FrameHooks, execute_draw[0]),
      HOOK_SLOT(FrameHooks, execute_draw[1]),
      HOOK_SLOT(FrameHooks, execute_draw[2]),
      HOOK_SLOT(FrameHooks, execute_draw[3]),
      HOOK_SLOT(FrameHooks, empty_texture_bind_group),
      HOOK_SLOT(FrameHooks, copy_filter_uniforms),
      HOOK_SLOT(FrameHooks, copy_encode),
      HOOK_SLOT(FrameHooks, palette_conv_encode),
      HOOK_SLOT(FrameHooks, glow_active),
      HOOK_SLOT(FrameHooks, glow_draw_wanted),
      HOOK_SLOT(FrameHooks, glow_pass_targets),
      HOOK_SLOT(FrameHooks, execute_glow_draw),
      HOOK_SLOT(FrameHooks, ssao_encode),
      HOOK_SLOT(FrameHooks, shadow_current_view),
      HOOK_SLOT(FrameHooks, shadow_view_lighting),
      HOOK_SLOT(FrameHooks, shadow_block_tiles),
      HOOK_SLOT(FrameHooks, shadow_passes_wanted),
      HOOK_SLOT(FrameHooks, shadow_encode_casters),
      HOOK_SLOT(FrameHooks, shadow_set_tile),
      HOOK_SLOT(FrameHooks, shadow_caster_key),
      HOOK_SLOT(FrameHooks, execute_shadow_caster),
      HOOK_SLOT(FrameHooks, shadow_encode_mask),
      HOOK_SLOT(FrameHooks, volumetric_encode),
      HOOK_SLOT(FrameHooks, shadow_probe_dump),
      HOOK_SLOT(FrameHooks, post_encode),
      HOOK_SLOT(FrameHooks, glow_copy_scene),
      HOOK_SLOT(FrameHooks, glow_finish_frame),
      HOOK_SLOT(FrameHooks, shadow_probe_set_output),
      HOOK_SLOT(FrameHooks, ssao_set_view_scale),
      HOOK_SLOT(FrameHooks, shadow_set_current_view),
      HOOK_SLOT(FrameHooks, shadow_probe_start_maps),
      HOOK_SLOT(FrameHooks, draw_hdr_present),
      HOOK_SLOT(FrameHooks, draw_hdr_present_plain),
      HOOK_SLOT(FrameHooks, depth_peek_encode),
      HOOK_SLOT(FrameHooks, depth_peek_invalidate),
      HOOK_SLOT(FrameHooks, start_readback_maps),
      HOOK_SLOT(FrameHooks, draw_capture_active),
      HOOK_SLOT(FrameHooks, draw_capture_copy_payload),
      HOOK_SLOT(FrameHooks, draw_capture_frame_start),
      HOOK_SLOT(FrameHooks, vi_black),
      HOOK_SLOT(FrameHooks, current_xfb),
      HOOK_SLOT(FrameHooks, photo_frame_held),
      HOOK_SLOT(FrameHooks, photo_hold_pending),
      HOOK_SLOT(FrameHooks, display_copy),
      HOOK_SLOT(FrameHooks, copy_for_address),
      HOOK_SLOT(FrameHooks, xfb_ram_texture),
      HOOK_SLOT(FrameHooks, xfb_copy_count),
      HOOK_SLOT(FrameHooks, xfb_ram_texture_count),
      HOOK_SLOT(FrameHooks, photo_prepare_frame),
      HOOK_SLOT(FrameHooks, photo_submit_held_frame),
      HOOK_SLOT(FrameHooks, photo_keep_frame),
      HOOK_SLOT(FrameHooks, take_xfb_readbacks),
      HOOK_SLOT(FrameHooks, store_xfb_ram),
      HOOK_SLOT(FrameHooks, plan_views),
  };
  // Tests' overrides of the pipeline cache: empty in the program by design.
  static constexpr size_t kOverrides = 2;
  // Works because FrameHooks holds nothing but function pointers of one size: 68 names listed here
  // plus the 2 overrides make 70 pointers, 560 bytes where a pointer takes 8. Adding a member
  // without listing it breaks the equality. A member that is not a function pointer would upset
  // the sum as well.
  static_assert((std::size(frame_slots) + kOverrides) * sizeof(void (*)()) == sizeof(FrameHooks));
  // Passes the live table, not a fresh one, so the layers should have filled their entries before
  // the census is taken.
  census.add("FrameHooks", frame_hooks(), frame_slots);
  // Static storage keeps the names in place after this function returns.
  static constexpr HookSlotName view_slots[] = {
      HOOK_SLOT(ViewHooks, split_store_mode),
      HOOK_SLOT(ViewHooks, split_store_view_state),
      HOOK_SLOT(ViewHooks, split_store_held_view),
      HOOK_SLOT(ViewHooks, split_store_view_params),
      HOOK_SLOT(ViewHooks, split_store_player2_view),
      HOOK_SLOT(ViewHooks, split_has_view_state),
      HOOK_SLOT(ViewHooks, split_view_state_index),
      HOOK_SLOT(ViewHooks, split_has_held_view),
      HOOK_SLOT(ViewHooks, split_held_view_is_both),
      HOOK_SLOT(ViewHooks, set_interp_capture),
      HOOK_SLOT(ViewHooks, photo_enter),
      HOOK_SLOT(ViewHooks, photo_hold_after),
      HOOK_SLOT(ViewHooks, photo_leave),
      HOOK_SLOT(ViewHooks, photo_set_camera),
      HOOK_SLOT(ViewHooks, photo_set_save_path),
      HOOK_SLOT(ViewHooks, photo_saved_count),
      HOOK_SLOT(ViewHooks, photo_failed_count),
      HOOK_SLOT(ViewHooks, add_glow_texture),
      HOOK_SLOT(ViewHooks, pending_lightmap_hooks),
      HOOK_SLOT(ViewHooks, pending_texture_hooks),
  };
  // This table has no left-out overrides, so the check needs no allowance like kOverrides above.
  static_assert(hook_slots_cover<ViewHooks>(view_slots));
  census.add("ViewHooks", view_hooks(), view_slots);
}

}  // namespace vantor::gfx
