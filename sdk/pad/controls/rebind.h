// Changing the edited player's bindings from the controls pages: stepping a
// binding through a fixed list, and rebinding to the next press. Every change
// enters the Custom layout and is stored at once. Main thread only, once per
// menu frame or input event.
#pragma once

#include <cstdint>

// Slots 0..11 are the actions, 12..19 the directions.
inline constexpr int REBIND_SLOTS = 20;
inline constexpr int REBIND_LEVEL = 200;  // a gamepad button counts as pressed
inline constexpr uint64_t REBIND_TIMEOUT_MS = 6000;
inline constexpr int32_t SCANCODE_ESCAPE = 41;

void controls_cycle_pad_button(int action, int delta);
void controls_cycle_key(int slot, int delta);
void controls_begin_rebind(int slot);
bool controls_rebinding();
int controls_rebind_slot();
// False while a rebind still waits after this poll.
bool controls_poll_rebind();
void controls_rebind_key(int32_t scancode);
// Forgets a waiting rebind (tests).
void controls_rebind_reset();
