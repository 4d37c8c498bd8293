// The co-op services' census: a slot still holding its least stand-in
// counts as empty.
#include "coop/coop_services.h"

#include "platform/hook_census.h"

void coop_services_census(HookCensus& census) {
  static constexpr HookSlotName slots[] = {
      HOOK_SLOT(CoopServices, model_loaded),
      HOOK_SLOT(CoopServices, player_body_load),
      HOOK_SLOT(CoopServices, pack_child),
      HOOK_SLOT(CoopServices, form_moves_fit),
      HOOK_SLOT(CoopServices, player_globals_swap),
      HOOK_SLOT(CoopServices, stayer_presses_mode),
      HOOK_SLOT(CoopServices, stayer_in_ticket_room),
      HOOK_SLOT(CoopServices, zones_swap),
      HOOK_SLOT(CoopServices, reload_counts_swap),
      HOOK_SLOT(CoopServices, cameras_lend),
  };
  // A field added to CoopServices needs its row above, or the build stops here.
  static_assert(hook_slots_cover<CoopServices>(slots));
  // The inline function's lambdas give the same pointers here as in coop_services' initial value.
  static const CoopServices least = coop_least_services();
  census.add_against("CoopServices", coop_services, least, slots);
}
