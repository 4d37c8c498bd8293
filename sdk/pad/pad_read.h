// The host controller back end's read: the four ports' states from the
// keyboard bindings (keyboard_bindings.dat, or the keys the pad init hook
// installs), the mouse buttons and the gamepad on each port through its
// mapping. Game thread, inside the pad hooks, under the pad mutex.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdk/pad/devices/pad_files.h"

// One port's host record: the PadState fields in the SDK's order in bytes
// 0..10, then five bytes that carry nothing.
struct HostPadRecord {
  uint16_t buttons;
  int8_t stick_x;
  int8_t stick_y;
  int8_t substick_x;
  int8_t substick_y;
  uint8_t trigger_l;
  uint8_t trigger_r;
  uint8_t analog_a;
  uint8_t analog_b;
  int8_t error;
  uint8_t unused[5];
};
static_assert(sizeof(HostPadRecord) == 16);
static_assert(offsetof(HostPadRecord, stick_x) == 2);
static_assert(offsetof(HostPadRecord, error) == 10);

// The gamepad's ten PAD axis values v[0..9] through the mapping into the
// record's sticks and triggers, and the L and R presses of the triggers.
void pad_apply_gamepad_axes(const ControllerMapping& mapping, const int32_t v[MAPPING_AXES],
                            HostPadRecord& record);

// Bit 0x80000000 >> p for each port whose gamepad can rumble.
uint32_t pad_read_ports(HostPadRecord records[4]);

bool pad_keyboard_defaults();
bool pad_set_keyboard_buttons(uint32_t port, const uint64_t pairs[MAPPING_BUTTONS]);
const KeyButton* pad_keyboard_buttons(uint32_t port, uint32_t* count);
bool pad_set_keyboard_axes(uint32_t port, const uint64_t pairs[MAPPING_AXES]);
void pad_set_keyboard_enabled(uint32_t port, bool on);
// Forgets the keyboard bindings and their load (tests).
void pad_read_reset();
