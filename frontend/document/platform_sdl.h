// The document layer's SDL3 platform back end: the system interface's time,
// cursor and clipboard from SDL, and the input handler that turns SDL's key,
// text, mouse and wheel events into context calls, with SDL's key and button
// numbers converted and the current key-modifier state. Main thread.
#pragma once

#include "frontend/document/rml.h"

#include <SDL3/SDL.h>

class SystemInterface_SDL : public Rml::SystemInterface {
 public:
  explicit SystemInterface_SDL(SDL_Window* window = nullptr);
  ~SystemInterface_SDL() override;
  double GetElapsedTime() override;
  void SetMouseCursor(const Rml::String& cursor_name) override;
  void SetClipboardText(const Rml::String& text) override;
  void GetClipboardText(Rml::String& text) override;

 protected:
  SDL_Window* window_ = nullptr;

 private:
  SDL_Cursor* cursor_default_ = nullptr;
  SDL_Cursor* cursor_pointer_ = nullptr;
  SDL_Cursor* cursor_text_ = nullptr;
};

namespace RmlSDL {

// Passes one event to the context; false when the context took it.
bool InputEventHandler(Rml::Context* context, SDL_Window* window, const SDL_Event& event);
Rml::Input::KeyIdentifier ConvertKey(SDL_Keycode key);
// SDL's 1-based buttons (left, middle, right, x1, x2) to the context's 0-based
// (left 0, right 1, middle 2, then 3, 4).
int ConvertMouseButton(int sdl_button);
int GetKeyModifierState();

}  // namespace RmlSDL
