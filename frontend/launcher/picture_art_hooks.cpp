// The picture art's table and its forwarders.
#include "frontend/launcher/picture_art_hooks.h"

#include "platform/hook_census.h"

namespace {
// Keeps one table of function pointers through which the launcher asks for the state of pictures
// made elsewhere. Callers merge slots in, and each forwarder tests its slot on every call, so an
// empty one answers "off" or false.
PictureArtHooks live_art_hooks{};  // main thread
}  // namespace

void picture_art_hooks_add(const PictureArtHooks* table) {
  if (table != nullptr) hook_table_add(live_art_hooks, *table);
}

void picture_art_hooks_reset() { live_art_hooks = PictureArtHooks{}; }

void picture_art_hooks_census(HookCensus& census) {
  static constexpr HookSlotName slots[] = {
      HOOK_SLOT(PictureArtHooks, hd_pictures_stamp),
      HOOK_SLOT(PictureArtHooks, title_workers_busy),
  };
  // A slot added to PictureArtHooks needs its line above.
  static_assert(hook_slots_cover<PictureArtHooks>(slots));
  census.add("PictureArtHooks", live_art_hooks, slots);
}

std::string art_hd_pictures_stamp() {
  return live_art_hooks.hd_pictures_stamp != nullptr ? live_art_hooks.hd_pictures_stamp() : "off";
}

bool art_title_workers_busy() {
  return live_art_hooks.title_workers_busy != nullptr && live_art_hooks.title_workers_busy();
}
