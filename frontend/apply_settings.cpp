// Pushing the settings to the runtime and the renderer: which setter gets
// which value, and how a stored level becomes a strength. Nothing is cached;
// the setters decide whether a value changes anything.
#include <cstdint>

#include "frontend/settings.h"
#include "gfx/frame/entry_points.h"
#include "gx_runtime/entry/renderer_settings.h"
#include "sdk/audio/audio.h"
#include "sdk/pad/pad.h"
#include "textures/texture_settings.h"

namespace {

constexpr float kGlow[3] = {0.0f, 0.6f, 1.0f};
constexpr float kSsao[3] = {0.0f, 1.3f, 2.4f};
constexpr float kSharpen[4] = {0.0f, 0.35f, 0.65f, 1.0f};
constexpr float kShafts[3] = {0.0f, 0.6f, 1.2f};
constexpr float kCharShadows[3] = {0.0f, 0.5f, 0.8f};
constexpr int32_t kRenderHeights[5] = {0, 720, 1080, 1440, 2160};

// The reader clamps every level into its table; a value set in memory out of
// range takes the nearest end instead of reading past the table.
template <typename T, size_t N>
T level(const T (&table)[N], int32_t index) {
  if (index < 0) return table[0];
  if (static_cast<size_t>(index) >= N) return table[N - 1];
  return table[index];
}

// The game textures that glow: a C8 page of any content and two CMPR
// textures known by their content.
struct GlowRegistration {
  uint32_t format;
  uint32_t width;
  uint32_t height;
  uint64_t hash;
};
constexpr GlowRegistration kGlowTextures[3] = {
    {9, 256, 256, 0},
    {14, 64, 64, 0x81AACB2BA734F59Bull},
    {14, 64, 64, 0x7CB863247F69C913ull},
};

}  // namespace

void apply_settings() {
  dol_vantor_set_aspect_mode(settings.aspect);
  dol_vantor_set_depth_remap(true);
  dol_vantor_set_render_scale(level(kRenderHeights, settings.render_scale));
  dol_vantor_set_fullscreen(settings.fullscreen);
  // Co-op always runs at 60 frames per second.
  dol_vantor_set_frame_rate(settings.mod_coop ? 60 : settings.frame_rate);
  dol_vantor_set_audio_prebuffer_ms(settings.audio_prebuffer_ms);
  pad_set_vibration(settings.vibration);
  audio_set_volumes(settings.effects_volume, settings.music_volume);
  push_texture_settings({.hd_textures = settings.hd_textures,
                         .spell_fx = settings.spell_fx,
                         .game_font = settings.game_font,
                         .sharp_shadows = settings.sharp_shadows,
                         .title_video = settings.mod_title_video != 0});
  apply_graphics_settings();
}

void apply_graphics_settings() {
  dol_vantor_set_glow(level(kGlow, settings.glow));
  for (const GlowRegistration& t : kGlowTextures)
    vantor::add_glow_texture(t.format, t.width, t.height, t.hash, 0.6f);
  dol_vantor_set_hdr(settings.hdr);
  dol_vantor_set_ssao(level(kSsao, settings.ssao));
  dol_vantor_set_ssao_high(settings.ssao_high);
  dol_vantor_set_smaa(settings.smaa);
  dol_vantor_set_sharpen(level(kSharpen, settings.sharpen));
  dol_vantor_set_shafts(level(kShafts, settings.shafts));
  dol_vantor_set_per_pixel_lighting(settings.per_pixel_lighting);
  dol_vantor_set_char_shadows(level(kCharShadows, settings.char_shadows));
  dol_vantor_set_shadow_hard(settings.shadow_hard);
  dol_vantor_set_volumetric(static_cast<float>(settings.haze) * 0.9f / 100.0f);
  dol_vantor_set_skin_scatter(settings.skin_scatter);
  dol_vantor_set_spell_rim(settings.spell_rim);
  dol_vantor_set_contact_shadows(settings.contact_shadows ? 0.45f : 0.0f);
  dol_vantor_set_hdr_levels(static_cast<float>(settings.hdr_paper), static_cast<float>(settings.hdr_peak),
                            static_cast<float>(settings.hdr_black) * 0.0002f);
  dol_vantor_set_hdr_highlight(settings.ssao != 0 ? 3.0f : 2.5f);
}
