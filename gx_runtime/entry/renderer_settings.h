// The renderer entry points that the user's settings drive, and the record
// they fill (RendererSettings), the one store of the post effects' settings.
// The front end's settings pages call the setters on the main thread; the
// render side reads the record on its next frame. A post-effect setting
// whose VANTOR_* variable was set at start-up is pinned to its value, so a
// variable given for a run wins over every page.
#pragma once

#include <atomic>
#include <cstdint>

// One setting of the post effects (a strength or a switch): a single value
// stored and loaded whole without a lock (the setters write it from the
// thread that applies the settings, the render worker and the draw
// submission read it), and whether its VANTOR_* variable pinned it. Read
// and written relaxed: a change takes effect from the next draw or pass.
template <typename T>
class PostSetting {
 public:
  constexpr explicit PostSetting(T initial) : initial_(initial), value_(initial) {}
  PostSetting(const PostSetting&) = delete;
  PostSetting& operator=(const PostSetting&) = delete;

  T get() const { return value_.load(std::memory_order_relaxed); }
  operator T() const { return get(); }
  bool pinned() const { return pinned_.load(std::memory_order_relaxed); }
  // Stores `value` unless the setting is pinned.
  void set(T value) {
    if (!pinned()) value_.store(value, std::memory_order_relaxed);
  }
  // Start-up: the variable's text (null: not set) becomes the value, and a
  // variable that is set at all pins the setting when `pins`.
  void take_variable(const char* text, bool pins);

 private:
  T initial_;
  std::atomic<T> value_;
  std::atomic<bool> pinned_{false};
};

struct RendererSettings {
  int32_t aspect_mode = 2;  // 1 4:3, 2 16:9, 4 21:9, 3 the window's own ratio
  bool depth_remap = false;
  int32_t render_height = 0;  // 0: native
  bool fullscreen = false;
  std::atomic<int32_t> frame_rate{60};  // read by the frame pacer on the render side
  int32_t audio_prebuffer_ms = 60;
  int32_t audio_queue_limit_ms = 160;
  bool skin_scatter = false;
  bool spell_rim_gx = false;    // the GX path's switch
  bool spell_rim_core = false;  // the gxcore path's switch
  bool per_pixel_lighting = false;
  bool hdr = false;

  // The post effects' strengths and switches, each pinned by its variable
  // (kPostSettingVariables) when that is set at start-up.
  PostSetting<float> glow{0.0f};
  PostSetting<float> listed_glow{0.0f};  // the glow textures' strength (vantor::add_glow_texture)
  PostSetting<float> ssao{0.0f};
  PostSetting<bool> ssao_high{false};
  PostSetting<bool> smaa{false};
  PostSetting<float> sharpen{0.0f};
  PostSetting<float> shafts{0.0f};
  PostSetting<float> char_shadows{0.0f};
  PostSetting<float> contact_shadows{0.0f};
  PostSetting<bool> shadow_hard{false};
  PostSetting<float> volumetric{0.0f};
  PostSetting<float> hdr_paper_nits{140.0f};
  PostSetting<float> hdr_peak_nits{1000.0f};
  PostSetting<float> hdr_black_level{0.0f};  // no variable
  PostSetting<float> hdr_highlight{2.5f};
  PostSetting<int32_t> hdr_pattern{0};       // its variable starts it and never pins
  PostSetting<bool> paper_white_cap{false};  // no variable; vantor::set_paper_white_cap
};

// The variables of the post effects' settings, in one table: a number is
// parsed with atof, an integer setting takes its truncation, a switch is on
// when the number is not 0; a variable that is set pins its setting (an
// empty text pins it to 0) unless the row says otherwise.
struct PostSettingVariable {
  const char* variable;
  PostSetting<float> RendererSettings::* number = nullptr;
  PostSetting<bool> RendererSettings::* toggle = nullptr;
  PostSetting<int32_t> RendererSettings::* whole = nullptr;
  bool pins = true;
};
inline constexpr PostSettingVariable kPostSettingVariables[] = {
    {"VANTOR_GLOW", &RendererSettings::glow},
    {"VANTOR_SSAO", &RendererSettings::ssao},
    {"VANTOR_SSAO_HIGH", nullptr, &RendererSettings::ssao_high},
    {"VANTOR_SMAA", nullptr, &RendererSettings::smaa},
    {"VANTOR_SHARPEN", &RendererSettings::sharpen},
    {"VANTOR_SHAFTS", &RendererSettings::shafts},
    {"VANTOR_CHAR_SHADOWS", &RendererSettings::char_shadows},
    {"VANTOR_CONTACT", &RendererSettings::contact_shadows},
    {"VANTOR_SHADOW_HARD", nullptr, &RendererSettings::shadow_hard},
    {"VANTOR_VOLUMETRIC", &RendererSettings::volumetric},
    {"VANTOR_HDR_PAPER_NITS", &RendererSettings::hdr_paper_nits},
    {"VANTOR_HDR_PEAK_NITS", &RendererSettings::hdr_peak_nits},
    {"VANTOR_HDR_HIGHLIGHT", &RendererSettings::hdr_highlight},
    {"VANTOR_HDR_PATTERN", nullptr, nullptr, &RendererSettings::hdr_pattern, false},
};

// Written by the setters below (the thread that applies the settings), read
// by the render side. The post effects' variables are read once, during
// static initialisation, before program entry runs.
RendererSettings& renderer_settings();
// Reads the post effects' variables again from the process environment:
// each setting that has one starts again from its initial value or the
// variable's (tests; start-up does it once by itself).
void renderer_settings_read_environment();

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
// The paper white is stored unless pinned; the peak becomes at least 1.5 x
// the paper white in effect (the pinned one when it is pinned) unless
// pinned; the black level is always stored.
void dol_vantor_set_hdr_levels(float paper_nits, float peak_nits, float black_level);
void dol_vantor_set_hdr_highlight(float level);
// The test pattern of the HDR present (0 the picture, 1 peak, 3 black
// level, 4 brightness): never pinned.
void dol_vantor_set_hdr_pattern(int32_t pattern);
