// Glyph styles, paths, markup and signatures.
#include "sdk/pad/controls/glyphs.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string_view>

#include "platform/fnv1a.h"
#include "sdk/pad/controls/bindings.h"
#include "sdk/pad/controls/controls.h"
#include "sdk/pad/pad_log.h"

namespace {

// Answers which picture or markup stands for a binding, and hashes those answers so that callers
// can notice a change. In-game prompts follow player 1: a style is chosen from the environment,
// the settings, the gamepad and the last device used, then a button or key of the action is turned
// into a path. The controls pages follow the edited player instead and always show gamepad and key
// markup separately. Three atomic flags carry the pad side's state to any thread. Two mutexes
// guard the environment value and the prompt signature; where both are held, the signature's is
// taken first.
constexpr std::string_view glyph_styles[] = {"xbox", "ps", "switch", "kb"};

// The key pictures that may be named. controls_key_glyph gives an empty result for anything else,
// so a new picture has no effect until its name is listed here.
constexpr std::string_view key_glyph_names[] = {
    "0",         "1",         "2",        "3",       "4",     "5",          "6",          "7",
    "8",         "9",         "a",        "b",       "c",     "d",          "e",          "f",
    "g",         "h",         "i",        "j",       "k",     "l",          "m",          "n",
    "o",         "p",         "q",        "r",       "s",     "t",          "u",          "v",
    "w",         "x",         "y",        "z",       "alt",   "arrow_down", "arrow_left", "arrow_right",
    "arrow_up",  "backspace", "capslock", "command", "ctrl",  "delete",     "end",        "enter",
    "escape",    "f1",        "f2",       "f3",      "f4",    "f5",         "f6",         "f7",
    "f8",        "f9",        "f10",      "f11",     "f12",   "home",       "insert",     "numpad_enter",
    "page_down", "page_up",   "return",   "shift",   "space", "tab",
};
static_assert(std::size(key_glyph_names) == 70);

// Maps a normalized SDL key name to the name of its picture.
struct Rename {
  std::string_view from, to;
};
// The names on the left are already lower case with underscores, because the lookup runs after
// that step. Left and right modifiers share one picture.
constexpr Rename key_renames[] = {
    {"up", "arrow_up"},       {"down", "arrow_down"},    {"left", "arrow_left"},
    {"right", "arrow_right"}, {"left_shift", "shift"},   {"right_shift", "shift"},
    {"left_ctrl", "ctrl"},    {"right_ctrl", "ctrl"},    {"left_alt", "alt"},
    {"right_alt", "alt"},     {"left_gui", "command"},   {"right_gui", "command"},
    {"pageup", "page_up"},    {"pagedown", "page_down"}, {"keypad_enter", "numpad_enter"},
};

// The order matters twice: it is the row order of button_labels, and family_of computes the value
// as pad_type - 1.
enum LabelFamily { FAMILY_XBOX, FAMILY_XINPUT, FAMILY_PLAYSTATION, FAMILY_SWITCH };
// Columns follow BindingButton, which goes by position. The south button therefore reads "A" in
// the first row and "B" in the Switch row.
constexpr const char* button_labels[4][BINDING_BUTTONS] = {
    {"A", "B", "X", "Y", "LB", "RB", "LT", "RT", "LS", "RS", "Menu", "D-pad Up", "D-pad Down", "D-pad Left",
     "D-pad Right"},
    {"A", "B", "X", "Y", "LB", "RB", "LT", "RT", "LS", "RS", "Start", "D-pad Up", "D-pad Down", "D-pad Left",
     "D-pad Right"},
    {"Cross", "Circle", "Square", "Triangle", "L1", "R1", "L2", "R2", "L3", "R3", "Options", "D-pad Up",
     "D-pad Down", "D-pad Left", "D-pad Right"},
    {"B", "A", "Y", "X", "L", "R", "ZL", "ZR", "L-stick", "R-stick", "+", "D-pad Up", "D-pad Down",
     "D-pad Left", "D-pad Right"},
};

constexpr const char* UNBOUND_MARK = "<span class=\"unbound\">-</span>";
// Start value of both signatures; changing it changes every signature.
constexpr uint64_t SIGNATURE_BASIS = 0x14650fb0739d0383ull;

// Written by the pad side on the game thread; read by any thread.
std::atomic<bool> g_pause_menu{false};
// While false, controls_cutscene_skip_glyph gives no picture.
std::atomic<bool> g_cutscene{false};
std::atomic<bool> g_keyboard_last{false};

// KV_GLYPHS as read once: the style, or empty when unset or unknown.
std::mutex g_env_mutex;
// Set even when the variable is unset or unknown, so the environment is read and the warning
// logged once until controls_glyphs_reset.
bool g_env_read = false;
std::string g_env_style;

// The last prompt signature's key and value.
std::mutex g_signature_mutex;
std::string g_signature_key;
// Belongs to g_signature_key; the two are only changed together under the mutex.
uint64_t g_signature_value = 0;

// The lock is held over the whole read, logging included, so that two threads cannot both do the
// first read. std::mutex is not recursive, so nothing called in here may come back to this
// function.
std::string env_style() {
  std::scoped_lock lock(g_env_mutex);
  if (g_env_read) return g_env_style;
  g_env_read = true;
  const char* value = std::getenv("KV_GLYPHS");
  if (value == nullptr || value[0] == '\0') return g_env_style;
  if (std::find(std::begin(glyph_styles), std::end(glyph_styles), value) == std::end(glyph_styles)) {
    pad_log(PadLogLevel::warning,
            std::string("KV_GLYPHS='") + value + "' is not a glyph style (xbox, ps, switch, kb); ignored");
    return g_env_style;
  }
  g_env_style = value;
  return g_env_style;
}

// Without a gamepad, or with a type outside the two ranges, the Xbox pictures are used.
std::string style_of_gamepad(SDL_Gamepad* gamepad) {
  if (gamepad == nullptr) return "xbox";
  const int type = SDL_GetGamepadType(gamepad);
  if (type >= 4 && type <= 6) return "ps";
  if (type >= 7 && type <= 10) return "switch";
  return "xbox";
}

// Settings 1 to 4 decide without looking at the gamepad; anything else goes by its SDL type. Xbox
// and XInput share pictures and differ only in their labels, which family_of selects.
std::string style_of_pad_type(int32_t pad_type, SDL_Gamepad* gamepad) {
  switch (pad_type) {
    case 1:
    case 2:
      return "xbox";
    case 3:
      return "ps";
    case 4:
      return "switch";
    default:
      return style_of_gamepad(gamepad);
  }
}

LabelFamily family_of(int32_t pad_type, SDL_Gamepad* gamepad) {
  // For example pad_type 3 (PlayStation) becomes family 2, the row with "Cross" and "Circle".
  if (pad_type >= 1 && pad_type <= 4) return static_cast<LabelFamily>(pad_type - 1);
  if (gamepad == nullptr) return FAMILY_XBOX;
  const int type = SDL_GetGamepadType(gamepad);
  if (type == 1) return FAMILY_XINPUT;
  if (type >= 4 && type <= 6) return FAMILY_PLAYSTATION;
  if (type >= 7 && type <= 10) return FAMILY_SWITCH;
  return FAMILY_XBOX;
}

// Quotes are replaced as well because the result also goes into double-quoted attributes. Apply it
// once per text: a second pass would turn "&lt;" into "&amp;lt;".
std::string escape_markup(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Ranks a button for prompts that prefer a shoulder or trigger; the higher number wins. Triggers
// beat bumpers in play and bumpers beat triggers in the menu, while no button loses to any button.
int button_rank(int32_t button, bool menu) {
  if (button == BUTTON_NONE) return 0;
  if (button == BUTTON_LB || button == BUTTON_RB) return menu ? 3 : 2;
  if (button == BUTTON_LT || button == BUTTON_RT) return menu ? 2 : 3;
  return 1;
}

bool face_button(int32_t button) { return button >= BUTTON_SOUTH && button <= BUTTON_NORTH; }

}  // namespace

void pad_note_pause_menu(bool open) { g_pause_menu.store(open); }
void pad_note_cutscene(bool playing) { g_cutscene.store(playing); }
void pad_set_keyboard_last(bool keyboard) { g_keyboard_last.store(keyboard); }

// The first rule that applies wins: the environment, then a keyboard-only player 1, then the last
// device used, then the pad type.
std::string controls_glyph_style() {
  if (std::string style = env_style(); !style.empty()) return style;
  const ControlsSettings& s = controls_settings();
  if (s.p1_device == 2) return "kb";
  // When player 2 plays co-op on the keyboard, key presses say nothing about player 1, so player
  // 1's prompts must not switch to keys.
  const bool keyboard_is_player2s = s.p1_device == 0 && s.coop == 1 && s.p2_input == 1;
  SDL_Gamepad* gamepad = nullptr;
  if (!keyboard_is_player2s && s.p1_device != 1) {
    gamepad = controls_player_gamepad(0);
    // Only a player 1 who may use both devices gets here. Keys are shown when there is no gamepad
    // or when the keyboard was used last.
    if (gamepad == nullptr || g_keyboard_last.load()) return "kb";
  } else {
    // Here pad pictures are shown even without a gamepad; with an automatic pad type that means
    // "xbox".
    gamepad = controls_player_gamepad(0);
  }
  return style_of_pad_type(s.pad_type[0], gamepad);
}

void controls_glyphs_reset() {
  {
    // This inner scope releases the environment mutex before the signature mutex is taken.
    // button_prompts_signature locks them in the opposite order, so holding both here could
    // deadlock.
    std::scoped_lock env_lock(g_env_mutex);
    g_env_read = false;
    g_env_style.clear();
  }
  std::scoped_lock lock(g_signature_mutex);
  g_signature_key.clear();
  g_signature_value = 0;
  g_pause_menu.store(false);
  g_cutscene.store(false);
  g_keyboard_last.store(false);
}

// Normalizes SDL's name, renames it and checks it against the list. "Left Shift" becomes
// "left_shift", then "shift", and the result is "kb/shift". The extension is left to the callers.
std::string controls_key_glyph(int32_t key) {
  if (key <= 0) return {};
  std::string name = controls_key_name(key);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == ' ') c = '_';
  }
  for (const Rename& rename : key_renames) {
    if (name == rename.from) {
      name = rename.to;
      break;
    }
  }
  // A key without a picture gives an empty result, which controls_key_markup uses to fall back to
  // a text keycap.
  if (std::find(std::begin(key_glyph_names), std::end(key_glyph_names), name) == std::end(key_glyph_names))
    return {};
  return "kb/" + name;
}

std::string controls_action_key_glyph(int action) {
  if (action < 0 || action >= CONTROL_ACTIONS) return {};
  return controls_key_glyph(controls_player(0).actions[action].key);
}

// Gives player 1's button names in binding order and leaves out empty places, so the list has zero
// to two entries.
std::vector<std::string> controls_action_pad_buttons(int action) {
  std::vector<std::string> names;
  if (action < 0 || action >= CONTROL_ACTIONS) return names;
  const ActionBinding& binding = controls_player(0).actions[action];
  for (int32_t button : {binding.button0.get(), binding.button1.get()}) {
    if (button != BUTTON_NONE) names.emplace_back(binding_button_name(button));
  }
  return names;
}

// In the "kb" style the action's key decides and kind and menu have no effect. Otherwise one of
// the two bound buttons is picked by kind. An unbound action gives an empty path.
std::string controls_action_glyph_path(int action, int kind, bool menu) {
  if (action < 0 || action >= CONTROL_ACTIONS) return {};
  const std::string style = controls_glyph_style();
  const PlayerBindings& player = controls_player(0);
  if (style == "kb") {
    const std::string glyph = controls_key_glyph(player.actions[action].key);
    return glyph.empty() ? glyph : glyph + ".png";
  }
  // Copied into plain integers, so that the menu pair below replaces the local values and not the
  // live bindings.
  int32_t b0 = player.actions[action].button0;
  int32_t b1 = player.actions[action].button1;
  if (menu && player.layout != LAYOUT_ORIGINAL) control_menu_buttons(action, b0, b1);
  int32_t chosen;
  if (kind == 1) {
    // The first face button wins; with LB and south bound, south is chosen. Without a face button
    // it is the first button that is bound.
    chosen = face_button(b0) ? b0 : face_button(b1) ? b1 : b0 != BUTTON_NONE ? b0 : b1;
  } else if (kind == 2) {
    // A tie keeps the first button. With LB first and LT second, play shows LT (3 against 2) and
    // the menu shows LB.
    chosen = button_rank(b1, menu) > button_rank(b0, menu) ? b1 : b0;
  } else {
    chosen = b0 == BUTTON_NONE && b1 != BUTTON_NONE ? b1 : b0;
  }
  if (chosen == BUTTON_NONE) return {};
  return style + "/" + std::string(binding_button_name(chosen)) + ".png";
}

std::string controls_action_glyph(int action, int kind) {
  return controls_action_glyph_path(action, kind, g_pause_menu.load());
}

// Shows the picture of action 7, labelled "Pause", and only while a cutscene is noted as playing.
std::string controls_cutscene_skip_glyph() {
  if (!g_cutscene.load()) return {};
  return controls_action_glyph_path(7, 0, g_pause_menu.load());
}

// Expects the path without its extension, as controls_key_glyph returns it. A result of
// controls_action_glyph_path already ends in ".png" and would get a second one.
std::string controls_glyph_markup(const std::string& path, const std::string& label) {
  return "<img class=\"glyph\" src=\"glyphs/ink/" + escape_markup(path) + ".png\" alt=\"" +
         escape_markup(label) + "\"/>";
}

// Falls back in steps: a dash for no key, a picture when there is one, otherwise the key's name as
// text.
std::string controls_key_markup(int32_t key) {
  if (key <= 0) return UNBOUND_MARK;
  const std::string glyph = controls_key_glyph(key);
  if (!glyph.empty()) return controls_glyph_markup(glyph, controls_key_name(key));
  return "<span class=\"keycap\">" + escape_markup(controls_key_name(key)) + "</span>";
}

std::string controls_action_pad_markup(int action) {
  if (action < 0 || action >= CONTROL_ACTIONS) return UNBOUND_MARK;
  const int player = controls_edited_player();
  const int32_t pad_type = controls_settings().pad_type[player];
  // A fixed pad type needs no device, so the lookup, which may open a gamepad, is skipped for it.
  SDL_Gamepad* gamepad = pad_type >= 1 && pad_type <= 4 ? nullptr : controls_player_gamepad(player);
  const std::string style = style_of_pad_type(pad_type, gamepad);
  const LabelFamily family = family_of(pad_type, gamepad);
  const ActionBinding& binding = controls_player(player).actions[action];
  std::string markup;
  // Both fields are read once, before the loop, so a button is checked and drawn from the same
  // value.
  for (int32_t button : {binding.button0.get(), binding.button1.get()}) {
    if (button < 0 || button >= BINDING_BUTTONS) continue;
    markup += controls_glyph_markup(style + "/" + std::string(binding_button_name(button)),
                                    button_labels[family][button]);
  }
  return markup.empty() ? UNBOUND_MARK : markup;
}

std::string controls_action_key_markup(int action) {
  if (action < 0 || action >= CONTROL_ACTIONS) return UNBOUND_MARK;
  return controls_key_markup(controls_player(controls_edited_player()).actions[action].key);
}

// Directions have a key only, so there is no pad counterpart to this function.
std::string controls_direction_key_markup(int direction) {
  if (direction < 0 || direction >= CONTROL_DIRECTIONS) return UNBOUND_MARK;
  return controls_key_markup(controls_player(controls_edited_player()).directions[direction]);
}

// Covers the style and player 1's bindings text, but not the pause menu flag.
uint64_t controls_signature() {
  return fnv1a64(controls_glyph_style() + "|" + controls_bindings_text(controls_player(0)), SIGNATURE_BASIS);
}

// Hashes the style, the bindings text and all 36 prompt paths (twelve actions, three kinds). The
// paths are costly to build, so the last result is kept under a key made of everything read here.
uint64_t button_prompts_signature() {
  const bool menu = g_pause_menu.load();
  const std::string style = controls_glyph_style();
  const PlayerBindings& player = controls_player(0);
  const std::string text = controls_bindings_text(player);
  // The layout is part of the key because controls_action_glyph_path tests it in the menu. It is
  // not hashed itself, so it affects the value only through the paths.
  std::string key = style + "|" + std::to_string(player.layout.get()) + "|" + text;
  if (menu) key += "|menu";
  // Held while the paths are built, which takes the environment mutex inside this one; code
  // holding that mutex must therefore not wait for this one.
  std::scoped_lock lock(g_signature_mutex);
  if (key == g_signature_key) return g_signature_value;
  uint64_t h = fnv1a64(text, fnv1a64(style, SIGNATURE_BASIS));
  for (int action = 0; action < CONTROL_ACTIONS; ++action) {
    for (int kind = 0; kind < 3; ++kind) h = fnv1a64(controls_action_glyph_path(action, kind, menu), h);
  }
  g_signature_key = std::move(key);
  g_signature_value = h;
  return h;
}
