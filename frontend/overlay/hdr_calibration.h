// The HDR calibration screen: three steps (peak brightness, paper white
// shown as "Brightness", black level) set with the menu buttons while the
// renderer shows a test pattern, an ImGui panel over it, each change applied
// at once and the settings saved on every way out. It runs its own frame
// loop on the main thread, inside the launcher's menus or a page over the
// running game; over the game the hang watchdog is paused meanwhile.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/menu/menu_input.h"
#include "frontend/overlay/imgui_backend.h"

namespace vantor::imgui {

inline constexpr int32_t kCalibrationSteps = 3;

// What a step shows: the step and value line, the description and the
// renderer's pattern, over the game or in the launcher.
struct CalibrationView {
  std::string title;
  const char* description;
  int32_t pattern;
};
CalibrationView calibration_view(int32_t step, bool over_game);

// One label of the hint row and the glyph pictures before it.
struct CalibrationHint {
  const char* label;
  const char* glyphs[2];  // null past the last
};
// The three hints (Adjust, Next, Back) in the glyph style's pictures: the
// keyboard's for "kb", a gamepad's for any other style.
const CalibrationHint* calibration_hints(const std::string& glyph_style);

// The setting a step changes, moved by `direction` (+1 up, -1 down) within
// its range: peak 100..4000 nits in 50s, paper white 60..400 in 10s, black
// level -10..10.
void calibration_adjust(int32_t step, int32_t direction);

class HdrCalibration {
 public:
  struct Services {
    void (*read_menu_buttons)(MenuButtons* out);
    bool (*pump_frame)();  // false once the window is closing
    void (*set_hdr_pattern)(int32_t pattern);
    void (*apply_graphics_settings)();
    bool (*save_settings)();
    void (*watchdog_pause)(bool on);
    bool (*live_page_open)();
    bool (*menus_over_game)();
    void (*show_menu_document)();
    void (*hide_menu_document)();
    uint64_t (*ticks_ms)();
    std::string (*glyph_style)();
    TextureId (*glyph_texture)(const std::string& style, const std::string& name);
    float (*display_scale)();
  };
  static Services program_services();

  explicit HdrCalibration(const Services& services) : services_(services) {}
  // Runs the screen from `first_step` (0..2) until it is left or the window
  // closes.
  void run(int32_t first_step);

 private:
  void draw_panel(int32_t step, bool over_game);
  Services services_;
};

// The SDL tick (ms) at which the open screen closes by itself, 0 none; set
// by the calibration test of the page over the running game, cleared when
// it fires. Main thread.
extern uint64_t calibration_auto_close;

}  // namespace vantor::imgui

// The program's screen.
void run_hdr_calibration(int32_t first_step);
