// The front end's UI layer as the renderer core's frame pipeline calls it
// (the ui_* and imgui_render slots of gfx::FrameHooks): ImGui's start-up
// with the start-up callback (the overlay font) between the context and the
// back ends, its frames, the picture's last pass and its shutdown. The
// document layer starts last in ui_initialize and stops first in
// ui_shutdown. Main thread, except ui_render_imgui (render worker).
#pragma once

#include "gfx/frame/hooks.h"

void ui_initialize(const vantor::WindowSize& size, void (*init_done)(const vantor::WindowSize*));
void ui_shutdown();
void ui_new_frame(const vantor::WindowSize& size);
vantor::gfx::UiFrame ui_end_frame();
void ui_render_imgui(const wgpu::RenderPassEncoder& pass, const vantor::gfx::UiFrame& frame,
                     wgpu::TextureFormat target);

// Puts the five functions above into the frame pipeline's table, with the
// document layer's slots (its layer and its draw executor).
void ui_layer_install(vantor::gfx::FrameHooks& hooks);
