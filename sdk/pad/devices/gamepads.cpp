// The gamepad manager: records, port assignment and rumble.
#include "sdk/pad/devices/gamepads.h"

#include <SDL3/SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "platform/files.h"
#include "sdk/pad/devices/input.h"
#include "sdk/pad/devices/mapping.h"
#include "sdk/pad/pad_log.h"

namespace {

// All under the pad mutex (main thread's event pump, game thread's hooks).
std::string g_config_folder;
// Insertion order is the map's order for the port assignment.
std::vector<GamepadRecord> g_gamepads;
// Set on the first attempt to load, whatever its outcome; input_reset is what clears it.
bool g_ports_loaded = false;
ControllerPorts g_ports;

// Written by the event pump on the main thread; read by the pad side there.
float g_wheel_x = 0.0f;
float g_wheel_y = 0.0f;

// The pointer goes straight into the g_gamepads vector, so adding or removing a record can leave
// it dangling. Use it before the next change and keep the instance id instead.
GamepadRecord* find(int32_t instance_id) {
  for (GamepadRecord& record : g_gamepads) {
    if (record.instance_id == instance_id) return &record;
  }
  return nullptr;
}

void load_port_preferences() {
  if (g_ports_loaded) return;
  // Set before the outcome is known, so a missing or refused file is read and warned about once,
  // not at every assignment. The configuration folder must therefore be set before the first call.
  g_ports_loaded = true;
  const std::string path = input_config_file("controller_ports.dat");
  if (path.empty()) return;
  std::vector<uint8_t> bytes;
  if (!read_input_config(path, bytes)) return;
  ControllerPorts ports;
  const std::string error = parse_controller_ports(bytes, ports);
  // A refused file leaves g_ports at its defaults: no port has a preference and both rumble
  // strengths are 0.
  if (!error.empty()) {
    pad_log(PadLogLevel::warning,
            fmt::format("Ignoring invalid controller port preference file '{}' ({})", path, error));
    pad_log_refused(path, error + "; no port preferences are used");
    return;
  }
  g_ports = std::move(ports);
}

// Drops "-" and ":" and lowers ASCII letters, so "AB-12:Cd" becomes "ab12cd". The letters are
// handled by hand, which keeps the result independent of the locale.
std::string normalised_serial(const std::string& serial) {
  std::string out;
  for (char c : serial) {
    if (c == '-' || c == ':') continue;
    out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

std::string gamepad_guid(const GamepadRecord& record) {
  // SDL writes a GUID as 32 hex digits and a terminator, which fits here. The text is compared as
  // a plain string with the GUID in the port file.
  char text[64] = {};
  SDL_GUIDToString(SDL_GetGamepadGUIDForID(static_cast<SDL_JoystickID>(record.instance_id)), text,
                   sizeof text);
  return text;
}

// Runs after each added or removed gamepad and works out the preferred ports anew from the whole
// list.
void assign_ports() {
  load_port_preferences();
  bool any = false;
  for (const PortPreference& port : g_ports.ports) any |= port.kind != PORT_NO_PREFERENCE;
  // Without any preference SDL's own player indices stay as they are.
  if (!any) return;
  // First clears the ports that have a preference, so that a gamepad SDL put there by itself does
  // not stay. A PORT_NO_GAMEPAD port is cleared here and then skipped below, which keeps it empty.
  // Gamepads on ports without a preference keep their index unless a preferred port picks them.
  for (GamepadRecord& record : g_gamepads) {
    const int p = SDL_GetGamepadPlayerIndex(record.gamepad);
    if (p >= 0 && p <= 3 && g_ports.ports[p].kind != PORT_NO_PREFERENCE)
      SDL_SetGamepadPlayerIndex(record.gamepad, -1);
  }
  // A gamepad serves one preference at most. With two ports asking for the same GUID and no
  // serial, the lower port gets the first matching gamepad and the next port the second.
  std::vector<int32_t> assigned;
  auto taken = [&](int32_t id) { return std::find(assigned.begin(), assigned.end(), id) != assigned.end(); };
  for (int a = 0; a < 4; ++a) {
    const PortPreference& preference = g_ports.ports[a];
    if (preference.kind != PORT_GAMEPAD) continue;
    GamepadRecord* fallback = nullptr;
    GamepadRecord* exact = nullptr;
    for (GamepadRecord& record : g_gamepads) {
      if (taken(record.instance_id)) continue;
      const char* serial = SDL_GetGamepadSerial(record.gamepad);
      const int level = port_match_level(preference, gamepad_guid(record), serial ? serial : "");
      if (level == 2) {
        exact = &record;
        break;
      }
      if (level == 1 && fallback == nullptr) fallback = &record;
    }
    GamepadRecord* chosen = exact ? exact : fallback;
    if (chosen != nullptr) {
      SDL_SetGamepadPlayerIndex(chosen->gamepad, a);
      assigned.push_back(chosen->instance_id);
    }
  }
}

}  // namespace

void input_set_config_folder(const std::string& folder) { g_config_folder = folder; }

std::string input_config_file(const std::string& name) {
  if (g_config_folder.empty()) return {};
  const char last = g_config_folder.back();
  return last == '/' || last == '\\' ? g_config_folder + name : g_config_folder + "/" + name;
}

bool read_input_config(const std::string& path, std::vector<uint8_t>& bytes) {
  constexpr uint64_t kLimit = 64 * 1024;
  const FileRead read = file_read_bounded(path.c_str(), kLimit, bytes);
  if (read.status == FileReadStatus::ok) return true;
  // A missing file is normal, as these files are optional, so it returns false without a warning.
  if (read.status != FileReadStatus::missing) {
    const std::string problem = file_read_problem(read, kLimit, "an input file");
    pad_log(PadLogLevel::warning, fmt::format("Ignoring input file '{}': {}", path, problem));
    pad_log_refused(path, problem + "; not used");
  }
  return false;
}

bool serials_match(const std::string& a, const std::string& b) {
  // Two gamepads that both report no serial must not count as the same one.
  if (a.empty() || b.empty()) return false;
  return normalised_serial(a) == normalised_serial(b);
}

// With equal GUIDs the serial only has to match if the preference names one; a different serial
// then means another unit of the same model and gives 0. With different GUIDs, as when one device
// is connected over USB and then Bluetooth, the serial must match, and so must vendor and product.
int port_match_level(const PortPreference& preference, const std::string& guid, const std::string& serial) {
  if (preference.guid.empty()) return 0;
  if (preference.guid == guid) {
    if (preference.serial.empty()) return 2;
    return serials_match(preference.serial, serial) ? 2 : 0;
  }
  if (!serials_match(preference.serial, serial)) return 0;
  uint16_t vendor_a = 0, product_a = 0, vendor_b = 0, product_b = 0;
  SDL_GetJoystickGUIDInfo(SDL_StringToGUID(preference.guid.c_str()), &vendor_a, &product_a, nullptr, nullptr);
  SDL_GetJoystickGUIDInfo(SDL_StringToGUID(guid.c_str()), &vendor_b, &product_b, nullptr, nullptr);
  // Zero ids mean that the GUID carries no vendor or product, so two zeros must not pass as equal.
  return vendor_a != 0 && product_a != 0 && vendor_a == vendor_b && product_a == product_b ? 1 : 0;
}

GamepadRecord* gamepad_on_port(int port) {
  for (GamepadRecord& record : g_gamepads) {
    if (SDL_GetGamepadPlayerIndex(record.gamepad) == port) return &record;
  }
  return nullptr;
}

int32_t gamepad_id_on_port(int port) {
  const GamepadRecord* record = gamepad_on_port(port);
  // 0 can stand for "none" because SDL never gives a joystick the instance id 0.
  return record ? record->instance_id : 0;
}

bool gamepad_rumble(int32_t instance_id, uint16_t low, uint16_t high, uint32_t duration_ms) {
  GamepadRecord* record = find(instance_id);
  // The id may belong to a gamepad that has been unplugged since the caller got it.
  if (record == nullptr) return false;
  // Only the low 16 bits of the duration reach SDL.
  return SDL_RumbleGamepad(record->gamepad, low, high, duration_ms & 0xFFFF);
}

void port_rumble_defaults(uint16_t& low, uint16_t& high) {
  // May be called before any gamepad was added, so the file is loaded here as well.
  load_port_preferences();
  low = g_ports.rumble_low;
  high = g_ports.rumble_high;
}

void input_reset() {
  // The records hold raw handles and do not close them on destruction, so this has to come before
  // the clear.
  for (GamepadRecord& record : g_gamepads) SDL_CloseGamepad(record.gamepad);
  g_gamepads.clear();
  g_ports_loaded = false;
  g_ports = {};
}

namespace vantor::input {

bool init_subsystems() {
  return SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC | SDL_INIT_GAMEPAD | SDL_INIT_SENSOR);
}

int32_t add_controller(uint32_t joystick_id) {
  SDL_Gamepad* gamepad = SDL_OpenGamepad(joystick_id);
  if (gamepad == nullptr) return -1;
  const uint16_t vendor = SDL_GetGamepadVendor(gamepad);
  const uint16_t product = SDL_GetGamepadProduct(gamepad);
  // This device reports itself as a gamepad but is never one.
  if (vendor == 0x05AC && product == 0x0003) {
    // The handle is already open at this point and no record owns it yet.
    SDL_CloseGamepad(gamepad);
    return -1;
  }
  GamepadRecord record;
  record.gamepad = gamepad;
  record.vendor = vendor;
  record.product = product;
  record.adapter = vendor == 0x057E && product == 0x0337;
  record.instance_id = static_cast<int32_t>(SDL_GetJoystickID(SDL_GetGamepadJoystick(gamepad)));
  const SDL_PropertiesID properties = SDL_GetGamepadProperties(gamepad);
  // A gamepad that does not state the property counts as able to rumble, while the LED below has
  // to be reported.
  record.rumble_capable = SDL_GetBooleanProperty(properties, SDL_PROP_GAMEPAD_CAP_RUMBLE_BOOLEAN, true);
  record.rgb_led = SDL_GetBooleanProperty(properties, SDL_PROP_GAMEPAD_CAP_RGB_LED_BOOLEAN, false);
  record.type = SDL_GetGamepadType(gamepad);
  const char* name = SDL_GetGamepadName(gamepad);
  record.name = name ? name : "unknown";
  // Changes only the starting value: a mapping file loaded later overwrites it, but the reset of
  // buttons and axes does not touch it.
  if (record.adapter || (record.type == 7 && product == 0x2073)) record.mapping.triggers_as_buttons = 0;
  pad_log(PadLogLevel::info,
          fmt::format("Added controller '{}' (instance {}, vid {:04x}, pid {:04x}, type {})", record.name,
                      record.instance_id, vendor, product, record.type));
  // Taken before the record is moved from below.
  const int32_t id = record.instance_id;
  if (GamepadRecord* old = find(id)) {
    // The same id again: the old record's handle (or its reference, when SDL
    // handed out the same one) is released with the record.
    SDL_CloseGamepad(old->gamepad);
    *old = std::move(record);
  } else {
    g_gamepads.push_back(std::move(record));
  }
  // Has to follow the insertion, so that the new gamepad takes part in the choice.
  assign_ports();
  return id;
}

void remove_controller(uint32_t instance_id) {
  GamepadRecord* record = find(static_cast<int32_t>(instance_id));
  if (record == nullptr) return;
  pad_log(PadLogLevel::info,
          fmt::format("Removed controller '{}' (instance {})", record->name, record->instance_id));
  SDL_CloseGamepad(record->gamepad);
  // The pointer's distance from the start of the vector gives the index to erase. The record must
  // not be used after this.
  g_gamepads.erase(g_gamepads.begin() + (record - g_gamepads.data()));
  // A port that lost its gamepad may now go to another one that matches its preference.
  assign_ports();
}

void shutdown() {
  // Only stops the motors; the handles stay open and the records stay in the list.
  for (GamepadRecord& record : g_gamepads) {
    if (record.rumble_capable) SDL_RumbleGamepad(record.gamepad, 0, 0, 0);
  }
}

}  // namespace vantor::input

void input_set_wheel(float x, float y) {
  g_wheel_x = x;
  g_wheel_y = y;
}
