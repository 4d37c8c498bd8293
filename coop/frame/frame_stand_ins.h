// What the per-frame update, the routing, the placement and the sound
// routing ask of co-op code not built yet: player 2's character (making,
// putting aside, describing, the forms and move checks), the co-op world's
// placing, trading places, the Tome trip, runes, quick spells and
// equipment, and the co-op interaction's looks, prompts and door hold.
//
// Each is a slot of one table that holds its least stand-in (nothing made,
// no place found, nothing swapped) until the issue that builds it deletes
// the slot and its forwarder here and includes the real function's header;
// tests put recording doubles into the slots. Game thread.
#pragma once

#include <cstdint>

struct Machine;

struct FrameStandIns {
  // Player 2's character.
  void (*make_p2)(Machine* m, uint32_t p1);
  void (*p2_put_aside)(Machine* m, uint32_t p1, bool off);
  void (*describe_object)(Machine* m, const char* label, uint32_t object);
  int32_t (*p1_model)();                                // -1: none chosen
  int32_t (*p2_model_asked)();                          // -1: none asked
  int32_t (*character_form)(int player);                // the form record a player should wear; -1 none
  int32_t (*object_form)(Machine* m, uint32_t object);  // the form an object wears; -1 none
  // Fits a position block's form; true when it wears one, with the texture
  // set's old and current values.
  bool (*form_fit)(Machine* m, uint32_t block, uint16_t* old_set, uint16_t* new_set);
  void (*moves_theirs_again)(Machine* m, uint32_t object, int player);
  void (*weapon_moves_check)(Machine* m, uint32_t object, int player);
  void (*form_own_size)(Machine* m, uint32_t object);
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
  bool (*split_door_holds)();
};

// The least stand-ins (the same functions at every call, so a test tells a
// slot's stand-in from a double by comparing).
FrameStandIns frame_least_stand_ins();
inline FrameStandIns frame_stand_ins = frame_least_stand_ins();

inline void coop_make_p2(Machine* m, uint32_t p1) { frame_stand_ins.make_p2(m, p1); }
inline void coop_p2_put_aside(Machine* m, uint32_t p1, bool off) { frame_stand_ins.p2_put_aside(m, p1, off); }
inline void coop_describe_object(Machine* m, const char* label, uint32_t object) {
  frame_stand_ins.describe_object(m, label, object);
}
inline int32_t coop_p1_model() { return frame_stand_ins.p1_model(); }
inline int32_t coop_p2_model_asked() { return frame_stand_ins.p2_model_asked(); }
inline int32_t coop_character_model(int player) { return frame_stand_ins.character_form(player); }
inline int32_t coop_object_form(Machine* m, uint32_t object) {
  return frame_stand_ins.object_form(m, object);
}
inline bool coop_form_fit(Machine* m, uint32_t block, uint16_t* old_set, uint16_t* new_set) {
  return frame_stand_ins.form_fit(m, block, old_set, new_set);
}
inline void coop_moves_theirs_again(Machine* m, uint32_t object, int player) {
  frame_stand_ins.moves_theirs_again(m, object, player);
}
inline void coop_weapon_moves_check(Machine* m, uint32_t object, int player) {
  frame_stand_ins.weapon_moves_check(m, object, player);
}
inline void coop_form_own_size(Machine* m, uint32_t object) { frame_stand_ins.form_own_size(m, object); }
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
inline bool split_door_holds() { return frame_stand_ins.split_door_holds(); }

// The character kinds' tables the update reads: the playable characters'
// models (the twelve default models and the other bodies') and the default
// model of character 1 to 12 (-1 outside).
bool is_player_character_model(int32_t model);
int32_t coop_character_default_model(int32_t character);
