// The gamepad manager: one record per SDL gamepad that is plugged in, keyed by
// its joystick instance id, and the choice of which gamepad drives which of
// the console's four ports (its SDL player index, steered by the user's
// controller_ports.dat). The event pump on the main thread adds and removes
// gamepads while holding the pad mutex; the pad hooks on the game thread read
// them under the same mutex. The manager takes no lock of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/pad/devices/pad_files.h"

struct SDL_Gamepad;

struct GamepadRecord {
  SDL_Gamepad* gamepad = nullptr;
  uint8_t adapter = 0;  // the four-port adapter (vendor 0x057E, product 0x0337)
  int32_t instance_id = -1;
  uint8_t rumble_capable = 0;
  ControllerMapping mapping;
  uint16_t vendor = 0;
  uint16_t product = 0;
  int type = 0;  // SDL gamepad type
  uint8_t led[3] = {0xFF, 0xFF, 0xFF};
  uint8_t led_changed = 1;
  uint8_t rgb_led = 0;
  std::string name;  // "unknown" when SDL gives none
};

// The folder of the input files (the renderer's configuration path); empty:
// no files are read. Set by the front end before the first event pump.
void input_set_config_folder(const std::string& folder);
// The folder joined with a file name ("/" between them unless the folder ends
// in a separator); empty without a folder.
std::string input_config_file(const std::string& name);
// One input file's bytes (a binding, mapping or port file: a few hundred
// bytes; at most 64 KB is read). False when it is missing, or refused with
// a warning naming it and its size or error.
bool read_input_config(const std::string& path, std::vector<uint8_t>& bytes);

// The gamepad whose player index is the port, or none.
GamepadRecord* gamepad_on_port(int port);
int32_t gamepad_id_on_port(int port);
bool gamepad_rumble(int32_t instance_id, uint16_t low, uint16_t high, uint32_t duration_ms);
void port_rumble_defaults(uint16_t& low, uint16_t& high);

// How well an open gamepad (its GUID string and serial) answers a port
// preference: 2 the same gamepad, 1 a stand-in (same serial, vendor and
// product), 0 not at all.
int port_match_level(const PortPreference& preference, const std::string& guid, const std::string& serial);
// Serials compared without "-" and ":" and without regard to case.
bool serials_match(const std::string& a, const std::string& b);

// Closes every gamepad and forgets the records and the port preferences, so
// the next assignment reads controller_ports.dat again (tests).
void input_reset();

namespace vantor::input {
// SDL's joystick, haptic, gamepad and sensor subsystems; false when they do
// not start (SDL_GetError says why), for the caller to end the program.
bool init_subsystems();
// Stops the rumble of every gamepad that can rumble.
void shutdown();
}  // namespace vantor::input
