// Player 2's pad: player 2's gamepad or keyboard mapped through player 2's
// bindings into one PadState, with the presses of KV_PAD2_SCRIPT, and player
// 2's camera stick for the split-screen camera. Player 2 has no port of their
// own; PADRead and the co-op mode call these. Game thread, without the pad
// mutex.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "sdk/pad/pad_hooks.h"

struct Pad2ScriptEntry {
  uint64_t first_frame;
  uint64_t end_frame;  // not included
  uint16_t buttons;
  int8_t stick_x;  // 0: leaves the stick as it is
  int8_t stick_y;
};

// "first,end,name;..." entries; one that does not give all three values or
// names nothing known is left out and said on stderr.
std::vector<Pad2ScriptEntry> pad2_script_parse(std::string_view text);

void pad_read_player2(PadState* state);
// Right stick x, y and main stick y in -1..1, up and right positive.
void controls_p2_camera_axes(float* x, float* y, float* z);

// Toggles, the idle stamp and the script forgotten (tests).
void pad_player2_reset();

// The fuzzing entry: the text parsed and each kept entry checked.
int pad2_script_fuzz_one(const uint8_t* data, size_t size);
