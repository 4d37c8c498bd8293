// The input layer's entry points that the renderer's event pump feeds:
// gamepads added and removed, and the mouse wheel of the current frame.
// Called on the main thread.
#pragma once

#include <cstdint>

namespace vantor::input {

// Opens the gamepad with that SDL joystick id; its instance id, or -1 when it
// was not opened.
int32_t add_controller(uint32_t joystick_id);
void remove_controller(uint32_t instance_id);

}  // namespace vantor::input

// The mouse-wheel delta of the current frame.
void input_set_wheel(float x, float y);
