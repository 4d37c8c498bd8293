// The settings and the controls' record of them, kept in step.
#include "frontend/settings_pages/controls_link.h"

#include <cstring>
#include <string>

#include "frontend/settings.h"
#include "sdk/pad/controls/controls.h"

namespace {

// Has static storage because the controls keep working on this record through the pointer given to
// them at attach.
ControlsSettings controls_view;  // main thread writes; the pad read reads single fields

// strnlen stops at the array's size, so a text that fills its buffer without a terminator is not
// read past the end.
void copy_text(std::string& into, const char* from, size_t size) { into.assign(from, strnlen(from, size)); }

// The way back from the controls: layouts, custom bindings, toggles and dead zones. Devices, pad
// slots, pad types and co-op are not copied, since they travel only from the settings to the
// record.
void save_controls_view() {
  const ControlsSettings& c = controls_view;
  settings.controls_layout = c.layout[0];
  settings.mod_p2_layout = c.layout[1];
  set_settings_text(settings.controls_custom, c.custom[0]);
  set_settings_text(settings.mod_p2_custom, c.custom[1]);
  for (int layout = 0; layout < 3; ++layout) {
    settings.sprint_toggle[layout] = c.sprint_toggle[layout] != 0;
    settings.creep_toggle[layout] = c.creep_toggle[layout] != 0;
    settings.target_toggle[layout] = c.target_toggle[layout] != 0;
    settings.stick_deadzone[layout] = c.stick_deadzone[layout];
  }
  save_settings();
}

}  // namespace

// Overwrites the record in place, so the attached pointer stays valid. A new field that the
// controls need has to be added here, and in save_controls_view too if the controls can change it.
void controls_link_refresh() {
  ControlsSettings& c = controls_view;
  c.layout[0] = settings.controls_layout;
  c.layout[1] = settings.mod_p2_layout;
  copy_text(c.custom[0], settings.controls_custom, sizeof settings.controls_custom);
  copy_text(c.custom[1], settings.mod_p2_custom, sizeof settings.mod_p2_custom);
  c.p1_device = settings.controls_device;
  c.p2_input = settings.mod_p2_input;
  for (int player = 0; player < 2; ++player) {
    c.pad_slot[player] = settings.pad_slot[player];
    c.pad_type[player] = settings.pad_type[player];
  }
  c.coop = settings.mod_coop ? 1 : 0;
  for (int layout = 0; layout < 3; ++layout) {
    c.sprint_toggle[layout] = settings.sprint_toggle[layout] ? 1 : 0;
    c.creep_toggle[layout] = settings.creep_toggle[layout] ? 1 : 0;
    c.target_toggle[layout] = settings.target_toggle[layout] ? 1 : 0;
    c.stick_deadzone[layout] = settings.stick_deadzone[layout];
  }
}

// The record is filled before it is attached, so the controls never start from its empty state.
void controls_link_attach() {
  controls_link_refresh();
  controls_attach_settings(&controls_view, save_controls_view);
}
