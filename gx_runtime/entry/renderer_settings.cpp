// The settings-driven renderer entry points. A VANTOR_* variable is read at
// every call, so a value given for a test run holds whatever the pages send.
#include "gx_runtime/entry/renderer_settings.h"

#include "gx_runtime/entry/scene_entry_hooks.h"
#include "gx_runtime/plan/steps/plan_switches.h"
#include "gx_runtime/timing/frame_end.h"
#include "gx_runtime/timing/retrace_clock.h"
#include "platform/hook_census.h"
#include "sdk/audio/audio_out.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

RendererSettings record;
RendererSettingHooks hooks{};  // main thread, filled at start-up

// The variable's value when it is set (the setting's value is then ignored).
const char* env_override(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

void set_float(float& field, float value, const char* variable) {
  const char* forced = env_override(variable);
  field = forced != nullptr ? std::strtof(forced, nullptr) : value;
}

void set_bool(bool& field, bool value, const char* variable) {
  const char* forced = env_override(variable);
  field = forced != nullptr ? std::strcmp(forced, "0") != 0 : value;
}

}  // namespace

RendererSettings& renderer_settings() { return record; }

void renderer_setting_hooks_install(const RendererSettingHooks* table) {
  hooks = table != nullptr ? *table : RendererSettingHooks{};
}

void renderer_setting_hooks_census(HookCensus& census) {
  static constexpr HookSlotName slots[] = {
      HOOK_SLOT(RendererSettingHooks, set_hdr),
      HOOK_SLOT(RendererSettingHooks, set_fullscreen),
      HOOK_SLOT(RendererSettingHooks, set_render_height),
      HOOK_SLOT(RendererSettingHooks, set_spell_rim),
  };
  static_assert(hook_slots_cover<RendererSettingHooks>(slots));
  census.add("RendererSettingHooks", hooks, slots);
}

void dol_vantor_set_aspect_mode(int32_t aspect) {
  record.aspect_mode = aspect;
  gx_frame_end_set_aspect_mode(aspect);
}
void dol_vantor_set_depth_remap(bool on) {
  record.depth_remap = on;
  scene_entry_set_edge_shift(on);  // the draw submission's 2D edge switch
}
void dol_vantor_set_render_scale(int32_t height) {
  record.render_height = std::max(height, 0);
  if (hooks.set_render_height != nullptr) hooks.set_render_height(record.render_height);
}
void dol_vantor_set_fullscreen(bool on) {
  record.fullscreen = on;
  if (hooks.set_fullscreen != nullptr) hooks.set_fullscreen(on);
}
void dol_vantor_set_frame_rate(int32_t fps) {
  record.frame_rate.store(fps);
  frame_timing_set_target_rate(fps > 0 ? static_cast<uint32_t>(fps) : 60);
}

void dol_vantor_set_audio_prebuffer_ms(int32_t ms) {
  record.audio_prebuffer_ms = std::clamp(ms, 20, 500);
  record.audio_queue_limit_ms = std::max(record.audio_queue_limit_ms, record.audio_prebuffer_ms + 100);
  audio_out_set_prebuffer_ms(record.audio_prebuffer_ms);
}

void dol_vantor_set_glow(float strength) { set_float(record.glow, strength, "VANTOR_GLOW"); }
void dol_vantor_set_ssao(float strength) { set_float(record.ssao, strength, "VANTOR_SSAO"); }
void dol_vantor_set_ssao_high(bool on) { set_bool(record.ssao_high, on, "VANTOR_SSAO_HIGH"); }
void dol_vantor_set_smaa(bool on) { set_bool(record.smaa, on, "VANTOR_SMAA"); }
void dol_vantor_set_sharpen(float strength) { set_float(record.sharpen, strength, "VANTOR_SHARPEN"); }
void dol_vantor_set_shafts(float strength) { set_float(record.shafts, strength, "VANTOR_SHAFTS"); }
void dol_vantor_set_char_shadows(float strength) {
  set_float(record.char_shadows, strength, "VANTOR_CHAR_SHADOWS");
}
void dol_vantor_set_contact_shadows(float strength) {
  set_float(record.contact_shadows, strength, "VANTOR_CONTACT");
}
void dol_vantor_set_volumetric(float strength) {
  set_float(record.volumetric, strength, "VANTOR_VOLUMETRIC");
}
// The planner's switches and the gxcore renderer's keep a value their
// variable pinned themselves; they are given the setting as it came.
void dol_vantor_set_skin_scatter(bool on) {
  set_bool(record.skin_scatter, on, "VANTOR_SKIN");
  gxruntime::plan::plan_set_skin_scatter(on);
}
void dol_vantor_set_spell_rim(bool on) {
  set_bool(record.spell_rim_gx, on, "VANTOR_SPELL_RIM");
  set_bool(record.spell_rim_core, on, "VANTOR_SPELL_RIM");
  gxruntime::plan::gxcore_set_spell_rim(on);
  if (hooks.set_spell_rim != nullptr) hooks.set_spell_rim(on);
}
void dol_vantor_set_shadow_hard(bool on) { set_bool(record.shadow_hard, on, "VANTOR_SHADOW_HARD"); }
void dol_vantor_set_per_pixel_lighting(bool on) {
  set_bool(record.per_pixel_lighting, on, "VANTOR_PER_PIXEL");
  gxruntime::plan::plan_set_per_pixel_lighting(on);
}

void dol_vantor_set_hdr(bool on) {
  record.hdr = on;
  // The renderer reconfigures the surface only on a real change, once it
  // exists.
  if (hooks.set_hdr != nullptr) hooks.set_hdr(on);
}

void dol_vantor_set_hdr_levels(float paper_nits, float peak_nits, float black_level) {
  if (env_override("VANTOR_HDR_PAPER_NITS") == nullptr) record.hdr_paper_nits = paper_nits;
  if (env_override("VANTOR_HDR_PEAK_NITS") == nullptr) {
    record.hdr_peak_nits = std::max(1.5f * record.hdr_paper_nits, peak_nits);
  }
  record.hdr_black_level = black_level;
}

void dol_vantor_set_hdr_highlight(float level) {
  set_float(record.hdr_highlight, level, "VANTOR_HDR_HIGHLIGHT");
}
void dol_vantor_set_hdr_pattern(int32_t pattern) { record.hdr_pattern = pattern; }
