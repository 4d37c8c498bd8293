// The post effects' strengths and switches as the renderer asks them: per
// draw and per EFB copy on the thread that submits draws, per pass on the
// render worker. The values live in the one store of the renderer settings
// (gx_runtime/entry/renderer_settings.h), which the renderer entry points
// set and the VANTOR_* variables pin; these read it. Any thread.
#pragma once

namespace vantor::post {

float glow_strength();
// Glow runs while its strength is above 0 or HDR is shown, whose emitting
// draws take the glow pass too.
bool glow_active();
float listed_glow_strength();
// The glow setters: the strength (behind dol_vantor_set_glow, kept while
// VANTOR_GLOW pins it), and the strength of the listed textures' emit
// chain, which each registration of a glow texture sets.
void glow_set_strength(float strength);
void glow_set_listed_strength(float strength);
float ssao_strength();
bool ssao_high_quality();
// SMAA on, or a sharpen or light-shaft strength above 0.
bool post_active();
// The SSAO's and the post pass's setters, as the renderer entry points
// (dol_vantor_set_ssao and the like) set them: each stores its value
// unless the setting's variable pinned it.
void ssao_set_strength(float strength);
void ssao_set_high(bool on);
void set_smaa(bool on);
void set_sharpen_strength(float strength);
void set_shafts_strength(float strength);
float char_shadows_strength();
float contact_shadows_strength();
float volumetric_strength();
bool shadow_hard_edges();
// The shadow passes have work: a character, contact or haze strength above
// 0, or shadow lamps stored.
bool shadow_passes_wanted();

// The debug views: each on when its variable is present at all (read at
// start-up).
struct DebugViews {
  bool glow = false;    // VANTOR_GLOW_SHOW
  bool ssao = false;    // VANTOR_SSAO_SHOW
  bool smaa = false;    // VANTOR_SMAA_SHOW
  bool shadow = false;  // VANTOR_SHADOW_SHOW
};
const DebugViews& debug_views();

}  // namespace vantor::post
