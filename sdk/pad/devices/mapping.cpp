// Gamepad mapping defaults, mapping files and rumble commands.
#include "sdk/pad/devices/mapping.h"

#include <SDL3/SDL.h>
#include <fmt/format.h>

#include <vector>

#include "sdk/pad/devices/gamepads.h"
#include "sdk/pad/pad_log.h"

namespace {

// SDL buttons for the twelve PAD buttons in PAD_BUTTON_ORDER (A B X Y Start
// Z L R up down left right).
constexpr int32_t common_buttons[MAPPING_BUTTONS] = {0, 1, 2, 3, 6, 10, -1, -1, 11, 12, 13, 14};
constexpr int32_t pro_2073_buttons[MAPPING_BUTTONS] = {0, 2, 1, 3, 6, 4, 9, 10, 11, 12, 13, 14};
constexpr int32_t type11_buttons[MAPPING_BUTTONS] = {0, 2, 1, 3, 6, 10, 22, 23, 11, 12, 13, 14};

struct AxisDefault {
  int32_t axis;
  int32_t multiplier;
};
constexpr AxisDefault axis_defaults[MAPPING_AXES] = {
    {0, 1}, {0, -1}, {1, -1}, {1, 1}, {2, 1}, {2, -1}, {3, -1}, {3, 1}, {4, 1}, {5, 1},
};

}  // namespace

void pad_reset_mapping_buttons(GamepadRecord& gamepad) {
  const int32_t* row = common_buttons;
  if (gamepad.type == 7 && gamepad.product == 0x2073) row = pro_2073_buttons;
  if (gamepad.type == 11) row = type11_buttons;
  for (int i = 0; i < MAPPING_BUTTONS; ++i) gamepad.mapping.buttons[i] = {row[i], PAD_BUTTON_ORDER[i], 0};
}

void pad_reset_mapping_axes(ControllerMapping& mapping) {
  for (int i = 0; i < MAPPING_AXES; ++i)
    mapping.axes[i] = {axis_defaults[i].axis, axis_defaults[i].multiplier, -1, static_cast<int16_t>(i), 0};
}

std::string pad_mapping_file_name(const std::string& device_name, uint16_t vendor, uint16_t product) {
  std::string safe;
  for (char c : device_name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         c == ' ' || c == '_' || c == '-' || c == '(' || c == ')' || c == '+';
    safe += allowed ? c : '_';
  }
  return fmt::format("{}_{:04X}_{:04X}.controller", safe, vendor, product);
}

namespace {

// SDL keeps each name it hands out in memory of the thread that asked, and
// frees it on a thread it did not start only when that thread calls
// SDL_CleanupTLS: the game thread does so as it ends.
void free_sdl_names_at_thread_end() {
  struct Cleanup {
    ~Cleanup() { SDL_CleanupTLS(); }
  };
  thread_local Cleanup cleanup;
  (void)cleanup;
}

}  // namespace

void __PADLoadMapping(GamepadRecord& gamepad) {
  const int port = SDL_GetGamepadPlayerIndex(gamepad.gamepad);
  if (port < 0) return;
  ControllerMapping& mapping = gamepad.mapping;
  if (!mapping.loaded) {
    pad_reset_mapping_buttons(gamepad);
    pad_reset_mapping_axes(mapping);
  }
  // Marked before the file is looked at: a missing or refused file is not
  // tried again for this gamepad.
  mapping.loaded = true;
  free_sdl_names_at_thread_end();
  const char* name = SDL_GetGamepadName(gamepad.gamepad);
  const std::string path =
      input_config_file(pad_mapping_file_name(name ? name : "", gamepad.vendor, gamepad.product));
  if (path.empty()) return;
  std::vector<uint8_t> bytes;
  if (!read_input_config(path, bytes)) return;
  const std::string error = parse_controller_mapping(bytes, port, mapping);
  if (!error.empty()) {
    pad_log(PadLogLevel::warning, fmt::format("{} Path: \"{}\"", error, path));
    pad_log_refused(path, error + " The gamepad's own mapping is used.");
    return;
  }
  for (int k = 0; k < MAPPING_AXES; ++k) {
    if (mapping.axes[k].pad_axis == k) continue;
    pad_log(
        PadLogLevel::warning,
        fmt::format("__PADLoadMapping port={}: corrupt axis data in file, resetting axes to defaults", port));
    pad_log_refused(path, fmt::format("corrupt axis data for port {}; its axes are the defaults", port));
    pad_reset_mapping_axes(mapping);
    break;
  }
  for (const MappingButton& button : mapping.buttons) {
    if (button.pad_mask != 0) continue;
    pad_log(
        PadLogLevel::warning,
        fmt::format("__PADLoadMapping port={}: corrupt button data in file, resetting buttons to defaults",
                    port));
    pad_log_refused(path, fmt::format("corrupt button data for port {}; its buttons are the defaults", port));
    pad_reset_mapping_buttons(gamepad);
    break;
  }
}

void pad_control_motor(int port, uint32_t command) {
  GamepadRecord* gamepad = gamepad_on_port(port);
  if (gamepad == nullptr) return;
  const int32_t id = gamepad->instance_id;
  switch (command) {
    case PAD_MOTOR_STOP:
      // The adapter stops with its high value at 1; a gamepad with a
      // zero-strength rumble of 1 ms.
      if (gamepad->adapter) {
        gamepad_rumble(id, 0, 1, 0);
      } else {
        gamepad_rumble(id, 0, 0, 1);
      }
      break;
    case PAD_MOTOR_RUMBLE:
      if (gamepad->adapter) {
        gamepad_rumble(id, 1, 1, 0);
      } else {
        gamepad_rumble(id, gamepad->mapping.rumble_low, gamepad->mapping.rumble_high, 0);
      }
      break;
    case PAD_MOTOR_STOP_HARD:
      gamepad_rumble(id, 0, 0, 0);
      break;
    default:
      break;
  }
}
