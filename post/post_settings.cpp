// The strength queries over the renderer settings' store.
#include "post/post_settings.h"

#include "gx_runtime/entry/renderer_settings.h"
#include "gxcore/scene/scene_services.h"
#include "post/shadow_lamps.h"

#include <cstdlib>

namespace vantor::post {

namespace {

// Answers the renderer's questions about effect strengths by reading the shared settings store on
// each call, so nothing is cached here and a setter's change shows at the next query. The setters
// write to that same store, except the main glow strength, which goes through the renderer's entry
// point. Only the debug views are kept here, read once from the environment.
const RendererSettings& store() { return renderer_settings(); }

}  // namespace

float glow_strength() { return store().glow.get(); }
// The gxcore renderer asks the same when it gives draws glow pipelines.
bool glow_active() { return gfx::gxcore::gxcore_glow_active(); }
float listed_glow_strength() { return store().listed_glow.get(); }
void glow_set_strength(float strength) { dol_vantor_set_glow(strength); }
void glow_set_listed_strength(float strength) { renderer_settings().listed_glow.set(strength); }
float ssao_strength() { return store().ssao.get(); }
bool ssao_high_quality() { return store().ssao_high.get(); }
bool post_active() {
  return store().smaa.get() || store().sharpen.get() > 0.0f || store().shafts.get() > 0.0f;
}
void ssao_set_strength(float strength) { renderer_settings().ssao.set(strength); }
void ssao_set_high(bool on) { renderer_settings().ssao_high.set(on); }
void set_smaa(bool on) { renderer_settings().smaa.set(on); }
void set_sharpen_strength(float strength) { renderer_settings().sharpen.set(strength); }
void set_shafts_strength(float strength) { renderer_settings().shafts.set(strength); }
float char_shadows_strength() { return store().char_shadows.get(); }
float contact_shadows_strength() { return store().contact_shadows.get(); }
float volumetric_strength() { return store().volumetric.get(); }
bool shadow_hard_edges() { return store().shadow_hard.get(); }

// The lamps are asked last, so their mutex is taken only when all three strengths are 0 or less.
bool shadow_passes_wanted() {
  return char_shadows_strength() > 0.0f || contact_shadows_strength() > 0.0f ||
         volumetric_strength() > 0.0f || has_shadow_lamps();
}

// The static is filled on the first call and never again, so later changes to the environment go
// unseen. Only presence counts: VANTOR_GLOW_SHOW=0 still turns its view on.
const DebugViews& debug_views() {
  static const DebugViews views{
      std::getenv("VANTOR_GLOW_SHOW") != nullptr, std::getenv("VANTOR_SSAO_SHOW") != nullptr,
      std::getenv("VANTOR_SMAA_SHOW") != nullptr, std::getenv("VANTOR_SHADOW_SHOW") != nullptr};
  return views;
}

namespace {
// Read at start-up, with the settings' variables.
[[maybe_unused]] const DebugViews& read_at_start = debug_views();
}  // namespace

}  // namespace vantor::post
