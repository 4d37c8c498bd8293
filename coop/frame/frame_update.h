// The per-frame co-op update: PADRead calls it whenever the game reads its
// pads. It keeps player 2 in existence and in step with the game (made
// through the game's own code, found again after a quick-state load, put
// aside while co-op is off, the game reloaded where the players stand when
// the chosen characters change), trades places for player 2's use through
// player 1, then keeps player 2 beside player 1, shows their prompts in the
// right half and copies subtitle lines into the other half. It carries the
// test triggers that drive the mode without a second pad. Game thread.
#pragma once

#include <cstdint>

struct Machine;
struct PadBothExtras;

// The update of one pad read; `in_play` when neither the game's menu nor a
// cutscene holds the game.
void coop_frame_update(Machine* m, bool in_play);

// Whether a model's data is in memory: a playable character's through the
// loaded-character halfword (0x80582764) or the character table (1717 at
// +4), any other through the model table's entry; false when a table is
// missing or out of RAM.
bool coop_model_loaded(Machine* m, int32_t model);
// An object's model number (the record at its actor offset, +154), or -1.
int32_t coop_object_model(Machine* m, uint32_t object);
// A position block's other body refitted and its parts pointed at the
// current texture set (nothing when the block wears no form).
void coop_other_body_refresh(Machine* m, uint32_t block);
// With KV_CHANGE_TIME outside the Tome-copy turn, the monotonic clock in
// nanoseconds; else 0.
uint64_t change_time_now_ns();

// Player 2's placement beside player 1, their prompt elements and the
// subtitle copies: the update's last steps, each in-play frame with co-op on
// and player 2 there (p1: player 1's list node).
void coop_p2_placement(Machine* m, uint32_t p1);
void coop_prompt_elements(Machine* m);
void coop_subtitle_lines(Machine* m);
void coop_frame_logs(Machine* m, uint32_t p1);
// The subtitle line moved into a half goes back to the game's x.
void coop_subtitle_line_put_back(Machine* m, const char* reason);
// Frees player 2's copy of a subtitle line (closed in the game while still
// shown) and says why under KV_COOP_LOG.
void coop_subtitle_copy_free(Machine* m, const char* reason);
// The free lines among the game's ten text lines (a line is in use while
// either of its show bytes is set).
int32_t text_pool_free_count(Machine* m);

// Both players' rooms are known and differ.
bool coop_rooms_differ(Machine* m);

// The both-players table's co-op columns, and a character node's current
// action id (-1 when a pointer on the way is not valid).
void coop_both_extras(Machine* m, PadBothExtras* extras);
int32_t coop_node_action_id(Machine* m, uint32_t node);

// The switches read once forgotten (for tests; coop_frame_reset calls them).
void coop_frame_update_reset();
void coop_placement_reset();
