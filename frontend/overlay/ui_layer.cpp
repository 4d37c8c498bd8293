// The UI layer's start-up order and the hand-over of each frame's ImGui
// lists to the present.
#include "frontend/overlay/ui_layer.h"

#include "frontend/overlay/imgui_backend.h"
#include "frontend/overlay/overlays.h"
#include "frontend/rmlui/backend.h"

void ui_initialize(const vantor::WindowSize& size, void (*init_done)(const vantor::WindowSize*)) {
  imgui_initialize();
  // The fonts go into the atlas before a back end or a frame asks for it.
  if (init_done != nullptr) init_done(&size);
  imgui_init_backend();
  // The document layer last: its context is sized from the same window.
  rmlui_initialize(size);
}

void ui_shutdown() {
  rmlui_shutdown();
  imgui_shutdown();
  // The font belonged to the context.
  vantor::imgui::overlay_font = nullptr;
}

void ui_new_frame(const vantor::WindowSize& size) { imgui_new_frame(size); }

vantor::gfx::UiFrame ui_end_frame() {
  vantor::imgui::DrawData data = imgui_end_frame();
  if (data.get() == nullptr) return nullptr;
  return std::make_shared<const vantor::imgui::DrawData>(std::move(data));
}

void ui_render_imgui(const wgpu::RenderPassEncoder& pass, const vantor::gfx::UiFrame& frame,
                     wgpu::TextureFormat target) {
  if (frame) imgui_render_draw_data(pass, *static_cast<const vantor::imgui::DrawData*>(frame.get()), target);
}

void ui_layer_install(vantor::gfx::FrameHooks& hooks) {
  hooks.ui_initialize = ui_initialize;
  hooks.ui_shutdown = ui_shutdown;
  hooks.ui_new_frame = ui_new_frame;
  hooks.ui_end_frame = ui_end_frame;
  hooks.imgui_render = ui_render_imgui;
  rmlui_install(hooks);
}
