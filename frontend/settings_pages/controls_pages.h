// The Controls page and the Button Mapping page, for the player whose
// controls are edited (player 1 or 2): which device the player uses, which
// gamepad and glyph style, the layout, the handling toggles, the dead zone
// and vibration; then each action's and direction's binding. The bindings
// and the rebinding belong to the controls layer; these pages choose the
// rows and call it. Every change is saved at once, and the controls' copy
// of the settings is refreshed with it. Main thread.
#pragma once

#include <string>

#include "frontend/menu/menu_model.h"

void build_controls(MenuState& menu);
void build_controls_mapping_and_back(MenuState& menu);
void build_mapping(MenuState& menu);

Row device_row();
Row controller_row();
Row pad_type_row();
Row layout_row();
Row vibration_row();
// "Toggle" / "Hold" of a one-byte flag; any step flips it and saves.
Row toggle_row(const std::string& label, bool* flag, const std::string& note);
