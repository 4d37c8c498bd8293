// The copy pass and the defaults of the copy hook table.
#include "gxcore/copies/execute_copy.h"

#include "gfx/frame/frame.h"
#include "gfx/gpu.h"
#include "gfx/view/gx_view.h"
#include "gfx/view/target_size.h"
#include "gx_runtime/threads/guest_access.h"
#include "gx_runtime/vi_state.h"
#include "gxcore/copies/copy_hooks.h"
#include "gxcore/copies/copy_registry.h"
#include "gxcore/copies/efb_readback.h"
#include "platform/hook_census.h"
#include "platform/log_line.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using vantor::gfx::CopyFilterParams;
using vantor::gfx::SharedTexture;

// Main thread.
struct ClearValues {
  float colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  uint32_t depth = 0xFFFFFF;
};
// gxcore_execute_copy overwrites both values before any of its early returns, so even a copy that
// gets no texture leaves its clear values here for the next frame.
ClearValues g_clear;

// Passed as the format for the display copy, the XFB copy and every plain copy target. A plain EFB
// copy still hands its own format number to the pass end.
constexpr uint32_t kRgba8 = 6;

std::pair<uint32_t, uint32_t> default_present_source_size() {
  const vantor::gpu::RenderTexture& source = vantor::gpu::present_source();
  return {source.width, source.height};
}

// The copy rectangle is in EFB pixels; the pass it ends is in target pixels.
void default_scale_to_target(uint32_t rect[4]) {
  // The rectangle is rewritten in place, so a caller must finish its tests in EFB pixels before
  // calling this.
  vantor::gfx::ScissorRect scaled;
  vantor::gx::scale_scissor_to_target(&scaled, {rect[0], rect[1], rect[2], rect[3]});
  rect[0] = scaled.x;
  rect[1] = scaled.y;
  rect[2] = scaled.width;
  rect[3] = scaled.height;
}

bool default_resolve(uint32_t address, uint32_t size, GuestSpan* span) {
  // Physical address, purpose: XFB bytes.
  return gx_resolve_guest_read(nullptr, address, size, 2, 6, span);
}

void default_process_events() { vantor::gfx::process_events_and_sleep(0); }

// Only the slots with a ready implementation are filled. Those for making textures, noting copies
// and the scene keep CopyHooks' own initial values, which is why the callers in this file test a
// slot before calling it.
CopyHooks default_hooks() {
  CopyHooks h;
  h.finish_pass_with_copy = vantor::gfx::finish_pass_with_copy;
  h.present_source_size = default_present_source_size;
  h.logical_target_size = vantor::gfx::logical_target_size;
  h.scale_to_target = default_scale_to_target;
  h.process_events = default_process_events;
  h.resolve_guest = default_resolve;
  h.xfb_size = [] {
    const vantor::gfx::EfbSize size = vantor::gfx::xfb_size();
    return std::pair<uint32_t, uint32_t>{size.width, size.height};
  };
  h.plane_color_readback_enabled = vantor::gfx::plane_color_readback_enabled;
  h.plane_color_readback_last_key = vantor::gfx::plane_color_readback_last_key;
  h.plane_color_readback_store = vantor::gfx::plane_color_readback_store;
  return h;
}

// Presence alone counts: DOL_XFB_LOG=0 still turns that log on.
bool env_set(const char* name) { return std::getenv(name) != nullptr; }

// Rounds an odd value up by one: 1281 becomes 1282 and 1280 stays.
uint32_t even(uint32_t value) { return value + (value & 1); }

void finish(const CopyHooks& hooks, SharedTexture texture, const uint32_t rect[4], bool colour, bool alpha,
            bool depth, const float clear_colour[4], float clear_depth, uint32_t format,
            const CopyFilterParams* filter, bool glow) {
  if (hooks.finish_pass_with_copy) {
    hooks.finish_pass_with_copy(std::move(texture), rect, colour, alpha, depth, clear_colour, clear_depth,
                                format, filter, glow);
  }
}

// Ends the frame's 3D scene: the post effects run on the pass that holds it.
void scene_end(const CopyHooks& hooks) {
  // The scene flags are read first because clear_scene_flags at the end wipes them.
  const bool drawn = hooks.scene_drawn && hooks.scene_drawn();
  const bool ends_in_3d = drawn && hooks.frame_ends_in_3d && hooks.frame_ends_in_3d();
  const uint32_t draws = hooks.scene_draw_count ? hooks.scene_draw_count() : 0;
  // A frame of fewer draws is a menu or a loading picture, not a scene.
  if (drawn && draws >= 16 && hooks.scene_effect_on && hooks.scene_effect_on() &&
      hooks.build_scene_lighting) {
    // With no scene record the pass is neither marked nor split, but the flags are still cleared
    // below.
    if (const vantor::gfx::SceneRecord* scene = hooks.build_scene_lighting()) {
      bool split = false;
      if (ends_in_3d) {
        vantor::gfx::mark_scene_pass(*scene, true);
      } else {
        // The frame went on drawing after its 3D part, so the pass is split for the effects. If
        // the split is refused, the whole pass is marked instead and the effects run at its end.
        split = vantor::gfx::split_scene_pass(*scene);
        if (!split) {
          vantor::gfx::mark_scene_pass(*scene, true);
          if (copy_switches().glow_log) {
            log_topic_out("glow", "frame=%u the pass changed since the scene ended: effects at the end of it",
                          vantor::gfx::current_frame());
          }
        }
      }
      // Logged on every 60th frame only, unlike the message above, which appears each time a split
      // fails.
      if (copy_switches().glow_log && vantor::gfx::current_frame() % 60 == 0) {
        log_topic_out("glow", "frame=%u split=%d endsIn3d=%d", vantor::gfx::current_frame(), split ? 1 : 0,
                      ends_in_3d ? 1 : 0);
      }
    }
  }
  // Reached on every path, also when too few draws were made, so that this scene's flags don't
  // count towards the next one.
  if (hooks.clear_scene_flags) hooks.clear_scene_flags();
}

void display_copy(const CopyHooks& hooks, uint32_t destination, float clear_depth) {
  const auto [width, height] =
      hooks.present_source_size ? hooks.present_source_size() : std::pair<uint32_t, uint32_t>{};
  // The slot is a reference into the registry: assigning to it is what keeps the texture for the
  // next copy to the same address.
  SharedTexture& slot = gxcore_display_copy_slot(destination);
  if (!slot || slot->width != width || slot->height != height) {
    slot = hooks.new_copy_target_texture
               ? hooks.new_copy_target_texture(width, height, kRgba8, "GXCore Display Copy")
               : nullptr;
  }
  // The slot is registered even when it is null, and the scene is ended before the null test, so a
  // failed texture doesn't leave the scene open.
  gxcore_set_display_copy(slot);
  // Must come before finish: marking and splitting work on the pass that is still open, and finish
  // ends it.
  scene_end(hooks);
  if (!slot) return;
  const uint32_t rect[4] = {0, 0, width, height};
  const float no_colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // All three clear flags are off, so the zero colour is only a placeholder argument. This is the
  // one call that passes no filter and sets the glow flag.
  finish(hooks, slot, rect, false, false, false, no_colour, clear_depth, kRgba8, nullptr, true);
}

void request_xfb_ram(const EfbCopyRecord& record, uint64_t copy_number, const SharedTexture& xfb_texture) {
  // YUYV stores pixels in pairs, so an odd width cannot be converted; empty copies are dropped
  // here too.
  if (record.width < 2 || (record.width & 1) != 0 || record.height == 0) return;
  // A row needs two bytes per pixel. Width 640 gives at least 1280, and a larger stride in the
  // record, such as 1312, wins.
  const uint32_t stride = even(std::max(2 * record.width, record.xfb_stride));
  uint32_t lines = record.xfb_lines;
  // Without a line count it comes from the byte size: 614400 bytes at stride 1280 are 480 lines.
  // If not even one row fits, the copy height is used.
  if (lines == 0) lines = record.xfb_bytes >= stride ? record.xfb_bytes / stride : record.height;
  gxcore_set_last_xfb_layout(stride, lines);
  XfbReadbackRequest request;
  const SharedTexture* display = gxcore_display_copy();
  // The frame's display copy is preferred as the source; the XFB texture serves only when none is
  // registered.
  request.source = display ? *display : xfb_texture;
  request.geometry = {record.source_x, record.source_y, record.width, record.height,
                      lines,           stride,          copy_number,  record.destination};
  gxcore_request_xfb_readback(std::move(request), copy_switches().xfb_log);
}

}  // namespace

CopyHooks& copy_hooks() {
  // Filled on first use, so no caller can see the table without its defaults. The reference is
  // writable, and replacing a slot affects all later copies.
  static CopyHooks hooks = default_hooks();
  return hooks;
}

// Replaces the whole table, so slots installed by other code are lost and must be set again.
void copy_hooks_reset() { copy_hooks() = default_hooks(); }

CopyConversionHooks& copy_conversion_hooks() {
  static CopyConversionHooks hooks;
  return hooks;
}

void copy_hooks_census(HookCensus& census) {
  static constexpr HookSlotName copy_slots[] = {
      HOOK_SLOT(CopyHooks, finish_pass_with_copy),
      HOOK_SLOT(CopyHooks, present_source_size),
      HOOK_SLOT(CopyHooks, logical_target_size),
      HOOK_SLOT(CopyHooks, scale_to_target),
      HOOK_SLOT(CopyHooks, new_copy_target_texture),
      HOOK_SLOT(CopyHooks, new_conversion_texture),
      HOOK_SLOT(CopyHooks, new_static_texture),
      HOOK_SLOT(CopyHooks, process_events),
      HOOK_SLOT(CopyHooks, resolve_guest),
      HOOK_SLOT(CopyHooks, xfb_size),
      HOOK_SLOT(CopyHooks, note_copy),
      HOOK_SLOT(CopyHooks, plane_color_readback_enabled),
      HOOK_SLOT(CopyHooks, plane_color_readback_last_key),
      HOOK_SLOT(CopyHooks, plane_color_readback_store),
      HOOK_SLOT(CopyHooks, scene_drawn),
      HOOK_SLOT(CopyHooks, frame_ends_in_3d),
      HOOK_SLOT(CopyHooks, scene_draw_count),
      HOOK_SLOT(CopyHooks, clear_scene_flags),
      HOOK_SLOT(CopyHooks, scene_effect_on),
      HOOK_SLOT(CopyHooks, build_scene_lighting),
  };
  static_assert(hook_slots_cover<CopyHooks>(copy_slots));
  census.add("CopyHooks", copy_hooks(), copy_slots);
  static constexpr HookSlotName conversion_slots[] = {
      HOOK_SLOT(CopyConversionHooks, available),
  };
  static_assert(hook_slots_cover<CopyConversionHooks>(conversion_slots));
  census.add("CopyConversionHooks", copy_conversion_hooks(), conversion_slots);
}

CopySwitches& copy_switches() {
  // The environment is read once; later changes to it have no effect, but writes through the
  // returned reference do.
  static CopySwitches switches = [] {
    CopySwitches s;
    s.pal_copy_480 = env_set("DOL_PAL_COPY_480");
    const char* ram = std::getenv("DOL_XFB_RAM");
    // On by default: only the exact text "0" turns it off, so an unset variable or "false" leaves
    // it on.
    s.xfb_ram = ram == nullptr || std::strcmp(ram, "0") != 0;
    s.xfb_log = env_set("DOL_XFB_LOG");
    s.glow_log = env_set("VANTOR_GLOW_LOG");
    return s;
  }();
  return switches;
}

void gxcore_efb_clear_values(float colour[4], uint32_t* depth) {
  // Either out pointer may be null, and that value is then skipped.
  if (colour != nullptr) std::memcpy(colour, g_clear.colour, sizeof g_clear.colour);
  if (depth != nullptr) *depth = g_clear.depth;
}

void gxcore_copy_pass_reset() { g_clear = {}; }

CopyFilterParams gxcore_copy_filter_params(const EfbCopyRecord& record) {
  CopyFilterParams p;
  // Any one of these settings turns the filter on. The clamp flags, the gamma value and the filter
  // sums are passed along but don't turn it on by themselves.
  p.filter_on = (record.filter_outer || record.gamma_on || record.intensity || record.half_scale ||
                 record.filter_bright)
                    ? 1
                    : 0;
  // The XFB format is excluded first, so its number is never looked up among the depth formats.
  p.depth_copy = record.format != COPY_FORMAT_XFB && vantor::gfx::is_depth_copy_format(record.format) ? 1 : 0;
  p.intensity = record.intensity;
  p.half_scale = record.half_scale;
  p.filter_outer = record.filter_outer;
  p.filter_bright = record.filter_bright;
  p.gamma_on = record.gamma_on;
  p.valid = 1;
  p.clamp_top = record.clamp_top;
  p.clamp_bottom = record.clamp_bottom;
  p.gamma = record.gamma;
  p.filter_sums = {record.filter_sums[0], record.filter_sums[1], record.filter_sums[2]};
  return p;
}

// The steps run in a fixed order: store the clear values, settle the rectangle and texture size,
// find or make the texture, request the colour readback, take the display copy, end the pass, and
// last ask for the XFB bytes. Each missing hook skips its own step.
void gxcore_execute_copy(const EfbCopyRecord& record) {
  const CopyHooks& hooks = copy_hooks();
  // No draw merges across a copy and no cached texture binding outlives it.
  if (hooks.note_copy) hooks.note_copy();

  const float colour[4] = {record.clear_red / 255.0f, record.clear_green / 255.0f, record.clear_blue / 255.0f,
                           record.clear_alpha / 255.0f};
  std::memcpy(g_clear.colour, colour, sizeof colour);
  g_clear.depth = record.clear_depth;

  const bool xfb = record.format == COPY_FORMAT_XFB;
  // An XFB copy to address 0 is dropped, but its clear values are already stored.
  if (xfb && record.destination == 0) return;
  const uint32_t format = xfb ? kRgba8 : record.format;

  uint32_t rect[4] = {record.source_x, record.source_y, record.width, record.height};
  // Tested before scaling, because 480 and 528 are EFB lines. A copy that starts away from the
  // origin or is narrower than the target keeps its own height.
  if (!xfb && rect[0] == 0 && rect[1] == 0 && !copy_switches().pal_copy_480 && hooks.logical_target_size) {
    // A full-width 480-line copy of a 528-line picture takes all of it.
    const auto [logical_width, logical_height] = hooks.logical_target_size();
    if (rect[2] == logical_width && rect[3] == 480 && logical_height == 528) rect[3] = 528;
  }
  // From here on the rectangle is in target pixels, and the texture size is derived from it.
  if (hooks.scale_to_target) hooks.scale_to_target(rect);

  // Half scale shifts by one: 1280 becomes 640. A one-pixel side would become 0, so 1 is the
  // minimum.
  uint32_t width = std::max<uint32_t>(rect[2] >> record.half_scale, 1);
  uint32_t height = std::max<uint32_t>(rect[3] >> record.half_scale, 1);
  if (xfb) {
    const uint32_t stride = even(std::max(2 * record.width, record.xfb_stride));
    uint32_t lines = record.xfb_lines;
    if (lines == 0) lines = record.xfb_bytes >= stride ? record.xfb_bytes / stride : 0;
    // Replaces the scaled height, so the texture has the XFB's own line count whatever the target
    // scale is. With no count and less than one row of bytes, the scaled height stays.
    if (lines != 0) height = lines;  // one row per XFB line
  }

  SharedTexture texture;
  if (xfb) {
    SharedTexture& slot = gxcore_xfb_copy_slot(record.destination);
    if (!slot || slot->width != width || slot->height != height) {
      slot = hooks.new_copy_target_texture
                 ? hooks.new_copy_target_texture(width, height, kRgba8, "GXCore XFB")
                 : nullptr;
    }
    texture = slot;
  } else {
    const bool conversion = copy_conversion_hooks().available && copy_conversion_hooks().available(format);
    EfbCopyEntry& entry = gxcore_efb_copy_slot(record.destination);
    // A conversion texture (RGBA8) and a plain copy target (EFB colour
    // format) are different GPU formats: a copy never lands in the other kind.
    if (!entry.texture || entry.texture->width != width || entry.texture->height != height ||
        entry.conversion != conversion) {
      // Dropped before the new one is made: if no hook can make it, the slot is empty and holds no
      // texture of the wrong size or kind.
      entry.texture = nullptr;
      if (conversion && hooks.new_conversion_texture) {
        entry.texture = hooks.new_conversion_texture(width, height, format, "GXCore Copy Conv");
      } else if (!conversion && hooks.new_copy_target_texture) {
        entry.texture = hooks.new_copy_target_texture(width, height, kRgba8, "GXCore Copy");
      }
      entry.conversion = conversion;
    }
    // Updated on reuse too, since two formats of the same size and kind share one texture.
    entry.format = format;
    texture = entry.texture;
  }
  // Returns before the display copy, so an XFB copy without a texture also leaves the scene flags
  // and the open pass as they are.
  if (!texture) return;

  const uint64_t copy_number = xfb ? gxcore_next_xfb_copy_number() : 0;
  const CopyFilterParams filter = gxcore_copy_filter_params(record);
  // Depth is reversed: raw 0xFFFFFF becomes 0.0 and raw 0 becomes 1.0. The division is done in
  // double and narrowed last.
  const float clear_depth = static_cast<float>(record.clear_depth / -16777215.0 + 1.0);
  // An XFB copy never clears: the next frame's first pass takes the values.
  const bool clears = record.clear == 1 && !xfb;
  // A clear reaches only the channels whose write flag is set in the record.
  const bool clear_colour = clears && record.colour_write;
  const bool clear_alpha = clears && record.alpha_write;
  const bool clear_depth_flag = clears && record.depth_write;

  if (hooks.plane_color_readback_enabled && hooks.plane_color_readback_enabled()) {
    // Switched on only when it is off; the request below is then repeated for every copy.
    if (!efb_readback_active()) efb_readback_set_active(true);
    efb_readback_request_once();
  }
  // Goes before the XFB copy's own finish, because scene_end needs the pass that holds the scene
  // to be still open.
  if (xfb) display_copy(hooks, record.destination, clear_depth);
  finish(hooks, texture, rect, clear_colour, clear_alpha, clear_depth_flag, colour, clear_depth, format,
         &filter, false);
  // Asked for last, when the passes that fill the source textures have already been ended.
  if (xfb && copy_switches().xfb_ram) request_xfb_ram(record, copy_number, texture);
}
