// The players' controls: records, devices, gamepads, names and layouts.
#include "sdk/pad/controls/controls.h"

#include "platform/log_line.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <cstdio>

namespace {

// Turns the attached settings into two live binding records, and turns those records back into
// settings. Start-up attaches the settings first, then fills both records from them; after that
// the menus change the records directly and controls_store copies layouts and custom texts back
// before calling the save. Most menu functions work on the edited player, an index kept here. The
// gamepad lookup picks an SDL index from the slot settings and reopens the device only when its
// cache no longer fits. The remaining functions give names and button levels, with a fallback text
// or zero for input out of range.
constexpr const char* action_labels[CONTROL_ACTIONS] = {
    "Attack / Confirm", "Action / Cancel", "Creep",    "Quickcast",  "Reload",     "Sprint",
    "Target",           "Pause",           "Spell up", "Spell down", "Spell left", "Spell right",
};
// The order is that of PlayerBindings::directions, so a label moved here would describe another
// binding.
constexpr const char* direction_labels[CONTROL_DIRECTIONS] = {
    "Move forward", "Move back",   "Move left",   "Move right",
    "Camera up",    "Camera down", "Camera left", "Camera right",
};
constexpr const char* layout_labels[3] = {"Original", "Modern", "Custom"};
// Indexed by the pad_type setting, where 0 leaves the choice to the detected gamepad.
constexpr const char* pad_type_names[5] = {"Automatic", "Xbox", "XInput", "PlayStation", "Switch"};

// The front end's settings and save; set on the main thread at start-up.
ControlsSettings g_default_settings;
// Never null: controls_attach_settings falls back to the default record, so the functions below
// dereference it unchecked.
ControlsSettings* g_settings = &g_default_settings;
void (*g_save)() = nullptr;

// Written on the main thread (menus, rebinding); read on the game thread.
PlayerBindings g_players[2];
// Holds only 0 or 1, because the setter maps every other number to one of them; it is therefore
// used as an array index without a check.
std::atomic<int> g_edited_player{0};

// The gamepad cache of controls_player_gamepad, per player: written and read
// by the main and the game thread, each value whole.
std::atomic<SDL_Gamepad*> g_cached_gamepad[2] = {nullptr, nullptr};
// -1 equals no index that the lookup can choose, so it forces a new search.
std::atomic<int32_t> g_cached_index[2] = {-1, -1};

// Out-of-range players are folded in, not refused: -3 becomes 0 and 7 becomes 1.
int clamp_player(int player) { return player > 0 ? 1 : 0; }

// Player 1's per-layout settings ("original" or "modern") into the "custom" ones.
void copy_layout_settings_to_custom(int32_t layout) {
  ControlsSettings& s = *g_settings;
  // Every layout but Modern reads from entry 0, so the caller has to pass the layout that is being
  // left, before it is overwritten.
  const int from = layout == LAYOUT_MODERN ? 1 : 0;
  s.sprint_toggle[2] = s.sprint_toggle[from];
  s.creep_toggle[2] = s.creep_toggle[from];
  s.target_toggle[2] = s.target_toggle[from];
  s.stick_deadzone[2] = s.stick_deadzone[from];
}

// A stored layout outside 0..2 is pulled to the nearest end, so 5 loads as Custom. Custom without
// a saved text keeps the Custom layout number but starts from the Original bindings.
void init_player(int player) {
  PlayerBindings& record = g_players[player];
  int32_t layout = g_settings->layout[player];
  if (layout < 0) layout = 0;
  if (layout > 2) layout = 2;
  record.layout = layout;
  if (layout == LAYOUT_CUSTOM && !g_settings->custom[player].empty()) {
    controls_parse_bindings(record, g_settings->custom[player]);
  } else {
    bindings_set_defaults(record, layout == LAYOUT_MODERN ? LAYOUT_MODERN : LAYOUT_ORIGINAL);
  }
}

}  // namespace

// Keeps the pointer, so the settings must outlive their use here. The records are not reloaded;
// controls_init does that.
void controls_attach_settings(ControlsSettings* settings, void (*save)()) {
  g_settings = settings ? settings : &g_default_settings;
  g_save = save;
}

ControlsSettings& controls_settings() { return *g_settings; }

PlayerBindings& controls_player(int player) { return g_players[clamp_player(player)]; }

void controls_set_edited_player(int n) { g_edited_player.store(n > 0 ? 1 : 0); }
int controls_edited_player() { return g_edited_player.load(); }
int32_t controls_layout() { return g_players[controls_edited_player()].layout; }

// With p1_device 0 both this and controls_uses_gamepad are true for player 1, while player 2 has
// one device or the other.
bool controls_uses_keyboard(int player) {
  return player == 0 ? g_settings->p1_device != 1 : g_settings->p2_input == 1;
}

bool controls_uses_gamepad(int player) {
  return player == 0 ? g_settings->p1_device != 2 : g_settings->p2_input == 0;
}

// Chooses an index into SDL's gamepad list, returns the cached gamepad if it still fits, and
// otherwise lists the gamepads again and opens the one at that index.
SDL_Gamepad* controls_player_gamepad(int player) {
  player = clamp_player(player);
  if (!controls_uses_gamepad(player)) return nullptr;
  const ControlsSettings& s = *g_settings;
  int32_t index = 0;
  // Slots count from 1 and SDL's list from 0, so slot 2 means index 1.
  if (s.pad_slot[player] >= 1) {
    index = s.pad_slot[player] - 1;
  } else if (player == 1) {
    // Automatic player 2 avoids player 1's gamepad. With pad_slot {0, 0} and player 1 on a
    // gamepad, player 2 gets index 1; with {2, 0} player 1 holds index 1, so player 2 gets index
    // 0.
    index = s.p1_device != 2 && (s.pad_slot[0] == 0 || s.pad_slot[0] == 1) ? 1 : 0;
  }
  SDL_Gamepad* cached = g_cached_gamepad[player].load();
  // The index is compared too, so that a changed slot setting takes effect while the old gamepad
  // is still connected.
  if (cached != nullptr && SDL_GamepadConnected(cached) && g_cached_index[player].load() == index)
    return cached;
  // Cleared before the search, so that an index beyond the list ends in null instead of the old
  // pointer. The next call then searches again.
  g_cached_gamepad[player].store(nullptr);
  g_cached_index[player].store(-1);
  int count = 0;
  SDL_JoystickID* ids = SDL_GetGamepads(&count);
  if (ids != nullptr && index >= 0 && index < count) {
    SDL_Gamepad* opened = SDL_OpenGamepad(ids[index]);
    g_cached_gamepad[player].store(opened);
    g_cached_index[player].store(index);
    for (int i = 0; i < count; ++i) {
      const char* name = SDL_GetGamepadNameForID(ids[i]);
      log_topic("controls", "controller %d of %d: %s%s", i + 1, count, name ? name : "",
                i == index ? (player == 0 ? "  <- player 1" : "  <- player 2") : "");
    }
  }
  SDL_free(ids);
  return g_cached_gamepad[player].load();
}

// The lookup returns this gamepad only while it is connected and the cached index equals the one
// chosen from the settings.
void controls_cache_player_gamepad(int player, SDL_Gamepad* gamepad) {
  g_cached_gamepad[clamp_player(player)].store(gamepad);
}

// The names keep SDL's list order, so entry i belongs to pad_slot value i + 1. Nameless gamepads
// still take an entry, which keeps the numbering aligned.
std::vector<std::string> controls_gamepad_names() {
  std::vector<std::string> names;
  int count = 0;
  SDL_JoystickID* ids = SDL_GetGamepads(&count);
  for (int i = 0; ids != nullptr && i < count; ++i) {
    const char* name = SDL_GetGamepadNameForID(ids[i]);
    names.emplace_back(name != nullptr && name[0] != '\0' ? name : "Controller");
  }
  SDL_free(ids);
  return names;
}

std::string controls_gamepad_type_name(int player) {
  SDL_Gamepad* gamepad = controls_player_gamepad(player);
  if (gamepad == nullptr) return {};
  // The case values are SDL's gamepad types: 1 is the standard type, 4 to 6 are the PlayStation
  // ones and 7 to 10 the Switch ones.
  switch (SDL_GetGamepadType(gamepad)) {
    case 1:
      return "XInput";
    case 4:
    case 5:
    case 6:
      return "PlayStation";
    case 7:
    case 8:
    case 9:
    case 10:
      return "Switch";
    default:
      return "Xbox";
  }
}

std::string controls_device_name() {
  const int player = controls_edited_player();
  if (!controls_uses_gamepad(player)) return "Keyboard";
  SDL_Gamepad* gamepad = controls_player_gamepad(player);
  // Only player 1's text mentions the keyboard, since with p1_device 0 that player can still use
  // it.
  if (gamepad == nullptr) return player == 0 ? "No controller (keyboard)" : "No second controller";
  const char* name = SDL_GetGamepadName(gamepad);
  return name != nullptr && name[0] != '\0' ? name : "Controller";
}

std::string pad_type_name(int32_t value) { return value >= 0 && value <= 4 ? pad_type_names[value] : ""; }

std::string controls_action_label(int action) {
  return action >= 0 && action < CONTROL_ACTIONS ? action_labels[action] : "";
}

std::string controls_direction_label(int direction) {
  return direction >= 0 && direction < CONTROL_DIRECTIONS ? direction_labels[direction] : "";
}

std::string controls_layout_label(int layout) {
  return layout >= 0 && layout <= 2 ? layout_labels[layout] : "";
}

// "-" stands for no key and "?" for a scancode that SDL has no name for.
std::string controls_key_name(int32_t key) {
  if (key <= 0) return "-";
  const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(key));
  return name != nullptr && name[0] != '\0' ? name : "?";
}

std::string controls_action_key_name(int action) {
  if (action < 0 || action >= CONTROL_ACTIONS) return controls_key_name(0);
  return controls_key_name(g_players[controls_edited_player()].actions[action].key);
}

int controls_pad_button_level(SDL_Gamepad* gamepad, int32_t button) {
  if (gamepad == nullptr || button < 0 || button >= BINDING_BUTTONS) return 0;
  // Binding button index -> SDL gamepad button (or trigger axis for lt, rt).
  static constexpr int sdl_buttons[BINDING_BUTTONS] = {0, 1, 2, 3, 9, 10, -1, -1, 7, 8, 6, 11, 12, 13, 14};
  // The triggers must leave here, as their table entries are -1 and no SDL button.
  if (button == BUTTON_LT || button == BUTTON_RT) {
    const int32_t reading = SDL_GetGamepadAxis(
        gamepad, button == BUTTON_LT ? SDL_GAMEPAD_AXIS_LEFT_TRIGGER : SDL_GAMEPAD_AXIS_RIGHT_TRIGGER);
    // Integer division already turns -128..0 into 0 (-128 * 255 / 32767 truncates to 0), while
    // -129 would give -1. This check keeps the result from going negative.
    if (reading < -128) return 0;
    return reading * 255 / 32767;
  }
  return SDL_GetGamepadButton(gamepad, static_cast<SDL_GamepadButton>(sdl_buttons[button])) ? 255 : 0;
}

// The bindings stay as they are and become the starting point of the Custom layout. Nothing is
// saved here; the callers do that once their change is made.
void controls_enter_custom() {
  const int player = controls_edited_player();
  PlayerBindings& record = g_players[player];
  if (record.layout == LAYOUT_CUSTOM) return;
  // Must run before the layout is overwritten: with LAYOUT_CUSTOM as its source the copy would
  // take the Original settings even when leaving Modern.
  if (player == 0) copy_layout_settings_to_custom(record.layout);
  record.layout = LAYOUT_CUSTOM;
}

void controls_apply_layout(int32_t layout) {
  const int player = controls_edited_player();
  PlayerBindings& record = g_players[player];
  if (layout == LAYOUT_CUSTOM) {
    // Choosing Custom again keeps the live bindings instead of reloading the saved text over them.
    if (record.layout != LAYOUT_CUSTOM) {
      // Without a saved text the current bindings carry over unchanged, and player 1's per-layout
      // settings follow them.
      if (!g_settings->custom[player].empty()) {
        controls_parse_bindings(record, g_settings->custom[player]);
      } else if (player == 0) {
        copy_layout_settings_to_custom(record.layout);
      }
    }
  } else if (layout == LAYOUT_ORIGINAL || layout == LAYOUT_MODERN) {
    bindings_set_defaults(record, layout);
  } else {
    // An unknown layout changes nothing and saves nothing.
    return;
  }
  record.layout = layout;
  controls_store();
}

void controls_store() {
  for (int player = 0; player < 2; ++player) {
    g_settings->layout[player] = g_players[player].layout;
    // The custom text is rewritten only while Custom is active, so a player can switch to Modern
    // and later get the same Custom bindings back.
    if (g_players[player].layout == LAYOUT_CUSTOM) {
      std::string text = controls_bindings_text(g_players[player]);
      if (text.size() > CONTROLS_TEXT_LIMIT) text.resize(CONTROLS_TEXT_LIMIT);
      g_settings->custom[player] = std::move(text);
    }
  }
  if (g_save != nullptr) g_save();
}

void controls_init() {
  init_player(0);
  init_player(1);
}

// The attached settings and the save function stay in place, and nothing is saved.
void controls_reset() {
  for (PlayerBindings& record : g_players) {
    bindings_set_defaults(record, LAYOUT_ORIGINAL);
    record.layout = LAYOUT_ORIGINAL;
  }
  g_edited_player.store(0);
  for (int player = 0; player < 2; ++player) {
    g_cached_gamepad[player].store(nullptr);
    g_cached_index[player].store(-1);
  }
}
