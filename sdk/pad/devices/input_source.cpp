// The SDL input source and the installed one.
#include "sdk/pad/devices/input_source.h"

#include <SDL3/SDL.h>

#include <atomic>

namespace {

const bool* sdl_keyboard_state(int* count) { return SDL_GetKeyboardState(count); }
uint32_t sdl_mouse_buttons() { return SDL_GetMouseState(nullptr, nullptr); }
uint64_t sdl_ticks_ms() { return SDL_GetTicks(); }

constexpr InputSource sdl_source = {sdl_keyboard_state, sdl_mouse_buttons, sdl_ticks_ms};
// Written on the main thread while no pad read runs; read by the pad side.
std::atomic<const InputSource*> g_source{&sdl_source};

}  // namespace

void pad_set_input_source(const InputSource* source) { g_source.store(source ? source : &sdl_source); }

const InputSource& pad_input_source() { return *g_source.load(); }
