// Storage of the pad read's per-run records.
#include "sdk/pad/pad.h"

#include <atomic>

PadReadRunState pad_read_run_state = {{~0ull, ~0ull, ~0ull}, 0, 0, 0, 0, 0};

namespace {
// The motors themselves are not driven yet; only the switch is kept.
std::atomic<bool> vibration{true};
}  // namespace

void pad_set_vibration(bool on) { vibration.store(on); }
bool pad_vibration_on() { return vibration.load(); }
