// The document layer's start-up, input routing, frame and shutdown.
#include "frontend/rmlui/backend.h"

#include "frontend/document/platform_sdl.h"
#include "frontend/document/system_faces.h"
#include "frontend/overlay/imgui_backend.h"
#include "frontend/overlay/menu_document.h"
#include "frontend/rmlui/render_interface.h"
#include "frontend/rmlui/system_interface.h"
#include "gfx/frame/hooks.h"
#include "gfx/gpu.h"
#include "gfx/log.h"

#include <cmath>
#include <filesystem>
#include <memory>

namespace {

// Runs one RmlUi context for the menus: starts the library, feeds it SDL events and draws it each
// frame into a texture of its own. Events go from rmlui_handle_event through RmlUiInput, which
// maps window positions to context positions and passes them on through ContextSink. The frame
// hook calls rmlui_render and returns the layer with a flag for whether it is empty. Everything
// shares one Backend, and until rmlui_initialize has succeeded events are dropped and frames come
// back without a layer.
constexpr vantor::LogModule kLog{"vantor::rmlui"};

// Module state (main thread).
struct Backend {
  // Null before start-up, after a failed start and after shutdown; the other functions test it to
  // know whether the library is running.
  Rml::Context* context = nullptr;
  std::unique_ptr<vantor::rmlui::FileInterface_SDL> files;  // kept until the process ends
  std::unique_ptr<vantor::rmlui::WebGPURenderInterface> render;
  std::unique_ptr<vantor::rmlui::SystemInterface_Vantor> system;
  vantor::gpu::RenderTexture layer_target;
  // The shared handle to layer_target's texture and view, handed out with each frame and replaced
  // together with the target.
  vantor::gfx::SharedTexture layer;
  // Owned by the context; Rml::Shutdown destroys it, so this pointer must be cleared then.
  Rml::ElementDocument* menu = nullptr;
};
Backend& backend() {
  static Backend b;
  return b;
}

// Forwards mapped input to the context. Apart from dimensions and resize, the methods use the
// context without a test, so they rely on rmlui_handle_event dropping events while there is none.
class ContextSink final : public InputSink {
 public:
  // A size of zero without a context makes map_window_point return an invalid point, so mapping
  // may be asked for at any time.
  Rml::Vector2i dimensions() override { return ctx() != nullptr ? ctx()->GetDimensions() : Rml::Vector2i{}; }
  void resize(int32_t width, int32_t height) override { rmlui_resize(width, height); }
  void mouse_move(int x, int y, int m) override { ctx()->ProcessMouseMove(x, y, m); }
  void mouse_down(int button, int m) override { ctx()->ProcessMouseButtonDown(button, m); }
  void mouse_up(int button, int m) override { ctx()->ProcessMouseButtonUp(button, m); }
  void mouse_wheel(Rml::Vector2f delta, int m) override { ctx()->ProcessMouseWheel(delta, m); }
  void mouse_leave() override { ctx()->ProcessMouseLeave(); }
  void touch_start(const Rml::Touch& t, int m) override { ctx()->ProcessTouchStart({t}, m); }
  void touch_move(const Rml::Touch& t, int m) override { ctx()->ProcessTouchMove({t}, m); }
  void touch_end(const Rml::Touch& t, int m) override { ctx()->ProcessTouchEnd({t}, m); }
  void touch_cancel(const Rml::Touch& t) override { ctx()->ProcessTouchCancel({t}); }
  Rml::Element* element_at(Rml::Vector2f p) override { return ctx()->GetElementAtPoint(p); }
  Rml::Element* root() override { return ctx()->GetRootElement(); }
  void other(const SDL_Event& event) override {
    RmlSDL::InputEventHandler(ctx(), vantor::window::get_sdl_window(), event);
  }

 private:
  static Rml::Context* ctx() { return backend().context; }
};

ContextSink g_sink;
// Built on first use and then kept, because the held buttons and the touch slots must last from
// one event to the next.
RmlUiInput& program_input() {
  static RmlUiInput input(g_sink, InputServices::program());
  return input;
}

bool create_interfaces() {
  Backend& b = backend();
  b.render = std::make_unique<vantor::rmlui::WebGPURenderInterface>();
  b.system = std::make_unique<vantor::rmlui::SystemInterface_Vantor>();
  return true;
}

// Call only after Rml::Shutdown: the library holds plain pointers to these objects and still uses
// them while it closes. The file interface is left alone.
void destroy_interfaces() {
  Backend& b = backend();
  b.system.reset();
  b.render.reset();
}

// Judges this element alone; rmlui_has_visible_content walks the children.
bool visible_element(const Rml::Element* e) {
  if (e == nullptr || !e->IsVisible(true)) return false;
  // Something of its own draws, and not at an opacity of nothing.
  return e->GetComputedValues().opacity() > 0.0f && e->GetComputedValues().draws();
}

// The menu document table of the front end, over the context.
MenuDocumentLayer document_layer() {
  MenuDocumentLayer layer{};
  layer.has_context = [] { return rmlui_is_initialized(); };
  layer.load_font_face = [](const std::string& path) {
    // A face that is not there is the menu document's to report, in a line
    // of its own; the file interface would add an error line for each.
    std::error_code error;
    if (!std::filesystem::exists(vantor::rmlui::resolve_file_path(path), error)) return false;
    return Rml::LoadFontFace(path, false);
  };
  layer.load_stand_in_face = [](const MenuFontFace& face, std::string* path) {
    const std::string file = system_face_file(face.kind, face.weight);
    Rml::FileInterface* files = Rml::GetFileInterface();
    Rml::String bytes;
    if (file.empty() || files == nullptr || !files->LoadFile(file, bytes)) return false;
    if (!Rml::LoadFontFace({reinterpret_cast<const Rml::byte*>(bytes.data()), bytes.size()}, face.family,
                           face.italic ? Rml::Style::FontStyle::Italic : Rml::Style::FontStyle::Normal,
                           Rml::Style::FontWeight(face.weight)))
      return false;
    *path = file;
    return true;
  };
  layer.load_document = [](const std::string& path) {
    Rml::Context* context = rmlui_get_context();
    if (context == nullptr) return false;
    // A failed load stores null, after which showing and hiding do nothing.
    backend().menu = context->LoadDocument(path);
    return backend().menu != nullptr;
  };
  layer.document = [] { return backend().menu; };
  layer.show_document = [] {
    if (backend().menu != nullptr) backend().menu->Show(Rml::ModalFlag::None, Rml::FocusFlag::Document);
  };
  layer.hide_document = [] {
    if (backend().menu != nullptr) backend().menu->Hide();
  };
  return layer;
}

vantor::gfx::SharedTexture frame_hook(const vantor::gfx::Viewport& viewport,
                                      const vantor::gfx::GamePicture& game, bool* overlay) {
  RmlUiLayerFrame frame = rmlui_render(viewport, game);
  // An empty layer lies over the picture; one with the menus showing holds
  // the picture under them and is the picture.
  if (overlay != nullptr) *overlay = frame.empty;
  return frame.layer;
}

}  // namespace

// Connects RmlUiInput to the real window and SDL. The input code tests the other entries for null
// before calling them, but window_size is called directly and must be set.
InputServices InputServices::program() {
  InputServices s;
  s.window_size = [] { return vantor::window::get_window_size(); };
  s.imgui_wants = imgui_wants_event;
  s.capture_mouse = [](bool on) { SDL_CaptureMouse(on); };
  s.mouse_position = [](float* x, float* y) { SDL_GetMouseState(x, y); };
  s.modifiers = [] { return RmlSDL::GetKeyModifierState(); };
  return s;
}

// --- input ---

MappedPoint RmlUiInput::map_window_point(float x, float y) {
  const vantor::WindowSize size = services_.window_size();
  const Rml::Vector2i dims = sink_.dimensions();
  // Any size of zero gives an invalid point and keeps the divisions below away from zero.
  if (size.native_fb_width == 0 || size.native_fb_height == 0 || dims.x <= 0 || dims.y <= 0) return {};
  const vantor::gfx::Viewport fit = vantor::gpu::fit_viewport(size.native_fb_width, size.native_fb_height,
                                                              uint32_t(dims.x), uint32_t(dims.y));
  if (fit.width <= 0.0f || fit.height <= 0.0f) return {};
  MappedPoint p;
  p.position = {(x - fit.left) * float(dims.x) / fit.width, (y - fit.top) * float(dims.y) / fit.height};
  p.valid = true;
  // The right and bottom edges count as outside, so a position inside stays below the context's
  // size.
  p.inside = fit.left <= x && x < fit.left + fit.width && fit.top <= y && y < fit.top + fit.height;
  return p;
}

// Window points to native pixels, then mapped; a logical size of 0 is outside.
MappedPoint RmlUiInput::map_points(float x, float y) {
  const vantor::WindowSize size = services_.window_size();
  if (size.width == 0 || size.height == 0) return {};
  return map_window_point(x * float(size.native_fb_width) / float(size.width),
                          y * float(size.native_fb_height) / float(size.height));
}

// The test of `active` keeps a free slot from matching, whatever finger number it holds.
TouchSlot* RmlUiInput::find_touch(uint64_t finger) {
  for (TouchSlot& s : slots_)
    if (s.active != 0 && s.finger == finger) return &s;
  return nullptr;
}

// Sends to the element where the touch began, wherever the finger is now. The observer pointer
// turns null when that element is destroyed, and the event is then dropped. The two true arguments
// let listeners stop the event and let it bubble.
void RmlUiInput::dispatch_touch(TouchSlot& slot, const char* name, Rml::Vector2f position, bool inside,
                                Rml::Vector2f delta) {
  Rml::Element* target = slot.target.get();
  if (target == nullptr) return;
  const Rml::Dictionary params{{"finger_id", slot.finger},
                               {"x", position.x},
                               {"y", position.y},
                               {"dx", delta.x},
                               {"dy", delta.y},
                               {"start_x", slot.start.x},
                               {"start_y", slot.start.y},
                               {"inside", inside}};
  target->DispatchEvent(name, params, true, true);
}

void RmlUiInput::handle(const SDL_Event& event) {
  // An event that ImGui claims goes no further, so it changes neither the held buttons nor the
  // touch slots.
  if (services_.imgui_wants != nullptr && services_.imgui_wants(&event)) return;
  const int mods = services_.modifiers != nullptr ? services_.modifiers() : 0;
  auto move_to = [&](const MappedPoint& p) {
    sink_.mouse_move(int(std::floor(p.position.x)), int(std::floor(p.position.y)), mods);
  };
  switch (event.type) {
    case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
    case SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED: {
      const vantor::WindowSize size = services_.window_size();
      // Raised to at least 1 each way, since rmlui_resize ignores a size of 0.
      sink_.resize(int32_t(std::max(1u, size.native_fb_width)), int32_t(std::max(1u, size.native_fb_height)));
      return;
    }
    case SDL_EVENT_WINDOW_MOUSE_LEAVE:
      sink_.mouse_leave();
      return;
    case SDL_EVENT_MOUSE_MOTION: {
      const MappedPoint p = map_points(event.motion.x, event.motion.y);
      // In the borders the pointer counts as gone, so no element stays hovered.
      if (p.inside)
        move_to(p);
      else
        sink_.mouse_leave();
      return;
    }
    case SDL_EVENT_MOUSE_BUTTON_DOWN: {
      const MappedPoint p = map_points(event.button.x, event.button.y);
      // A press in the border is not recorded in pressed_, so its release is ignored as well.
      if (!p.inside) {
        sink_.mouse_leave();
        return;
      }
      // The press carries no position, so the context must hear of the move first.
      move_to(p);
      sink_.mouse_down(RmlSDL::ConvertMouseButton(event.button.button), mods);
      // One bit per button number; the limit of 31 keeps the shift within 32 bits.
      if (event.button.button <= 31) pressed_ |= 1u << event.button.button;
      // Capturing the mouse lets the release arrive even when it happens outside the window.
      if (services_.capture_mouse != nullptr) services_.capture_mouse(true);
      return;
    }
    case SDL_EVENT_MOUSE_BUTTON_UP: {
      // Only a button pressed inside is let go; it is let go wherever.
      if (event.button.button > 31 || (pressed_ & (1u << event.button.button)) == 0) return;
      const MappedPoint p = map_points(event.button.x, event.button.y);
      if (p.inside)
        move_to(p);
      else
        sink_.mouse_leave();
      sink_.mouse_up(RmlSDL::ConvertMouseButton(event.button.button), mods);
      pressed_ &= ~(1u << event.button.button);
      // Capture lasts until the last button is up: with left (bit 1) and right (bit 3) held the
      // mask is 10, and letting go of right leaves 2.
      if (pressed_ == 0 && services_.capture_mouse != nullptr) services_.capture_mouse(false);
      return;
    }
    case SDL_EVENT_MOUSE_WHEEL: {
      float x = 0.0f, y = 0.0f;
      // The position is asked for here rather than taken from the event; without the service it
      // stays at (0, 0).
      if (services_.mouse_position != nullptr) services_.mouse_position(&x, &y);
      const MappedPoint p = map_points(x, y);
      if (p.inside)
        sink_.mouse_wheel({event.wheel.x, -event.wheel.y}, mods);
      else
        sink_.mouse_leave();
      return;
    }
    case SDL_EVENT_FINGER_DOWN:
    case SDL_EVENT_FINGER_MOTION:
    case SDL_EVENT_FINGER_UP:
    case SDL_EVENT_FINGER_CANCELED: {
      const vantor::WindowSize size = services_.window_size();
      // SDL gives finger positions as fractions of the window, so they are scaled straight to
      // native pixels: 0.5 of 1920 is 960.
      const MappedPoint p = map_window_point(event.tfinger.x * float(size.native_fb_width),
                                             event.tfinger.y * float(size.native_fb_height));
      const uint64_t finger = event.tfinger.fingerID;
      TouchSlot* slot = find_touch(finger);
      if (event.type == SDL_EVENT_FINGER_DOWN) {
        // A repeated start, or one in the border, takes no slot; a finger without a slot has its
        // later events dropped below.
        if (slot != nullptr || !p.inside) return;
        for (TouchSlot& s : slots_)
          if (s.active == 0) {
            slot = &s;
            break;
          }
        if (slot == nullptr) return;  // a seventeenth finger waits for a free slot
        Rml::Element* target = sink_.element_at(p.position);
        // Where no element lies under the finger the root receives the touch. The start, last and
        // reported positions all begin at this point.
        if (target == nullptr) target = sink_.root();
        *slot = {finger,
                 p.position,
                 p.position,
                 p.position,
                 target != nullptr ? target->GetObserverPtr() : Rml::ObserverPtr<Rml::Element>(),
                 1};
        dispatch_touch(*slot, "touchstart", p.position, true, {0, 0});
        sink_.touch_start({finger, p.position}, mods);
        return;
      }
      if (slot == nullptr) return;
      if (event.type == SDL_EVENT_FINGER_MOTION) {
        if (!p.valid) return;
        // Measured from the last position before that is overwritten, including moves made outside
        // the picture.
        const Rml::Vector2f delta = p.position - slot->last;
        slot->last = p.position;
        dispatch_touch(*slot, "touchmove", p.position, p.inside, delta);
        // `last` follows the finger everywhere, `reported` only what the context was told. Moving
        // from (100, 50) to (-20, 50) sends a touchmove with dx -120, while the context still has
        // the finger at (100, 50).
        if (p.inside) {
          slot->reported = p.position;
          sink_.touch_move({finger, p.position}, mods);
        }
        return;
      }
      if (event.type == SDL_EVENT_FINGER_UP) {
        // If the point cannot be mapped, the touch ends at its last position with a delta of zero.
        const Rml::Vector2f end = p.valid ? p.position : slot->last;
        dispatch_touch(*slot, "touchend", end, p.valid && p.inside, end - slot->last);
        // Copied out before the slot is cleared. The slot is free again before the context handles
        // the end, which it receives at the last position it knows.
        const Rml::Vector2f reported = slot->reported;
        *slot = {};
        sink_.touch_end({finger, reported}, mods);
        return;
      }
      // A cancelled touch ends where it was last seen, with no movement and never as inside.
      dispatch_touch(*slot, "touchcancel", slot->last, false, {0, 0});
      const Rml::Vector2f reported = slot->reported;
      *slot = {};
      sink_.touch_cancel({finger, reported});
      return;
    }
    default:
      sink_.other(event);
      return;
  }
}

// --- the back end ---

void rmlui_initialize(const vantor::WindowSize& size) {
  Backend& b = backend();
  const int32_t width = int32_t(std::max(1u, size.native_fb_width));
  const int32_t height = int32_t(std::max(1u, size.native_fb_height));
  vantor::rmlui::rmlui_gpu_initialize();
  if (!create_interfaces()) {
    vantor::log_report(kLog, vantor::LogLevel::Error, "Failed to initialize RmlUI Backend!");
    return;
  }
  // Made once and used again if the library is started a second time.
  if (!b.files) b.files = std::make_unique<vantor::rmlui::FileInterface_SDL>();
  // The library takes plain pointers and Backend keeps ownership, so these objects must live until
  // Rml::Shutdown returns. They are set before Rml::Initialise so that it finds them in place.
  Rml::SetSystemInterface(b.system.get());
  Rml::SetRenderInterface(b.render.get());
  Rml::SetFileInterface(b.files.get());
  b.render->set_context_size(width, height);
  b.render->set_color_format(uint32_t(vantor::gpu::graphics_config().surface_config.format));
  b.render->init_resources();
  b.render->prepare_pipelines();
  Rml::Initialise();
  b.context = Rml::CreateContext("main", {width, height}, nullptr, nullptr);
  if (b.context != nullptr) {
    // The context already has this size; the call is needed for the density ratio.
    rmlui_resize(width, height);
    return;
  }
  vantor::log_report(kLog, vantor::LogLevel::Error, "Failed to initialize RmlUI Context!");
  // The context stays null, so later events and frames are turned away. The library closes before
  // its interfaces are destroyed.
  Rml::Shutdown();
  destroy_interfaces();
}

void rmlui_resize(int32_t width, int32_t height) {
  Rml::Context* context = backend().context;
  if (context == nullptr || width <= 0 || height <= 0) return;
  // Size and ratio are set only when they differ, which spares the context a needless new layout.
  if (context->GetDimensions() != Rml::Vector2i{width, height}) context->SetDimensions({width, height});
  // The ratio comes from the window even when the size is that of a viewport; a scale of 0 is
  // ignored.
  const float scale = vantor::window::get_window_size().scale;
  if (scale > 0.0f && scale != context->GetDensityIndependentPixelRatio())
    context->SetDensityIndependentPixelRatio(scale);
}

Rml::Context* rmlui_get_context() { return backend().context; }
bool rmlui_is_initialized() { return backend().context != nullptr; }

void rmlui_handle_event(const SDL_Event* event) {
  if (event == nullptr || backend().context == nullptr) return;
  program_input().handle(*event);
}

MappedPoint rmlui_map_window_point(float x, float y) { return program_input().map_window_point(x, y); }
uint32_t rmlui_pressed_buttons() { return program_input().pressed_buttons(); }

// Searches depth first and stops at the first element that draws. A container that draws nothing
// itself counts through its children, while a hidden one ends its branch.
bool rmlui_has_visible_content(const Rml::Element* element) {
  if (element == nullptr || !element->IsVisible(true)) return false;
  if (visible_element(element)) return true;
  // An opacity of zero hides the whole branch, so its children are not searched; the context's
  // root element is exempt.
  if (element->GetComputedValues().opacity() <= 0.0f && element->GetTagName() != "#root") return false;
  for (int i = 0; i < element->GetNumChildren(); ++i)
    if (rmlui_has_visible_content(element->GetChild(i))) return true;
  return false;
}

RmlUiLayerFrame rmlui_render(const vantor::gfx::Viewport& viewport, const vantor::gfx::GamePicture& game) {
  Backend& b = backend();
  if (b.context == nullptr || !b.render) return {};
  // Rounded to whole pixels and at least 1: a width of 1279.6 gives 1280.
  const auto width = uint32_t(std::max(1l, std::lround(viewport.width)));
  const auto height = uint32_t(std::max(1l, std::lround(viewport.height)));
  if (!b.layer_target.view || b.layer_target.width != width || b.layer_target.height != height) {
    b.layer_target = vantor::gpu::create_render_texture(width, height, false);
    // Drops only this reference; a frame that still holds the old layer keeps its texture alive.
    b.layer.reset();
    if (b.layer_target.view) {
      auto ref = std::make_shared<vantor::gfx::TextureRef>();
      ref->texture = b.layer_target.texture;
      ref->view = b.layer_target.view;
      ref->width = width;
      ref->height = height;
      ref->format = b.layer_target.format;
      b.layer = std::move(ref);
    }
  }
  if (!b.layer_target.view) return {};
  // The context takes the layer's size before Update, so this frame is laid out for the texture it
  // is drawn into.
  rmlui_resize(int32_t(width), int32_t(height));
  b.context->Update();
  // Asked after Update, which brings styles and visibility up to date.
  const bool showing = rmlui_has_visible_content(b.context->GetRootElement());
  const Rml::Vector2i dims = b.context->GetDimensions();
  b.render->set_context_size(dims.x, dims.y);
  // The picture the presenter shows: the game's display copy, else the live
  // EFB.
  vantor::rmlui::GameFrame picture;
  if (game.picture) {
    picture = {game.picture->view, game.picture->width, game.picture->height, game.copies};
  } else {
    const vantor::gpu::RenderTexture& efb = vantor::gpu::present_source();
    picture = {efb.view, efb.width, efb.height, 0};
  }
  b.render->begin_ui_frame(b.layer_target, picture, showing);
  b.context->Render();
  if (!b.render->end_ui_frame()) return {};
  // With nothing showing the layer is still drawn and returned, marked as empty.
  return {b.layer, !showing};
}

void rmlui_shutdown() {
  Backend& b = backend();
  if (b.context == nullptr) return;
  // Told first, while the document still exists. Then the library closes with its interfaces
  // alive, the interfaces go, and the layer's references are released before the GPU side shuts
  // down.
  menu_document_closed();
  Rml::Shutdown();
  destroy_interfaces();
  b.context = nullptr;
  b.menu = nullptr;
  b.layer.reset();
  b.layer_target = {};
  vantor::rmlui::rmlui_gpu_shutdown();
}

// Null until rmlui_initialize has run and again after shutdown, so do not keep the pointer across
// either.
vantor::rmlui::WebGPURenderInterface* rmlui_render_interface() { return backend().render.get(); }
vantor::rmlui::SystemInterface_Vantor* rmlui_system_interface() { return backend().system.get(); }

void rmlui_install(vantor::gfx::FrameHooks& hooks) {
  vantor::rmlui::rmlui_pipelines_install();
  hooks.rmlui_render = frame_hook;
  // Static because the table is installed by address and must outlive this call.
  static const MenuDocumentLayer layer = document_layer();
  menu_document_layer_install(&layer);
}
