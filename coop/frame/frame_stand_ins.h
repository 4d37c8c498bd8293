// What the per-frame update, the routing, the placement and the sound
// routing ask of co-op code not built yet: the co-op world's
// placing, trading places, the Tome trip, runes, quick spells and
// equipment, and the co-op interaction's looks and prompts. The enemies'
// targets and the door hold are the fights' (enemy_targets.h).
//
// Each is a slot of one table that holds its least stand-in (nothing made,
// no place found, nothing swapped) until the issue that builds it deletes
// the slot and its forwarder here and includes the real function's header;
// tests put recording doubles into the slots. Game thread.
#pragma once

#include <cstdint>

struct Machine;

struct FrameStandIns {
  // The co-op world.
  bool (*place_beside)(Machine* m, uint32_t p1, uint32_t placed, const float* hint, float out[3]);
  bool (*ticket_entry_place)(Machine* m, int32_t room, float position[3], float* heading);
  bool (*swap_positions)(Machine* m);
  bool (*tome_trip_bring_ready)(Machine* m);
  void (*tome_trip_bring)(Machine* m);
  void (*runes_frame)(Machine* m);
  void (*rune_model_orient)(Machine* m);
  uint32_t (*rune_model_spawn)(Machine* m, int32_t rune, const float position[3], int32_t model);
  void (*p2_quick_spell)(Machine* m, uint32_t spell, int32_t slot);
  void (*swap_to_p2_equipment)(Machine* m, bool p2);
  void (*script_word_restore)(Machine* m);
  // The co-op interaction.
  void (*own_look_clear)();          // player 2's 280-byte look record
  void (*look_bookkeeping_reset)();  // their look counter, ids and records after a room change
  void (*prompt_add_icon)(Machine* m, uint32_t value, uint32_t element, int32_t prompt);
};

// The least stand-ins (the same functions at every call, so a test tells a
// slot's stand-in from a double by comparing).
FrameStandIns frame_least_stand_ins();
inline FrameStandIns frame_stand_ins = frame_least_stand_ins();

inline bool coop_place_beside(Machine* m, uint32_t p1, uint32_t placed, const float* hint, float out[3]) {
  return frame_stand_ins.place_beside(m, p1, placed, hint, out);
}
inline bool coop_ticket_entry_place(Machine* m, int32_t room, float position[3], float* heading) {
  return frame_stand_ins.ticket_entry_place(m, room, position, heading);
}
inline bool coop_swap_positions(Machine* m) { return frame_stand_ins.swap_positions(m); }
inline bool tome_trip_bring_ready(Machine* m) { return frame_stand_ins.tome_trip_bring_ready(m); }
inline void tome_trip_bring(Machine* m) { frame_stand_ins.tome_trip_bring(m); }
inline void runes_frame(Machine* m) { frame_stand_ins.runes_frame(m); }
inline void rune_model_orient(Machine* m) { frame_stand_ins.rune_model_orient(m); }
inline uint32_t rune_model_spawn(Machine* m, int32_t rune, const float position[3], int32_t model) {
  return frame_stand_ins.rune_model_spawn(m, rune, position, model);
}
// Casts player 2's quick spell of a slot (5: a kept summon); sets the flag
// that the quick spell asked for the Tome.
inline void coop_p2_quick_spell(Machine* m, uint32_t spell, int32_t slot) {
  frame_stand_ins.p2_quick_spell(m, spell, slot);
}
// Makes player 2's equipment record the current one (true) or player 1's.
inline void coop_swap_to_p2_equipment(Machine* m, bool p2) { frame_stand_ins.swap_to_p2_equipment(m, p2); }
inline void coop_script_word_restore(Machine* m) { frame_stand_ins.script_word_restore(m); }
inline void coop_own_look_clear() { frame_stand_ins.own_look_clear(); }
inline void coop_look_bookkeeping_reset() { frame_stand_ins.look_bookkeeping_reset(); }
inline void coop_prompt_add_icon(Machine* m, uint32_t value, uint32_t element, int32_t prompt) {
  frame_stand_ins.prompt_add_icon(m, value, element, prompt);
}
