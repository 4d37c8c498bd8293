// The pages' services: the program's, or a test's.
#include "frontend/pages/page_services.h"

#include <SDL3/SDL.h>

#include <ctime>

#include "frontend/handoff.h"
#include "frontend/overlay/overlays.h"
#include "gx_runtime/entry/renderer_entry.h"
#include "gx_runtime/runtime_signals.h"
#include "machine/state/quick_state.h"

namespace {

// Holds the one table of function pointers through which the pages reach the clocks, notices, quit
// and restart. It starts as the program's table. An install copies the given table over it whole
// and null builds the program's again, so a reference handed out earlier sees the new entries.
PageServices program_services() {
  return {
      .now_seconds = [] { return static_cast<int64_t>(std::time(nullptr)); },
      .ticks_ms = [] { return static_cast<uint64_t>(SDL_GetTicks()); },
      .notice = [](const char* text) { post_notice(text); },
      .request_quit = dol_vantor_request_quit,
      .remeasure_display = dol_vantor_remeasure_display,
      .start_again = start_again,
      .boot_state_path = boot_state_path,
  };
}

PageServices services = program_services();  // main thread

}  // namespace

void page_services_install(const PageServices* table) {
  services = table != nullptr ? *table : program_services();
}

const PageServices& page_services() { return services; }
