// Test helpers for the pad tests: SDL's virtual joysticks, which SDL treats
// as real gamepads (no display needed), with their rumble and LED calls
// recorded; a keyboard and mouse source the tests press keys on; a capture of
// the input layer's log lines; and a configuration folder of fixture files.
#pragma once

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sdk/pad/controls/controls.h"
#include "sdk/pad/controls/glyphs.h"
#include "sdk/pad/controls/rebind.h"
#include "sdk/pad/devices/gamepads.h"
#include "sdk/pad/devices/input.h"
#include "sdk/pad/devices/input_source.h"
#include "sdk/pad/pad_log.h"
#include "sdk/pad/pad_read.h"

namespace pad_test {

struct Rumble {
  uint16_t low, high;
  bool operator==(const Rumble&) const = default;
};

// One virtual gamepad, attached for the object's life.
class VirtualPad {
 public:
  VirtualPad(uint16_t vendor, uint16_t product, const char* name = "Test Pad") {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.vendor_id = vendor;
    desc.product_id = product;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.name = name;
    desc.userdata = this;
    desc.Rumble = [](void* self, Uint16 low, Uint16 high) {
      static_cast<VirtualPad*>(self)->rumbles.push_back({low, high});
      return true;
    };
    id = SDL_AttachVirtualJoystick(&desc);
    joystick = SDL_OpenJoystick(id);
  }
  ~VirtualPad() {
    SDL_CloseJoystick(joystick);
    SDL_DetachVirtualJoystick(id);
  }
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  void axis(int axis, int16_t value) {
    SDL_SetJoystickVirtualAxis(joystick, axis, value);
    SDL_UpdateJoysticks();
  }
  // A gamepad axis at SDL's gamepad reading `reading`: SDL maps a virtual
  // joystick's triggers from the joystick's full range onto 0..32767, so the
  // joystick value that gives the reading is looked for near its estimate.
  void gamepad_axis(SDL_Gamepad* gamepad, SDL_GamepadAxis which, int16_t reading) {
    const bool trigger = which == SDL_GAMEPAD_AXIS_LEFT_TRIGGER || which == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER;
    if (!trigger) return axis(which, reading);
    const int estimate = 2 * reading - 32768;
    for (int v = estimate - 4; v <= estimate + 4; ++v) {
      if (v < -32768 || v > 32767) continue;
      axis(which, static_cast<int16_t>(v));
      if (SDL_GetGamepadAxis(gamepad, which) == reading) return;
    }
    ADD_FAILURE() << "no joystick value gives the trigger reading " << reading;
  }
  void button(int button, bool down) {
    SDL_SetJoystickVirtualButton(joystick, button, down);
    SDL_UpdateJoysticks();
  }

  SDL_JoystickID id = 0;
  SDL_Joystick* joystick = nullptr;
  std::vector<Rumble> rumbles;
};

// The keyboard and mouse the pad side reads, and its clock.
struct FakeInput {
  static inline bool keys[SDL_SCANCODE_COUNT] = {};
  static inline uint32_t mouse = 0;
  static inline uint64_t now = 1000;
  static const bool* keyboard(int* count) {
    *count = SDL_SCANCODE_COUNT;
    return keys;
  }
  static uint32_t buttons() { return mouse; }
  static uint64_t ticks() { return now; }
  static constexpr InputSource source = {keyboard, buttons, ticks};
  static void clear() {
    for (bool& k : keys) k = false;
    mouse = 0;
    now = 1000;
  }
};

// Log lines of the input layer while the object lives.
class LogLines {
 public:
  LogLines() {
    lines().clear();
    pad_set_log_sink([](PadLogLevel, const std::string& line) { lines().push_back(line); });
  }
  ~LogLines() { pad_set_log_sink(nullptr); }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> all;
    return all;
  }
  bool contains(const std::string& part) const {
    for (const std::string& line : lines())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
};

// Little-endian file bytes.
struct Bytes {
  std::vector<uint8_t> data;
  Bytes& u8(uint32_t v) {
    data.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Bytes& u16(uint32_t v) { return u8(v).u8(v >> 8); }
  Bytes& u32(uint32_t v) { return u16(v).u16(v >> 16); }
  Bytes& text(const std::string& s) {
    u32(static_cast<uint32_t>(s.size()));
    for (char c : s) u8(static_cast<uint8_t>(c));
    return *this;
  }
  Bytes& pad_to(size_t size) {
    data.resize(size, 0);
    return *this;
  }
};

// A fresh input layer around each test: SDL's gamepad subsystem, no
// gamepads, no files, the fake keyboard, default controls.
class PadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
    folder_ = std::filesystem::temp_directory_path() /
              ("kv_pad_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    input_set_config_folder(folder_.string());
    FakeInput::clear();
    pad_set_input_source(&FakeInput::source);
    settings_ = ControlsSettings{};
    saves_ = 0;
    controls_attach_settings(&settings_, [] { ++saves_; });
    controls_reset();
    controls_rebind_reset();
    controls_glyphs_reset();
  }
  void TearDown() override {
    input_reset();
    pad_read_reset();
    controls_reset();
    controls_attach_settings(nullptr, nullptr);
    pad_set_input_source(nullptr);
    input_set_config_folder("");
    std::filesystem::remove_all(folder_);
    SDL_Quit();
  }
  void write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(folder_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::filesystem::path folder_;
  ControlsSettings settings_;
  static inline int saves_ = 0;
};

}  // namespace pad_test
