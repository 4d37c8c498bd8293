// A gamepad's mapping: its defaults by SDL gamepad type, the load of its
// mapping file, and the console's motor commands as SDL rumble. Game thread,
// under the pad mutex.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/pad/devices/gamepads.h"

enum PadMotorCommand : uint32_t { PAD_MOTOR_STOP = 0, PAD_MOTOR_RUMBLE = 1, PAD_MOTOR_STOP_HARD = 2 };

void pad_reset_mapping_buttons(GamepadRecord& gamepad);
void pad_reset_mapping_axes(ControllerMapping& mapping);
// The mapping file's name for a gamepad: the device name reduced to letters,
// digits, space, "_", "-", "(", ")" and "+" (any other character becomes
// "_"), so that no name can leave the folder.
std::string pad_mapping_file_name(const std::string& device_name, uint16_t vendor, uint16_t product);
// The mapping's defaults and then its file, once per gamepad on a port.
void __PADLoadMapping(GamepadRecord& gamepad);
void pad_control_motor(int port, uint32_t command);
