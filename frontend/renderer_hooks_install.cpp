// The renderer core's upward calls, answered by the front end and the GX layer.
#include "frontend/renderer_hooks_install.h"

#include "frontend/overlay_events.h"
#include "gfx/renderer_hooks.h"
#include "gx/gx_textures.h"

namespace {

// ImGui first, then RmlUi.
void overlay_event(const SDL_Event* event) {
  imgui_process_event(event);
  rmlui_handle_event(event);
}

}  // namespace

void frontend_renderer_hooks_install() {
  const RendererHooks table{overlay_event, gx_clear_texture_caches};
  renderer_hooks_install(&table);
}
