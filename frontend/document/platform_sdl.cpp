// SDL3 time, cursors, clipboard, key conversion and the generic input handler.
#include "frontend/document/platform_sdl.h"

#include <cmath>

#include "platform/window_system.h"

// Connects the document layer to SDL: time, cursors and clipboard through the system interface,
// and window events through the input handler. The three cursors are made once here and reused, so
// SDL's video part must already run. The free functions keep no state: InputEventHandler()
// translates keys, buttons and modifiers with the helpers above it and hands each event to the
// matching context call, passing the context's answer back.
SystemInterface_SDL::SystemInterface_SDL(SDL_Window* window) : window_(window) {
  cursor_default_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_DEFAULT);
  cursor_pointer_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_POINTER);
  cursor_text_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_TEXT);
}

SystemInterface_SDL::~SystemInterface_SDL() {
  // The cursors live on the display: one that went away takes no more
  // requests, and the process ends soon after.
  if (display_was_lost()) return;
  // A cursor SDL could not create is null and is skipped.
  for (SDL_Cursor* c : {cursor_default_, cursor_pointer_, cursor_text_})
    if (c != nullptr) SDL_DestroyCursor(c);
}

// Nanoseconds since SDL started, turned into seconds.
double SystemInterface_SDL::GetElapsedTime() { return double(SDL_GetTicksNS()) / 1.0e9; }

// Names without a case of their own show the default cursor. If the chosen cursor was never
// created, the current one stays.
void SystemInterface_SDL::SetMouseCursor(const Rml::String& name) {
  SDL_Cursor* cursor = cursor_default_;
  if (name == "pointer" || name == "move")
    cursor = cursor_pointer_;
  else if (name == "text")
    cursor = cursor_text_;
  if (cursor != nullptr) SDL_SetCursor(cursor);
}

void SystemInterface_SDL::SetClipboardText(const Rml::String& text) { SDL_SetClipboardText(text.c_str()); }

void SystemInterface_SDL::GetClipboardText(Rml::String& text) {
  char* raw = SDL_GetClipboardText();
  // Copied before the buffer is freed, as SDL hands its ownership to the caller. Null becomes
  // empty text, because a string cannot be built from a null pointer.
  text = raw != nullptr ? raw : "";
  SDL_free(raw);
}

namespace RmlSDL {

Rml::Input::KeyIdentifier ConvertKey(SDL_Keycode key) {
  using namespace Rml::Input;
  // The four ranges work by offset, so both enumerations must keep these keys consecutive: C is 2
  // after A, and KI_A + 2 = 14 is KI_C.
  if (key >= SDLK_A && key <= SDLK_Z) return KeyIdentifier(KI_A + int(key - SDLK_A));
  if (key >= SDLK_0 && key <= SDLK_9) return KeyIdentifier(KI_0 + int(key - SDLK_0));
  if (key >= SDLK_F1 && key <= SDLK_F12) return KeyIdentifier(KI_F1 + int(key - SDLK_F1));
  // Keypad 0 is not in this range: SDL numbers it after 9, the layer before 1, so it has its own
  // row in the table.
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return KeyIdentifier(KI_NUMPAD1 + int(key - SDLK_KP_1));
  static const struct {
    SDL_Keycode sdl;
    KeyIdentifier key;
  } kKeys[] = {
      {SDLK_SPACE, KI_SPACE},
      {SDLK_RETURN, KI_RETURN},
      {SDLK_ESCAPE, KI_ESCAPE},
      {SDLK_BACKSPACE, KI_BACK},
      {SDLK_TAB, KI_TAB},
      {SDLK_DELETE, KI_DELETE},
      {SDLK_INSERT, KI_INSERT},
      {SDLK_HOME, KI_HOME},
      {SDLK_END, KI_END},
      {SDLK_PAGEUP, KI_PRIOR},
      {SDLK_PAGEDOWN, KI_NEXT},
      {SDLK_LEFT, KI_LEFT},
      {SDLK_RIGHT, KI_RIGHT},
      {SDLK_UP, KI_UP},
      {SDLK_DOWN, KI_DOWN},
      {SDLK_KP_0, KI_NUMPAD0},
      {SDLK_KP_ENTER, KI_NUMPADENTER},
      {SDLK_KP_MULTIPLY, KI_MULTIPLY},
      {SDLK_KP_PLUS, KI_ADD},
      {SDLK_KP_MINUS, KI_SUBTRACT},
      {SDLK_KP_PERIOD, KI_DECIMAL},
      {SDLK_KP_DIVIDE, KI_DIVIDE},
      {SDLK_SEMICOLON, KI_OEM_1},
      {SDLK_EQUALS, KI_OEM_PLUS},
      {SDLK_COMMA, KI_OEM_COMMA},
      {SDLK_MINUS, KI_OEM_MINUS},
      {SDLK_PERIOD, KI_OEM_PERIOD},
      {SDLK_SLASH, KI_OEM_2},
      {SDLK_GRAVE, KI_OEM_3},
      {SDLK_LEFTBRACKET, KI_OEM_4},
      {SDLK_BACKSLASH, KI_OEM_5},
      {SDLK_RIGHTBRACKET, KI_OEM_6},
      {SDLK_APOSTROPHE, KI_OEM_7},
      {SDLK_LSHIFT, KI_LSHIFT},
      {SDLK_RSHIFT, KI_RSHIFT},
      {SDLK_LCTRL, KI_LCONTROL},
      {SDLK_RCTRL, KI_RCONTROL},
      {SDLK_LALT, KI_LMENU},
      {SDLK_RALT, KI_RMENU},
      {SDLK_LGUI, KI_LWIN},
      {SDLK_RGUI, KI_RWIN},
      {SDLK_APPLICATION, KI_APPS},
      {SDLK_PAUSE, KI_PAUSE},
      {SDLK_CAPSLOCK, KI_CAPITAL},
      {SDLK_NUMLOCKCLEAR, KI_NUMLOCK},
      {SDLK_SCROLLLOCK, KI_SCROLL},
      {SDLK_PRINTSCREEN, KI_SNAPSHOT},
  };
  for (const auto& k : kKeys)
    if (k.sdl == key) return k.key;
  // Callers still pass an unknown key on, so the context sees the press without an identity.
  return KI_UNKNOWN;
}

// Right and middle need cases of their own because the two numberings order them differently.
int ConvertMouseButton(int sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT:
      return 0;
    case SDL_BUTTON_RIGHT:
      return 1;
    case SDL_BUTTON_MIDDLE:
      return 2;
    default:
      return sdl_button - 1;
  }
}

// Reads the state at the time of the call, not one stored in an event. Each SDL mask covers the
// left and right key, so a nonzero result means either is held.
int GetKeyModifierState() {
  const SDL_Keymod mod = SDL_GetModState();
  int state = 0;
  if ((mod & SDL_KMOD_CTRL) != 0) state |= Rml::Input::KM_CTRL;
  if ((mod & SDL_KMOD_SHIFT) != 0) state |= Rml::Input::KM_SHIFT;
  if ((mod & SDL_KMOD_ALT) != 0) state |= Rml::Input::KM_ALT;
  if ((mod & SDL_KMOD_GUI) != 0) state |= Rml::Input::KM_META;
  if ((mod & SDL_KMOD_CAPS) != 0) state |= Rml::Input::KM_CAPSLOCK;
  if ((mod & SDL_KMOD_NUM) != 0) state |= Rml::Input::KM_NUMLOCK;
  if ((mod & SDL_KMOD_SCROLL) != 0) state |= Rml::Input::KM_SCROLLLOCK;
  return state;
}

bool InputEventHandler(Rml::Context* context, SDL_Window* window, const SDL_Event& event) {
  // With no context nothing can take the event, so it is reported as not taken.
  if (context == nullptr) return true;
  // Window points to the context's pixels.
  float scale = 1.0f;
  if (window != nullptr) {
    const float density = SDL_GetWindowPixelDensity(window);
    // SDL reports 0 when it cannot tell the density; the scale then stays 1 instead of moving
    // every point to the origin.
    if (density > 0.0f) scale = density;
  }
  const int mods = GetKeyModifierState();
  switch (event.type) {
    case SDL_EVENT_MOUSE_MOTION:
      // At density 2 a pointer at 100.6 becomes 201. Rounding down rather than towards zero keeps
      // a point just left of the window outside it: -0.5 gives -1, not 0.
      return context->ProcessMouseMove(int(std::floor(event.motion.x * scale)),
                                       int(std::floor(event.motion.y * scale)), mods);
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
      return context->ProcessMouseButtonDown(ConvertMouseButton(event.button.button), mods);
    case SDL_EVENT_MOUSE_BUTTON_UP:
      return context->ProcessMouseButtonUp(ConvertMouseButton(event.button.button), mods);
    case SDL_EVENT_MOUSE_WHEEL:
      // SDL counts turning the wheel away from the user as positive y; the sign is flipped for the
      // context.
      return context->ProcessMouseWheel({event.wheel.x, -event.wheel.y}, mods);
    case SDL_EVENT_WINDOW_MOUSE_LEAVE:
      return context->ProcessMouseLeave();
    case SDL_EVENT_KEY_DOWN:
      return context->ProcessKeyDown(ConvertKey(event.key.key), mods);
    case SDL_EVENT_KEY_UP:
      return context->ProcessKeyUp(ConvertKey(event.key.key), mods);
    case SDL_EVENT_TEXT_INPUT:
      // Typed characters arrive here, apart from the key events, so one keystroke can reach the
      // context twice, as a key and as text.
      return event.text.text == nullptr || context->ProcessTextInput(event.text.text);
    default:
      return true;
  }
}

}  // namespace RmlSDL
