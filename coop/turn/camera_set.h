// The game's camera set names the player whose camera records it holds by
// that player's control block, in words spread over the set. Lending player
// 2's set to player 1 (and the split screen's and the arrival scene's
// hand-overs) rewrite those words from one owner to another over the first
// 3528 bytes of the 3636-byte set; whether the last 108 bytes hold owner
// words too is not known, so they are left alone and, under KV_COOP_LOG,
// each word there that names the old owner is said (a run on the game
// settles which length is right). Game thread.
#pragma once

#include <cstdint>

struct Machine;

inline constexpr uint32_t CAMERA_SET_REWRITTEN = 3528;  // bytes from the set's start

// Every word of the rewritten range equal to `from` becomes `to`; the
// number of words rewritten. With KV_COOP_LOG and a `said_as` each word
// rewritten is said with its address and offset.
uint32_t camera_set_owner_rewrite(Machine* m, uint32_t from, uint32_t to, const char* said_as = nullptr);
// Words rewritten since the start (or the last reset).
uint64_t camera_set_rewrites();
void camera_set_reset();
