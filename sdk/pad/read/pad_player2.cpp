// Player 2's pad (see pad_player2.h).
#include "sdk/pad/read/pad_player2.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/env.h"
#include "platform/log_line.h"
#include "sdk/pad/controls/bindings.h"
#include "sdk/pad/controls/controls.h"
#include "sdk/pad/devices/input_source.h"
#include "sdk/pad/read/pad_filter.h"
#include "sdk/pad/read/pad_read_hook.h"
#include "sdk/pad/read/pad_replay.h"

namespace {

// These index a player's actions and the two toggle arrays. All three can be set to toggle; sprint
// and target also supply the left and right trigger values.
constexpr int ACTION_CREEP = 2;
constexpr int ACTION_SPRINT = 5;
constexpr int ACTION_TARGET = 6;
constexpr uint64_t IDLE_SPRINT_OFF_MS = 300;

struct Pad2Name {
  std::string_view name;
  uint16_t buttons;
  int8_t stick_x;
  int8_t stick_y;
};
// Each row presses a button or moves a stick direction, which pad2_script_fuzz_one relies on when
// it aborts on an entry that does nothing. Names must match exactly, lower case included.
constexpr Pad2Name pad2_names[] = {
    {"a", 0x0100, 0, 0},     {"b", 0x0200, 0, 0},     {"x", 0x0400, 0, 0},    {"y", 0x0800, 0, 0},
    {"z", 0x0010, 0, 0},     {"up", 0x0008, 0, 0},    {"down", 0x0004, 0, 0}, {"left", 0x0001, 0, 0},
    {"right", 0x0002, 0, 0}, {"start", 0x1000, 0, 0}, {"lleft", 0, -127, 0},  {"lright", 0, 127, 0},
    {"lup", 0, 0, 127},      {"ldown", 0, 0, -127},
};

struct Player2State {
  bool toggles[CONTROL_ACTIONS];
  // Whether the action was down at the last read, so that a held button flips its toggle only
  // once.
  bool toggle_latches[CONTROL_ACTIONS];
  // 0 while the stick is off centre, otherwise the time at which it was first seen centred.
  uint64_t idle_stamp;
  bool script_read;
  std::vector<Pad2ScriptEntry> script;
};
Player2State g_p2;

// A code of 0 or less counts as unbound. When the keyboard is not player 2's input, player2_keys
// gives null with a count of 0, so the range test ends before the array is read.
bool key_down(const bool* keys, int count, int32_t key) { return key > 0 && key < count && keys[key]; }

const bool* player2_keys(int* count) {
  *count = 0;
  if (controls_settings().p2_input != 1) return nullptr;
  return pad_input_source().keyboard_state(count);
}

// Player 2's sticks take the dead zone of player 1's layout, not of their own.
int32_t player1_dead_zone() {
  const int32_t layout = std::clamp<int32_t>(controls_player(0).layout, 0, 2);
  return pad_dead_zone(controls_settings().stick_deadzone[layout]);
}

}  // namespace

// Entries are split at each semicolon, and blank ones are passed over without a message but still
// counted. So "10,20,a;;30,40,lup" gives A for frames 10 to 19 and stick up for frames 30 to 39,
// and a bad entry in the last position would be reported as entry 3.
std::vector<Pad2ScriptEntry> pad2_script_parse(std::string_view text) {
  std::vector<Pad2ScriptEntry> out;
  size_t start = 0;
  unsigned place = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string entry(text.substr(start, end - start));
    start = end + 1;
    ++place;
    if (entry.find_first_not_of(" \t\r\n") == std::string::npos) {
      if (end == text.size()) break;
      continue;
    }
    unsigned long long first = 0;
    unsigned long long last = 0;
    char name[16] = {};
    bool known = false;
    // The width of 15 leaves room for the terminating NUL in name. Blanks before a number or the
    // name are accepted, blanks before a comma are not.
    if (std::sscanf(entry.c_str(), "%llu,%llu,%15s", &first, &last, name) == 3) {
      for (const Pad2Name& n : pad2_names) {
        if (n.name != name) continue;
        out.push_back({first, last, n.buttons, n.stick_x, n.stick_y});
        known = true;
      }
    }
    if (!known) log_topic("pad", "KV_PAD2_SCRIPT entry %u (\"%s\") left out", place, entry.c_str());
    if (end == text.size()) break;
  }
  return out;
}

void pad_read_player2(PadState* state) {
  if (!g_p2.script_read) {
    g_p2.script_read = true;
    if (const char* text = env_get("KV_PAD2_SCRIPT")) g_p2.script = pad2_script_parse(text);
  }
  const ControlsSettings& s = controls_settings();
  const PlayerBindings& p2 = controls_player(1);
  const int32_t layout = std::clamp<int32_t>(p2.layout, 0, 2);
  SDL_Gamepad* pad = controls_player_gamepad(1);
  const int32_t dz = player1_dead_zone();
  int key_count = 0;
  const bool* keys = player2_keys(&key_count);

  int8_t x = pad != nullptr ? pad_axis_x(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTX), dz) : 0;
  int8_t y = pad != nullptr ? pad_axis_y(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTY), dz) : 0;
  // Directions 0 to 3 are up, down, left and right. Keys are applied after the gamepad and replace
  // its value; with opposite keys held, right and down win.
  if (key_down(keys, key_count, p2.directions[2])) x = -127;
  if (key_down(keys, key_count, p2.directions[3])) x = 127;
  if (key_down(keys, key_count, p2.directions[0])) y = 127;
  if (key_down(keys, key_count, p2.directions[1])) y = -127;

  const uint64_t now = pad_input_source().ticks_ms();
  // A toggled sprint ends once the stick has stayed centred for more than 300 ms: centred at 1000,
  // it survives a read at 1300 and ends at 1301. Script entries are applied further down, so a
  // scripted stick does not count as movement here.
  if (x != 0 || y != 0) {
    g_p2.idle_stamp = 0;
  } else if (g_p2.idle_stamp == 0) {
    g_p2.idle_stamp = now;
  } else if (g_p2.toggles[ACTION_SPRINT] && now - g_p2.idle_stamp > IDLE_SPRINT_OFF_MS) {
    g_p2.toggles[ACTION_SPRINT] = false;
  }

  uint16_t buttons = 0;
  uint8_t trigger_l = 0;
  uint8_t trigger_r = 0;
  for (int j = 0; j < CONTROL_ACTIONS; ++j) {
    int d = controls_pad_button_level(pad, p2.actions[j].button0);
    const int e = controls_pad_button_level(pad, p2.actions[j].button1);
    // The key acts as a full press of the first button. Only this value goes through the toggle;
    // the second button stays a plain hold, joined by the max below.
    if (key_down(keys, key_count, p2.actions[j].key)) d = 255;
    bool toggled = false;
    if (j == ACTION_SPRINT) toggled = s.sprint_toggle[layout] != 0;
    if (j == ACTION_TARGET) toggled = s.target_toggle[layout] == 1;
    if (j == ACTION_CREEP) toggled = s.creep_toggle[layout] != 0;
    if (toggled) {
      if (d > 127 && !g_p2.toggle_latches[j]) {
        g_p2.toggles[j] = !g_p2.toggles[j];
        // Sprint and creep exclude each other. Creep comes earlier in the loop, so when sprint
        // switches it off, creep still counts as held for this read and is gone at the next.
        if (g_p2.toggles[j] && j == ACTION_SPRINT) g_p2.toggles[ACTION_CREEP] = false;
        if (g_p2.toggles[j] && j == ACTION_CREEP) g_p2.toggles[ACTION_SPRINT] = false;
      }
      g_p2.toggle_latches[j] = d > 127;
      d = g_p2.toggles[j] ? 255 : 0;
    } else {
      g_p2.toggles[j] = false;
    }
    const int level = std::max(d, e);
    const bool trigger = j == ACTION_SPRINT || j == ACTION_TARGET;
    if (j == ACTION_SPRINT) trigger_l = static_cast<uint8_t>(level);
    if (j == ACTION_TARGET) trigger_r = static_cast<uint8_t>(level);
    // The trigger actions need a level of at least 230 for their button bit, the others 128.
    // Sprint at 200 therefore gives trigger_l 200 without the bit.
    if (level > (trigger ? 229 : 127)) buttons |= control_action_pad_mask(j);
  }

  // Script buttons are added to the real ones, while a nonzero script stick replaces the real one.
  // Where entries overlap, the later one's stick wins.
  const uint64_t frame = pad_frame();
  for (const Pad2ScriptEntry& entry : g_p2.script) {
    if (frame < entry.first_frame || frame >= entry.end_frame) continue;
    buttons |= entry.buttons;
    if (entry.stick_x != 0) x = entry.stick_x;
    if (entry.stick_y != 0) y = entry.stick_y;
  }
  pad_record_player2(buttons, x, y);

  *state = PadState{};
  state->buttons = buttons;
  state->stick_x = x;
  state->stick_y = y;
  state->trigger_l = trigger_l;
  state->trigger_r = trigger_r;
  // Taken from the final buttons, so scripted A and B presses get a full analog value too.
  state->analog_a = (buttons & 0x0100) != 0 ? 255 : 0;
  state->analog_b = (buttons & 0x0200) != 0 ? 255 : 0;
}

void controls_p2_camera_axes(float* x, float* y, float* z) {
  SDL_Gamepad* pad = controls_player_gamepad(1);
  const int32_t dz = player1_dead_zone();
  *x = pad != nullptr ? pad_axis_x(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHTX), dz) / 127.0f : 0.0f;
  *y = pad != nullptr ? pad_axis_y(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHTY), dz) / 127.0f : 0.0f;
  *z = pad != nullptr ? pad_axis_y(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTY), dz) / 127.0f : 0.0f;
  int key_count = 0;
  const bool* keys = player2_keys(&key_count);
  const PlayerBindings& p2 = controls_player(1);
  if (key_down(keys, key_count, p2.directions[6])) *x = -1.0f;
  if (key_down(keys, key_count, p2.directions[7])) *x = 1.0f;
  if (key_down(keys, key_count, p2.directions[4])) *y = 1.0f;
  if (key_down(keys, key_count, p2.directions[5])) *y = -1.0f;
  if (key_down(keys, key_count, p2.directions[0])) *z = 1.0f;
  if (key_down(keys, key_count, p2.directions[1])) *z = -1.0f;
}

// Clearing script_read also makes the next read fetch KV_PAD2_SCRIPT again.
void pad_player2_reset() { g_p2 = Player2State{}; }

int pad2_script_fuzz_one(const uint8_t* data, size_t size) {
  const std::vector<Pad2ScriptEntry> entries =
      pad2_script_parse(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const Pad2ScriptEntry& e : entries) {
    if (e.buttons == 0 && e.stick_x == 0 && e.stick_y == 0) std::abort();
  }
  return 0;
}
