// What photo mode shows over the held frame: a short notice at the top and
// the "Photo mode" panel at the bottom left, two columns of controls with
// the glyph of the button or key that works each and the current values.
// Drawn on ImGui's foreground draw list once per camera loop turn; the panel
// reads no input itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/overlay/imgui_backend.h"

namespace vantor::photo {

struct PhotoRow {
  std::vector<std::string> pad_glyphs;
  std::vector<std::string> key_glyphs;
  std::string label;
};
// The setting rows and the camera rows (the leave row only with the
// keyboard), built from the settings and the pose now.
std::vector<PhotoRow> photo_setting_rows();
std::vector<PhotoRow> photo_camera_rows(bool keyboard);

// Takes `text` over as the notice, shown for 2.5 s from now.
void photo_notice(const std::string& text);
// Steps one graphics option from photo mode and announces its value;
// nothing for an option that is not available here.
void photo_toggle_option(int32_t option);

// What the panel draws with; the program's are the overlay's.
struct PanelLook {
  float scale = 1.0f;
  std::string glyph_style;  // "kb" draws the keyboard's glyphs
  vantor::imgui::TextureId (*glyph_texture)(const std::string& style, const std::string& name) = nullptr;
  uint64_t now_ms = 0;
};
// The notice and, unless hidden, the panel; nothing without an ImGui frame.
void draw_photo_panel(const PanelLook& look);
// The program's: the window's scale, player 1's glyph style, the cache.
void draw_photo_panel();
// One column from (x, y) down.
void draw_photo_rows(const std::vector<PhotoRow>& rows, float x, float y, const PanelLook& look);

}  // namespace vantor::photo
