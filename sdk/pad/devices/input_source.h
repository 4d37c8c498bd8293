// Where the pad side reads the keyboard, the mouse buttons and the clock: SDL
// by default; tests install their own source. Installed on the main thread
// while no pad read runs.
#pragma once

#include <cstdint>

struct InputSource {
  // SDL's keyboard state array and its length (scancodes as indices).
  const bool* (*keyboard_state)(int* count);
  // SDL's mouse button mask (bit 0 left, 1 middle, 2 right, 3 X1, 4 X2).
  uint32_t (*mouse_buttons)();
  uint64_t (*ticks_ms)();
};

// Null restores SDL.
void pad_set_input_source(const InputSource* source);
const InputSource& pad_input_source();
