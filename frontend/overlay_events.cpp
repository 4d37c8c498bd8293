// Overlay event intake. Neither overlay back end exists yet, so events are
// taken and dropped.
#include "frontend/overlay_events.h"

void imgui_process_event(const SDL_Event*) {}
void rmlui_handle_event(const SDL_Event*) {}
