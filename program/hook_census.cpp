// The census of every hook table a lower layer reads, taken by program entry
// once start-up is complete: one line per slot, "filled" or "empty". The
// census test of the program runs the real start-up with KV_HOOK_CENSUS
// naming a file and compares the empty slots with its pending list.
#include <cstdio>

#include "coop/coop_camera_services.h"
#include "coop/coop_front_services.h"
#include "coop/coop_services.h"
#include "frontend/launcher/picture_art_hooks.h"
#include "frontend/menu/menu_hooks.h"
#include "gfx/frame/hooks.h"
#include "gfx/renderer_hooks.h"
#include "gx_runtime/emit/emit_buffer.h"
#include "gx_runtime/entry/gx_quick_state.h"
#include "gx_runtime/entry/renderer_entry.h"
#include "gx_runtime/entry/renderer_settings.h"
#include "gx_runtime/entry/scene_entry_hooks.h"
#include "gx_runtime/entry/texture_entry.h"
#include "gx_runtime/ring/frame_ring.h"
#include "gx_runtime/threads/gx_threads.h"
#include "gx_runtime/threads/renderer_core_hooks.h"
#include "gx_runtime/threads/xfb_sync.h"
#include "gx_runtime/timing/retrace_clock.h"
#include "gxcore/copies/copy_hooks.h"
#include "gxcore/scene/scene_services.h"
#include "machine/diag/diag_hooks.h"
#include "machine/hle/hle_services.h"
#include "machine/hle/host_hooks.h"
#include "machine/hw/device_hooks.h"
#include "machine/state/quick_state.h"
#include "platform/hook_census.h"
#include "platform/log_line.h"
#include "program/start.h"
#include "sdk/pad/pad_hooks.h"
#include "sdk/upper_hooks.h"
#include "textures/hooks/hook_table.h"
#include "views/camera/view_settings.h"

HookCensus program_hook_census() {
  HookCensus census;
  // The machine's tables.
  host_hooks_census(census);
  hle_services_census(census);
  device_hooks_census(census);
  diag_hooks_census(census);
  quick_state_census(census);
  // The SDK emulation's.
  sdk_upper_hooks_census(census);
  pad_hooks_census(census);
  // The GX runtime's.
  renderer_core_census(census);
  gx_plan_hooks_census(census);
  frame_timing_census(census);
  ring_idle_census(census);
  xfb_sync_census(census);
  gx_layer_hooks_census(census);
  scene_entry_hooks_census(census);
  split_view_hooks_census(census);
  texture_entry_census(census);
  renderer_setting_hooks_census(census);
  gx_quick_state_census(census);
  // The renderer core's and the gxcore renderer's.
  vantor::gfx::frame_hooks_census(census);
  renderer_hooks_census(census);
  copy_hooks_census(census);
  vantor::gfx::gxcore::scene_services_census(census);
  // The texture layer's, the co-op mode's and the menus'.
  texture_features_census(census);
  coop_services_census(census);
  coop_front_services_census(census);
  coop_camera_services_census(census);
  menu_upper_hooks_census(census);
  picture_art_hooks_census(census);
  // The views'.
  view_settings_census(census);
  return census;
}

bool write_hook_census(const char* path) {
  FILE* file = std::fopen(path, "w");
  if (file == nullptr) {
    log_topic("census", "cannot write %s", path);
    return false;
  }
  for (const HookCensusRow& row : program_hook_census().rows()) {
    std::fprintf(file, "%s %s\n", row.slot.c_str(), row.filled ? "filled" : "empty");
  }
  const bool ok = std::fclose(file) == 0;
  if (!ok) log_topic("census", "cannot write %s", path);
  return ok;
}
