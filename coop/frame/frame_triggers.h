// The co-op test triggers that drive the mode without a second pad: the
// players traded, memory and small data dumped, co-op switched off, player
// 1's character, weapon and quick spell set, a rune shown. Each variable is
// read once; frame numbers are game frames. The update calls them at its
// steps. Game thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct Machine;

// While in play: KV_COOP_SWAP_AT with KV_COOP_SDA_DUMP, KV_COOP_DUMP and
// KV_COOP_SNAP.
void frame_triggers_early(Machine* m);
// KV_TEST_COOP_OFF: co-op switched off once its frame has come.
void frame_test_coop_off(Machine* m);
// KV_TEST_P1_CHARACTER: player 1's character set once its frame has come.
void frame_test_p1_character(Machine* m);
// KV_WPN_EQUIP and KV_QUICK_SET for player 1 (`p1` their list node).
void frame_triggers_p1(Machine* m, uint32_t p1);
// KV_RUNE_SHOW: a rune model in front of player 2.
void frame_test_rune_show(Machine* m);

// The dump files' paths: "<folder>/<name>" into `out`; false, with one line
// naming the switch, when it does not fit.
inline constexpr size_t COOP_DUMP_PATH_MAX = 260;
bool coop_dump_path(char* out, size_t size, const char* variable, const char* folder, const char* name);
// The bytes written whole to the path (through "<path>.tmp" and a rename);
// a failed or short write is said with its reason ("[coop] %s could not be
// written to %s: %s") and answers false.
bool coop_dump_write(const char* path, const void* bytes, size_t size, const char* what);

// Forgets the variables read (for tests).
void frame_triggers_reset();
