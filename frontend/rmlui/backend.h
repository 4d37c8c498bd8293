// The document layer's life in the program: its interfaces, the one context
// "main" sized to the window, SDL input fed to it (mouse, wheel and touch
// mapped through the letterbox of the context in the window, keys and text
// through the SDL platform handler), its frame rendered into a window-sized
// layer texture, and its shutdown. The renderer reaches it through its frame
// hooks (start last in ui_initialize, stop first in ui_shutdown, the layer
// in rmlui_render); the front end through rmlui_get_context and the menu
// document table. Main thread.
#pragma once

#include "frontend/document/rml.h"
#include "gfx/frame/hooks.h"
#include "gfx/frame/texture_ref.h"
#include "gfx/window.h"

#include <SDL3/SDL.h>

#include <array>
#include <cstdint>

namespace vantor::rmlui {
class WebGPURenderInterface;
class SystemInterface_Vantor;
}  // namespace vantor::rmlui

struct MappedPoint {
  Rml::Vector2f position;
  bool valid = false;
  bool inside = false;
};

// The layer of one frame: empty when no element shows (the layer then lies
// over the picture), else the picture itself with the menus on it.
struct RmlUiLayerFrame {
  vantor::gfx::SharedTexture layer;
  bool empty = false;
};

struct TouchSlot {
  uint64_t finger = 0;
  Rml::Vector2f last;
  Rml::Vector2f reported;
  Rml::Vector2f start;
  Rml::ObserverPtr<Rml::Element> target;  // empty once the element is gone
  uint8_t active = 0;
};

// What the input routing calls of the context; the program's forwards to
// the context "main", tests record.
class InputSink {
 public:
  virtual ~InputSink() = default;
  virtual Rml::Vector2i dimensions() = 0;
  virtual void resize(int32_t width, int32_t height) = 0;
  virtual void mouse_move(int x, int y, int modifiers) = 0;
  virtual void mouse_down(int button, int modifiers) = 0;
  virtual void mouse_up(int button, int modifiers) = 0;
  virtual void mouse_wheel(Rml::Vector2f delta, int modifiers) = 0;
  virtual void mouse_leave() = 0;
  virtual void touch_start(const Rml::Touch& touch, int modifiers) = 0;
  virtual void touch_move(const Rml::Touch& touch, int modifiers) = 0;
  virtual void touch_end(const Rml::Touch& touch, int modifiers) = 0;
  virtual void touch_cancel(const Rml::Touch& touch) = 0;
  virtual Rml::Element* element_at(Rml::Vector2f point) = 0;
  virtual Rml::Element* root() = 0;
  virtual void other(const SDL_Event& event) = 0;
};

// What it reads of the window and SDL.
struct InputServices {
  vantor::WindowSize (*window_size)() = nullptr;
  bool (*imgui_wants)(const SDL_Event* event) = nullptr;
  void (*capture_mouse)(bool on) = nullptr;
  void (*mouse_position)(float* x, float* y) = nullptr;  // window points
  int (*modifiers)() = nullptr;
  static InputServices program();
};

// The routing of SDL events to a sink, with the pressed-button capture and
// the 16 touch slots.
class RmlUiInput {
 public:
  static constexpr size_t kTouchSlots = 16;
  RmlUiInput(InputSink& sink, InputServices services) : sink_(sink), services_(services) {}
  void handle(const SDL_Event& event);
  MappedPoint map_window_point(float x, float y);
  uint32_t pressed_buttons() const { return pressed_; }
  const std::array<TouchSlot, kTouchSlots>& slots() const { return slots_; }

 private:
  MappedPoint map_points(float x, float y);
  TouchSlot* find_touch(uint64_t finger);
  void dispatch_touch(TouchSlot& slot, const char* name, Rml::Vector2f position, bool inside,
                      Rml::Vector2f delta);
  InputSink& sink_;
  InputServices services_;
  uint32_t pressed_ = 0;
  std::array<TouchSlot, kTouchSlots> slots_{};
};

void rmlui_initialize(const vantor::WindowSize& size);
void rmlui_resize(int32_t width, int32_t height);
Rml::Context* rmlui_get_context();
bool rmlui_is_initialized();
void rmlui_handle_event(const SDL_Event* event);
// The program's routing: a point in native window pixels in the context's
// coordinates, and the SDL mouse buttons (bit n for button n) held since a
// press inside the context.
MappedPoint rmlui_map_window_point(float x, float y);
uint32_t rmlui_pressed_buttons();
RmlUiLayerFrame rmlui_render(const vantor::gfx::Viewport& viewport,
                             const vantor::gfx::GamePicture& game = {});
// Whether anything of the element or below it draws.
bool rmlui_has_visible_content(const Rml::Element* element);
void rmlui_shutdown();
vantor::rmlui::WebGPURenderInterface* rmlui_render_interface();
vantor::rmlui::SystemInterface_Vantor* rmlui_system_interface();

// Fills the renderer's RmlUi slots (the layer, the UI draw executor and the
// pipeline creator) and the menu document table.
void rmlui_install(vantor::gfx::FrameHooks& hooks);
