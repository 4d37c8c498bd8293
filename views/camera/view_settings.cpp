// The live table of the views' settings readers.
#include "views/camera/view_settings.h"

#include "platform/hook_census.h"

namespace {
ViewSettings live_settings{};
}  // namespace

void view_settings_install(const ViewSettings* table) {
  live_settings = table != nullptr ? *table : ViewSettings{};
}

void view_settings_census(HookCensus& census) {
  static constexpr HookSlotName slots[] = {
      HOOK_SLOT(ViewSettings, camera),
  };
  static_assert(hook_slots_cover<ViewSettings>(slots));
  census.add("ViewSettings", live_settings, slots);
}

int32_t view_setting_camera() { return live_settings.camera != nullptr ? live_settings.camera() : 0; }
