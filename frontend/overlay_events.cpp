// Overlay event intake: ImGui takes every event; the document layer does not
// exist yet, so RmlUi's share is dropped.
#include "frontend/overlay_events.h"

void rmlui_handle_event(const SDL_Event*) {}
