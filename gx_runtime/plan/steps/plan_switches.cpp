// The planner's switches; see plan_switches.h.
#include "gx_runtime/plan/steps/plan_switches.h"

#include <atomic>
#include <cstdlib>

namespace gxruntime::plan {

// Turns environment variables into on/off values that threads can read without locks. Each
// changeable switch is built on first use and holds an atomic value plus a pinned flag that makes
// its setter do nothing. A variable set to an empty text counts as on and pinned, since its first
// character is not "0".
SwitchStart plan_switch_start(const char* value) {
  if (value == nullptr) return {false, false};
  return {value[0] != '0', true};
}

namespace {

struct Switch {
  std::atomic<bool> on;
  bool pinned;
  explicit Switch(const char* variable) {
    SwitchStart start = plan_switch_start(std::getenv(variable));
    on.store(start.on, std::memory_order_relaxed);
    pinned = start.pinned;
  }
  void set(bool value) {
    // Relaxed order is enough because the flag stands alone and publishes no other data.
    if (!pinned) on.store(value, std::memory_order_relaxed);
  }
};

Switch& per_pixel() {
  static Switch s("VANTOR_PER_PIXEL");
  return s;
}
Switch& skin() {
  static Switch s("VANTOR_SKIN");
  return s;
}
Switch& spell_rim() {
  static Switch s("VANTOR_SPELL_RIM");
  return s;
}

}  // namespace

bool plan_per_pixel_lighting() { return per_pixel().on.load(std::memory_order_relaxed); }
bool plan_skin_scatter() { return skin().on.load(std::memory_order_relaxed); }
bool plan_spell_rim() { return spell_rim().on.load(std::memory_order_relaxed); }
void plan_set_per_pixel_lighting(bool on) { per_pixel().set(on); }
void plan_set_skin_scatter(bool on) { skin().set(on); }
void gxcore_set_spell_rim(bool on) { spell_rim().set(on); }

bool gxcore_true_color() {
  static const bool on = [] {
    const char* value = std::getenv("DOL_GXCORE_TRUE_COLOR");
    return value == nullptr || value[0] != '0';
  }();
  return on;
}

}  // namespace gxruntime::plan
