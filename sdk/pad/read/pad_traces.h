// Diagnostic traces the pad read writes once per game frame: player 1's pad
// line (KV_COOP_PAD_LOG) and the changes of the game's magic words and flag
// bits (KV_COOP_TRACE). None changes what the game reads. Game thread.
#pragma once

#include <cstdint>

struct Machine;

inline constexpr uint32_t MAGIC_WORDS = 0x80334D50;
inline constexpr uint32_t MAGIC_WORD_COUNT = 52;

void pad_trace_player1(Machine* m, uint64_t frame, uint16_t buttons, bool tome_shared, int32_t tome_owner);
void pad_trace_coop(Machine* m, uint64_t frame, int32_t tome_owner);
void pad_traces_reset();
