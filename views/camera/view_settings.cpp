// The live table of the views' settings readers.
#include "views/camera/view_settings.h"

#include "platform/hook_census.h"

namespace {
// Copies the program's table of setting readers here and calls through it on each read, so a
// setting is never cached. Installing replaces the whole table, and null empties every slot.
ViewSettings live_settings{};
}  // namespace

void view_settings_install(const ViewSettings* table) {
  live_settings = table != nullptr ? *table : ViewSettings{};
}

void view_settings_census(HookCensus& census) {
  static constexpr HookSlotName slots[] = {
      HOOK_SLOT(ViewSettings, camera),
      HOOK_SLOT(ViewSettings, mod_split),
      HOOK_SLOT(ViewSettings, mod_p2_camera),
  };
  static_assert(hook_slots_cover<ViewSettings>(slots));
  census.add("ViewSettings", live_settings, slots);
}

// An empty slot reads as 0, which gives side by side halves and the orbit camera for player 2.
int32_t view_setting_camera() { return live_settings.camera != nullptr ? live_settings.camera() : 0; }
int32_t view_setting_mod_split() {
  return live_settings.mod_split != nullptr ? live_settings.mod_split() : 0;
}
int32_t view_setting_mod_p2_camera() {
  return live_settings.mod_p2_camera != nullptr ? live_settings.mod_p2_camera() : 0;
}
