// The pad read's per-run records that the hook installer resets.
#pragma once

#include <cstdint>

struct PadReadRunState {
  uint64_t logged_frame[3];  // all ones: nothing logged yet
  uint64_t one_shot_frame;
  // The script values the pad read logged last.
  uint16_t last_script_buttons;
  int8_t last_script_stick_x;
  int8_t last_script_stick_y;
  uint8_t last_script_analog_a;
};
extern PadReadRunState pad_read_run_state;

// The rumble switch of the settings; off stops the motors of all four ports.
// Written on the main thread under the pad mutex, read by the motor hook on
// the game thread (pad_hooks.cpp).
void pad_set_vibration(bool on);
bool pad_vibration_on();
