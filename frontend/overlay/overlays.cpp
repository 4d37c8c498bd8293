// Notices, the frame counter, the skip prompt and the glyph pictures, drawn
// by the page over the running game and by the HDR calibration screen.
#include "frontend/overlay/overlays.h"

#include <SDL3/SDL.h>
#include <imgui.h>

#include <cfloat>
#include <cstdio>
#include <vector>

#include "frontend/resource_dir.h"
#include "frontend/settings.h"
#include "gfx/frame/frame.h"
#include "sdk/pad/controls/glyphs.h"
#include "textures/image_io.h"

namespace vantor::imgui {

// Draws the small overlays and keeps their pictures and counters. Posted text lands in a notice
// slot under a mutex; the drawing thread copies the slots, drops the lock and works out place and
// fade from the clock. The frame counter measures its own calls over windows of about a second,
// and the skip prompt and the glyph lookup share one load-once cache routine. Clock, scale, glyph
// name and file loading come in through a table of function pointers, and the free functions at
// the end forward to one shared instance.
ImFont* overlay_font = nullptr;

namespace {

// Sizes at a display scale of 1, in ImGui's units.
constexpr float kTextSize = 18.0f;
constexpr float kSkipTextSize = 30.0f;
constexpr float kGlyphSide = 44.0f;
constexpr ImU32 kBoxOpaque = 153;  // the boxes' black, 0x99

ImU32 colour(int r, int g, int b, float alpha) {
  return ImGui::ColorConvertFloat4ToU32(
      ImVec4(float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, alpha));
}

// Looked up at each draw and not kept, because ui_shutdown sets the pointer back to null when the
// ImGui context goes.
ImFont* font() { return overlay_font != nullptr ? overlay_font : ImGui::GetFont(); }

TextureId texture_from_file(const std::string& path) {
  std::vector<uint8_t> pixels;
  uint32_t width = 0, height = 0;
  // It becomes a texture: no larger than the device takes.
  if (!load_png_rgba(path, pixels, width, height, gpu_picture_side())) return ImTextureID_Invalid;
  return enqueue_texture_upload(width, height, pixels.data());
}

}  // namespace

float notice_opacity(uint64_t elapsed_ms, uint64_t duration_ms) {
  if (elapsed_ms >= duration_ms) return 0.0f;
  // For 2500 ms the fade starts at 2000, so 2250 ms gives 1 - 250/500 = 0.5. A duration of 500 ms
  // or less has no steady part: it fades from the start and is cut off at its end.
  const uint64_t fade_from = duration_ms > kNoticeFadeMs ? duration_ms - kNoticeFadeMs : 0;
  if (elapsed_ms < fade_from) return 1.0f;
  return 1.0f - float(elapsed_ms - fade_from) / float(kNoticeFadeMs);
}

Overlays::Services Overlays::program_services() {
  return Services{
      .ticks_ms = [] { return uint64_t(SDL_GetTicks()); },
      .ticks_ns = [] { return uint64_t(SDL_GetTicksNS()); },
      .presented_fps = [] { return gfx::presented_fps(); },
      .display_scale = overlay_display_scale,
      .skip_glyph = controls_cutscene_skip_glyph,
      .picture_texture = texture_from_file,
  };
}

void Overlays::post_notice(std::string_view text) {
  std::lock_guard lock(notices_mutex_);
  // A new notice replaces the one before it and restarts its time; nothing is queued.
  global_ = Notice{std::string(text), services_.ticks_ms()};
}

void Overlays::post_player_notice(int player, std::string_view text) {
  if (player != 0 && player != 1) return;
  std::lock_guard lock(notices_mutex_);
  players_[player] = Notice{std::string(text), services_.ticks_ms()};
}

// `x` and `y` are fractions of the viewport that the box's top right corner hangs from. At scale 1
// on a 1920 wide viewport, x = 0.5 puts the right edge at 960 - 14 = 946; text 100 wide then
// starts the box at 826 and the text at 836.
void Overlays::draw_notice(const Notice& notice, uint64_t now_ms, uint64_t duration_ms, float x, float y) {
  const float alpha = notice_opacity(now_ms - notice.posted_ms, duration_ms);
  // An empty text draws nothing, which covers a slot never posted to and lets an empty post take
  // down the notice that was showing.
  if (notice.text.empty() || notice.posted_ms > now_ms || alpha <= 0.0f || !imgui_frame_open()) return;
  const float s = services_.display_scale();
  ImFont* f = font();
  const float size = kTextSize * s;
  const ImVec2 text = f->CalcTextSizeA(size, FLT_MAX, 0.0f, notice.text.c_str());
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float right = viewport->Pos.x + x * viewport->Size.x - 14.0f * s;
  const float top = viewport->Pos.y + y * viewport->Size.y + 10.0f * s;
  const ImVec2 box_min(right - text.x - 20.0f * s, top);
  const ImVec2 box_max(right, top + text.y + 8.0f * s);
  ImDrawList* draw = ImGui::GetForegroundDrawList();
  // The box keeps 153/255 = 0.6 of the text's opacity, so both fade together.
  draw->AddRectFilled(box_min, box_max, colour(0, 0, 0, float(kBoxOpaque) / 255.0f * alpha), 4.0f * s);
  draw->AddText(f, size, ImVec2(box_min.x + 10.0f * s, box_min.y + 4.0f * s), colour(240, 230, 200, alpha),
                notice.text.c_str());
}

void Overlays::draw_notices() {
  Notice global, players[2];
  {
    std::lock_guard lock(notices_mutex_);
    global = global_;
    players[0] = players_[0];
    players[1] = players_[1];
  }
  // Read after the copies are made, so a copied notice is not stamped later than `now` and its age
  // does not wrap below zero.
  const uint64_t now = services_.ticks_ms();
  // Side by side, player 1's notice stands at the top right of the left half
  // and player 2's at the top right of the screen; above and below, each at
  // the top right of its half. Split screen being on or off does not matter.
  const bool stacked = settings.mod_split == 1;
  draw_notice(global, now, kGlobalNoticeMs, 1.0f, 0.0f);
  draw_notice(players[0], now, kPlayerNoticeMs, stacked ? 1.0f : 0.5f, 0.0f);
  draw_notice(players[1], now, kPlayerNoticeMs, 1.0f, stacked ? 0.5f : 0.0f);
}

void Overlays::draw_fps_overlay() {
  draw_notices();
  if (!settings.fps_counter) {
    // Clearing the window and the rate means that switching the counter on again starts a fresh
    // measurement instead of showing an old number.
    fps_window_start_ns_ = 0;
    fps_rate_ = 0;
    return;
  }
  const uint64_t now = services_.ticks_ns();
  ++fps_frames_;
  // The first frame opens the window and is not counted: the rate is a number of frame intervals,
  // one fewer than the frames seen.
  if (fps_window_start_ns_ == 0) {
    fps_window_start_ns_ = now;
    fps_frames_ = 0;
  } else if (now - fps_window_start_ns_ > 999'999'999) {
    // Divides by the time that really passed, since the window ends on the first frame past a
    // second: 61 frames in 1.016 s give 60.04, shown as 60.
    fps_rate_ = int32_t(double(fps_frames_) * 1e9 / double(now - fps_window_start_ns_) + 0.5);
    fps_window_start_ns_ = now;
    fps_frames_ = 0;
  }
  // The rate stays 0 until a first window has ended, so nothing is drawn for about the first
  // second.
  if (fps_rate_ < 1 || !imgui_frame_open()) return;
  int32_t shown = int32_t(services_.presented_fps() + 0.5f);
  // The presented rate is preferred; the rate of calls counted above stands in when that one
  // rounds to less than 1.
  if (shown < 1) shown = fps_rate_;
  char text[32];
  std::snprintf(text, sizeof text, "%d FPS", shown);
  const float s = services_.display_scale();
  ImFont* f = font();
  const float size = kTextSize * s;
  const ImVec2 measured = f->CalcTextSizeA(size, FLT_MAX, 0.0f, text);
  const ImVec2 origin = ImGui::GetMainViewport()->Pos;
  const ImVec2 box_min(origin.x + 14.0f * s, origin.y + 10.0f * s);
  const ImVec2 box_max(box_min.x + measured.x + 16.0f * s, box_min.y + measured.y + 6.0f * s);
  ImDrawList* draw = ImGui::GetForegroundDrawList();
  draw->AddRectFilled(box_min, box_max, IM_COL32(0, 0, 0, kBoxOpaque), 4.0f * s);
  draw->AddText(f, size, ImVec2(origin.x + 22.0f * s, origin.y + 13.0f * s), IM_COL32(240, 230, 200, 255),
                text);
}

TextureId Overlays::cached_picture(std::map<std::string, TextureId>& cache, const std::string& key) {
  const auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  const TextureId id = services_.picture_texture(resource_dir() + "/ui/glyphs/" + key);
  // A failed load is stored as well, so a missing picture does not cost a file read on every
  // frame.
  cache.emplace(key, id);
  return id;
}

void Overlays::draw_skip_prompt() {
  const std::string name = services_.skip_glyph();
  if (name.empty() || !imgui_frame_open()) return;
  const TextureId glyph = cached_picture(skip_glyph_textures_, name);
  if (glyph == ImTextureID_Invalid) return;
  const float s = services_.display_scale();
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImFont* f = font();
  const float size = kSkipTextSize * s;
  const ImVec2 text = f->CalcTextSizeA(size, FLT_MAX, 0.0f, "Skip");
  const float bottom = viewport->Pos.y + viewport->Size.y - 18.0f * s;
  // Laid out from the bottom right corner leftwards: margin, text, gap, glyph. At scale 1 on a
  // 1920 wide viewport with text 60 wide, the text starts at 1836 and the glyph spans 1784 to
  // 1828.
  const float left = viewport->Pos.x + viewport->Size.x - 24.0f * s - text.x;
  const float side = kGlyphSide * s;
  ImDrawList* draw = ImGui::GetForegroundDrawList();
  draw->AddImage(ImTextureRef(glyph), ImVec2(left - 8.0f * s - side, bottom - side),
                 ImVec2(left - 8.0f * s, bottom), ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
  draw->AddText(f, size, ImVec2(left, bottom - side + (side - text.y) / 2.0f), IM_COL32(240, 230, 200, 238),
                "Skip");
}

TextureId Overlays::glyph_texture(const std::string& style, const std::string& name) {
  return cached_picture(glyph_textures_, style + "/" + name + ".png");
}

Overlays& overlays() {
  // Built on the first call from whichever thread comes first; C++ makes that initialization
  // happen once even when several threads arrive together.
  static Overlays program(Overlays::program_services());
  return program;
}

}  // namespace vantor::imgui

// A string_view must not be built from a null pointer, so null becomes an empty text, which shows
// nothing.
void post_notice(const char* text) { vantor::imgui::overlays().post_notice(text != nullptr ? text : ""); }
void post_player_notice(int player, const char* text) {
  vantor::imgui::overlays().post_player_notice(player, text != nullptr ? text : "");
}
void draw_notices() { vantor::imgui::overlays().draw_notices(); }
void draw_fps_overlay() { vantor::imgui::overlays().draw_fps_overlay(); }
void draw_skip_prompt() { vantor::imgui::overlays().draw_skip_prompt(); }
vantor::imgui::TextureId imgui_glyph_texture(const std::string& style, const std::string& name) {
  return vantor::imgui::overlays().glyph_texture(style, name);
}
