// The small ImGui overlays over the running game: short text notices (one for
// everybody, one per player; posted by the co-op mode and the quick saves),
// the frame counter in the corner, and the "Skip" prompt with the skip
// button's glyph while a cutscene plays. Also the glyph-texture cache that
// the HDR calibration screen and photo mode's panel draw from.
//
// Notices may be posted from any thread; everything else runs on the thread
// that draws (the main thread), inside the open ImGui frame, on the main
// viewport's foreground draw list.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "frontend/overlay/imgui_backend.h"

namespace vantor::imgui {

struct Notice {
  std::string text;
  uint64_t posted_ms = 0;  // SDL ticks; 0 never
};

// How long the notices show: the last 500 ms fade out.
inline constexpr uint64_t kGlobalNoticeMs = 2500;
inline constexpr uint64_t kPlayerNoticeMs = 5000;
inline constexpr uint64_t kNoticeFadeMs = 500;

// The notice's opacity `elapsed_ms` after it was posted: 1 until the fade,
// then falling to 0; 0 from the duration on.
float notice_opacity(uint64_t elapsed_ms, uint64_t duration_ms);

class Overlays {
 public:
  // What the overlays ask of the world; the program's own by default, fakes
  // in the tests.
  struct Services {
    uint64_t (*ticks_ms)();
    uint64_t (*ticks_ns)();
    float (*presented_fps)();
    float (*display_scale)();
    std::string (*skip_glyph)();  // the skip button's glyph file while a cutscene plays
    // The picture file made a texture; none when it does not load.
    TextureId (*picture_texture)(const std::string& path);
  };
  static Services program_services();

  explicit Overlays(const Services& services) : services_(services) {}

  void post_notice(std::string_view text);
  // Player 0 or 1; any other index is ignored.
  void post_player_notice(int player, std::string_view text);

  void draw_notices();
  // The notices, then the frame counter while `fps_counter` is on.
  void draw_fps_overlay();
  void draw_skip_prompt();
  // `<resource folder>/ui/glyphs/<style>/<name>.png`, loaded once; a picture
  // that did not load is remembered as none.
  TextureId glyph_texture(const std::string& style, const std::string& name);

 private:
  void draw_notice(const Notice& notice, uint64_t now_ms, uint64_t duration_ms, float x, float y);
  TextureId cached_picture(std::map<std::string, TextureId>& cache, const std::string& key);

  Services services_;
  std::mutex notices_mutex_;  // over the three notices; held only while they are set or copied
  Notice global_;             // under notices_mutex_
  Notice players_[2];         // under notices_mutex_
  // The frame counter's window (drawing thread only).
  uint64_t fps_window_start_ns_ = 0;
  uint32_t fps_frames_ = 0;
  int32_t fps_rate_ = 0;
  // By file name below the glyph folder (drawing thread only).
  std::map<std::string, TextureId> skip_glyph_textures_;
  std::map<std::string, TextureId> glyph_textures_;
};

// The program's overlays.
Overlays& overlays();

// The program's overlay font (ImGui's default font while it is null), added
// by the front end's start-up.
extern ImFont* overlay_font;

}  // namespace vantor::imgui

void post_notice(const char* text);
void post_player_notice(int player, const char* text);
void draw_notices();
void draw_fps_overlay();
void draw_skip_prompt();
vantor::imgui::TextureId imgui_glyph_texture(const std::string& style, const std::string& name);
