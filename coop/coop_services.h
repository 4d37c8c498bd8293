// The co-op services that the dispatcher's continuations call: the co-op
// core's model and body loads, pack children, form moves, the player swap
// and the stayer's presses; the co-op interaction's zone, reload-count and
// camera swaps. Game thread.
//
// A table of functions so that the co-op mode (and tests) put theirs in;
// until the co-op mode exists each does the least: nothing is loaded, no
// chain goes on, nothing is swapped.
#pragma once

#include <cstdint>

struct Machine;
struct CoopPlayerGlobals;

struct CoopServices {
  bool (*model_loaded)(Machine* m, int32_t character);
  // Starts the next body load (re-arming the chain) and answers true, or
  // false when the chain is done.
  bool (*player_body_load)(Machine* m, uint32_t area);
  // The guest address of a game pack's child table (its offset taken as an
  // address when `absolute` is not 0), or 0.
  uint32_t (*pack_child)(Machine* m, uint32_t pack, uint32_t absolute);
  bool (*form_moves_fit)(Machine* m);
  void (*player_globals_swap)(Machine* m, int enter, CoopPlayerGlobals* globals);
  // KV_STAYER_PRESSES as direction bits (bit 0 mover is player 2, bit 1 mover is player 1).
  uint32_t (*stayer_presses_mode)();
  bool (*stayer_in_ticket_room)(Machine* m);
  void (*zones_swap)(Machine* m, uint32_t room, int direction);
  void (*reload_counts_swap)(Machine* m, int direction);
  void (*cameras_lend)(Machine* m, int direction);
};

inline CoopServices coop_least_services() {
  return {
      [](Machine*, int32_t) { return false; },
      [](Machine*, uint32_t) { return false; },
      [](Machine*, uint32_t, uint32_t) { return uint32_t{0}; },
      [](Machine*) { return false; },
      [](Machine*, int, CoopPlayerGlobals*) {},
      [] { return uint32_t{3}; },
      [](Machine*) { return false; },
      [](Machine*, uint32_t, int) {},
      [](Machine*, int) {},
      [](Machine*, int) {},
  };
}

inline CoopServices coop_services = coop_least_services();

class HookCensus;
// The live slots by name, for the census of program entry.
void coop_services_census(HookCensus& census);
