// Input layer entry points fed by the event pump. Gamepads are not opened yet:
// every added pad is reported as not opened; the wheel delta is kept.
#include "sdk/pad/input.h"

namespace {
// Written by the event pump (main thread); read by pad reads later.
float g_wheel_x = 0.0f;
float g_wheel_y = 0.0f;
}  // namespace

namespace vantor::input {

int32_t add_controller(uint32_t) { return -1; }
void remove_controller(uint32_t) {}

}  // namespace vantor::input

void input_set_wheel(float x, float y) {
  g_wheel_x = x;
  g_wheel_y = y;
}
