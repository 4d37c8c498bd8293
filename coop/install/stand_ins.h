// Stand-ins: until a co-op hook's body lands, its placement holds one of
// these. A replace stand-in hands the call over to the game's routine, a
// notify stand-in does nothing; each is a function of its own (the Tome-copy
// turn's stand-aside finds a row by its function) and counts its calls, so
// that tests tell a stand-in from a body and see which one ran. Game thread.
#pragma once

#include <cstdint>

#include "machine/hle/hooks.h"

inline constexpr int COOP_STAND_IN_COUNT = 256;

void coop_note_stand_in_call(int kind, int id);

template <int Id>
void coop_replace_stand_in(Machine*) {
  static_assert(Id >= 0 && Id < COOP_STAND_IN_COUNT);
  coop_note_stand_in_call(0, Id);
  hook_flags.run_guest = 1;
}

template <int Id>
void coop_notify_stand_in(Machine*) {
  static_assert(Id >= 0 && Id < COOP_STAND_IN_COUNT);
  coop_note_stand_in_call(1, Id);
}

// Whether `fn` is a stand-in, and how often it ran since the last reset.
bool coop_is_stand_in(HookFn fn);
uint32_t coop_stand_in_calls(HookFn fn);
void coop_stand_in_calls_reset();
