// The renderer entry points that the user's settings drive, and the record
// they fill (RendererSettings). The front end's settings pages call the
// setters on the main thread; the render side reads the record on its next
// frame. The post-effect setters keep the value of their VANTOR_* variable
// while it is set, so a variable given at start-up wins over every page.
#pragma once

#include <atomic>
#include <cstdint>

struct RendererSettings {
  int32_t aspect_mode = 2;  // 1 4:3, 2 16:9, 4 21:9, 3 the window's own ratio
  bool depth_remap = false;
  int32_t render_height = 0;  // 0: native
  bool fullscreen = false;
  std::atomic<int32_t> frame_rate{60};  // read by the frame pacer on the render side
  int32_t audio_prebuffer_ms = 60;
  int32_t audio_queue_limit_ms = 160;
  float glow = 0.0f;
  float ssao = 0.0f;
  bool ssao_high = false;
  bool smaa = false;
  float sharpen = 0.0f;
  float shafts = 0.0f;
  float char_shadows = 0.0f;
  float contact_shadows = 0.0f;
  float volumetric = 0.0f;
  bool skin_scatter = false;
  bool spell_rim_gx = false;    // the GX path's switch
  bool spell_rim_core = false;  // the gxcore path's switch
  bool shadow_hard = false;
  bool per_pixel_lighting = false;
  bool hdr = false;
  float hdr_paper_nits = 200.0f;
  float hdr_peak_nits = 1000.0f;
  float hdr_black_level = 0.0f;
  float hdr_highlight = 2.5f;
  int32_t hdr_pattern = 0;
};

// Written by the setters below (main thread), read by the render side.
RendererSettings& renderer_settings();

// What the setters hand on to the renderer core and the gxcore renderer
// above the runtime, filled by program entry before the settings are first
// applied. An empty slot leaves the value in the record alone.
struct RendererSettingHooks {
  void (*set_hdr)(bool on);                   // compares, logs and reconfigures the surface itself
  void (*set_fullscreen)(bool on);            // the window
  void (*set_render_height)(int32_t height);  // a fixed internal height; 0 native
  void (*set_spell_rim)(bool on);             // the gxcore renderer's own switch
};
void renderer_setting_hooks_install(const RendererSettingHooks* hooks);
class HookCensus;
// The live slots by name, for the census of program entry.
void renderer_setting_hooks_census(HookCensus& census);

void dol_vantor_set_aspect_mode(int32_t aspect);
void dol_vantor_set_depth_remap(bool on);
void dol_vantor_set_render_scale(int32_t height);
void dol_vantor_set_fullscreen(bool on);
void dol_vantor_set_frame_rate(int32_t fps);
// Clamped to 20..500; the audio queue may then hold prebuffer + 100 ms.
void dol_vantor_set_audio_prebuffer_ms(int32_t ms);

void dol_vantor_set_glow(float strength);
void dol_vantor_set_ssao(float strength);
void dol_vantor_set_ssao_high(bool on);
void dol_vantor_set_smaa(bool on);
void dol_vantor_set_sharpen(float strength);
void dol_vantor_set_shafts(float strength);
void dol_vantor_set_char_shadows(float strength);
void dol_vantor_set_contact_shadows(float strength);
void dol_vantor_set_volumetric(float strength);
void dol_vantor_set_skin_scatter(bool on);
void dol_vantor_set_spell_rim(bool on);
void dol_vantor_set_shadow_hard(bool on);
void dol_vantor_set_per_pixel_lighting(bool on);

void dol_vantor_set_hdr(bool on);
// Peak is kept at least 1.5 x paper white.
void dol_vantor_set_hdr_levels(float paper_nits, float peak_nits, float black_level);
void dol_vantor_set_hdr_highlight(float level);
void dol_vantor_set_hdr_pattern(int32_t pattern);
