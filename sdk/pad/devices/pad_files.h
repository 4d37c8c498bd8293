// The readers of the input layer's three files, all little-endian and only
// read, never written: controller_ports.dat ("CPRT", which gamepad goes on
// which port), <name>_<vid>_<pid>.controller ("CTRL", a gamepad's mapping)
// and keyboard_bindings.dat ("KBND", the keys of the four ports). Each reader
// checks the whole file before it takes anything from it: a truncated or
// corrupt file is refused with a message and changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// --- controller_ports.dat ---

inline constexpr uint32_t CPRT_MAGIC = 0x54525043;  // "CPRT"
inline constexpr uint32_t CPRT_STRING_MAX = 256;

enum PortPreferenceKind : uint8_t { PORT_NO_PREFERENCE = 0, PORT_NO_GAMEPAD = 1, PORT_GAMEPAD = 2 };

struct PortPreference {
  uint8_t kind = PORT_NO_PREFERENCE;
  std::string guid;  // as SDL_GUIDToString writes it
  std::string serial;
};

struct ControllerPorts {
  PortPreference ports[4];
  uint16_t rumble_low = 0;  // version 3 only
  uint16_t rumble_high = 0;
};

// Empty on success, else why the file was refused.
std::string parse_controller_ports(std::span<const uint8_t> bytes, ControllerPorts& out);

// --- *.controller ---

inline constexpr uint32_t CTRL_MAGIC = 0x4C525443;  // "CTRL"
inline constexpr size_t CTRL_HEADER_BYTES = 32;
inline constexpr size_t CTRL_RECORD_BYTES = 266;

struct MappingButton {
  int32_t sdl_button;  // -1: never pressed
  uint16_t pad_mask;   // one PadState button bit
  uint16_t reserved;
};
static_assert(sizeof(MappingButton) == 8);
static_assert(offsetof(MappingButton, pad_mask) == 4);

struct MappingAxis {
  int32_t sdl_axis;    // -1: the button below drives it
  int32_t multiplier;  // 1 or -1 in every default
  int32_t sdl_button;
  int16_t pad_axis;  // PAD axis id 0..9
  uint16_t reserved;
};
static_assert(sizeof(MappingAxis) == 16);
static_assert(offsetof(MappingAxis, sdl_button) == 8);
static_assert(offsetof(MappingAxis, pad_axis) == 12);

inline constexpr int MAPPING_BUTTONS = 12;
inline constexpr int MAPPING_AXES = 10;

struct ControllerMapping {
  uint8_t triggers_as_buttons = 1;
  uint8_t dead_zone_on = 1;  // non-zero: main stick; exactly 1: second stick too
  uint16_t left_dead_zone = 8000;
  uint16_t right_dead_zone = 8000;
  uint16_t l_threshold = 31150;
  uint16_t r_threshold = 31150;
  MappingButton buttons[MAPPING_BUTTONS] = {};
  MappingAxis axes[MAPPING_AXES] = {};
  uint16_t rumble_low = 0x7FFF;
  uint16_t rumble_high = 0x7FFF;
  uint8_t extra = 0;  // kept from version-4 files; nothing reads it
  bool loaded = false;
};

// The file's values for the gamepad on `port` laid over `mapping` (settings,
// buttons, axes; rumble and the extra byte for a file without per-port
// records). Empty on success; else the message, and `mapping` is unchanged.
std::string parse_controller_mapping(std::span<const uint8_t> bytes, int port, ControllerMapping& mapping);

// --- keyboard_bindings.dat ---

inline constexpr uint32_t KBND_MAGIC = 0x444E424B;  // "KBND"
inline constexpr uint32_t KBND_VERSION = 3;
inline constexpr size_t KBND_HEADER_BYTES = 32;
inline constexpr size_t KBND_PORT_BYTES = 177;

// Keys: an SDL scancode; -1 unbound; -2..-6 the mouse buttons left, middle,
// right, X1, X2.
struct KeyButton {
  int32_t key;
  uint32_t pad_mask;
};
static_assert(sizeof(KeyButton) == 8);

struct KeyAxis {
  int32_t key;
  uint16_t axis;
  int16_t magnitude;  // kept; the read always adds 127 or 255
};
static_assert(sizeof(KeyAxis) == 8);
static_assert(offsetof(KeyAxis, magnitude) == 6);

struct KeyboardPort {
  KeyButton buttons[MAPPING_BUTTONS];
  KeyAxis axes[MAPPING_AXES];
  uint8_t enabled;  // 1: read; any non-zero: the port counts as connected
};

struct KeyboardBindings {
  KeyboardPort ports[4];
};

// The fixed order of the twelve button masks, shared by mappings and keys.
extern const uint16_t PAD_BUTTON_ORDER[MAPPING_BUTTONS];

// Every key -1, masks and axis ids in their order, disabled.
void keyboard_bindings_defaults(KeyboardBindings& bindings);

// The file's four port records over `bindings`. Empty on success; else the
// message and `bindings` is unchanged. Per-port problems (wrong masks or
// axis ids) reset that part and are reported through `warnings`, one line
// each, as is a port that was enabled without a single key.
std::string parse_keyboard_bindings(std::span<const uint8_t> bytes, KeyboardBindings& bindings,
                                    std::string* warnings);

// Fuzzing entries: the readers over any bytes; 0 always.
int controller_ports_fuzz_one(const uint8_t* data, size_t size);
int controller_mapping_fuzz_one(const uint8_t* data, size_t size);
int keyboard_bindings_fuzz_one(const uint8_t* data, size_t size);
