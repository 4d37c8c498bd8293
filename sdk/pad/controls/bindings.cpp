// Bindings tables, layout defaults and the bindings text; used by the
// controls, rebinding and glyph code and by the pad filter.
#include "sdk/pad/controls/bindings.h"

#include <charconv>
#include <cstdlib>

namespace {

// Indexed by button number, so the order must match the BUTTON_ constants. The names are also what
// the bindings text holds: a renamed button in an older text is read as BUTTON_NONE.
constexpr std::string_view button_names[BINDING_BUTTONS] = {
    "south", "east", "west",  "north", "lb",    "rb",    "lt",     "rt",
    "l3",    "r3",   "start", "dup",   "ddown", "dleft", "dright",
};

// One action: its name in the bindings text, its bit in the pad mask, up to two buttons for each
// layout and for menus, and one default key that both layouts share.
struct ActionRow {
  std::string_view name;
  uint16_t pad_mask;
  int32_t original[2];
  int32_t modern[2];
  int32_t menu[2];
  int32_t key;
};

// The row index is the action number that callers pass and also the order in which the text is
// written. Reading goes by name, so the order of entries in a text is free. The pad masks are
// single bits, each used by one row.
constexpr ActionRow action_rows[CONTROL_ACTIONS] = {
    {"attack",
     0x0100,
     {BUTTON_SOUTH, BUTTON_NONE},
     {BUTTON_RT, BUTTON_SOUTH},
     {BUTTON_SOUTH, BUTTON_NONE},
     13},
    {"action",
     0x0200,
     {BUTTON_EAST, BUTTON_NONE},
     {BUTTON_EAST, BUTTON_NONE},
     {BUTTON_EAST, BUTTON_NONE},
     14},
    {"creep", 0x0400, {BUTTON_WEST, BUTTON_NONE}, {BUTTON_R3, BUTTON_NONE}, {BUTTON_WEST, BUTTON_NONE}, 24},
    {"quickcast",
     0x0800,
     {BUTTON_NORTH, BUTTON_NONE},
     {BUTTON_NORTH, BUTTON_NONE},
     {BUTTON_NORTH, BUTTON_NONE},
     12},
    {"reload", 0x0010, {BUTTON_RB, BUTTON_NONE}, {BUTTON_WEST, BUTTON_NONE}, {BUTTON_RT, BUTTON_LT}, 20},
    {"sprint", 0x0040, {BUTTON_LT, BUTTON_NONE}, {BUTTON_L3, BUTTON_LB}, {BUTTON_LB, BUTTON_NONE}, 8},
    {"target", 0x0020, {BUTTON_RT, BUTTON_NONE}, {BUTTON_LT, BUTTON_RB}, {BUTTON_RB, BUTTON_NONE}, 21},
    {"pause",
     0x1000,
     {BUTTON_START, BUTTON_NONE},
     {BUTTON_START, BUTTON_NONE},
     {BUTTON_START, BUTTON_NONE},
     40},
    {"spell_up", 0x0008, {BUTTON_DUP, BUTTON_NONE}, {BUTTON_DUP, BUTTON_NONE}, {BUTTON_DUP, BUTTON_NONE}, 82},
    {"spell_down",
     0x0004,
     {BUTTON_DDOWN, BUTTON_NONE},
     {BUTTON_DDOWN, BUTTON_NONE},
     {BUTTON_DDOWN, BUTTON_NONE},
     81},
    {"spell_left",
     0x0001,
     {BUTTON_DLEFT, BUTTON_NONE},
     {BUTTON_DLEFT, BUTTON_NONE},
     {BUTTON_DLEFT, BUTTON_NONE},
     80},
    {"spell_right",
     0x0002,
     {BUTTON_DRIGHT, BUTTON_NONE},
     {BUTTON_DRIGHT, BUTTON_NONE},
     {BUTTON_DRIGHT, BUTTON_NONE},
     79},
};

// Directions have a key but no button, which is why their entries in the text have an empty button
// part.
struct DirectionRow {
  std::string_view name;
  int32_t key;
};

constexpr DirectionRow direction_rows[CONTROL_DIRECTIONS] = {
    {"move_up", 26},   {"move_down", 22},   {"move_left", 4},   {"move_right", 7},
    {"camera_up", 23}, {"camera_down", 10}, {"camera_left", 9}, {"camera_right", 11},
};

// The leading decimal integer of a text, 0 when it has none.
int32_t leading_integer(std::string_view text) {
  int32_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

std::string_view binding_button_name(int32_t button) {
  return button >= 0 && button < BINDING_BUTTONS ? button_names[button] : std::string_view{};
}

// The match is exact, including case. Empty text matches none of the listed names, so an entry
// with no button name unbinds the button.
int32_t binding_button_from_name(std::string_view name) {
  for (int32_t i = 0; i < BINDING_BUTTONS; ++i) {
    if (button_names[i] == name) return i;
  }
  return BUTTON_NONE;
}

std::string_view control_action_name(int action) {
  return action >= 0 && action < CONTROL_ACTIONS ? action_rows[action].name : std::string_view{};
}

std::string_view control_direction_name(int direction) {
  return direction >= 0 && direction < CONTROL_DIRECTIONS ? direction_rows[direction].name
                                                          : std::string_view{};
}

uint16_t control_action_pad_mask(int action) {
  return action >= 0 && action < CONTROL_ACTIONS ? action_rows[action].pad_mask : 0;
}

// Overwrites every action and direction, so nothing of the earlier bindings remains. Any layout
// value other than LAYOUT_MODERN selects the original buttons.
void bindings_set_defaults(PlayerBindings& bindings, int layout) {
  for (int i = 0; i < CONTROL_ACTIONS; ++i) {
    const int32_t* buttons = layout == LAYOUT_MODERN ? action_rows[i].modern : action_rows[i].original;
    bindings.actions[i].button0 = buttons[0];
    bindings.actions[i].button1 = buttons[1];
    bindings.actions[i].key = action_rows[i].key;
  }
  for (int i = 0; i < CONTROL_DIRECTIONS; ++i) bindings.directions[i] = direction_rows[i].key;
}

void control_menu_buttons(int action, int32_t& button0, int32_t& button1) {
  // Set before the range check, so the caller gets defined values for an unknown action too.
  button0 = button1 = BUTTON_NONE;
  if (action < 0 || action >= CONTROL_ACTIONS) return;
  button0 = action_rows[action].menu[0];
  button1 = action_rows[action].menu[1];
}

// Writes every action, then every direction, in table order, separated by semicolons. The original
// defaults begin "attack=south:13;action=east:14"; with the modern ones the first entry is
// "attack=rt+south:13".
std::string controls_bindings_text(const PlayerBindings& bindings) {
  std::string text;
  for (int i = 0; i < CONTROL_ACTIONS; ++i) {
    const int32_t b0 = bindings.actions[i].button0;
    const int32_t b1 = bindings.actions[i].button1;
    if (i > 0) text += ';';
    text += action_rows[i].name;
    text += '=';
    text += binding_button_name(b0);
    // The plus sign appears only between two buttons. If only the second is set, its name stands
    // alone and is read back as the first button; the text written from that is the same again.
    if (b0 != BUTTON_NONE && b1 != BUTTON_NONE) text += '+';
    text += binding_button_name(b1);
    text += ':';
    text += std::to_string(bindings.actions[i].key.get());
  }
  for (int i = 0; i < CONTROL_DIRECTIONS; ++i) {
    text += ';';
    text += direction_rows[i].name;
    // The empty button part keeps both separators, without which the parser skips the entry.
    text += "=:";
    text += std::to_string(bindings.directions[i].get());
  }
  return text;
}

// Starts from the original layout's defaults, so actions and directions the text does not mention
// keep those, even if the bindings held a modern layout before. Unknown names are ignored, and the
// last of several entries for one name wins.
void controls_parse_bindings(PlayerBindings& bindings, std::string_view text) {
  bindings_set_defaults(bindings, LAYOUT_ORIGINAL);
  while (!text.empty()) {
    const size_t end = text.find(';');
    const std::string_view entry = text.substr(0, end);
    // The text moves on before the entry is checked, so skipping a malformed entry still makes
    // progress.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    const size_t equals = entry.find('=');
    const size_t colon = entry.find(':');
    if (equals == std::string_view::npos || colon == std::string_view::npos || colon < equals) continue;
    const std::string_view name = entry.substr(0, equals);
    const std::string_view buttons = entry.substr(equals + 1, colon - equals - 1);
    // A missing number sets the key to 0 rather than keeping the default.
    const int32_t key = leading_integer(entry.substr(colon + 1));
    for (int i = 0; i < CONTROL_ACTIONS; ++i) {
      if (action_rows[i].name != name) continue;
      // "lt+rb" splits at offset 2 into the two buttons. Only the first plus sign counts: in
      // "lb+rb+lt" the second name is "rb+lt", which is unknown and gives BUTTON_NONE.
      const size_t plus = buttons.find('+');
      bindings.actions[i].button0 = binding_button_from_name(buttons.substr(0, plus));
      bindings.actions[i].button1 =
          plus == std::string_view::npos ? BUTTON_NONE : binding_button_from_name(buttons.substr(plus + 1));
      bindings.actions[i].key = key;
    }
    for (int i = 0; i < CONTROL_DIRECTIONS; ++i) {
      // Only the key is used; button names in a direction's entry have no effect.
      if (direction_rows[i].name == name) bindings.directions[i] = key;
    }
  }
}

// Checks that text written from parsed bindings survives another parse and write unchanged. Texts
// are compared, not bindings, because a lone second button moves to the first place on the way.
int bindings_text_fuzz_one(const uint8_t* data, size_t size) {
  PlayerBindings first;
  controls_parse_bindings(first, std::string_view(reinterpret_cast<const char*>(data), data ? size : 0));
  const std::string text = controls_bindings_text(first);
  PlayerBindings second;
  controls_parse_bindings(second, text);
  if (controls_bindings_text(second) != text) std::abort();
  return 0;
}
