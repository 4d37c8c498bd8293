// The rows of the Controls and Button Mapping pages.
#include "frontend/settings_pages/controls_pages.h"

#include <algorithm>
#include <vector>

#include "frontend/settings.h"
#include "frontend/settings_pages/controls_link.h"
#include "sdk/pad/controls/controls.h"
#include "sdk/pad/controls/glyphs.h"
#include "sdk/pad/controls/rebind.h"

namespace {

constexpr int kActions = 12;
constexpr int kDirections = 8;
// Rebind slots run through both groups: actions take 0 to 11 and directions 12 to 19. This has to
// stay equal to kActions, or the two ranges would overlap or leave a gap.
constexpr int kFirstDirectionSlot = 12;

// A controls row changed a setting: written, and seen by the pad read.
void store() {
  // The result of the write is not used: a change whose write fails still reaches the pad read
  // through the refresh and lasts for this run.
  save_settings();
  controls_link_refresh();
}

// Folds anything but 1 to 0, so the result can index the two-element player arrays.
int edited() { return controls_edited_player() == 1 ? 1 : 0; }

void show(Screen screen, int32_t row) {
  MenuState& m = menu_state();
  m.screen = screen;
  m.row = row;
}

}  // namespace

// The two players choose from different lists: player 2 has a controller or the keyboard, while
// player 1 can also use both at once. The clamps only guard the name lookups and leave the setting
// unchanged.
Row device_row() {
  if (edited() == 1) {
    static constexpr const char* kInputs[2] = {"Controller", "Keyboard"};
    return Row{.label = "Plays with",
               .value = kInputs[std::clamp(settings.mod_p2_input, 0, 1)],
               .note = settings.mod_p2_input == 1 && settings.controls_device == 2
                           ? "Player 1 uses the keyboard too: give them different keys (Button mapping)."
                           : "",
               .on_change =
                   [](int d) {
                     // In C++ the remainder of a negative number is negative, hence the second
                     // step. From 0 with d = -1: -1 % 2 = -1, plus 2 is 1, and 1 % 2 = 1, the
                     // keyboard.
                     settings.mod_p2_input = ((settings.mod_p2_input + d) % 2 + 2) % 2;
                     store();
                   },
               .section = "Device"};
  }
  static constexpr const char* kDevices[3] = {"Controller and keyboard", "Controller", "Keyboard"};
  return Row{.label = "Plays with",
             .value = kDevices[std::clamp(settings.controls_device, 0, 2)],
             .on_change =
                 [](int d) {
                   // Wraps the same way over three values: from 0 a step of -1 gives -1, then 2,
                   // so the list goes round to "Keyboard".
                   settings.controls_device = ((settings.controls_device + d) % 3 + 3) % 3;
                   store();
                 },
             .section = "Device"};
}

// Slot 0 is automatic, and slots from 1 up are positions in the list of connected gamepads, so
// slot 1 reads names[0]. A slot beyond the list keeps its number and is shown as not connected.
Row controller_row() {
  const int player = edited();
  const std::vector<std::string> names = controls_gamepad_names();
  const auto count = static_cast<int32_t>(names.size());
  const int32_t slot = settings.pad_slot[player];
  std::string value;
  if (slot <= 0) {
    const std::string device = controls_device_name();
    // Depends on the wording of the device name: a text that begins with "No " is taken to mean
    // that nothing is connected. If that wording changes, this test must change with it.
    value = device.starts_with("No ") ? "Automatic (none connected)" : "Automatic (" + device + ")";
  } else if (slot <= count) {
    value = std::to_string(slot) + ": " + names[static_cast<size_t>(slot - 1)];
  } else {
    value = std::to_string(slot) + ": not connected";
  }
  return Row{.label = "Controller",
             .value = value,
             .note = count == 0 ? "No controller is connected." : "",
             .on_change = [player, count](int d) {
               // Automatic plus at least two slots, so both can be chosen before any gamepad is
               // plugged in: with none connected, n is 3 and the choices are 0, 1 and 2. `count`
               // is the number at the time the row was built.
               const int32_t n = std::max(count, 2) + 1;
               int32_t& s = settings.pad_slot[player];
               // The clamp first brings a stored slot into the range. With n = 3, a stored 4
               // becomes 2, and a step of +1 goes round to 0. Adding n keeps a step of -1 from 0
               // positive: (0 - 1 + 3) % 3 = 2.
               s = (std::clamp(s, 0, n - 1) + d + n) % n;
               store();
             }};
}

Row pad_type_row() {
  const int player = edited();
  const int32_t type = settings.pad_type[player];
  std::string value = pad_type_name(type);
  // On type 0, the type found on the connected pad follows in brackets; when none is found, the
  // name stands alone.
  if (type == 0) {
    const std::string detected = controls_gamepad_type_name(player);
    if (!detected.empty()) value += " (" + detected + ")";
  }
  return Row{.label = "Controller type", .value = value, .on_change = [player](int d) {
               int32_t& t = settings.pad_type[player];
               t = ((t + d) % 5 + 5) % 5;
               store();
             }};
}

// Has two faces: three layouts for a player with a gamepad, and only default or custom keys for
// one without. Both hand the change to controls_apply_layout instead of writing `settings` and
// calling store().
Row layout_row() {
  const int32_t layout = controls_layout();
  if (controls_uses_gamepad(edited())) {
    static constexpr const char* kNotes[3] = {"The GameCube's button positions.",
                                              "Attack RT/A, action B, aim LT, sprint L3, creep R3.",
                                              "Your own buttons (Button mapping)."};
    return Row{.label = "Layout",
               .value = controls_layout_label(layout),
               .note = kNotes[std::clamp(layout, 0, 2)],
               .on_change = [layout](int d) { controls_apply_layout((layout + d + 3) % 3); }};
  }
  // For the keyboard, the original and modern layouts both read as "Default". A step from either
  // goes to custom, and a step from custom goes to CONTROLS_ORIGINAL.
  const bool custom = layout == CONTROLS_CUSTOM;
  return Row{
      .label = "Keys",
      .value = custom ? "Custom" : "Default",
      .note = custom ? "Your own keys (Button mapping)."
                     : "WASD moves, TFGH turns the camera, J attacks, K acts.",
      .on_change = [custom](int) { controls_apply_layout(custom ? CONTROLS_ORIGINAL : CONTROLS_CUSTOM); }};
}

// The callback keeps the pointer, so the flag must outlive the row; the callers here pass fields
// of the global `settings`.
Row toggle_row(const std::string& label, bool* flag, const std::string& note) {
  return Row{.label = label, .value = *flag ? "Toggle" : "Hold", .note = note, .on_change = [flag](int) {
               *flag = !*flag;
               store();
             }};
}

Row vibration_row() {
  return Row{.label = "Vibration",
             .value = settings.vibration ? "On" : "Off",
             .on_change =
                 [](int) {
                   settings.vibration = !settings.vibration;
                   // The controls' record has no vibration field, so the refresh in store() does
                   // not carry this change. apply_settings is what sends it to the runtime, and
                   // store() then writes the file.
                   apply_settings();
                   store();
                 },
             .switch_look = true};
}

void build_controls_mapping_and_back(MenuState& m) {
  m.rows.push_back(
      Row{.label = "Button mapping", .on_accept = [] { show(Screen::Mapping, 0); }, .gap_before = true});
  m.rows.push_back(Row{.label = "Back", .on_accept = go_back, .gap_before = true});
}

void build_controls(MenuState& m) {
  const int player = edited();
  m.rows.push_back(device_row());
  if (controls_uses_gamepad(player)) {
    m.rows.push_back(controller_row());
    m.rows.push_back(pad_type_row());
  }
  m.rows.push_back(layout_row());
  // Player 2's page ends here: the toggles and dead zones are stored per layout and vibration once
  // for all, with no separate values for player 2.
  if (player == 1) return build_controls_mapping_and_back(m);

  // Used as an index into the three-element arrays. The rows below are bound to this layout's
  // entries, so they have to be built again after the layout changes.
  const int32_t layout = std::clamp(controls_layout(), 0, 2);
  Row sprint = toggle_row("Sprint", &settings.sprint_toggle[layout],
                          "Toggle: press to run, press again or stop moving to walk.");
  sprint.section = "Handling";
  m.rows.push_back(std::move(sprint));
  m.rows.push_back(toggle_row("Creep", &settings.creep_toggle[layout],
                              "Toggle: press to creep, press again (or sprint) to stop."));
  m.rows.push_back(toggle_row("Target", &settings.target_toggle[layout],
                              "Toggle: press to lock on, press again to release."));
  m.rows.push_back(Row{.label = "Stick deadzone",
                       .value = std::to_string(settings.stick_deadzone[layout]) + "%",
                       .note = "Raise it if a stick drifts.",
                       .on_change = [layout](int d) {
                         int32_t& dz = settings.stick_deadzone[layout];
                         // Moves in steps of 5 and stops at the ends instead of going round: 25
                         // stays 25 on a further step up, and 5 stays 5 on a step down.
                         dz = std::clamp(dz + 5 * d, 5, 25);
                         store();
                       }});
  m.rows.push_back(vibration_row());
  build_controls_mapping_and_back(m);
}

// Builds the twelve actions, then the eight directions when the player uses a keyboard. A player
// may have both devices, so the texts and the markup handle pad, keyboard and both.
void build_mapping(MenuState& m) {
  const int player = edited();
  const bool pad = controls_uses_gamepad(player);
  const bool kb = controls_uses_keyboard(player);
  const int32_t layout = controls_layout();
  const std::string what = pad && kb ? "a controller button, trigger or key"
                           : pad     ? "a controller button or trigger"
                                     : "a key";
  const std::string layout_text = pad                         ? controls_layout_label(layout)
                                  : layout == CONTROLS_CUSTOM ? "Custom"
                                                              : "Default";
  const std::string action_note = pad && kb
                                      ? "Left/Right: choose the controller button. A: press a button or key."
                                  : pad ? "Left/Right: choose the button. A: press it on the controller."
                                        : "Left/Right: choose the key. A: press it.";
  // Read once before the rows are built, so that all of them agree on which slot is waiting for a
  // press.
  const bool waiting = controls_rebinding();
  const int waiting_slot = controls_rebind_slot();

  for (int i = 0; i < kActions; ++i) {
    Row row{.label = controls_action_label(i),
            .on_change =
                [i, pad](int d) {
                  // With both devices, left and right change only the gamepad button; the key is
                  // then changed by accepting the row and pressing the new one.
                  if (pad) {
                    controls_cycle_pad_button(i, d);
                  } else {
                    controls_cycle_key(i, d);
                  }
                },
            .on_accept = [i] { controls_begin_rebind(i); }};
    if (i == 0 && kb) row.section = "Actions";
    if (waiting && waiting_slot == i) {
      row.value = "Press " + what + "...";
      row.note = "Waiting for " + what + " (Esc cancels).";
    } else {
      if (pad && kb) {
        row.value_rml =
            controls_action_pad_markup(i) + "<span class=\"sep\"></span>" + controls_action_key_markup(i);
      } else {
        row.value_rml = pad ? controls_action_pad_markup(i) : controls_action_key_markup(i);
      }
      row.note = action_note + " Layout: " + layout_text;
    }
    m.rows.push_back(std::move(row));
  }
  if (kb) {
    for (int j = 0; j < kDirections; ++j) {
      // The controls take the shared slot number for cycling and rebinding, but the direction's
      // own index for its label and markup: j = 0 is slot 12, j = 7 is slot 19.
      const int slot = kFirstDirectionSlot + j;
      Row row{.label = controls_direction_label(j),
              .on_change = [slot](int d) { controls_cycle_key(slot, d); },
              .on_accept = [slot] { controls_begin_rebind(slot); },
              .column = 1};
      if (j == 0) row.section = "Movement and camera";
      if (waiting && waiting_slot == slot) {
        row.value = "Press a key...";
        row.note = "Waiting for a key (Esc cancels).";
      } else {
        row.value_rml = controls_direction_key_markup(j);
        row.note = "Left/Right: choose the key. A: press it.";
        if (pad) row.note += " A controller moves and turns the camera with its sticks.";
      }
      m.rows.push_back(std::move(row));
    }
  }
  // Sits under the directions in the second column when they are listed, otherwise under the
  // actions.
  m.rows.push_back(Row{.label = "Back", .on_accept = go_back, .gap_before = true, .column = kb ? 1 : 0});
}
