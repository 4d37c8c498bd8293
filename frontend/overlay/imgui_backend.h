// The glue between Dear ImGui and the renderer: the context and its files,
// the render back end (the SDL renderer when the renderer made one, WebGPU
// otherwise), the window's events, frames, an owned copy of each frame's draw
// data that the render worker records into the picture's last pass, and
// textures made from RGBA pixels.
//
// On ImGui 1.92's texture system: the font atlas's textures are made and
// updated by the back end on the main thread when a frame ends, and fonts are
// baked by the library at each size they are drawn at, so a change of display
// scale needs no rebuild of ours. Texture ids are ImGui's ImTextureID: a
// WebGPU texture view or an SDL texture.
//
// Main thread, except imgui_render_draw_data with the WebGPU back end, which
// runs on the render worker inside the present.
#pragma once

#include <cstdint>
#include <memory>

#include "gfx/window.h"

struct ImDrawData;
struct ImFont;
union SDL_Event;

namespace wgpu {
class RenderPassEncoder;
enum class TextureFormat : uint32_t;
}  // namespace wgpu

namespace vantor::imgui {

// ImGui's ImTextureID; 0 is none.
using TextureId = uint64_t;

// One frame's draw data, owned: a copy of ImGui's header and deep copies of
// the frame's draw lists, each command's texture resolved to its id, and a
// reference on every WebGPU texture view the commands name, so that the
// render side may hold it past the next ImGui frame and past a font atlas
// that drops a texture meanwhile. The last reference hands the copies back to
// the main thread, which frees them at its next frame end (ImGui's memory is
// the main thread's).
class DrawData {
 public:
  DrawData() = default;
  // Deep copy of `source`; with `hold_views`, the commands' ids are WebGPU
  // texture views and are referenced.
  static DrawData copy_of(const ImDrawData& source, bool hold_views);
  // Null when there is no data.
  ImDrawData* get() const;

  struct Impl;  // the back end's

 private:
  std::shared_ptr<Impl> impl_;
};

// Frees the copies whose last reference went (main thread; also at shutdown).
void free_released_draw_data();

// Bytes between rows in the staging buffer of an upload: the row rounded up
// to 256 bytes, as WebGPU's buffer-to-texture copies want.
uint32_t texture_upload_pitch(uint32_t width);

// A texture of w x h RGBA8 pixels (rows packed, from the top) for ImGui's
// draw commands; usable at once, the upload is queued on the render worker
// ahead of any draw that uses it. None without a back end or for a size of 0.
TextureId enqueue_texture_upload(uint32_t width, uint32_t height, const uint8_t* pixels);

}  // namespace vantor::imgui

// Checks that ImGui is the 1.92 the build was made against, creates the
// context, names imgui.ini and imgui.log in the renderer's configuration
// folder (reading the first), and keeps ImGui off the mouse cursor.
void imgui_initialize();
// The SDL3 platform back end on the renderer's window, and the SDL-renderer
// or the WebGPU render back end.
void imgui_init_backend();
bool imgui_uses_sdl_renderer();
// Hands the event to ImGui; true when ImGui used it.
bool imgui_process_event(const SDL_Event* event);
// Whether ImGui wants the event for itself (its keyboard or text input for
// key and text events, its mouse for mouse and touch events).
bool imgui_wants_event(const SDL_Event* event);
// Opens the frame the overlays draw into; a frame opened and never ended is
// ended first.
void imgui_new_frame(const vantor::WindowSize& size);
// True between imgui_new_frame and imgui_end_frame.
bool imgui_frame_open();
// Ends the frame: ImGui's render, the atlas's texture requests served, the
// ini saved when ImGui asks, and the owned copy of the frame's draw data.
// Empty when no frame is open.
vantor::imgui::DrawData imgui_end_frame();
// Records the draw data: into `pass`, whose attachment has the format
// `target`, with WebGPU (on the render worker); with the SDL renderer,
// clears, draws and presents it (the pass unused). Nothing for empty data,
// data without draw lists, or a target of another format than the one
// ImGui's pipelines were made for (the SDR one).
void imgui_render_draw_data(const wgpu::RenderPassEncoder& pass, const vantor::imgui::DrawData& data,
                            wgpu::TextureFormat target);
// The render and platform back ends, the context, then every texture made
// for ImGui.
void imgui_shutdown();

// The display scale the overlays size themselves by: the window's display
// scale over its pixel density; 1 without a window or for a value that is
// not positive.
float overlay_display_scale();
