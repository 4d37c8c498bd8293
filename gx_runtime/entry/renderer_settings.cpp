// The settings-driven renderer entry points. A VANTOR_* variable is read at
// every call, so a value given for a test run holds whatever the pages send.
#include "gx_runtime/entry/renderer_settings.h"

#include "gx_runtime/entry/scene_entry_hooks.h"

#include "gx_runtime/timing/frame_end.h"
#include "gx_runtime/timing/retrace_clock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

RendererSettings record;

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

void dol_vantor_set_aspect_mode(int32_t aspect) {
  record.aspect_mode = aspect;
  gx_frame_end_set_aspect_mode(aspect);
}
void dol_vantor_set_depth_remap(bool on) {
  record.depth_remap = on;
  scene_entry_set_edge_shift(on);  // the draw submission's 2D edge switch
}
void dol_vantor_set_render_scale(int32_t height) { record.render_height = std::max(height, 0); }
void dol_vantor_set_fullscreen(bool on) { record.fullscreen = on; }
void dol_vantor_set_frame_rate(int32_t fps) {
  record.frame_rate.store(fps);
  frame_timing_set_target_rate(fps > 0 ? static_cast<uint32_t>(fps) : 60);
}

void dol_vantor_set_audio_prebuffer_ms(int32_t ms) {
  record.audio_prebuffer_ms = std::clamp(ms, 20, 500);
  record.audio_queue_limit_ms = std::max(record.audio_queue_limit_ms, record.audio_prebuffer_ms + 100);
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
void dol_vantor_set_skin_scatter(bool on) { set_bool(record.skin_scatter, on, "VANTOR_SKIN"); }
void dol_vantor_set_spell_rim(bool on) {
  set_bool(record.spell_rim_gx, on, "VANTOR_SPELL_RIM");
  set_bool(record.spell_rim_core, on, "VANTOR_SPELL_RIM");
}
void dol_vantor_set_shadow_hard(bool on) { set_bool(record.shadow_hard, on, "VANTOR_SHADOW_HARD"); }
void dol_vantor_set_per_pixel_lighting(bool on) {
  set_bool(record.per_pixel_lighting, on, "VANTOR_PER_PIXEL");
}

void dol_vantor_set_hdr(bool on) {
  // The surface is reconfigured only on a real change, once it exists.
  if (record.hdr == on) return;
  record.hdr = on;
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
