// What the hook layer calls of the co-op mode: its installer (run by the hook
// installer after the game feature installers) and the Tome-copy turn's
// stand-aside test of the dispatcher, with the hook table both read.
#pragma once

#include <cstdint>

struct Machine;
using CoopHookFn = void (*)(Machine* m);

// Once at start-up, after the SDK tables and the feature installers (which
// find the player object's small-data offset): checks the game's code and
// places the co-op hooks group by group, the stay mode's sound patches, the
// title's and the Tome's hooks; one line for each group it leaves out.
// Nothing at all without the player object or with another build of the
// game's characters. Sets CoopState's found offsets and its installed flag.
void coop_install(Machine* m);

// 1 while player 2's copy of the Tome runs in its own turn. Game thread.
inline uint8_t coop_tome_copy_turn = 0;

// One row of the co-op hook table: the hook's name for the logs and its
// function. Rows 40 and 60 are placed by the SDK tables and the per-room
// mist installer; the installer places the others.
struct CoopHookRow {
  const char* name;
  CoopHookFn fn;
};
inline constexpr uint32_t COOP_HOOK_ROW_MAX = 60;
extern const CoopHookRow coop_hook_rows[COOP_HOOK_ROW_MAX];
inline constexpr uint32_t coop_hook_row_count = COOP_HOOK_ROW_MAX;

// The row's name of a hook table function, or null.
const char* coop_hook_row_name(CoopHookFn fn);

// During the Tome-copy turn: true when `fn` is one of the co-op hooks, which
// stand aside in that turn; the first time for each row one
// "[tome-copy] stood aside in its turn" line names it.
bool coop_tome_copy_stand_aside(CoopHookFn fn);
// Forgets which rows have stood aside. For tests.
void coop_stand_aside_reset();
