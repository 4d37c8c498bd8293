// What the hook layer calls of the co-op mode: its installer (run by the hook
// installer after the game feature installers) and the Tome-copy turn's
// stand-aside test of the dispatcher.
#pragma once

#include <cstdint>

struct Machine;
using CoopHookFn = void (*)(Machine* m);

// Places the co-op hooks, the stay-mode patches and the per-room mist hooks;
// one "[coop]" line for each group it cannot place. Nothing to place until the
// co-op mode exists.
inline void coop_install(Machine*) {}

// 1 while player 2's copy of the Tome runs in its own turn. Game thread.
inline uint8_t coop_tome_copy_turn = 0;

// During the Tome-copy turn: true when `fn` is one of the named co-op hooks,
// which stand aside in that turn.
inline bool coop_tome_copy_stand_aside(CoopHookFn) { return false; }
