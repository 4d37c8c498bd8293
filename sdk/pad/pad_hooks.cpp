// PAD hooks and the pad slots' bodies.
#include "sdk/pad/pad_hooks.h"

#include <atomic>
#include <cstring>

#include "machine/cpu/machine.h"
#include "machine/hle/hooks.h"
#include "machine/hle/host_hooks.h"
#include "platform/hook_census.h"
#include "sdk/pad/devices/mapping.h"
#include "sdk/pad/pad_read.h"

namespace {

// The main thread holds it while it pumps SDL events, the game thread inside
// every pad hook body. Not recursive: the pad filter runs under it.
std::mutex g_pad_mutex;
// Written under the pad mutex; read without it by the motor hook's early
// return, hence atomic.
std::atomic<uint8_t> g_vibration{1};
// Installed by the controls' start-up on the main thread; read by the reads.
std::atomic<PadFilter> g_filter{nullptr};

// Port 0's keys when no bindings file enables it: (key, mask) and (key, id).
constexpr uint64_t pair(uint32_t key, uint32_t high) { return static_cast<uint64_t>(high) << 32 | key; }
constexpr uint64_t default_buttons[MAPPING_BUTTONS] = {
    pair(80, 0x0001), pair(79, 0x0002), pair(81, 0x0004), pair(82, 0x0008),
    pair(20, 0x0010), pair(21, 0x0020), pair(8, 0x0040),  pair(13, 0x0100),
    pair(14, 0x0200), pair(24, 0x0400), pair(12, 0x0800), pair(40, 0x1000),
};
// Magnitude 32767 in the bits above the id.
constexpr uint64_t axis_pair(uint32_t key, uint32_t id) { return pair(key, 0x7FFFu << 16 | id); }
constexpr uint64_t default_axes[MAPPING_AXES] = {
    axis_pair(7, 0), axis_pair(4, 1),  axis_pair(26, 2), axis_pair(22, 3), axis_pair(11, 4),
    axis_pair(9, 5), axis_pair(23, 6), axis_pair(10, 7), axis_pair(8, 8),  axis_pair(21, 9),
};

}  // namespace

std::mutex& pad_mutex() { return g_pad_mutex; }

void gx_set_pad_filter(PadFilter filter) { g_filter.store(filter); }

void pad_hooks_census(HookCensus& census) {
  census.add_filled("PadHooks", "filter", g_filter.load() != nullptr);
}

bool gx_hook_pad_init() {
  std::scoped_lock lock(g_pad_mutex);
  const bool available = pad_keyboard_defaults();
  HostPadRecord scratch[4] = {};
  pad_read_ports(scratch);
  if (pad_keyboard_buttons(0, nullptr) == nullptr) {
    pad_set_keyboard_buttons(0, default_buttons);
    pad_set_keyboard_axes(0, default_axes);
    pad_set_keyboard_enabled(0, true);
  }
  return available;
}

uint32_t gx_hook_pad_read(uint8_t* states) {
  std::scoped_lock lock(g_pad_mutex);
  HostPadRecord records[4] = {};
  const uint32_t mask = pad_read_ports(records);
  PadState* out = reinterpret_cast<PadState*>(states);
  for (int i = 0; i < 4; ++i) std::memcpy(&out[i], &records[i], 11);
  if (PadFilter filter = g_filter.load()) {
    if (filter(out)) out[0].error = 0;
  }
  return mask;
}

bool gx_hook_pad_reset(uint32_t) {
  std::scoped_lock lock(g_pad_mutex);
  return true;
}

void gx_hook_pad_motor(uint32_t port, uint32_t command) {
  if (command != PAD_MOTOR_STOP && command != PAD_MOTOR_STOP_HARD && g_vibration.load() == 0) return;
  std::scoped_lock lock(g_pad_mutex);
  pad_control_motor(static_cast<int>(port), command);
}

void gx_hook_pad_set_spec(uint32_t) { std::scoped_lock lock(g_pad_mutex); }

void pad_set_vibration(bool on) {
  std::scoped_lock lock(g_pad_mutex);
  g_vibration.store(on ? 1 : 0);
  if (on) return;
  for (int port = 0; port < 4; ++port) pad_control_motor(port, PAD_MOTOR_STOP);
}

bool pad_vibration_on() { return g_vibration.load() != 0; }

void pad_fill_host_hooks(HostHooks& table) {
  table.pad_init = gx_hook_pad_init;
  table.pad_read = gx_hook_pad_read;
  table.pad_reset = gx_hook_pad_reset;
  table.pad_recalibrate = gx_hook_pad_reset;
  table.pad_motor = gx_hook_pad_motor;
  table.pad_set_spec = gx_hook_pad_set_spec;
}

void hle_pad_init(Machine* m) { m->cpu.gpr[3] = host_pad_init() ? 1 : 0; }
// A reset the back end refused still succeeds for an unattended run that
// mashes its way to gameplay, which must not stall on a pad reset.
void hle_pad_reset(Machine* m) {
  m->cpu.gpr[3] = host_pad_reset(m->cpu.gpr[3]) || hle_switches.mash_to_gameplay ? 1 : 0;
}
void hle_pad_recalibrate(Machine* m) {
  m->cpu.gpr[3] = host_pad_recalibrate(m->cpu.gpr[3]) || hle_switches.mash_to_gameplay ? 1 : 0;
}
void hle_pad_control_motor(Machine* m) { host_pad_motor(m->cpu.gpr[3], m->cpu.gpr[4]); }
void hle_pad_set_spec(Machine* m) { host_pad_set_spec(m->cpu.gpr[3]); }
