// The planner's process-wide switches: per-pixel lighting, skin scatter and
// spell rim (each set from its variable at start-up and changed by the
// renderer's setters unless the variable pinned it), and true colour (fixed
// for the run). Read by every plan thread; a change applies from the next
// planned draw.
#pragma once

namespace gxruntime::plan {

bool plan_per_pixel_lighting();
bool plan_skin_scatter();
bool plan_spell_rim();
void plan_set_per_pixel_lighting(bool on);
void plan_set_skin_scatter(bool on);
void gxcore_set_spell_rim(bool on);

// On unless DOL_GXCORE_TRUE_COLOR starts with "0"; read once.
bool gxcore_true_color();

// The rule behind each switch's start value: on when the variable is set
// and does not start with "0"; pinned when it is set at all.
struct SwitchStart {
  bool on;
  bool pinned;
};
SwitchStart plan_switch_start(const char* value);

}  // namespace gxruntime::plan
