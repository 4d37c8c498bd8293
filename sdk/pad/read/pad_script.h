// KV_PAD_SCRIPT: timed presses of gamepad buttons and stick directions for
// scripted runs of player 1 ("first,end,name;..."; the end frame is not
// included), and the axis and button values a virtual gamepad takes from it
// at a frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct PadScriptEntry {
  uint64_t first_frame;
  uint64_t end_frame;
  int32_t kind;  // 0..14 binding buttons, 15..18 main stick, 19..22 right stick
};

// 0..22 for the names below, -1 for any other.
int32_t pad_script_kind(std::string_view name);
// 0..14 for the button names alone.
int32_t pad_script_button_kind(std::string_view name);

// The entries that parse, in script order. Each entry that does not is
// dropped and said on stderr with its place and text.
std::vector<PadScriptEntry> pad_script_parse(std::string_view text);

inline constexpr int PAD_SCRIPT_AXES = 6;
inline constexpr int PAD_SCRIPT_BUTTONS = 15;
struct PadScriptFeed {
  int16_t axes[PAD_SCRIPT_AXES];     // main x, main y, right x, right y, left trigger, right trigger
  bool buttons[PAD_SCRIPT_BUTTONS];  // by virtual gamepad button index
};
// The virtual gamepad's values at `frame`.
PadScriptFeed pad_script_feed(const std::vector<PadScriptEntry>& entries, uint64_t frame);

// Once per process: with KV_PAD_SCRIPT set, attaches a virtual gamepad
// (KV_PAD_BRAND "ps" presents it as a DualSense, else an Xbox controller) and
// hands it to player 1.
void pad_script_attach();
// Drives the virtual gamepad's axes and buttons for `frame`.
void pad_script_feed_frame(uint64_t frame);
// The virtual gamepad detached and the script forgotten.
void pad_script_detach();

// The fuzzing entry: the text parsed and each kept entry checked.
int pad_script_fuzz_one(const uint8_t* data, size_t size);
