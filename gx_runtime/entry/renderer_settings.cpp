// The settings-driven renderer entry points. The post effects' VANTOR_*
// variables are read once at start-up and pin their settings; the planner's
// and the gxcore renderer's own switches read theirs at every call.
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
#include <type_traits>

template <typename T>
void PostSetting<T>::take_variable(const char* text, bool pins) {
  T value = initial_;
  if (text != nullptr) {
    const double number = std::atof(text);
    if constexpr (std::is_same_v<T, bool>) {
      value = number != 0.0;
    } else {
      value = static_cast<T>(number);  // an integer setting takes the truncation
    }
  }
  value_.store(value, std::memory_order_relaxed);
  pinned_.store(text != nullptr && pins, std::memory_order_relaxed);
}

template class PostSetting<float>;
template class PostSetting<bool>;
template class PostSetting<int32_t>;

namespace {

RendererSettingHooks hooks{};  // main thread, filled at start-up

// The variable's value when it is set (the setting's value is then ignored).
const char* env_override(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

void set_bool(bool& field, bool value, const char* variable) {
  const char* forced = env_override(variable);
  field = forced != nullptr ? std::strcmp(forced, "0") != 0 : value;
}

void read_environment(RendererSettings& settings) {
  for (const PostSettingVariable& row : kPostSettingVariables) {
    const char* text = std::getenv(row.variable);
    if (row.number != nullptr) (settings.*row.number).take_variable(text, row.pins);
    if (row.toggle != nullptr) (settings.*row.toggle).take_variable(text, row.pins);
    if (row.whole != nullptr) (settings.*row.whole).take_variable(text, row.pins);
  }
}

RendererSettings& record() {
  static RendererSettings settings;
  static const bool read = (read_environment(settings), true);
  (void)read;
  return settings;
}

// The variables are read during static initialisation, before program entry.
[[maybe_unused]] const RendererSettings& read_at_start = record();

}  // namespace

RendererSettings& renderer_settings() { return record(); }

void renderer_settings_read_environment() { read_environment(record()); }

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
  record().aspect_mode = aspect;
  gx_frame_end_set_aspect_mode(aspect);
}
void dol_vantor_set_depth_remap(bool on) {
  record().depth_remap = on;
  scene_entry_set_edge_shift(on);  // the draw submission's 2D edge switch
}
void dol_vantor_set_render_scale(int32_t height) {
  record().render_height = std::max(height, 0);
  if (hooks.set_render_height != nullptr) hooks.set_render_height(record().render_height);
}
void dol_vantor_set_fullscreen(bool on) {
  record().fullscreen = on;
  if (hooks.set_fullscreen != nullptr) hooks.set_fullscreen(on);
}
void dol_vantor_set_frame_rate(int32_t fps) {
  record().frame_rate.store(fps);
  frame_timing_set_target_rate(fps > 0 ? static_cast<uint32_t>(fps) : 60);
}

void dol_vantor_set_audio_prebuffer_ms(int32_t ms) {
  record().audio_prebuffer_ms = std::clamp(ms, 20, 500);
  record().audio_queue_limit_ms = std::max(record().audio_queue_limit_ms, record().audio_prebuffer_ms + 100);
  audio_out_set_prebuffer_ms(record().audio_prebuffer_ms);
}

void dol_vantor_set_glow(float strength) { record().glow.set(strength); }
void dol_vantor_set_ssao(float strength) { record().ssao.set(strength); }
void dol_vantor_set_ssao_high(bool on) { record().ssao_high.set(on); }
void dol_vantor_set_smaa(bool on) { record().smaa.set(on); }
void dol_vantor_set_sharpen(float strength) { record().sharpen.set(strength); }
void dol_vantor_set_shafts(float strength) { record().shafts.set(strength); }
void dol_vantor_set_char_shadows(float strength) { record().char_shadows.set(strength); }
void dol_vantor_set_contact_shadows(float strength) { record().contact_shadows.set(strength); }
void dol_vantor_set_volumetric(float strength) { record().volumetric.set(strength); }
// The planner's switches and the gxcore renderer's keep a value their
// variable pinned themselves; they are given the setting as it came.
void dol_vantor_set_skin_scatter(bool on) {
  set_bool(record().skin_scatter, on, "VANTOR_SKIN");
  gxruntime::plan::plan_set_skin_scatter(on);
}
void dol_vantor_set_spell_rim(bool on) {
  set_bool(record().spell_rim_gx, on, "VANTOR_SPELL_RIM");
  set_bool(record().spell_rim_core, on, "VANTOR_SPELL_RIM");
  gxruntime::plan::gxcore_set_spell_rim(on);
  if (hooks.set_spell_rim != nullptr) hooks.set_spell_rim(on);
}
void dol_vantor_set_shadow_hard(bool on) { record().shadow_hard.set(on); }
void dol_vantor_set_per_pixel_lighting(bool on) {
  set_bool(record().per_pixel_lighting, on, "VANTOR_PER_PIXEL");
  gxruntime::plan::plan_set_per_pixel_lighting(on);
}

void dol_vantor_set_hdr(bool on) {
  record().hdr = on;
  // The renderer reconfigures the surface only on a real change, once it
  // exists.
  if (hooks.set_hdr != nullptr) hooks.set_hdr(on);
}

void dol_vantor_set_hdr_levels(float paper_nits, float peak_nits, float black_level) {
  RendererSettings& r = record();
  r.hdr_paper_nits.set(paper_nits);
  // The floor follows the paper white in effect: a pinned paper white above
  // the given one keeps the peak above it.
  r.hdr_peak_nits.set(std::max(1.5f * r.hdr_paper_nits.get(), peak_nits));
  r.hdr_black_level.set(black_level);
}

void dol_vantor_set_hdr_highlight(float level) { record().hdr_highlight.set(level); }
void dol_vantor_set_hdr_pattern(int32_t pattern) { record().hdr_pattern.set(pattern); }
