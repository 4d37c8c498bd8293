// The players' characters: which of the game's character models each player
// plays, the forms (other bodies) a character may wear, and which form a
// player or an object wears. The choices come from the settings (read
// through the SDK's upper hooks at every query) and a few switches. Game
// thread.
#pragma once

#include <cstdint>
#include <span>

struct Machine;

// One form a character may wear: the model it is worn on, the character
// index (0..11) it belongs to, where its body lies on the disc and under
// which number the game files it.
struct CharacterForm {
  int32_t model;
  int32_t owner;
  int32_t form;  // 1..15, as the costume mask stores it
  const char* name;
  int32_t chapter;
  int32_t scene;  // the chapter's cinematic file; -1 its level file
  int32_t source_body;
  int32_t body;
  int32_t weapon_set;      // -1 none
  int32_t held_pose_pack;  // -1 none
  int32_t sparkle;
  int32_t only_for;  // 0 any character on the model, else the character 1..12
};

inline constexpr size_t CHARACTER_FORM_COUNT = 22;

// The form table, in its fixed order (KV_COSTUME_TRY may rewrite rows).
std::span<CharacterForm> character_forms();
// A row's index in the table, -1 for none.
int32_t character_form_index(const CharacterForm* form);

// The playable characters' models (the twelve own models and the other
// bodies'), and the twelve own models alone.
bool is_player_character_model(int32_t model);
bool is_own_character_model(int32_t model);
// Character 1..12's own model; -1 outside.
int32_t coop_character_default_model(int32_t character);
// The index 0..11 of a model among the twelve own models; -1 none.
int32_t character_index_of_model(int32_t model);
// The model a chapter gives the player (9 past chapter 16).
int32_t chapter_character_model(int32_t chapter);
// The make descriptor's type of character index 0..11; -1 outside.
int32_t character_type_of(int32_t index);
// The make descriptor's type of the chapter's character: -1 when the model
// is not one of the twelve.
int32_t chapter_character_type(int32_t model);
// The name a model's character goes by in log lines ("another" for any
// other model).
const char* character_model_name(int32_t model);

// The model a character wears in a costume mask: its own model, unless a form
// meant for that character alone says otherwise; -1 outside 1..12.
int32_t character_model_for(int32_t character, int64_t mask);

// Player 1's chosen model (KV_PLAYER_MODEL, else their character's), -1 none.
int32_t coop_p1_model();
// The model asked for player 2 (KV_COOP_P2_KIND, else their character's
// with co-op on), -1 none.
int32_t coop_p2_model_asked();
// The model player 2 is made as, -1 for the game's own choice.
int32_t coop_p2_kind();
// The form a player (0 or 1) should wear, or null.
const CharacterForm* coop_character_model(int player);
// The form a character object wears (model +580, body +60), or null.
const CharacterForm* coop_form_record_of(Machine* m, uint32_t object);
// The same for the character object a player or list object carries (+52).
const CharacterForm* coop_form_record_of_owner(Machine* m, uint32_t object);

// The sparkle effect that follows a player (0 or 1) in a sparkling form:
// noted by the turn's form step, ended here (the address is forgotten).
void coop_form_sparkle_note(int player, uint32_t effect);
void coop_form_sparkle_end(Machine* m, int player);

// The host state the character kinds keep for the run.
struct CharacterKindsState {
  int32_t last_chapter_logged = -1;
  uint32_t player_type_made = 0;  // objects of the chapter's type made since the level's pack
  uint32_t sparkle[2] = {};
  int32_t costume[2] = {-1, -1};  // KV_COSTUME
  bool costume_read = false;
  int32_t player_model_switch = -3;  // KV_PLAYER_MODEL: -3 not read yet, -2 unset
  uint32_t body_part_kept = 0xFFFFFFFF;
  uint32_t animations_passed = 0;
  uint32_t stream_lines = 0;
};
inline CharacterKindsState character_kinds = {};

// The run's start again: the table's own rows, switches not read.
void character_kinds_reset();
