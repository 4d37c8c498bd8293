// The program on the demo's disc with a gamepad plugged into it: the whole
// program_main, and beside it a thread that attaches an SDL virtual gamepad
// once the program has started SDL's gamepad subsystem, as a user plugging a
// gamepad in would. The gamepad then travels the program's own road: the
// window's event pump adds it, the pad read maps it, the pad filter reads it.
//
//   KV_TEST_PAD_AXES=a0,a1,a2,a3,a4,a5  attach and hold these raw axis values
//                                        (left stick x, y, right stick x, y,
//                                        left and right trigger) to the end
//   KV_TEST_PAD_CYCLES=N                detach and attach the gamepad N times,
//                                        its stick held right, while the game
//                                        reads the pad
//   KV_TEST_PAD_WAIT_FOR=PATH           plug in only once the file exists
//                                        (the game has started)
//
// Every rumble the program asks of the gamepad is logged ("[pad-driver]
// rumble ..."), and so is the end of the cycles.
#include <SDL3/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "program/program_main.h"

namespace {

std::atomic<bool> g_stop{false};

bool rumble(void*, Uint16 low, Uint16 high) {
  std::fprintf(stderr, "[pad-driver] rumble low=%u high=%u\n", low, high);
  return true;
}

struct Pad {
  SDL_JoystickID id = 0;
  SDL_Joystick* joystick = nullptr;
};

void set_axes(const Pad& pad, const int axes[6]) {
  for (int axis = 0; axis < 6 && pad.joystick != nullptr; ++axis)
    SDL_SetJoystickVirtualAxis(pad.joystick, axis, static_cast<Sint16>(axes[axis]));
}

Pad attach(const int axes[6]) {
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.vendor_id = 0x045E;
  desc.product_id = 0x0B12;
  desc.naxes = 6;
  desc.nbuttons = 26;
  desc.name = "Test gamepad";
  desc.Rumble = rumble;
  Pad pad;
  pad.id = SDL_AttachVirtualJoystick(&desc);
  if (pad.id == 0) return pad;
  pad.joystick = SDL_OpenJoystick(pad.id);
  set_axes(pad, axes);
  return pad;
}

void detach(Pad& pad) {
  if (pad.joystick != nullptr) SDL_CloseJoystick(pad.joystick);
  if (pad.id != 0) SDL_DetachVirtualJoystick(pad.id);
  pad = Pad{};
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void drive() {
  const char* held = std::getenv("KV_TEST_PAD_AXES");
  const char* cycles_text = std::getenv("KV_TEST_PAD_CYCLES");
  if (held == nullptr && cycles_text == nullptr) return;
  // The program starts the subsystem at its window's first event pump.
  while (!g_stop.load() && SDL_WasInit(SDL_INIT_GAMEPAD) == 0) sleep_ms(5);
  if (const char* wait_for = std::getenv("KV_TEST_PAD_WAIT_FOR")) {
    while (!g_stop.load() && !std::filesystem::exists(wait_for)) sleep_ms(10);
  }
  if (g_stop.load()) return;
  // The window may never get the focus of the virtual X server.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (held != nullptr) {
    int axes[6] = {0, 0, 0, 0, -32768, -32768};
    std::sscanf(held, "%d,%d,%d,%d,%d,%d", &axes[0], &axes[1], &axes[2], &axes[3], &axes[4], &axes[5]);
    // At rest first: SDL takes an axis's first reading as where it rests
    // and passes on only what moves from there. The triggers' rest reads
    // back once the program's event pump has updated the gamepad.
    const int rest[6] = {0, 0, 0, 0, -32768, -32768};
    Pad pad = attach(rest);
    while (!g_stop.load() && pad.joystick != nullptr && SDL_GetJoystickAxis(pad.joystick, 5) != -32768)
      sleep_ms(10);
    set_axes(pad, axes);
    std::fprintf(stderr, "[pad-driver] attached%s\n", pad.id != 0 ? "" : " nothing: it could not attach");
    while (!g_stop.load()) sleep_ms(10);
    detach(pad);
    return;
  }
  const int cycles = std::atoi(cycles_text);
  const int right[6] = {32767, 0, 0, 0, -32768, -32768};
  int done = 0;
  for (; done < cycles && !g_stop.load(); ++done) {
    // Long enough for the window's pump to see most of them come and go.
    Pad pad = attach(right);
    sleep_ms(60);
    detach(pad);
    sleep_ms(20);
  }
  std::fprintf(stderr, "[pad-driver] %d cycles done\n", done);
}

}  // namespace

int main(int argc, char** argv) {
  std::thread driver(drive);
  const int code = program_main(argc, argv);
  g_stop.store(true);
  driver.join();
  return code;
}
