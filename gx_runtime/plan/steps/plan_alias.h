// Texture-coordinate alias analysis of flat, screen-aligned draws. A
// generator that advances whole texture periods from one EFB pixel to the
// next samples the same texel at every console pixel centre; drawn at a
// higher resolution it shows an aliasing pattern instead. The analysis drops
// the whole-period part of such generators, keeping the values at the
// console's pixel centres, and has stages that still step far per pixel
// sample at EFB pixel positions. Pure but for the optional log.
#pragma once

#include <cstdint>

#include "gx_runtime/plan/layout/draw_plan.h"
#include "gx_runtime/sink/consuming_sink.h"

namespace gxruntime::plan {

struct AliasSwitches {
  bool off;      // DOL_GXCORE_NO_TEXGEN_ALIAS
  bool no_snap;  // DOL_GXCORE_NO_EFB_SNAP
  bool log;      // DOL_GXCORE_TEXGEN_LOG
};
// Read once from the environment (set at all: on).
const AliasSwitches& alias_switches();

inline constexpr const char* ALIAS_SKIPPED_GATE = "skipped: off, pos matrix index or no viewport";
inline constexpr const char* ALIAS_SKIPPED_Z = "skipped: z feeds x/y";
inline constexpr const char* ALIAS_SKIPPED_DEGENERATE = "skipped: degenerate";
inline constexpr const char* ALIAS_SKIPPED_KIND = "skipped: texgen kind or per-vertex matrix";
inline constexpr const char* ALIAS_SKIPPED_POST = "skipped: post matrix";
inline constexpr const char* ALIAS_ALIASED = "aliased";
inline constexpr const char* ALIAS_UNDER_HALF = "under half a period";
inline constexpr const char* ALIAS_UNKNOWN_PERIODS = "clamped, mixed or indirect";

// What the analysis did to one generator.
struct AliasResult {
  const char* text;  // one of the texts above
  uint8_t rewritten;
  uint8_t snapped;
  float residual;  // largest per-pixel step left
};

// Rewrites the plan's generator matrices and snap flags; `results` (may be
// null) receives one record per generator below the generator count.
void plan_texgen_alias(DrawPlan* plan, const DrawRecord& record, const AliasSwitches& switches,
                       AliasResult results[8]);

}  // namespace gxruntime::plan
