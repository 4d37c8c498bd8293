// The front end's two overlay back ends take every SDL event the window pumps:
// ImGui first, then RmlUi. Called on the main thread.
#pragma once

#include "frontend/overlay/imgui_backend.h"
#include "frontend/rmlui/backend.h"
