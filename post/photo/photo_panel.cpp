// The photo notice, the panel's rows and drawing, and the setting toggles.
#include "post/photo/photo_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>

#include "frontend/overlay/overlays.h"
#include "frontend/settings.h"
#include "platform/log_line.h"
#include "post/photo/photo_camera.h"
#include "post/photo/photo_mode.h"
#include "sdk/pad/controls/glyphs.h"

namespace vantor::photo {

namespace {

// Builds and draws photo mode's notice and its two-column panel. The row builders turn the current
// settings and photo state into PhotoRow lists, column_width measures them, and draw_photo_rows
// paints a column at a time. photo_notice stores text and a time in the shared photo_state, and
// draw_photo_panel later compares that time with look.now_ms, so both must come from the same
// clock. Sizes are written for scale 1 and multiplied by the look's scale.
constexpr uint64_t kNoticeMs = 2500;
constexpr ImU32 kBoxColour = 0xb8242222;
constexpr ImU32 kTitleColour = 0xffc8e6f0;
constexpr ImU32 kLabelColour = 0xffa4bec8;

// Handed on as plain integers: the program's services cast them to GraphicsOption, so each number
// must stay equal to that enum's value.
constexpr int32_t kGlow = 0, kAmbientOcclusion = 1, kHdr = 2, kBakedShadows = 3, kHdTextures = 4;
constexpr int32_t kShadowEdges = 11, kSkinScattering = 14;

// Falls back to ImGui's current font while the overlay font is not set. Measuring and drawing both
// come through here, so the widths match the text drawn.
ImFont* font() {
  return vantor::imgui::overlay_font != nullptr ? vantor::imgui::overlay_font : ImGui::GetFont();
}

// FLT_MAX and a wrap width of 0 keep the text on one line unless it holds line breaks itself.
ImVec2 measure(float size, const std::string& text) {
  return font()->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str());
}

std::string option_row(int32_t option) {
  const PhotoServices& io = photo_services();
  return io.option_label(option) + ": " + io.option_text(option);
}

// Returns a reference into the row, so the row must outlive its use.
const std::vector<std::string>& active(const PhotoRow& row, bool keyboard) {
  return keyboard ? row.key_glyphs : row.pad_glyphs;
}

// Repeats draw_photo_rows' spacing and must change with it: 32 per glyph, then the label after a
// gap. At scale 1, two glyphs and a label 100 wide need 8 + 64 + 100 = 172.
float column_width(const std::vector<PhotoRow>& rows, bool keyboard, float s) {
  float width = 0.0f;
  for (const PhotoRow& row : rows)
    width = std::max(
        width, 8.0f * s + float(active(row, keyboard).size()) * 32.0f * s + measure(18.0f * s, row.label).x);
  return width;
}

}  // namespace

std::vector<PhotoRow> photo_setting_rows() {
  const PhotoModeState& s = photo_state();
  return {
      {{"south"}, {"1"}, option_row(kHdr)},
      {{"east"}, {"2"}, option_row(kGlow)},
      {{"west"}, {"3"}, option_row(kHdTextures)},
      {{"north"}, {"4"}, std::string("Shadows: ") + (settings.sharp_shadows ? "Sharp" : "Original")},
      {{"l3"}, {"5"}, option_row(kAmbientOcclusion)},
      {{"dup", "ddown"},
       {"page_up", "page_down"},
       std::string("Resolution: ") + photo_render_name(s.render_index)},
      {{"dleft", "dright"}, {"home", "end"}, std::string("Ratio: ") + photo_aspect_name(s.aspect_index)},
  };
}

std::vector<PhotoRow> photo_camera_rows(bool keyboard) {
  std::vector<PhotoRow> rows = {
      {{"stick_l"}, {"w", "a", "s", "d"}, "Move"},
      {{"stick_r"}, {"arrows"}, "Look"},
      {{"lb", "rb"}, {"q", "e"}, "Down / up"},
      {{"lt", "rt"}, {"z", "c"}, "Zoom out / in"},
      {{"r3"}, {"r"}, "Reset \u00b7 hold + look to tilt"},
      {{"start"}, {"enter"}, "Take photo"},
      {{"back"}, {"h"}, keyboard ? "Hide this" : "Hide this \u00b7 hold to leave"},
  };
  // The leave row has no pad glyphs because it is only added for the keyboard; with a pad, the row
  // before it names the hold instead.
  if (keyboard) rows.push_back({{}, {"p"}, "Leave photo mode"});
  return rows;
}

// A new notice replaces the old one and restarts its time. Empty text takes the notice away and is
// not logged.
void photo_notice(const std::string& text) {
  PhotoModeState& s = photo_state();
  s.notice_text = text;
  s.notice_time_ms = photo_services().now_ms();
  if (!text.empty()) log_topic("photo", "notice: %s", text.c_str());
}

// An unavailable option returns before anything changes, without a notice. The toggle runs before
// option_row, so the notice shows the new value.
void photo_toggle_option(int32_t option) {
  const PhotoServices& io = photo_services();
  if (option == kHdr && !io.display_hdr()) return;
  if (option == kHdTextures && io.texpack_count() == 0) return;
  if (option == kShadowEdges && settings.char_shadows == 0) return;
  if (option == kSkinScattering && !settings.per_pixel_lighting) return;
  io.toggle_option(option);
  photo_notice(option_row(option));
}

// The caller's y stays as it was, since only the local copy moves down.
void draw_photo_rows(const std::vector<PhotoRow>& rows, float x, float y, const PanelLook& look) {
  const float s = look.scale;
  const bool keyboard = look.glyph_style == "kb";
  ImDrawList* draw = ImGui::GetForegroundDrawList();
  for (const PhotoRow& row : rows) {
    float gx = x;
    for (const std::string& name : active(row, keyboard)) {
      const vantor::imgui::TextureId glyph =
          look.glyph_texture != nullptr ? look.glyph_texture(look.glyph_style, name) : ImTextureID_Invalid;
      // A glyph without a texture is left out but its 32-wide place is still stepped over, so
      // labels stay where column_width expects them.
      if (glyph != ImTextureID_Invalid)
        draw->AddImage(ImTextureRef(glyph), ImVec2(gx, y), ImVec2(gx + 30.0f * s, y + 30.0f * s),
                       ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
      gx += 32.0f * s;
    }
    // Centres the label on the 30-high glyph: at scale 1, a label 18 high starts 6 below the row's
    // top.
    const ImVec2 label = measure(18.0f * s, row.label);
    draw->AddText(font(), 18.0f * s, ImVec2(gx + 6.0f * s, y + (30.0f * s - label.y) / 2.0f), kLabelColour,
                  row.label.c_str());
    y += 34.0f * s;
  }
}

void draw_photo_panel(const PanelLook& look) {
  if (ImGui::GetCurrentContext() == nullptr) return;
  const PhotoModeState& st = photo_state();
  const float s = look.scale;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const float w = viewport->Size.x, h = viewport->Size.y;
  ImDrawList* draw = ImGui::GetForegroundDrawList();
  // A notice set at 10000 ms is drawn up to 12499 and gone at 12500.
  if (!st.notice_text.empty() && look.now_ms - st.notice_time_ms < kNoticeMs) {
    const ImVec2 text = measure(22.0f * s, st.notice_text);
    // Centres the box with 14 of padding on each side. At scale 1 in a window 1920 wide, text 200
    // wide gives a box from 846 to 1074 with the text at 860.
    const float x = (w - text.x) / 2.0f - 14.0f * s;
    draw->AddRectFilled(ImVec2(x, 24.0f * s), ImVec2(x + text.x + 28.0f * s, 24.0f * s + text.y + 16.0f * s),
                        kBoxColour, 6.0f * s);
    draw->AddText(font(), 22.0f * s, ImVec2(x + 14.0f * s, 32.0f * s), kTitleColour, st.notice_text.c_str());
  }
  // Comes after the notice, so notices still show while the panel is hidden.
  if (!st.panel_visible) return;
  const bool keyboard = look.glyph_style == "kb";
  const std::vector<PhotoRow> settings_rows = photo_setting_rows();
  const std::vector<PhotoRow> camera_rows = photo_camera_rows(keyboard);
  const float width1 = column_width(settings_rows, keyboard, s);
  const float width2 = column_width(camera_rows, keyboard, s);
  const float title = measure(22.0f * s, "Photo mode").y + 6.0f * s;
  // The longer column sets the height: seven setting rows against seven camera rows, or eight with
  // the keyboard.
  const auto rows = float(std::max(settings_rows.size(), camera_rows.size()));
  const float height = 2.0f * 12.0f * s + title + rows * 34.0f * s;
  const float left = 24.0f * s;
  const float top = h - 24.0f * s - height;
  // Two paddings of 16, both columns and the gap of 28 between them. At scale 1, widths of 200 and
  // 180 give a right edge at 464; the second column starts at 268 and ends at 448, 16 short of the
  // edge.
  const float right = left + 2.0f * 16.0f * s + width1 + width2 + 28.0f * s;
  draw->AddRectFilled(ImVec2(left, top), ImVec2(right, top + height), kBoxColour, 8.0f * s);
  draw->AddText(font(), 22.0f * s, ImVec2(left + 16.0f * s, top + 12.0f * s), kTitleColour, "Photo mode");
  const float y = top + 12.0f * s + title;
  draw_photo_rows(settings_rows, left + 16.0f * s, y, look);
  draw_photo_rows(camera_rows, left + 16.0f * s + width1 + 28.0f * s, y, look);
}

void draw_photo_panel() {
  // The foreground draw list needs a frame in progress, while the overload called below checks
  // only that a context exists.
  if (!imgui_frame_open()) return;
  draw_photo_panel(PanelLook{overlay_display_scale(), controls_glyph_style(), imgui_glyph_texture,
                             photo_services().now_ms()});
}

}  // namespace vantor::photo
