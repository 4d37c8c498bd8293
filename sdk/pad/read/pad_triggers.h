// Test triggers of unattended runs, acted on by PADRead at given frames: game
// flags (KV_SET_FLAG), the subtitle switch (KV_SUBTITLES), game scripts
// (KV_RUN_SCRIPT), quick-state saves and loads (KV_SAVE_STATE,
// KV_LOAD_STATE) and a screen flash (KV_FLASH_TEST). Each variable is read
// once, at the first read that reaches it. Game thread.
#pragma once

#include <cstdint>

struct Machine;

inline constexpr int32_t FLAG_BLOCK_OFFSET = -26528;
inline constexpr int32_t SCRIPT_RUNNING_OFFSET = -23228;
inline constexpr uint32_t SUBTITLE_WORD = 0x80307180;
inline constexpr uint32_t SCRIPT_RUNNER = 0x801642D4;
inline constexpr uint32_t FLASH_ROUTINE = 0x80145760;

// One read's triggers, at most one entry of each list.
void pad_test_triggers(Machine* m, uint64_t frame);
void pad_test_triggers_reset();
// The player whose half a test flash is drawn for: 0 none, 1 or 2.
int32_t pad_test_flash_player();
