// A player's bindings of the game's twelve actions and eight directions,
// their defaults per layout and their text form (as settings.ini keeps a
// Custom layout). Written on the main thread by the menus, read on the game
// thread by the pad side: every field is one 32-bit atomic value, so a read
// sees each field whole, either old or new.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int CONTROL_ACTIONS = 12;
inline constexpr int CONTROL_DIRECTIONS = 8;
inline constexpr int BINDING_BUTTONS = 15;  // south .. dright
inline constexpr int LAYOUT_ORIGINAL = 0;
inline constexpr int LAYOUT_MODERN = 1;
inline constexpr int LAYOUT_CUSTOM = 2;

// Binding button indices.
enum BindingButton : int32_t {
  BUTTON_NONE = -1,
  BUTTON_SOUTH = 0,
  BUTTON_EAST,
  BUTTON_WEST,
  BUTTON_NORTH,
  BUTTON_LB,
  BUTTON_RB,
  BUTTON_LT,
  BUTTON_RT,
  BUTTON_L3,
  BUTTON_R3,
  BUTTON_START,
  BUTTON_DUP,
  BUTTON_DDOWN,
  BUTTON_DLEFT,
  BUTTON_DRIGHT,
};

// A 32-bit field that the menus write and the pad side reads at the same
// time; copying takes a snapshot of the value.
class BindingField {
 public:
  BindingField(int32_t value = 0) : value_(value) {}
  BindingField(const BindingField& other) : value_(other.get()) {}
  BindingField& operator=(const BindingField& other) { return *this = other.get(); }
  BindingField& operator=(int32_t value) {
    value_.store(value, std::memory_order_relaxed);
    return *this;
  }
  int32_t get() const { return value_.load(std::memory_order_relaxed); }
  operator int32_t() const { return get(); }

 private:
  std::atomic<int32_t> value_;
};

struct ActionBinding {
  BindingField button0{BUTTON_NONE};
  BindingField button1{BUTTON_NONE};
  BindingField key{0};  // SDL scancode; 0 or below: none
};

struct PlayerBindings {
  ActionBinding actions[CONTROL_ACTIONS];
  BindingField directions[CONTROL_DIRECTIONS];
  BindingField layout{LAYOUT_ORIGINAL};
};

// Names and labels; empty outside their ranges.
std::string_view binding_button_name(int32_t button);
// The button of a text name, or -1 (an empty name included).
int32_t binding_button_from_name(std::string_view name);
std::string_view control_action_name(int action);
std::string_view control_direction_name(int direction);
// The console pad button (a PadState mask) that an action stands for.
uint16_t control_action_pad_mask(int action);

// Sets the actions and directions of layout 0 (Original) or 1 (Modern); the
// layout field is not touched. Any other layout gives the Original ones.
void bindings_set_defaults(PlayerBindings& bindings, int layout);
// The fixed pair that the pause menu uses in place of a player's own buttons.
void control_menu_buttons(int action, int32_t& button0, int32_t& button1);

// The text form: "name=buttons:key" entries joined by ";".
std::string controls_bindings_text(const PlayerBindings& bindings);
// Fills the actions and directions from a text, leniently: the Original
// defaults first, then every well-formed entry with a known name.
void controls_parse_bindings(PlayerBindings& bindings, std::string_view text);

// Fuzzing entry: parses any bytes as a bindings text, writes the record and
// checks that the written text reads back to itself; 0 always (aborts when
// it does not).
int bindings_text_fuzz_one(const uint8_t* data, size_t size);
