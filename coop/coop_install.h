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

// One row of the co-op hook table that the installer fills: the hook's
// name for the logs and its function.
struct CoopHookRow {
  const char* name;
  CoopHookFn fn;
};
inline constexpr uint32_t COOP_HOOK_ROW_MAX = 60;

// The installer's table and its row count; empty until it places hooks.
inline CoopHookRow coop_hook_rows[COOP_HOOK_ROW_MAX] = {};
inline uint32_t coop_hook_row_count = 0;

// During the Tome-copy turn: true when `fn` is one of the co-op hooks, which
// stand aside in that turn; the first time for each row one
// "[tome-copy] stood aside in its turn" line names it.
bool coop_tome_copy_stand_aside(CoopHookFn fn);
// Forgets which rows have stood aside. For tests.
void coop_stand_aside_reset();
