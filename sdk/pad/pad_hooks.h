// The SDK's controller functions (PADInit, PADReset, PADRecalibrate,
// PADControlMotor, PADSetSpec) as replace hooks that forward to the pad slots
// of the host hook table, and the bodies of those slots, which reach the
// host controller back end under the pad mutex. The GX runtime puts the
// bodies into its table (pad_fill_host_hooks); the event pump holds
// pad_mutex() while it pumps SDL events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "sdk/pad/pad.h"

struct HostHooks;
struct Machine;

// One controller's state in the SDK's 12-byte layout, host byte order.
struct PadState {
  uint16_t buttons;
  int8_t stick_x;
  int8_t stick_y;
  int8_t substick_x;
  int8_t substick_y;
  uint8_t trigger_l;
  uint8_t trigger_r;
  uint8_t analog_a;
  uint8_t analog_b;
  int8_t error;  // 0 connected, -1 no controller
  uint8_t pad;
};
static_assert(sizeof(PadState) == 12);
static_assert(offsetof(PadState, trigger_l) == 6);
static_assert(offsetof(PadState, error) == 10);

// Runs over the four states at every read; true marks port 0 connected.
using PadFilter = bool (*)(PadState states[4]);

std::mutex& pad_mutex();
void gx_set_pad_filter(PadFilter filter);
class HookCensus;
// The pad filter by name, for the census of program entry.
void pad_hooks_census(HookCensus& census);

bool gx_hook_pad_init();
uint32_t gx_hook_pad_read(uint8_t* states);  // four PadStates, 48 bytes
bool gx_hook_pad_reset(uint32_t port_mask);
void gx_hook_pad_motor(uint32_t port, uint32_t command);
void gx_hook_pad_set_spec(uint32_t spec);
// Slots 18 to 23.
void pad_fill_host_hooks(HostHooks& table);

// The SDK functions' replace hooks (guest arguments in r3, r4).
void hle_pad_init(Machine* m);
void hle_pad_reset(Machine* m);
void hle_pad_recalibrate(Machine* m);
void hle_pad_control_motor(Machine* m);
void hle_pad_set_spec(Machine* m);
