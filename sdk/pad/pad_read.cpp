// The host pad read and the keyboard bindings.
#include "sdk/pad/pad_read.h"

#include <SDL3/SDL.h>
#include <fmt/format.h>

#include <cstring>
#include <vector>

#include "sdk/pad/devices/gamepads.h"
#include "sdk/pad/devices/input_source.h"
#include "sdk/pad/devices/mapping.h"
#include "sdk/pad/pad_log.h"

namespace {

// All under the pad mutex on the game thread.
KeyboardBindings g_keys;
// Keeps a second pad init from putting the defaults back over keys that were set or loaded since
// the first.
bool g_defaults_installed = false;
bool g_file_loaded = false;

void load_keyboard_file() {
  // Marked first: a failed load is not tried again.
  g_file_loaded = true;
  const std::string path = input_config_file("keyboard_bindings.dat");
  if (path.empty()) return;
  std::vector<uint8_t> bytes;
  if (!read_input_config(path, bytes)) return;
  std::string warnings;
  // Parses straight into g_keys. An error ends the load here, while warnings come back as
  // newline-separated text and leave the parsed bindings in use.
  const std::string error = parse_keyboard_bindings(bytes, g_keys, &warnings);
  // The reasons start with the file's name; the refusal line puts its path
  // in its place.
  const std::string_view name = "keyboard_bindings.dat: ";
  const auto reason = [&](const std::string& line) {
    return line.starts_with(name) ? line.substr(name.size()) : line;
  };
  if (!error.empty()) {
    pad_log(PadLogLevel::warning, error);
    pad_log_refused(path, reason(error) + "; no keyboard bindings are used");
    return;
  }
  size_t start = 0;
  while (start < warnings.size()) {
    const size_t end = warnings.find('\n', start);
    const std::string line = warnings.substr(start, end - start);
    pad_log(PadLogLevel::warning, line);
    // A warning has a space after the file's name where an error has a colon, hence the separate
    // prefix; 22 is the length of the name and that space.
    pad_log_refused(path, line.starts_with("keyboard_bindings.dat ") ? line.substr(22) : line);
    start = end + 1;
  }
}

// Keys from 0 up index the keyboard array and count as released past its end. Keys -2 to -6 are
// mouse buttons, taken from bits 0 to 4 of the mask: key -4 tests bit 2. The key -1 and those
// below -6 are never pressed.
bool key_pressed(int32_t key, const bool* keyboard, int key_count, uint32_t mouse) {
  if (key >= 0) return key < key_count && keyboard != nullptr && keyboard[key];
  if (key >= -6 && key <= -2) return (mouse & (1u << (-2 - key))) != 0;
  return false;
}

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

int32_t magnitude(int32_t v) { return v < 0 ? -v : v; }

// A PAD axis bound to a button reads as fully deflected or zero. Otherwise the multiplier gives
// direction and scale: reading -32768 times -1 is 32768, capped to 32767.
int32_t axis_value(SDL_Gamepad* gamepad, const MappingAxis& axis) {
  if (axis.sdl_axis == -1)
    return SDL_GetGamepadButton(gamepad, static_cast<SDL_GamepadButton>(axis.sdl_button)) ? 32767 : 0;
  const int64_t value = static_cast<int64_t>(axis.multiplier) *
                        SDL_GetGamepadAxis(gamepad, static_cast<SDL_GamepadAxis>(axis.sdl_axis));
  // Capped from above as the reading is; from below at the 32-bit range, so
  // that an outlandish multiplier cannot overflow the stick arithmetic.
  return static_cast<int32_t>(value > 32767 ? 32767 : value < -65536 ? -65536 : value);
}

}  // namespace

// Each stick direction has its own value, so an axis is the difference of two of them. Call it
// after the keyboard and gamepad buttons are in the record, because L and R bits already set there
// decide the final trigger values.
void pad_apply_gamepad_axes(const ControllerMapping& m, const int32_t v[MAPPING_AXES],
                            HostPadRecord& record) {
  // dx is the whole difference and t half of one. Full right with v[0] = 32767 and v[1] = -32767
  // gives dx = 65534 and x = 127. The complement also turns y over: t = -32767 gives 127, t =
  // 32767 gives -128.
  auto stick = [](int32_t dx, int32_t t, bool dead_zone, uint16_t zone, int8_t& out_x, int8_t& out_y) {
    int32_t x = dx / 512;
    // NOT t shifted right: a centred stick reads y = -1.
    int32_t y = (~t) >> 8;
    // Each axis is tested by itself, the limit included; dx is halved to bring it to the scale of
    // t. With the dead zone on, a centred stick reads y = 0 instead of -1.
    if (dead_zone) {
      if (magnitude(dx / 2) <= zone) x = 0;
      if (magnitude(t) <= zone) y = 0;
    }
    out_x = static_cast<int8_t>(x & 0xFF);
    out_y = static_cast<int8_t>(y & 0xFF);
  };
  stick(v[0] - v[1], (v[3] - v[2]) / 2, m.dead_zone_on != 0, m.left_dead_zone, record.stick_x,
        record.stick_y);
  stick(v[4] - v[5], (v[7] - v[6]) / 2, m.dead_zone_on == 1, m.right_dead_zone, record.substick_x,
        record.substick_y);
  const int32_t l = v[8] < 0 ? 0 : v[8];
  const int32_t r = v[9] < 0 ? 0 : v[9];
  // A trigger past its threshold presses L or R only when no gamepad button is bound to that mask,
  // so a pad with its own L button keeps the trigger analog.
  if (m.triggers_as_buttons == 1) {
    bool l_button = false, r_button = false;
    for (const MappingButton& b : m.buttons) {
      l_button |= b.pad_mask == 0x0040 && b.sdl_button != -1;
      r_button |= b.pad_mask == 0x0020 && b.sdl_button != -1;
    }
    if (!l_button && l > m.l_threshold) record.buttons |= 0x0040;
    if (!r_button && r > m.r_threshold) record.buttons |= 0x0020;
  }
  // Brings 0..32767 down to 0..255; negative values were cut to 0 above, so the shift cannot wrap
  // into a large pull.
  record.trigger_l = static_cast<uint8_t>(l >> 7);
  record.trigger_r = static_cast<uint8_t>(r >> 7);
  // A digital L or R from the keyboard, a button or the threshold replaces the analog value, even
  // a fuller pull of 255.
  if (record.buttons & 0x0040) record.trigger_l = 180;
  if (record.buttons & 0x0020) record.trigger_r = 180;
}

uint32_t pad_read_ports(HostPadRecord records[4]) {
  // The first read loads the file, so the pad init hook installs the defaults before it reads and
  // checks only afterwards whether port 0 is enabled.
  if (!g_file_loaded) load_keyboard_file();
  const InputSource& source = pad_input_source();
  int key_count = 0;
  const bool* keyboard = source.keyboard_state(&key_count);
  const uint32_t mouse = source.mouse_buttons();
  uint32_t result = 0;
  for (int p = 0; p < 4; ++p) {
    HostPadRecord& record = records[p];
    std::memset(&record, 0, sizeof record);
    GamepadRecord* gamepad = gamepad_on_port(p);
    const KeyboardPort& keys = g_keys.ports[p];
    // A port with neither source stays zeroed apart from the error. Either source alone leaves the
    // error at 0, connected.
    if (gamepad == nullptr && keys.enabled == 0) {
      record.error = -1;
      continue;
    }
    if (keys.enabled == 1) {
      for (const KeyButton& b : keys.buttons) {
        if (key_pressed(b.key, keyboard, key_count, mouse))
          record.buttons |= static_cast<uint16_t>(b.pad_mask);
      }
      // Summing lets opposite keys cancel out: 127 and -127 give 0. Two keys held for the same
      // direction give 254, which the clamp brings back to 127.
      int32_t sums[6] = {};  // stick x, y, substick x, y, L, R
      for (const KeyAxis& a : keys.axes) {
        // Ids above 9 would index past the two tables below.
        if (a.axis > 9 || !key_pressed(a.key, keyboard, key_count, mouse)) continue;
        static constexpr int field[10] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 5};
        static constexpr int32_t amount[10] = {127, -127, 127, -127, 127, -127, 127, -127, 255, 255};
        sums[field[a.axis]] += amount[a.axis];
      }
      record.stick_x = static_cast<int8_t>(clamp(sums[0], -127, 127));
      record.stick_y = static_cast<int8_t>(clamp(sums[1], -127, 127));
      record.substick_x = static_cast<int8_t>(clamp(sums[2], -127, 127));
      record.substick_y = static_cast<int8_t>(clamp(sums[3], -127, 127));
      // Trigger amounts are only positive, so an upper cap is enough.
      record.trigger_l = static_cast<uint8_t>(sums[4] > 255 ? 255 : sums[4]);
      record.trigger_r = static_cast<uint8_t>(sums[5] > 255 ? 255 : sums[5]);
    }
    if (gamepad == nullptr) continue;
    ControllerMapping& m = gamepad->mapping;
    if (!m.loaded) __PADLoadMapping(*gamepad);
    for (const MappingButton& b : m.buttons) {
      if (b.sdl_button != -1 &&
          SDL_GetGamepadButton(gamepad->gamepad, static_cast<SDL_GamepadButton>(b.sdl_button)))
        record.buttons |= b.pad_mask;
    }
    int32_t v[MAPPING_AXES] = {};
    // The mapping's entries may stand in any order; v is indexed by PAD axis. The first entry for
    // an axis wins, and an axis without one stays 0.
    for (int k = 0; k < MAPPING_AXES; ++k) {
      for (const MappingAxis& a : m.axes) {
        if (a.pad_axis != k) continue;
        v[k] = axis_value(gamepad->gamepad, a);
        break;
      }
    }
    // Overwrites the sticks and triggers the keyboard set on this port, whereas the buttons of
    // both sources add up.
    pad_apply_gamepad_axes(m, v, record);
    if (gamepad->rumble_capable) result |= 0x80000000u >> p;
    // The colour is sent once per change rather than at every read.
    if (gamepad->rgb_led && gamepad->led_changed) {
      SDL_SetGamepadLED(gamepad->gamepad, gamepad->led[0], gamepad->led[1], gamepad->led[2]);
      gamepad->led_changed = 0;
    }
  }
  return result;
}

bool pad_keyboard_defaults() {
  if (!g_defaults_installed) {
    g_defaults_installed = true;
    keyboard_bindings_defaults(g_keys);
  }
  return true;
}

// The low 32 bits of a pair hold the key, the 16 bits above them the PAD mask that selects the
// entry. An unknown mask stops the loop with false, and the pairs before it stay applied.
bool pad_set_keyboard_buttons(uint32_t port, const uint64_t pairs[MAPPING_BUTTONS]) {
  if (port > 3) return false;
  for (int i = 0; i < MAPPING_BUTTONS; ++i) {
    const int32_t key = static_cast<int32_t>(pairs[i] & 0xFFFFFFFF);
    const uint16_t mask = static_cast<uint16_t>(pairs[i] >> 32);
    KeyButton* target = nullptr;
    for (KeyButton& b : g_keys.ports[port].buttons) {
      if (static_cast<uint16_t>(b.pad_mask) == mask) {
        target = &b;
        break;
      }
    }
    if (target == nullptr) return false;
    target->key = key;
  }
  return true;
}

// Null also means that the port's keyboard is off; the pad init hook relies on this to decide
// whether port 0 gets its default keys.
const KeyButton* pad_keyboard_buttons(uint32_t port, uint32_t* count) {
  if (port > 3 || g_keys.ports[port].enabled != 1) return nullptr;
  if (count != nullptr) *count = MAPPING_BUTTONS;
  return g_keys.ports[port].buttons;
}

// Only bits 32 to 47 are taken as the axis id, so the magnitude above them is dropped: a high half
// of 0x7FFF0001 selects axis 1. The deflection comes from the table in pad_read_ports. As with the
// buttons, a failure keeps the earlier pairs.
bool pad_set_keyboard_axes(uint32_t port, const uint64_t pairs[MAPPING_AXES]) {
  if (port > 3) return false;
  for (int i = 0; i < MAPPING_AXES; ++i) {
    const int32_t key = static_cast<int32_t>(pairs[i] & 0xFFFFFFFF);
    const uint16_t id = static_cast<uint16_t>(pairs[i] >> 32);
    KeyAxis* target = nullptr;
    for (KeyAxis& a : g_keys.ports[port].axes) {
      if (a.axis == id) {
        target = &a;
        break;
      }
    }
    if (target == nullptr) return false;
    target->key = key;
  }
  return true;
}

void pad_set_keyboard_enabled(uint32_t port, bool on) {
  if (port <= 3) g_keys.ports[port].enabled = on ? 1 : 0;
}

// The next read loads the file again, but the defaults return only through pad_keyboard_defaults.
void pad_read_reset() {
  g_keys = {};
  g_defaults_installed = false;
  g_file_loaded = false;
}
