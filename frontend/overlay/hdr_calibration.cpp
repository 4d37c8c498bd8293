// The calibration screen's loop, its steps and its panel.
#include "frontend/overlay/hdr_calibration.h"

#include <SDL3/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>

#include "frontend/live_page.h"
#include "frontend/overlay/menu_document.h"
#include "frontend/overlay/overlays.h"
#include "frontend/settings.h"
#include "gx_runtime/entry/renderer_settings.h"
#include "gx_runtime/timing/frame_end.h"
#include "machine/diag/watchdog.h"
#include "sdk/pad/controls/glyphs.h"

namespace vantor::imgui {

uint64_t calibration_auto_close = 0;

namespace {

// One step's fixed text and pattern numbers, each in a variant for the running game and one for
// the launcher.
struct StepRow {
  const char* title;
  const char* over_game;
  const char* in_launcher;
  int32_t pattern_over_game;
  int32_t pattern_in_launcher;
};

// Indexed by step, so the order must match the branches in calibration_view() and
// calibration_adjust(). Over the game the last two steps share pattern 2; in the launcher they use
// 4 and 3.
constexpr StepRow kSteps[kCalibrationSteps] = {
    {"1 / 3  Peak brightness", "Raise it until the ring in the box disappears, then go back one step.",
     "Raise it until the ring in the box disappears, then go back one step.", 1, 1},
    {"2 / 3  Brightness", "How bright the picture is: set it so the game looks right to you.",
     "How bright the picture is: set the grey steps' white to a comfortable brightness.", 2, 4},
    {"3 / 3  Black level",
     "How deep the blacks are: lower it until black looks black, before the shadows lose their detail.",
     "How deep the blacks are: lower it until black looks black, before the darkest steps disappear.", 2, 3},
};

// Both hint tables need three entries, because draw_panel() walks three whichever table it gets.
constexpr CalibrationHint kKeyboardHints[3] = {
    {"Adjust", {"arrow_up", "arrow_down"}},
    {"Next", {"enter", nullptr}},
    {"Back", {"escape", nullptr}},
};
constexpr CalibrationHint kGamepadHints[3] = {
    {"Adjust", {"dup", "ddown"}},
    {"Next", {"south", nullptr}},
    {"Back", {"east", nullptr}},
};

int glyph_count(const CalibrationHint& hint) { return hint.glyphs[1] != nullptr ? 2 : 1; }

// Measuring and drawing both go through this choice; with different fonts the centred text and the
// panel's width would no longer fit.
ImFont* font() { return overlay_font != nullptr ? overlay_font : ImGui::GetFont(); }

// No width limit and no wrapping: the result is the size of the text on a single line.
ImVec2 measure(float size, const char* text) { return font()->CalcTextSizeA(size, FLT_MAX, 0.0f, text); }

}  // namespace

// Reads the settings at the time of the call, so a fresh view is needed after each change. Step 1
// with hdr_paper at 200 gives the title "2 / 3  Brightness:  200 nits".
CalibrationView calibration_view(int32_t step, bool over_game) {
  const StepRow& row = kSteps[std::clamp(step, 0, kCalibrationSteps - 1)];
  char value[32];
  if (step == 0) {
    std::snprintf(value, sizeof value, "%d nits", settings.hdr_peak);
  } else if (step == 1) {
    std::snprintf(value, sizeof value, "%d nits", settings.hdr_paper);
  } else {
    // The sign is always printed: 3 shows as "+3" and zero as "+0".
    std::snprintf(value, sizeof value, "%+d", settings.hdr_black);
  }
  return {std::string(row.title) + ":  " + value, over_game ? row.over_game : row.in_launcher,
          over_game ? row.pattern_over_game : row.pattern_in_launcher};
}

const CalibrationHint* calibration_hints(const std::string& glyph_style) {
  return glyph_style == "kb" ? kKeyboardHints : kGamepadHints;
}

// Changes only the value in the settings; run() applies it to the renderer and saves it later. The
// clamp may shorten a move: a peak of 3980 raised by 50 stops at 4000, and the next press down
// gives 3950.
void calibration_adjust(int32_t step, int32_t direction) {
  if (step == 0) {
    settings.hdr_peak = std::clamp(settings.hdr_peak + 50 * direction, 100, 4000);
  } else if (step == 1) {
    settings.hdr_paper = std::clamp(settings.hdr_paper + 10 * direction, 60, 400);
  } else {
    settings.hdr_black = std::clamp(settings.hdr_black + direction, -10, 10);
  }
}

HdrCalibration::Services HdrCalibration::program_services() {
  return Services{
      .read_menu_buttons = read_menu_buttons,
      .pump_frame = dol_vantor_pump_frame,
      .set_hdr_pattern = dol_vantor_set_hdr_pattern,
      .apply_graphics_settings = apply_graphics_settings,
      .save_settings = save_settings,
      .watchdog_pause = watchdog_pause,
      .live_page_open = live_page_open,
      .menus_over_game = [] { return menus_over_game; },
      .show_menu_document = show_menu_document,
      .hide_menu_document = hide_menu_document,
      .ticks_ms = [] { return uint64_t(SDL_GetTicks()); },
      .glyph_style = controls_glyph_style,
      .glyph_texture = imgui_glyph_texture,
      .display_scale = overlay_display_scale,
  };
}

// Each pass sets the pattern, reads the buttons, draws the panel and pumps one frame. Changes take
// effect at once and are kept however the screen is left: Back on the first step does not undo
// them.
void HdrCalibration::run(int32_t first_step) {
  int32_t step = std::clamp(first_step, 0, kCalibrationSteps - 1);
  // Over the running game the game makes no frames while this loop runs.
  const bool paused = services_.live_page_open();
  // `paused` is kept from the start, so each way out lifts the pause exactly when this run set it.
  if (paused) services_.watchdog_pause(true);
  services_.hide_menu_document();
  MenuButtons buttons;
  services_.read_menu_buttons(&buttons);  // presses made before the screen opened
  // Read once, so the wording and patterns stay of one kind for the whole run.
  const bool over_game = services_.menus_over_game();
  for (;;) {
    // Leaves through the common ending below, as a button press would. The tick is cleared first,
    // or the next time the screen opened it would close at once.
    if (calibration_auto_close != 0 && services_.ticks_ms() >= calibration_auto_close) {
      calibration_auto_close = 0;
      break;
    }
    services_.set_hdr_pattern(calibration_view(step, over_game).pattern);
    services_.read_menu_buttons(&buttons);
    // Up wins when both directions are pressed in the same frame.
    const int32_t direction = buttons.up ? 1 : buttons.down ? -1 : 0;
    if (direction != 0) {
      calibration_adjust(step, direction);
      services_.apply_graphics_settings();
    }
    bool finished = false;
    // Accept is handled before back. With both pressed on the first step, accept moves to step 1
    // and back returns to 0; on the last step accept finishes and back is ignored.
    if (buttons.accept) {
      if (step == kCalibrationSteps - 1) {
        finished = true;
      } else {
        ++step;
      }
    }
    if (!finished && buttons.back) {
      if (step == 0) {
        finished = true;
      } else {
        --step;
      }
    }
    if (finished) break;
    // The panel can be drawn only into an open ImGui frame. Without one the loop still reads
    // buttons and pumps frames.
    if (imgui_frame_open()) draw_panel(step, over_game);
    if (!services_.pump_frame()) {
      // The window is closing: what was set so far is kept, and the caller
      // sees the quit in its own loop, so the document stays hidden.
      services_.set_hdr_pattern(0);
      services_.save_settings();
      if (paused) services_.watchdog_pause(false);
      return;
    }
  }
  // The pattern is switched off before the menu document returns, and the watchdog resumes last,
  // so saving and showing the document still fall within the pause.
  services_.set_hdr_pattern(0);
  services_.save_settings();
  services_.show_menu_document();
  if (paused) services_.watchdog_pause(false);
}

// Measures all texts first, because the panel's size and the centring depend on the widest line,
// then draws from top to bottom. All lengths are multiplied by the display scale.
void HdrCalibration::draw_panel(int32_t step, bool over_game) {
  const float s = services_.display_scale();
  const CalibrationView view = calibration_view(step, over_game);
  const std::string style = services_.glyph_style();
  const CalibrationHint* hints = calibration_hints(style);
  const float title_size = 28.0f * s;
  const float text_size = 17.0f * s;
  const float glyph_side = 28.0f * s;
  const float glyph_step = 30.0f * s;
  const float label_gap = 6.0f * s;
  const float hint_gap = 22.0f * s;

  const ImVec2 title = measure(title_size, view.title.c_str());
  const ImVec2 description = measure(text_size, view.description);
  float hints_width = 0.0f;
  float label_widths[3];
  for (int i = 0; i < 3; ++i) {
    label_widths[i] = measure(text_size, hints[i].label).x;
    // A hint takes 30 units per glyph, 6 before its label, then the label: "Adjust" with two
    // glyphs needs 66 plus its text at scale 1. Three hints have two gaps between them, added
    // after the loop.
    hints_width += float(glyph_count(hints[i])) * glyph_step + label_gap + label_widths[i];
  }
  hints_width += 2.0f * hint_gap;

  const float content = std::max({title.x, description.x, hints_width});
  const float width = content + 32.0f * s;
  // The parts are 16 of padding above and below, two gaps of 8 between the lines, both text
  // heights and the 28 of the glyph row. Changing a step of `y` below means changing this sum too.
  const float height = 32.0f * s + 16.0f * s + title.y + description.y + 28.0f * s;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  // The viewport's position is added because its top left corner need not be at the origin.
  const float centre = viewport->Pos.x + viewport->Size.x / 2.0f;
  const float bottom = viewport->Pos.y + viewport->Size.y - 40.0f * s;
  const ImVec2 panel_min(centre - width / 2.0f, bottom - height);
  // The foreground list is drawn over all ImGui windows.
  ImDrawList* draw = ImGui::GetForegroundDrawList();
  draw->AddRectFilled(panel_min, ImVec2(panel_min.x + width, bottom), IM_COL32(0, 0, 0, 255), 6.0f * s);

  float y = panel_min.y + 16.0f * s;
  draw->AddText(font(), title_size, ImVec2(centre - title.x / 2.0f, y), IM_COL32(240, 230, 200, 255),
                view.title.c_str());
  y += title.y + 8.0f * s;
  draw->AddText(font(), text_size, ImVec2(centre - description.x / 2.0f, y), IM_COL32(216, 208, 184, 255),
                view.description);
  y += description.y + 8.0f * s;
  float x = centre - hints_width / 2.0f;
  for (int i = 0; i < 3; ++i) {
    for (int g = 0; g < glyph_count(hints[i]); ++g) {
      const TextureId glyph = services_.glyph_texture(style, hints[i].glyphs[g]);
      if (glyph != ImTextureID_Invalid)
        draw->AddImage(ImTextureRef(glyph), ImVec2(x, y), ImVec2(x + glyph_side, y + glyph_side),
                       ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
      // Advances even when the picture is missing, so the row keeps the width measured above and
      // stays centred.
      x += glyph_step;
    }
    x += label_gap;
    const float label_height = measure(text_size, hints[i].label).y;
    // Centres the label on the glyphs' height: a label 18 high beside a glyph of 28 starts 5
    // lower.
    draw->AddText(font(), text_size, ImVec2(x, y + (glyph_side - label_height) / 2.0f),
                  IM_COL32(160, 152, 136, 255), hints[i].label);
    x += label_widths[i] + hint_gap;
  }
}

}  // namespace vantor::imgui

void run_hdr_calibration(int32_t first_step) {
  vantor::imgui::HdrCalibration(vantor::imgui::HdrCalibration::program_services()).run(first_step);
}
