// Player 1's pad filter (see pad_filter.h).
#include "sdk/pad/read/pad_filter.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "machine/state/quick_state.h"
#include "platform/env.h"
#include "platform/log_line.h"
#include "sdk/pad/controls/bindings.h"
#include "sdk/pad/controls/controls.h"
#include "sdk/pad/controls/glyphs.h"
#include "sdk/pad/devices/input_source.h"
#include "sdk/pad/read/pad_read_hook.h"
#include "sdk/pad/read/pad_replay.h"
#include "sdk/pad/read/pad_script.h"
#include "sdk/upper_hooks.h"

namespace {

// Turns player 1's gamepad and keyboard into the pad the game reads on port 0. On each read a
// replay comes first, then photo mode, and only if neither takes the frame are the bindings
// mapped, the host camera fed and the result recorded. Latches, toggles and the idle stamp in
// g_filter carry over from one read to the next, while the pause-menu and cutscene flags are
// atomics set by the note functions. SDL key and button events take a separate path through the
// event watch.
constexpr int ACTION_CREEP = 2;
constexpr int ACTION_SPRINT = 5;
constexpr int ACTION_TARGET = 6;
constexpr int DIRECTION_UP = 0;
constexpr int DIRECTION_DOWN = 1;
constexpr int DIRECTION_LEFT = 2;
constexpr int DIRECTION_RIGHT = 3;
constexpr int CAMERA_UP = 4;
constexpr int CAMERA_DOWN = 5;
constexpr int CAMERA_LEFT = 6;
constexpr int CAMERA_RIGHT = 7;
constexpr uint64_t IDLE_SPRINT_OFF_MS = 300;
constexpr uint16_t PAD_BUTTON_A_MASK = 0x0100;
constexpr uint16_t PAD_BUTTON_B_MASK = 0x0200;
constexpr uint16_t PAD_BUTTON_R_MASK = 0x0020;

// Written by the filter (game thread, pad mutex) and by PADRead's notes (game
// thread); the two flags are also read by the prompts on the main thread.
struct FilterState {
  // One per physical button: nonzero means the button was already down when the mapping changed or
  // photo mode ran, and it reads as 0 until let go.
  uint8_t latches[BINDING_BUTTONS];
  bool menu_in_force;
  bool toggles[CONTROL_ACTIONS];
  // Whether the action was down on the previous read, so a toggle flips once per press and not on
  // each read of a held button.
  bool toggle_latches[CONTROL_ACTIONS];
  // Time at which the stick was first seen centred; 0 while it is in use.
  uint64_t idle_stamp;
  bool replay_loaded;
  int8_t pad_log;    // -1 not read
  int8_t cam_stick;  // -1 not read
  uint32_t logged_buttons;
};
FilterState g_filter{};
std::atomic<bool> g_pause_menu{false};
std::atomic<bool> g_cutscene{false};

void filter_state_init() {
  g_filter = FilterState{};
  // Zero would mean "read, and off" for these two, so they need -1 to have the environment looked
  // up on next use.
  g_filter.pad_log = -1;
  g_filter.cam_stick = -1;
}

// Runs the setup during static initialisation, since plain zeroing leaves both cached settings at
// 0.
struct FilterInit {
  FilterInit() { filter_state_init(); }
} g_filter_init;

// A key of 0 or below never counts. A count of 0 makes each lookup false before the array is
// touched, which is how pad_filter turns the keyboard off.
bool key_down(const bool* keys, int count, int32_t key) { return key > 0 && key < count && keys[key]; }

int latched_level(SDL_Gamepad* pad, int32_t button) {
  if (button < 0 || button >= BINDING_BUTTONS) return 0;
  int level = controls_pad_button_level(pad, button);
  uint8_t& latch = g_filter.latches[button];
  if (latch == 0) return level;
  // The latch opens once the level is 63 or less, yet this call still returns 0. A button held at
  // 255 through a menu change gives 0 until released, and 255 on the next press.
  if (level <= 63) latch = 0;
  return 0;
}

bool cam_stick_on() {
  if (g_filter.cam_stick < 0) {
    const char* text = env_get("KV_CAM_STICK");
    // On when the variable is unset or empty; "0", or text that atoi reads as 0, turns it off.
    g_filter.cam_stick = text == nullptr || *text == '\0' || std::atoi(text) != 0 ? 1 : 0;
  }
  return g_filter.cam_stick == 1;
}

// Rotation can lengthen one axis: (127, 127) turned by 45 degrees reaches about 180, which becomes
// 127. The low end stops at -127, so both directions have the same reach.
int8_t clamp_stick(double v) {
  long r = std::lround(v);
  if (r < -126) return -127;
  return static_cast<int8_t>(std::min(r, 127L));
}

// The keyboard-last note: keys only count while the window has the focus and
// no system key is held.
void note_keyboard_last(bool reads_keyboard, const bool* keys, int count, SDL_Gamepad* pad, int32_t dz) {
  bool key = false;
  if (reads_keyboard && SDL_GetKeyboardFocus() != nullptr) {
    // The left and right Alt and GUI scancodes. While one is down no key counts, so a
    // window-switching shortcut does not mark the keyboard as last used.
    const bool system = key_down(keys, count, 226) || key_down(keys, count, 230) ||
                        key_down(keys, count, 227) || key_down(keys, count, 231);
    for (int i = 1; !system && i < count; ++i) key = key || keys[i];
  }
  auto active = [dz](SDL_Gamepad* g) {
    if (g == nullptr) return false;
    for (int b = 0; b < 26; ++b)
      if (SDL_GetGamepadButton(g, static_cast<SDL_GamepadButton>(b))) return true;
    // All six axes, triggers included, must pass the dead zone by 4000, so a stick resting near
    // its edge does not count as use.
    for (int a = 0; a < 6; ++a)
      if (std::abs(static_cast<int32_t>(SDL_GetGamepadAxis(g, static_cast<SDL_GamepadAxis>(a)))) > dz + 4000)
        return true;
    return false;
  };
  bool pad_active = active(pad);
  const ControlsSettings& s = controls_settings();
  if (s.coop == 1 && s.p2_input == 0) pad_active = pad_active || active(controls_player_gamepad(1));
  // The pad wins when both are active, and with neither active the earlier note stands.
  if (key || pad_active) pad_set_keyboard_last(!pad_active);
}

}  // namespace

// The dead zone is cut out, not rescaled: with dz 8000, a reading of 8000 gives 31 at once. -32768
// is handled apart because dividing it would give -128, outside the range of -127 to 127.
int8_t pad_axis_x(int32_t value, int32_t dz) {
  if (std::abs(value) < dz) return 0;
  if (value <= -32768) return -127;
  return static_cast<int8_t>(value / 256);
}

// Negating value + 1 keeps the ends in range: -32768 becomes 127, and 16383 becomes -64. Only
// 32767 would reach -128, so it is set to -127.
int8_t pad_axis_y(int32_t value, int32_t dz) {
  if (std::abs(value + 1) < dz) return 0;
  if (value >= 32767) return -127;
  return static_cast<int8_t>(-(value + 1) / 256);
}

// Integer arithmetic: 20 percent is 655340 / 100 = 6553.
int32_t pad_dead_zone(int32_t percent) { return percent * 32767 / 100; }

bool pad_fast_forward_held() { return false; }

void pad_filter_note_pause_menu(bool open) {
  pad_note_pause_menu(open);
  // exchange returns the old value, so the log speaks only on a change although the note above is
  // passed on each time.
  if (g_pause_menu.exchange(open) != open)
    log_topic("controls", "game's pause menu %s", open ? "open" : "closed");
}

void pad_filter_note_cutscene(bool playing) {
  pad_note_cutscene(playing);
  if (g_cutscene.exchange(playing) != playing)
    log_topic("controls", "cutscene %s at frame %llu", playing ? "started" : "over",
              static_cast<unsigned long long>(pad_frame()));
}

bool pad_event_watch(void*, SDL_Event* event) {
  if (event == nullptr) return true;
  bool mark = false;
  // Key repeats are left out below, so holding M asks for one mark.
  if (event->type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
    // SDL's share (misc 1) and touchpad buttons.
    mark = event->gbutton.button == 15 || event->gbutton.button == 20;
  } else if (event->type == SDL_EVENT_KEY_DOWN && !event->key.repeat) {
    mark = event->key.scancode == SDL_SCANCODE_M;
    quick_state_key_pressed(static_cast<int>(event->key.scancode));
  }
  if (mark) sdk_request_frame_mark();
  return true;
}

void pad_filter_watch_events() { SDL_AddEventWatch(pad_event_watch, nullptr); }

// Also clears replay_loaded, so the next filter call loads the replay again. The SDL event watch
// is left in place.
void pad_filter_reset() {
  filter_state_init();
  g_pause_menu.store(false);
  g_cutscene.store(false);
}

bool pad_filter(PadState states[4]) {
  PadState& port0 = states[0];
  if (!g_filter.replay_loaded) {
    g_filter.replay_loaded = true;
    pad_replay_load();
  }
  // A replayed frame ends here: no live input is read, no toggle moves and nothing is recorded.
  if (pad_replay_apply(port0)) return true;

  SDL_Gamepad* pad = controls_player_gamepad(0);
  if (sdk_photo_mode_active()) {
    // Latches whatever is held on each photo-mode read, so a button still down when the mode ends
    // does nothing in the game until it is released.
    for (int b = 0; b < BINDING_BUTTONS; ++b)
      if (controls_pad_button_level(pad, b) >= 64) g_filter.latches[b] = 1;
    // The game gets a neutral pad, but the port's pad byte is carried across the clearing.
    const uint8_t pad_byte = port0.pad;
    port0 = PadState{};
    port0.pad = pad_byte;
    sdk_camera_set_look_input(0.0f, 0.0f, false, true);
    sdk_camera_set_move_stick(0.0f, 0.0f);
    return true;
  }
  pad_script_attach();
  pad_script_feed_frame(pad_frame());

  const ControlsSettings& s = controls_settings();
  const PlayerBindings& me = controls_player(0);
  const int32_t layout = std::clamp<int32_t>(me.layout, 0, 2);
  // With p1_device 0, co-op on and p2_input 1, player 1 does not read the keyboard.
  const bool reads_keyboard = s.p1_device != 1 && !(s.p1_device == 0 && s.coop == 1 && s.p2_input == 1);
  int key_count = 0;
  const bool* keys = pad_input_source().keyboard_state(&key_count);
  if (!reads_keyboard) key_count = 0;
  const int32_t dz = pad_dead_zone(s.stick_deadzone[layout]);
  note_keyboard_last(reads_keyboard, keys, key_count, pad, dz);

  int32_t request = pad_menu_mapping();
  // A request of 1 forces the menu mapping, 0 forces it off, and a negative one follows the
  // pause-menu note. The original layout never uses it.
  const bool menu = layout != LAYOUT_ORIGINAL && (request < 0 ? g_pause_menu.load() : request == 1);
  if (menu != g_filter.menu_in_force) {
    // Buttons down at the switch are latched, so the press that opened or closed a menu does not
    // also act under the new mapping. Buttons that are up lose any older latch.
    for (int b = 0; b < BINDING_BUTTONS; ++b) g_filter.latches[b] = controls_pad_button_level(pad, b) > 63;
  }
  g_filter.menu_in_force = menu;

  int8_t x = pad != nullptr ? pad_axis_x(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTX), dz) : 0;
  int8_t y = pad != nullptr ? pad_axis_y(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTY), dz) : 0;
  // Keys override the stick at full deflection. The later test wins when opposites are held: right
  // over left, down over up.
  if (key_down(keys, key_count, me.directions[DIRECTION_LEFT])) x = -127;
  if (key_down(keys, key_count, me.directions[DIRECTION_RIGHT])) x = 127;
  if (key_down(keys, key_count, me.directions[DIRECTION_UP])) y = 127;
  if (key_down(keys, key_count, me.directions[DIRECTION_DOWN])) y = -127;

  const uint64_t now = pad_input_source().ticks_ms();
  if (x != 0 || y != 0) {
    g_filter.idle_stamp = 0;
  } else if (g_filter.idle_stamp == 0) {
    g_filter.idle_stamp = now;
  } else if (g_filter.toggles[ACTION_SPRINT] && now - g_filter.idle_stamp > IDLE_SPRINT_OFF_MS) {
    g_filter.toggles[ACTION_SPRINT] = false;
  }

  uint16_t buttons = 0;
  uint8_t trigger_l = 0;
  uint8_t trigger_r = 0;
  for (int j = 0; j < CONTROL_ACTIONS; ++j) {
    int32_t b0 = me.actions[j].button0;
    int32_t b1 = me.actions[j].button1;
    if (menu) control_menu_buttons(j, b0, b1);
    int w = latched_level(pad, b0);
    const int f = latched_level(pad, b1);
    // A key stands in for the first button, so it can flip a toggle. The second button never does:
    // it works as a plain hold.
    if (key_down(keys, key_count, me.actions[j].key)) w = 255;
    int level = std::max(w, f);
    if (!menu) {
      uint8_t setting = 0;
      if (j == ACTION_CREEP) setting = s.creep_toggle[layout];
      if (j == ACTION_SPRINT) setting = s.sprint_toggle[layout];
      if (j == ACTION_TARGET) setting = s.target_toggle[layout];
      if (setting == 1) {
        if (w > 127 && !g_filter.toggle_latches[j]) {
          g_filter.toggles[j] = !g_filter.toggles[j];
          // Sprint and creep exclude each other, so switching one on drops the other.
          if (g_filter.toggles[j] && j == ACTION_SPRINT) g_filter.toggles[ACTION_CREEP] = false;
          if (g_filter.toggles[j] && j == ACTION_CREEP) g_filter.toggles[ACTION_SPRINT] = false;
        }
        g_filter.toggle_latches[j] = w > 127;
        level = std::max(f, g_filter.toggles[j] ? 255 : 0);
      } else {
        // Leaving toggle mode clears the stored state, or an action left on would return when the
        // mode is chosen again.
        g_filter.toggles[j] = false;
      }
    }
    const bool trigger = j == ACTION_SPRINT || j == ACTION_TARGET;
    if (j == ACTION_SPRINT) trigger_l = static_cast<uint8_t>(level);
    if (j == ACTION_TARGET) trigger_r = static_cast<uint8_t>(level);
    // Sprint and target need a deeper press for their button bit, while the analog byte keeps the
    // full level: 200 gives a trigger of 200 and no bit from that action.
    if (level > (trigger ? 229 : 127)) buttons |= control_action_pad_mask(j);
  }

  int8_t sx = pad != nullptr ? pad_axis_x(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHTX), dz) : 0;
  int8_t sy = pad != nullptr ? pad_axis_y(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHTY), dz) : 0;
  if (key_down(keys, key_count, me.directions[CAMERA_LEFT])) sx = -127;
  if (key_down(keys, key_count, me.directions[CAMERA_RIGHT])) sx = 127;
  if (key_down(keys, key_count, me.directions[CAMERA_UP])) sy = 127;
  if (key_down(keys, key_count, me.directions[CAMERA_DOWN])) sy = -127;

  sdk_camera_set_tome_open(menu);
  const bool cutscene = g_cutscene.load();
  const bool looks = sdk_camera_host_mode_on() && !menu && !cutscene;
  const float look_x = looks ? sx / 127.0f : 0.0f;
  const float look_y = looks ? sy / 127.0f : 0.0f;
  const bool aiming = trigger_r >= 128 || (buttons & PAD_BUTTON_R_MASK) != 0;
  // Sent even when the look is zero, so the camera does not keep an earlier input through a menu
  // or cutscene.
  sdk_camera_set_look_input(look_x, look_y, aiming, !cutscene);
  if (looks) {
    // Takes the stick before the rotation below changes x and y.
    sdk_camera_set_move_stick(x / 127.0f, y / 127.0f);
    const float yaw = cam_stick_on() ? sdk_camera_view_yaw() : 0.0f;
    if (yaw != 0.0f && (x != 0 || y != 0)) {
      const double c = std::cos(yaw);
      const double n = std::sin(yaw);
      // Turns the stick by the camera's yaw: at a quarter turn, (0, 127) becomes (-127, 0). Both
      // results are worked out before x or y is overwritten, as each needs both old values.
      const int8_t rx = clamp_stick(x * c - y * n);
      const int8_t ry = clamp_stick(x * n + y * c);
      x = rx;
      y = ry;
    }
    // The look is the host camera's now: the game sees no substick.
    sx = 0;
    sy = 0;
  } else {
    sdk_camera_set_move_stick(0.0f, 0.0f);
  }

  if (g_filter.pad_log < 0) g_filter.pad_log = env_get("KV_PAD_LOG") != nullptr ? 1 : 0;
  // One line per change; the stored value starts at 0, so an untouched pad logs nothing.
  if (g_filter.pad_log == 1 && buttons != g_filter.logged_buttons) {
    g_filter.logged_buttons = buttons;
    log_topic("pad", "frame %llu: 0x%04x%s", static_cast<unsigned long long>(pad_frame()), buttons,
              menu ? " (Tome buttons)" : "");
  }

  port0 = PadState{};
  port0.buttons = buttons;
  port0.stick_x = x;
  port0.stick_y = y;
  port0.substick_x = sx;
  port0.substick_y = sy;
  port0.trigger_l = trigger_l;
  port0.trigger_r = trigger_r;
  // The analog A and B bytes follow the digital bits, so they are either 0 or 255.
  port0.analog_a = (buttons & PAD_BUTTON_A_MASK) != 0 ? 255 : 0;
  port0.analog_b = (buttons & PAD_BUTTON_B_MASK) != 0 ? 255 : 0;
  // The look goes in separately because the substick in port0 is zero whenever the host camera
  // took it.
  pad_record_player1(port0, look_x, look_y, aiming, !cutscene);
  return true;
}
