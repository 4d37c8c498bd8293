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
//   KV_TEST_PAD_PRESSES=B:MS[@TEXT];...  with the axes held, press button B
//                                        (SDL's number) for MS milliseconds,
//                                        one press after the other, each
//                                        once TEXT is in the log file
//                                        KV_TEST_PAD_LOG when it names one;
//                                        "[pad-driver] pressed N" after each
//
// Every rumble the program asks of the gamepad is logged ("[pad-driver]
// rumble ..."), and so is the end of the cycles.
#include <SDL3/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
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
  SDL_Gamepad* gamepad = nullptr;
  SDL_Joystick* joystick = nullptr;  // the gamepad's
};

// The gamepad plugged in now. The program may end SDL as soon as its window
// closes, so the gamepad is unplugged as the window goes, on the thread that
// destroys it, before SDL's own shutdown: a virtual gamepad
// left attached past that is never freed.
std::mutex g_pad_mutex;
Pad g_pad;

void set_axes(const Pad& pad, const int axes[6]) {
  for (int axis = 0; axis < 6 && pad.joystick != nullptr; ++axis)
    SDL_SetJoystickVirtualAxis(pad.joystick, axis, static_cast<Sint16>(axes[axis]));
}

void attach(const int axes[6]) {
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.vendor_id = 0x045E;
  desc.product_id = 0x0B12;
  desc.naxes = 6;
  desc.nbuttons = 26;
  desc.name = "Test gamepad";
  desc.Rumble = rumble;
  std::lock_guard lock(g_pad_mutex);
  if (g_stop.load()) return;
  g_pad.id = SDL_AttachVirtualJoystick(&desc);
  if (g_pad.id == 0) return;
  // Opened as a gamepad here, before its axes move: SDL puts a gamepad's
  // triggers at rest when it first opens one, which would drop a trigger
  // held before the program opens it (its event pump or the game's pad read
  // does, on a loaded machine perhaps only after the hold).
  g_pad.gamepad = SDL_OpenGamepad(g_pad.id);
  g_pad.joystick = SDL_GetGamepadJoystick(g_pad.gamepad);
  set_axes(g_pad, axes);
}

void detach() {
  std::lock_guard lock(g_pad_mutex);
  if (g_pad.gamepad != nullptr) SDL_CloseGamepad(g_pad.gamepad);
  if (g_pad.id != 0) SDL_DetachVirtualJoystick(g_pad.id);
  g_pad = Pad{};
}

bool unplug_on_close(void*, SDL_Event* event) {
  // A termination request reaches the program as a signal, not an event;
  // the window's end comes before SDL's in every way out.
  if (event->type == SDL_EVENT_WINDOW_DESTROYED || event->type == SDL_EVENT_QUIT ||
      event->type == SDL_EVENT_TERMINATING) {
    g_stop.store(true);
    detach();
  }
  return true;
}

bool attached() {
  std::lock_guard lock(g_pad_mutex);
  return g_pad.id != 0;
}

// The axes read back as given once the program's event pump has updated the
// gamepad, and so from then on the game reads them.
bool reads_back(const int axes[6]) {
  std::lock_guard lock(g_pad_mutex);
  for (int axis = 0; axis < 6 && g_pad.joystick != nullptr; ++axis) {
    if (SDL_GetJoystickAxis(g_pad.joystick, axis) != axes[axis]) return false;
  }
  return true;
}

void hold_axes(const int axes[6]) {
  std::lock_guard lock(g_pad_mutex);
  set_axes(g_pad, axes);
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void set_button(int button, bool down) {
  std::lock_guard lock(g_pad_mutex);
  if (g_pad.joystick != nullptr) SDL_SetJoystickVirtualButton(g_pad.joystick, button, down);
}

// The button reads back as set once the program's event pump has seen it.
bool button_reads(int button, bool down) {
  std::lock_guard lock(g_pad_mutex);
  return g_pad.joystick == nullptr || SDL_GetJoystickButton(g_pad.joystick, button) == down;
}

bool log_has(const char* path, const std::string& text) {
  if (path == nullptr || text.empty()) return true;
  std::ifstream in(path, std::ios::binary);
  const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return log.find(text) != std::string::npos;
}

// The timed presses of KV_TEST_PAD_PRESSES; the hold is timed from when the
// program's pump has seen the button go down.
void press_buttons(const std::string& presses) {
  const char* log = std::getenv("KV_TEST_PAD_LOG");
  size_t start = 0;
  for (int n = 1; start < presses.size() && !g_stop.load(); ++n) {
    size_t end = presses.find(';', start);
    if (end == std::string::npos) end = presses.size();
    const std::string press = presses.substr(start, end - start);
    start = end + 1;
    int button = 0, ms = 0;
    if (std::sscanf(press.c_str(), "%d:%d", &button, &ms) != 2) continue;
    const size_t at = press.find('@');
    const std::string wait_for = at != std::string::npos ? press.substr(at + 1) : "";
    while (!g_stop.load() && !log_has(log, wait_for)) sleep_ms(10);
    set_button(button, true);
    while (!g_stop.load() && !button_reads(button, true)) sleep_ms(1);
    sleep_ms(ms);
    set_button(button, false);
    while (!g_stop.load() && !button_reads(button, false)) sleep_ms(1);
    std::fprintf(stderr, "[pad-driver] pressed %d\n", n);
  }
}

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
  SDL_AddEventWatch(unplug_on_close, nullptr);
  // The window may never get the focus of the virtual X server.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (held != nullptr) {
    int axes[6] = {0, 0, 0, 0, -32768, -32768};
    std::sscanf(held, "%d,%d,%d,%d,%d,%d", &axes[0], &axes[1], &axes[2], &axes[3], &axes[4], &axes[5]);
    // At rest first: SDL takes an axis's first reading as where it rests
    // and passes on only what moves from there. "Attached" is said once the
    // held axes read back, so that a run which holds the game until then
    // (live_run.sh's LIVE_DUMP_AFTER) sees them from its first frame on.
    const int rest[6] = {0, 0, 0, 0, -32768, -32768};
    attach(rest);
    while (!g_stop.load() && !reads_back(rest)) sleep_ms(10);
    hold_axes(axes);
    while (!g_stop.load() && !reads_back(axes)) sleep_ms(10);
    std::fprintf(stderr, "[pad-driver] attached%s\n", attached() ? "" : " nothing: it could not attach");
    if (const char* presses = std::getenv("KV_TEST_PAD_PRESSES")) press_buttons(presses);
    while (!g_stop.load()) sleep_ms(10);
    detach();
    return;
  }
  const int cycles = std::atoi(cycles_text);
  const int right[6] = {32767, 0, 0, 0, -32768, -32768};
  int done = 0;
  for (; done < cycles && !g_stop.load(); ++done) {
    // Long enough for the window's pump to see most of them come and go.
    attach(right);
    sleep_ms(60);
    detach();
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
